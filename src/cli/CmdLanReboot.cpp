/*
 * Implements the reboot command. It opens one proxy session and tries every DEVICE given, in
 * order, carrying on past devices that are not found or refuse. In JSON mode each outcome is added
 * to an array printed at the end. In text mode a line is printed for each device that is
 * rebooting.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    // A connection or usage failure stops the command before any device is tried.
    if (const int code = session.open(aContext); code != ExitDone)
        return code;
    session.setProgress(aContext.showsProgress());
    int result = ExitDone;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const QString &name : aArgs.positional) {
        nlohmann::ordered_json item;
        item["device"] = jsonText(name);
        auto device = session.resolve(name);
        // ok stays false unless RebootDevice is called and succeeds, so "rebooting" is false for
        // both kinds of failure.
        bool ok = false;
        if (!device) {
            // Any failure sets the returned code and a later success does not reset it, so one
            // failing device makes the whole run fail.
            result = aContext.fail(ExitFailed, QStringLiteral("No device %1 was found on the proxy.").arg(name));
            item["error"] = "not found";
        } else if (!(ok = session.proxy().RebootDevice(*device))) {
            result = aContext.fail(ExitFailed, QStringLiteral("The device %1 did not accept the reboot.")
                                                   .arg(LanSession::describe(*device)));
            item["error"] = "refused or no answer";
        } else if (!aContext.json()) {
            aContext.out() << QStringLiteral("Rebooting %1.\n").arg(LanSession::describe(*device));
        }
        item["rebooting"] = ok;
        list.push_back(std::move(item));
    }
    if (aContext.json())
        aContext.printJson(list);
    return result;
}

} // namespace

CliCommand lanRebootCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("reboot")};
    command.arguments = QStringLiteral("DEVICE...");
    command.summary = QStringLiteral("Reboot one or more devices.");
    command.help = QStringLiteral(
        "Each DEVICE is a ten-digit device number, a serial number or an IP address. Every device is\n"
        "tried; with --json an array tells for each whether it is rebooting.\n"
        "Exit codes: 0 every device is rebooting; 1 a device was not found, refused or did not answer;\n"
        "2 usage; 3 no connection or login.");
    command.minPositional = 1;
    command.maxPositional = -1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
