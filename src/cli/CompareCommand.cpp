/*
 * Implements kerno compare. The devices of a running system, either scanned now through the proxy
 * or read from a saved scan, are placed into a new running-system project and compared with a
 * design project by TProjectComparer. The running project is the comparer's left side and the
 * design its right side. LeftList therefore holds devices found only in the running system, and
 * RightList those found only in the design. Results are printed as JSON lists or as titled text
 * lists with device counts, and the exit code depends only on those two one-sided lists.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanSession.h"
#include "cli/Commands.h"
#include "common/Text.h"
#include "project/DeviceJson.h"
#include "project/RunningSystem.h"
#include "project/TDevice.h"
#include "project/TProject.h"
#include "project/TProjectComparer.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

using json = nlohmann::ordered_json;

// Chooses which side of a comparer item to show: Left is the running device, Right the design
// device.
enum class Pick { Left, Right };

// Turns each item into the chosen side's device JSON; an empty list gives [].
json listJson(const TProjectComparer::ItemList &aItems, Pick aPick)
{
    json list = json::array();
    for (const auto &item : aItems)
        list.push_back(DeviceToJson(*(aPick == Pick::Left ? item->LDevice() : item->RDevice())));
    return list;
}

void printList(QTextStream &aOut, const QString &aTitle, const TProjectComparer::ItemList &aItems, Pick aPick)
{
    aOut << aTitle << " (" << aItems.size() << "):\n";
    for (const auto &item : aItems)
        aOut << "  " << deviceLine(*(aPick == Pick::Left ? item->LDevice() : item->RDevice())) << "\n";
}

// Sums the project-wide common area, each building's common area and each room; a missing common
// area adds nothing.
int countDevices(TProject &aProject)
{
    int count = aProject.CommonArea() ? aProject.CommonArea()->Devices().Count() : 0;
    for (const auto &building : aProject.Buildings()) {
        if (building->CommonArea())
            count += building->CommonArea()->Devices().Count();
        for (const auto &room : building->Rooms())
            count += room->Devices().Count();
    }
    return count;
}

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    const GlobalOptions &options = aContext.options();
    if (!aArgs.has(QStringLiteral("--project")))
        return aContext.usageError(QStringLiteral("kerno compare needs --project FILE.KPF."));
    // Live means no --running was given; the installation is then scanned now.
    const bool live = !aArgs.has(QStringLiteral("--running"));
    if (live && !options.connection.given()) {
        return aContext.usageError(QStringLiteral(
            "kerno compare needs --running SCAN.json, or the connection options (--proxy or --cloud) to scan the "
            "installation now."));
    }
    // A connection from the environment is a default for live comparisons, no conflict with a file.
    if (!live && options.connection.onCommandLine) {
        return aContext.usageError(QStringLiteral("Give either --running or the connection options such as %1, not both.")
                                       .arg(options.connection.firstGiven()));
    }

    // The connection options are checked (and the link opened) before the files are read, as every
    // device command does.
    LanSession session;
    // For a scan file the session is never opened.
    if (live) {
        if (const int code = session.open(aContext); code != ExitDone)
            return code;
        session.setProgress(aContext.showsProgress());
    }
    QString error;
    const std::unique_ptr<TProject> design = loadProjectFile(aArgs.value(QStringLiteral("--project")), error);
    if (!design)
        return aContext.fail(ExitFailed, error);

    std::vector<std::unique_ptr<TDevice>> scanned;
    QString source;
    if (live) {
        const auto devices = session.listDevices(false);
        const LanSession::ListingTrouble &trouble = session.listingTrouble(false);
        // An overflowing scan is reported apart from an unfinished one; both end the command
        // before any comparison.
        if (!devices && trouble.overflow) {
            return aContext.fail(ExitFailed, QStringLiteral("The proxy listed more than %1 devices without ending the scan; it was cut off.")
                                                 .arg(LanSession::kMaxListedDevices));
        }
        if (!devices)
            return aContext.fail(ExitFailed, QStringLiteral("The proxy did not finish the scan."));
        // A device lost in a damaged reply would show as missing: no comparison of a partial scan.
        if (trouble.damaged > 0) {
            return aContext.fail(ExitFailed, QStringLiteral("The proxy sent %1 device %2 that could not be read; nothing was compared.")
                                                 .arg(trouble.damaged)
                                                 .arg(trouble.damaged == 1 ? QStringLiteral("reply") : QStringLiteral("replies")));
        }
        scanned.reserve(devices->size());
        // Listed devices are cloned, so scanned owns its own copies apart from the session's
        // listing.
        for (const TDevice *device : *devices)
            scanned.push_back(device->Clone());
        source = QStringLiteral("a scan through the proxy");
    } else {
        const QString scanName = aArgs.value(QStringLiteral("--running"));
        QFile scanFile(scanName);
        if (!scanFile.open(QIODevice::ReadOnly)) {
            return aContext.fail(ExitFailed,
                                 QStringLiteral("The scan file %1 cannot be read: %2.").arg(scanName, scanFile.errorString()));
        }
        // DevicesFromJson yields either the devices or a reason, which is reported with the file
        // name.
        auto devices = DevicesFromJson(scanFile.readAll());
        if (!devices)
            return aContext.fail(ExitFailed, QStringLiteral("The scan file %1 was refused: %2.").arg(scanName, devices.error()));
        scanned = std::move(devices).value();
        source = scanName;
    }

    const std::unique_ptr<TProject> running = NewRunningSystemProject();
    // The scanned devices are put into the empty running-system project before it is compared.
    PlaceDevices(*running, scanned);
    TProjectComparer comparer;
    comparer.CompareProject(*running, *design, true);
    // Duplicated numbers and changed serials are listed but do not count as a difference; same
    // depends only on the running-only and design-only lists.
    const bool same = comparer.LeftList().empty() && comparer.RightList().empty();

    if (aContext.json()) {
        json result;
        // Every list except design_only holds the running device of each item.
        result["both"] = listJson(comparer.SameList(), Pick::Left);
        result["running_only"] = listJson(comparer.LeftList(), Pick::Left);
        result["design_only"] = listJson(comparer.RightList(), Pick::Right);
        result["duplicated"] = listJson(comparer.RepeatList(), Pick::Left);
        result["serial_changed"] = listJson(comparer.MFGChgList(), Pick::Left);
        aContext.printJson(result);
    } else {
        QTextStream &out = aContext.out();
        out << "Running system: " << countDevices(*running) << " devices from " << source << "\n";
        out << "Design project: " << countDevices(*design) << " devices in " << design->FileName() << "\n\n";
        printList(out, QStringLiteral("Miss in running system"), comparer.RightList(), Pick::Right);
        printList(out, QStringLiteral("Not in design system"), comparer.LeftList(), Pick::Left);
        printList(out, QStringLiteral("Both exists"), comparer.SameList(), Pick::Left);
        printList(out, QStringLiteral("Repeat in running"), comparer.RepeatList(), Pick::Left);
        out << "Serial number changed (" << comparer.MFGChgList().size() << "):\n";
        for (const auto &item : comparer.MFGChgList()) {
            // An empty design serial prints as -.
            out << "  " << deviceLine(*item->LDevice()) << "  (design SN "
                << (item->RDevice()->MFG_SN().isEmpty() ? QStringLiteral("-") : toText(item->RDevice()->MFG_SN()))
                << ")\n";
        }
        out << "\n"
            << (same ? QStringLiteral("The running system is same to the design project")
                     : QStringLiteral("The running system differs from the design project"))
            << "\n";
    }
    // 1 when any device is on one side only, otherwise 0.
    return same ? ExitDone : ExitFailed;
}

} // namespace

CliCommand compareCommand()
{
    CliCommand command;
    command.path = QStringList{QStringLiteral("compare")};
    command.summary = QStringLiteral("Compare the running system with a design project.");
    command.help = QStringLiteral(
        "Reads the devices of a scan saved with kerno scan --json, places them into a running-system\n"
        "project by their numbers, and compares it with the design project: devices are matched by their\n"
        "ten-digit number within the same common area or room.\n"
        "Lists: missing in the running system, not in the design, in both, numbers used twice in the\n"
        "running system, and matched devices whose serial number changed. With --json the keys are\n"
        "\"both\", \"running_only\", \"design_only\", \"duplicated\" and \"serial_changed\"; each list\n"
        "holds device objects (the running device, except in \"design_only\").\n"
        "Exit code 0 when no device is missing on either side, 1 when some are (or a file is refused).\n"
        "Without --running the installation is scanned now through the proxy given by the connection\n"
        "options (--proxy and --account, or --cloud, --cloud-account and --proxy-id); exit code 3 when\n"
        "the proxy cannot be reached, logged in to or bound.");
    command.options = {
        {QStringLiteral("--project"), {}, QStringLiteral("FILE.KPF"), QStringLiteral("The design project file.")},
        {QStringLiteral("--running"), {}, QStringLiteral("SCAN.json"),
         QStringLiteral("The running system as printed by kerno scan --json (without it: scan now).")},
    };
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
