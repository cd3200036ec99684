/*
 * Runs the "version" command: it opens a LanSession, resolves DEVICE to a device copy and asks the
 * proxy for its version. After the request succeeds it reads the firmware fields from the copy's
 * FirmInfo and prints them, either as one JSON object or as aligned text lines.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "project/TDeviceFirmwareInfo.h"
#include "proxy/TNetProxy.h"

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // The request is made on the resolved copy, which is where FirmInfo is read from afterwards;
    // no report gives exit code 1.
    if (!session.proxy().GetDeviceVersion(*device)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not report its version.")
                                             .arg(LanSession::describe(*device)));
    }
    const TDeviceFirmwareInfo &firm = device->FirmInfo();
    if (aContext.json()) {
        nlohmann::ordered_json object;
        // The device number is written directly, while every other text field goes through
        // jsonText.
        object["number"] = toText(device->BD_RM_MSStr()).toStdString();
        object["mfg_sn"] = jsonText(toText(device->MFG_SN()));
        object["dev_type"] = jsonText(toText(firm.DevType()));
        object["code_info"] = jsonText(toText(firm.CodeInfo()));
        // code_size is written as a JSON number, not as text.
        object["code_size"] = firm.CodeSize();
        object["app_code"] = jsonText(toText(firm.AppCode()));
        object["app_ver"] = jsonText(toText(firm.AppVer()));
        aContext.printJson(object);
        return ExitDone;
    }
    QTextStream &out = aContext.out();
    out << QStringLiteral("Device:      %1\n").arg(LanSession::describe(*device));
    out << QStringLiteral("Device type: %1\n").arg(toText(firm.DevType()));
    // The code size is added by a second arg call, so that a "%" in the code info text cannot be
    // taken for a placeholder.
    out << QStringLiteral("Code:        %1, %2 bytes\n").arg(toText(firm.CodeInfo())).arg(firm.CodeSize());
    out << QStringLiteral("App code:    %1\n").arg(toText(firm.AppCode()));
    out << QStringLiteral("App version: %1\n").arg(toText(firm.AppVer()));
    return ExitDone;
}

} // namespace

// Registers "version", which takes exactly one DEVICE argument.
CliCommand lanVersionCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("version")};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = QStringLiteral("Show a device's firmware version.");
    command.help = QStringLiteral(
        "DEVICE is a ten-digit device number, a serial number or an IP address.\n"
        "Exit codes: 0 done; 1 no such device or no answer; 2 usage; 3 no connection or login.");
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
