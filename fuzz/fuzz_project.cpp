// Feeds arbitrary bytes as a design project file (".KPF") to the project reader, in a folder of its
// own so that the resource folder the project names is looked up beside it.
#include "FuzzSupport.h"

#include "project/TProject.h"

using namespace kerno;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = fuzz::freshScratchFolder(QStringLiteral("project"));
    const QString path = QDir(folder).filePath(QStringLiteral("Site.KPF"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(fuzz::inputBytes(data, size));
    file.close();
    TProject project;
    (void)project.LoadFromFile(path);
    return 0;
}
