/*
 * Implements the "info" command, which resolves one device through a LanSession, asks the proxy to
 * load its information and prints it. In JSON mode it prints the whole device object from
 * DeviceToJson; otherwise it prints twelve labelled lines.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/DeviceJson.h"
#include "project/TDevice.h"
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
    // The full load is tried first, and the basic load runs only when it fails; the command fails
    // only when both loads fail.
    if (!session.proxy().LoadDeviceAllInfo(*device) && !session.proxy().LoadDeviceInfo(*device)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not answer the information request.")
                                             .arg(LanSession::describe(*device)));
    }
    // In JSON mode the entire device object is printed, so its fields follow DeviceToJson and not
    // the text layout below.
    if (aContext.json()) {
        aContext.printJson(DeviceToJson(*device));
        return ExitDone;
    }
    const auto orDash = [](const QString &aText) { return aText.isEmpty() ? QStringLiteral("-") : aText; };
    QTextStream &out = aContext.out();
    // Number and Type are printed without the dash substitution, unlike the lines that follow, so
    // they print as an empty value when missing.
    out << QStringLiteral("Number:    %1\n").arg(toText(device->BD_RM_MSDisp()));
    out << QStringLiteral("Type:      %1\n").arg(toText(device->DeviceTypeStr()));
    out << QStringLiteral("Serial:    %1\n").arg(orDash(toText(device->MFG_SN())));
    out << QStringLiteral("Name:      %1\n").arg(orDash(device->Name()));
    out << QStringLiteral("Name 2:    %1\n").arg(orDash(device->Name2()));
    out << QStringLiteral("Model:     %1\n").arg(orDash(toText(device->DeviceModel())));
    out << QStringLiteral("IP:        %1 (%2)\n").arg(orDash(toText(device->IP_Addr())), orDash(toText(device->IP_Type())));
    out << QStringLiteral("Mask:      %1\n").arg(orDash(toText(device->IP_Mask())));
    out << QStringLiteral("Gateway:   %1\n").arg(orDash(toText(device->IP_Gateway())));
    out << QStringLiteral("Local:     %1\n").arg(orDash(toText(device->Local_Nbr())));
    out << QStringLiteral("Global:    %1\n").arg(orDash(toText(device->Global_Nbr())));
    out << QStringLiteral("Boot time: %1\n").arg(orDash(toText(device->BootTime())));
    return ExitDone;
}

} // namespace

CliCommand lanInfoCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("info")};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = QStringLiteral("Show a device's information.");
    command.help = QStringLiteral(
        "DEVICE is a ten-digit device number, a serial number or an IP address, looked up in the\n"
        "proxy's cache and, failing that, in a scan. With --json the device object is printed.\n"
        "Exit codes: 0 done; 1 no such device or no answer; 2 usage; 3 no connection or login.");
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
