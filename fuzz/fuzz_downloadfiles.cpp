// Feeds arbitrary bytes to the readers of the saved download files: a download set (".dfg"), a link
// file (".lnf"), the device model list and both list files ("FileList.lmf"), the latter through the
// managers' default load so that the files a list names are read too.
#include "FuzzSupport.h"

#include "project/TDevModelList.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

using namespace kerno;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);
    const QDir base(fuzz::freshScratchFolder(QStringLiteral("home")));
    base.mkpath(QString::fromLatin1(TProjectFileManager::kFolderName));
    base.mkpath(QString::fromLatin1(TDownloadLinkFileManager::kFolderName));
    const QDir sets(base.filePath(QString::fromLatin1(TProjectFileManager::kFolderName)));
    const QDir links(base.filePath(QString::fromLatin1(TDownloadLinkFileManager::kFolderName)));

    writeFile(sets.filePath(QStringLiteral("Set.dfg")), input);
    writeFile(sets.filePath(QString::fromLatin1(TProjectFileManager::kListFileName)), input);
    writeFile(links.filePath(QStringLiteral("M1.RM_Update.A.lnf")), input);
    writeFile(links.filePath(QString::fromLatin1(TDownloadLinkFileManager::kListFileName)), input);
    const QString models = base.filePath(QStringLiteral("DevModelList.xml"));
    writeFile(models, input);

    TProjectFileConfig config;
    (void)config.LoadFromFile(sets.filePath(QStringLiteral("Set.dfg")));
    TDownloadLinkFile link;
    (void)link.LoadFromFile(links.filePath(QStringLiteral("M1.RM_Update.A.lnf")));
    TDevModelList modelList;
    (void)modelList.LoadFromFile(models);

    TProjectFileManager setManager(base.path());
    setManager.LoadDefault();
    TDownloadLinkFileManager linkManager(base.path());
    linkManager.LoadDefault();
    return 0;
}
