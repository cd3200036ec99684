/*
 * Implements project show. It loads a project file and walks it once through projectJson to build
 * a JSON tree. During the walk, a shared Tally counts buildings, rooms, devices by type, cameras
 * and resource files. The command then prints either the summary merged with the tree, or a text
 * summary from the same counts. The walk must run before either output, because both read the
 * Tally it fills. devicesJson and camerasJson serve the site common area, the building common
 * areas and the rooms alike, so every list they walk adds to the same totals.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/Commands.h"
#include "common/Text.h"
#include "project/DeviceJson.h"
#include "project/TDevice.h"
#include "project/TIPC.h"
#include "project/TProject.h"
#include "project/TResources.h"

#include <nlohmann/json.hpp>

#include <array>

namespace kerno::cli {

namespace {

using json = nlohmann::ordered_json;

// Counters filled during the walk. byType has one slot for each TDeviceType value from 0 to
// dtUnknown, indexed by the enum value.
struct Tally
{
    int buildings = 0;
    int rooms = 0;
    int devices = 0;
    int cameras = 0;
    std::array<int, dtUnknown + 1> byType{};
    int resourceFiles = 0;
};

json devicesJson(const TDevices &aDevices, Tally &aTally)
{
    json list = json::array();
    for (const TDevice *device : aDevices) {
        list.push_back(DeviceToJson(*device));
        ++aTally.devices;
        // Relies on every device type lying between 0 and dtUnknown, so that it indexes inside
        // byType.
        ++aTally.byType[std::size_t(device->DeviceType())];
    }
    return list;
}

// The camera's login name, password and stream address are left out: they may carry credentials.
json camerasJson(const TIPCs &aCameras, Tally &aTally)
{
    json list = json::array();
    for (const auto &camera : aCameras) {
        json object;
        object["number"] = toText(camera->BD_Nbr() + camera->RM_Nbr()).toStdString();
        object["name"] = jsonText(camera->Name());
        object["name2"] = jsonText(camera->Name2());
        object["ipc_id"] = jsonText(toText(camera->IPCID()));
        object["address"] = jsonText(toText(camera->Addr()));
        object["channel"] = camera->Channel();
        object["allow_monitor"] = camera->AllowMonitor();
        list.push_back(std::move(object));
        ++aTally.cameras;
    }
    return list;
}

// Used for both the site common area and the building common areas. Any type with Name, Devices
// and IPCs fits.
template <typename Area>
json areaJson(const Area &aArea, Tally &aTally)
{
    json object;
    object["name"] = jsonText(aArea.Name());
    object["devices"] = devicesJson(aArea.Devices(), aTally);
    object["cameras"] = camerasJson(aArea.IPCs(), aTally);
    return object;
}

json projectJson(TProject &aProject, Tally &aTally)
{
    json tree;
    tree["name"] = jsonText(aProject.Name());
    tree["file"] = jsonText(aProject.FileName());
    tree["version"] = jsonText(aProject.Version());
    tree["description"] = jsonText(aProject.Description());
    tree["brief"] = jsonText(aProject.Brief());
    // The key is always written. It holds null when the project has no site common area.
    tree["common_area"] = aProject.CommonArea() ? areaJson(*aProject.CommonArea(), aTally) : json(nullptr);
    json buildings = json::array();
    // Buildings and rooms are counted as they are visited, including empty ones.
    for (const auto &building : aProject.Buildings()) {
        ++aTally.buildings;
        json b;
        b["number"] = toText(building->BD_Nbr()).toStdString();
        b["name"] = jsonText(building->Name());
        b["common_area"] = building->CommonArea() ? areaJson(*building->CommonArea(), aTally) : json(nullptr);
        json rooms = json::array();
        for (const auto &room : building->Rooms()) {
            ++aTally.rooms;
            json r;
            r["number"] = toText(room->RM_Nbr()).toStdString();
            r["name"] = jsonText(room->Name());
            r["devices"] = devicesJson(room->Devices(), aTally);
            r["cameras"] = camerasJson(room->IPCs(), aTally);
            rooms.push_back(std::move(r));
        }
        b["rooms"] = std::move(rooms);
        buildings.push_back(std::move(b));
    }
    tree["buildings"] = std::move(buildings);

    // Resource files are counted across all versions. The version count is taken separately in
    // run.
    const TResources &resources = aProject.Resources();
    json versions = json::array();
    for (const auto &version : resources.VersionList()) {
        json files = json::array();
        for (const auto &file : version->ResFileList()) {
            files.push_back(jsonText(file->FileName()));
            ++aTally.resourceFiles;
        }
        json v;
        v["version"] = jsonText(version->Version());
        v["folder"] = jsonText(version->FolderName());
        v["files"] = std::move(files);
        versions.push_back(std::move(v));
    }
    json res;
    res["last_version"] = resources.LastResVersion();
    res["versions"] = std::move(versions);
    tree["resources"] = std::move(res);
    return tree;
}

// Only types with a non-zero count appear. For example, three devices of type dtCGL and none of
// any other type give one key, named by DeviceTypeToStr, with the value 3.
json summaryJson(const Tally &aTally, int aResourceVersions)
{
    json byType = json::object();
    for (int t = dtCGL; t <= dtUnknown; ++t) {
        if (aTally.byType[std::size_t(t)])
            byType[DeviceTypeToStr(TDeviceType(t)).toStdString()] = aTally.byType[std::size_t(t)];
    }
    json summary;
    summary["buildings"] = aTally.buildings;
    summary["rooms"] = aTally.rooms;
    summary["devices"] = aTally.devices;
    summary["devices_by_type"] = std::move(byType);
    summary["cameras"] = aTally.cameras;
    summary["resource_versions"] = aResourceVersions;
    summary["resource_files"] = aTally.resourceFiles;
    return summary;
}

// loadProjectFile returns null and fills error on failure, and that text is passed on unchanged.
int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    QString error;
    const std::unique_ptr<TProject> project = loadProjectFile(aArgs.positional.first(), error);
    if (!project)
        return aContext.fail(ExitFailed, error);

    Tally tally;
    json tree = projectJson(*project, tally);
    // The number of versions comes from the list size, separately from LastResVersion.
    const int versions = int(project->Resources().VersionList().size());
    if (aContext.json()) {
        json document;
        document["summary"] = summaryJson(tally, versions);
        // ordered_json keeps insertion order, so summary comes first, followed by the tree's keys.
        // Values are moved out of tree, which is not read afterwards.
        for (auto it = tree.begin(); it != tree.end(); ++it)
            document[it.key()] = std::move(it.value());
        aContext.printJson(document);
        return ExitDone;
    }

    QTextStream &out = aContext.out();
    out << "Project: " << (project->Name().isEmpty() ? QStringLiteral("(no name)") : project->Name());
    if (!project->Version().isEmpty())
        out << " (version " << project->Version() << ")";
    out << "\nFile: " << project->FileName() << "\n";
    // These figures come from the site common area's own lists. The Tally totals include every
    // area.
    if (const TCommonArea *common = project->CommonArea())
        out << "Site common area: " << common->Devices().Count() << " devices, " << common->IPCs().Count() << " cameras\n";
    else
        out << "Site common area: none\n";
    out << "Buildings: " << tally.buildings << "\n";
    out << "Rooms: " << tally.rooms << "\n";
    out << "Devices: " << tally.devices << "\n";
    // Lists only the types present, in enum order. leftJustified(8) pads shorter names so the
    // counts line up.
    for (int t = dtCGL; t <= dtUnknown; ++t) {
        if (const int count = tally.byType[std::size_t(t)])
            out << "  " << toText(DeviceTypeToStr(TDeviceType(t))).leftJustified(8) << count << "\n";
    }
    out << "Cameras: " << tally.cameras << "\n";
    out << "Resources: " << versions << " versions, " << tally.resourceFiles << " files";
    // The last version is printed only when it is non-zero.
    if (project->Resources().LastResVersion())
        out << " (last version " << project->Resources().LastResVersion() << ")";
    out << "\n";
    return ExitDone;
}

} // namespace

// Registers project show with exactly one FILE.KPF argument.
CliCommand projectShowCommand()
{
    CliCommand command;
    command.path = QStringList{QStringLiteral("project"), QStringLiteral("show")};
    command.arguments = QStringLiteral("FILE.KPF");
    command.summary = QStringLiteral("Summarise a design project file.");
    command.help = QStringLiteral(
        "Prints the buildings, rooms, devices by type, cameras and resource versions of the project.\n"
        "With --json it prints the whole tree: the summary, the site common area, the buildings with their\n"
        "common areas and rooms, each with its devices and cameras, and the resource catalogue.\n"
        "Exit code 1 when the file cannot be read or is not a valid project file.");
    command.minPositional = 1;
    command.maxPositional = 1;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
