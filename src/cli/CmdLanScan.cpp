/*
 * Implements the scan command. It opens a LanSession, asks it for either a fresh scan or the
 * proxy's cached list, and prints each device as a line or as a DeviceToJson object. The session's
 * trouble record for the same mode decides what counts as failure. An overflow or an unfinished
 * listing prints no devices. Damaged replies are reported after the devices that were read.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanSession.h"
#include "project/DeviceJson.h"
#include "project/TDevice.h"

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    if (const int code = session.open(aContext); code != ExitDone)
        return code;
    session.setProgress(aContext.showsProgress());
    const bool cache = aArgs.has(QStringLiteral("--cache"));
    const auto devices = session.listDevices(cache);
    // The trouble record is read for the same mode as the listing, because the session keeps scan
    // and cache results apart.
    const LanSession::ListingTrouble &trouble = session.listingTrouble(cache);
    // A cut-off listing also returns no devices, so overflow is tested first to give the more
    // precise message.
    if (!devices && trouble.overflow) {
        return aContext.fail(ExitFailed, QStringLiteral("The proxy listed more than %1 devices without ending the %2; it was cut off.")
                                             .arg(LanSession::kMaxListedDevices)
                                             .arg(cache ? QStringLiteral("cache report") : QStringLiteral("scan")));
    }
    if (!devices) {
        return aContext.fail(ExitFailed, cache ? QStringLiteral("The proxy did not finish reporting its cache.")
                                               : QStringLiteral("The proxy did not finish the scan."));
    }
    if (aContext.json()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TDevice *device : *devices)
            list.push_back(DeviceToJson(*device));
        aContext.printJson(list);
    } else {
        for (const TDevice *device : *devices)
            aContext.out() << deviceLine(*device) << '\n';
        // Text mode ends with the number of devices listed, for example "12 devices.".
        aContext.out() << QStringLiteral("%1 devices.").arg(devices->size()) << '\n';
    }
    // The devices that were read are shown, but the list is not the site's: a script must not take
    // it for a complete one.
    if (trouble.damaged > 0) {
        return aContext.fail(ExitFailed, QStringLiteral("The proxy sent %1 device %2 that could not be read; the list is incomplete.")
                                             .arg(trouble.damaged)
                                             .arg(trouble.damaged == 1 ? QStringLiteral("reply") : QStringLiteral("replies")));
    }
    return ExitDone;
}

} // namespace

// Builds the scan command, which takes no positional arguments; --cache selects the cached
// listing.
CliCommand lanScanCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("scan")};
    command.summary = QStringLiteral("List the devices the proxy sees.");
    command.help = QStringLiteral(
        "Scans the installation through the proxy (or, with --cache, reads the proxy's cached list)\n"
        "and prints one line per device, or with --json an array of device objects.\n"
        "The password is read from KERNO_PASSWORD or asked for on the terminal.\n"
        "Exit codes: 0 done; 1 the proxy did not finish, sent a reply that is no device (the devices\n"
        "read are still listed) or more than 100000 devices; 2 usage; 3 no connection or login.");
    command.options = {{QStringLiteral("--cache"), {}, {}, QStringLiteral("Read the proxy's cache instead of scanning.")}};
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
