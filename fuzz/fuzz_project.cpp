// Feeds arbitrary bytes as a design project file (".KPF") to the project reader. A load is all or
// nothing: a refused file leaves the project empty; an accepted one holds no device number twice and
// keeps its resource folder beside the project file.
#include "FuzzSupport.h"

#include "project/TBDCommonArea.h"
#include "project/TBuilding.h"
#include "project/TCommonArea.h"
#include "project/TDevice.h"
#include "project/TProject.h"
#include "project/TRoom.h"

#include <QFileInfo>
#include <QSet>

using namespace kerno;
using kerno::fuzz::check;

namespace {

// Never created: the reader must not need the folder to exist.
const QString kFolder = QStringLiteral("/nonexistent-kerno-fuzz");

void checkUnique(const TDevices &devices, QSet<QByteArray> &numbers)
{
    for (const TDevice *device : devices) {
        const QByteArray number = device->BD_RM_MSStr();
        check(!numbers.contains(number), "an accepted project holds no device number twice");
        numbers.insert(number);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TProject project;
    const TProjectLoadResult loaded = project.LoadFromData(fuzz::inputBytes(data, size), kFolder + "/Site.KPF");
    if (!loaded.ok()) {
        check(!loaded.Error.isEmpty(), "a refused project says why");
        check(project.Name().isEmpty() && !project.CommonArea() && project.Buildings().Count() == 0
                  && project.Devices().Count() == 0 && project.FileName().isEmpty(),
              "a refused project leaves nothing behind");
        return 0;
    }
    QSet<QByteArray> numbers;
    if (project.CommonArea())
        checkUnique(project.CommonArea()->Devices(), numbers);
    for (const auto &building : project.Buildings()) {
        if (building->CommonArea())
            checkUnique(building->CommonArea()->Devices(), numbers);
        for (const auto &room : building->Rooms())
            checkUnique(room->Devices(), numbers);
    }
    const QString resFolder = project.ResFolder();
    check(resFolder.isEmpty() || QFileInfo(resFolder).path() == kFolder, "the resource folder is beside the project");
    return 0;
}
