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
    if (!devices) {
        return aContext.fail(ExitFailed, cache ? QStringLiteral("The proxy did not finish reporting its cache.")
                                               : QStringLiteral("The proxy did not finish the scan."));
    }
    if (aContext.json()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const TDevice *device : *devices)
            list.push_back(DeviceToJson(*device));
        aContext.printJson(list);
        return ExitDone;
    }
    for (const TDevice *device : *devices)
        aContext.out() << deviceLine(*device) << '\n';
    aContext.out() << QStringLiteral("%1 devices.").arg(devices->size()) << '\n';
    return ExitDone;
}

} // namespace

CliCommand lanScanCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("scan")};
    command.summary = QStringLiteral("List the devices the proxy sees.");
    command.help = QStringLiteral(
        "Scans the installation through the proxy (or, with --cache, reads the proxy's cached list)\n"
        "and prints one line per device, or with --json an array of device objects.\n"
        "The password is read from KERNO_PASSWORD or asked for on the terminal.\n"
        "Exit codes: 0 done; 1 the proxy did not finish; 2 usage; 3 no connection or login.");
    command.options = {{QStringLiteral("--cache"), {}, {}, QStringLiteral("Read the proxy's cache instead of scanning.")}};
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
