/*
 * Implements the program-nbr and program-ip commands. Both check their arguments before
 * connecting, so a usage error exits without a password prompt or network traffic. Each then opens
 * a LanSession, resolves DEVICE through it and sends one programming request through the session's
 * proxy. program-nbr fills every call number and name that is not given from the resolved device.
 * program-ip checks addresses only for the STATIC policy.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanSession.h"
#include "common/Address.h"
#include "common/Text.h"
#include "project/DeviceJson.h"
#include "project/DeviceNumber.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

#include <nlohmann/json.hpp>

// The two programming commands: a device's number and names, and its IP settings.
namespace kerno::cli {

namespace {

int runNbr(CliContext &aContext, const ParsedArgs &aArgs)
{
    // NEW_NUMBER is checked before connecting. A true result from ValidateDeviceNbr is treated as
    // a rejection, with its message as the reason.
    const QByteArray newNumber = toBytes(aArgs.positional.at(1));
    if (QString message; ValidateDeviceNbr(newNumber, message))
        return aContext.usageError(message + QLatin1Char('.'));
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // What is not given keeps the device's current value.
    const auto pick = [&aArgs](const char *aOption, const QString &aCurrent) {
        return aArgs.has(QLatin1String(aOption)) ? aArgs.value(QLatin1String(aOption)) : aCurrent;
    };
    // Current values come from the resolved device. For example, giving only --name keeps the
    // device's local and global numbers as they were.
    const QByteArray local = toBytes(pick("--local", toText(device->Local_Nbr())));
    const QByteArray global = toBytes(pick("--global", toText(device->Global_Nbr())));
    const QByteArray name = toBytes(pick("--name", device->Name()));
    const QString name2 = pick("--name2", device->Name2());
    // The description is taken before the call; the success message prints it next to the device's
    // number as read after the call.
    const QString before = LanSession::describe(*device);
    if (!session.proxy().ProgramDeviceNbr(*device, newNumber, local, global, name, name2))
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not take the new number.").arg(before));
    // JSON mode prints the device as DeviceToJson renders it after the call, while text mode
    // prints the old and new numbers.
    if (aContext.json())
        aContext.printJson(DeviceToJson(*device));
    else
        aContext.out() << QStringLiteral("The device %1 is now %2.\n").arg(before, toText(device->BD_RM_MSDisp()));
    return ExitDone;
}

int runIP(CliContext &aContext, const ParsedArgs &aArgs)
{
    // The policy is compared in upper case, so "--type dhcp" is accepted as DHCP.
    const QString type = aArgs.value(QStringLiteral("--type")).toUpper();
    if (type != QLatin1String("STATIC") && type != QLatin1String("DHCP") && type != QLatin1String("AUTO"))
        return aContext.usageError(QStringLiteral("--type must be STATIC, DHCP or AUTO."));
    const QString ip = aArgs.value(QStringLiteral("--ip"));
    const QString mask = aArgs.value(QStringLiteral("--mask"));
    const QString gateway = aArgs.value(QStringLiteral("--gateway"));
    // Only STATIC needs an address and a mask. The gateway may be left out, but if it is given it
    // must be IPv4.
    if (type == QLatin1String("STATIC")) {
        if (!isValidIPv4(ip) || !isValidIPv4(mask))
            return aContext.usageError(QStringLiteral("A static address needs --ip and --mask as IPv4 addresses."));
        if (!gateway.isEmpty() && !isValidIPv4(gateway))
            return aContext.usageError(QStringLiteral("--gateway %1 is not an IPv4 address.").arg(gateway));
    }
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // For DHCP and AUTO the address, mask and gateway are sent as given, without checks.
    if (!session.proxy().ProgramDeviceIP(*device, toBytes(type), toBytes(ip), toBytes(mask), toBytes(gateway))) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not take the IP settings.")
                                             .arg(LanSession::describe(*device)));
    }
    // JSON mode prints nothing on success; only the exit code reports it.
    if (!aContext.json())
        aContext.out() << QStringLiteral("The device %1 takes the new IP settings.\n").arg(LanSession::describe(*device));
    return ExitDone;
}

} // namespace

// Builds program-nbr with exactly two positionals, DEVICE and NEW_NUMBER, plus optional call
// numbers and names.
CliCommand lanProgramNbrCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("program-nbr")};
    command.arguments = QStringLiteral("DEVICE NEW_NUMBER");
    command.summary = QStringLiteral("Program a device's number, call numbers and names.");
    command.help = QStringLiteral(
        "NEW_NUMBER has ten digits; call numbers and names not given keep their current values.\n"
        "Exit codes: 0 done; 1 no such device, refused or no answer; 2 usage; 3 no connection or login.");
    command.options = {
        {QStringLiteral("--local"), {}, QStringLiteral("NBR"), QStringLiteral("Local call number.")},
        {QStringLiteral("--global"), {}, QStringLiteral("NBR"), QStringLiteral("Global call number.")},
        {QStringLiteral("--name"), {}, QStringLiteral("TEXT"), QStringLiteral("First name.")},
        {QStringLiteral("--name2"), {}, QStringLiteral("TEXT"), QStringLiteral("Second name.")},
    };
    command.minPositional = 2;
    command.maxPositional = 2;
    command.usesConnection = true;
    command.run = &runNbr;
    return command;
}

// Builds program-ip with one DEVICE. The --type value is checked in runIP rather than by the
// option list.
CliCommand lanProgramIPCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("program-ip")};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = QStringLiteral("Program a device's IP policy and addresses.");
    command.help = QStringLiteral(
        "The device is addressed by its serial number and reports its new address itself.\n"
        "Exit codes: 0 done; 1 no such device, refused or no answer; 2 usage; 3 no connection or login.");
    command.options = {
        {QStringLiteral("--type"), {}, QStringLiteral("STATIC|DHCP|AUTO"), QStringLiteral("Address policy (required).")},
        {QStringLiteral("--ip"), {}, QStringLiteral("ADDRESS"), QStringLiteral("Static address.")},
        {QStringLiteral("--mask"), {}, QStringLiteral("MASK"), QStringLiteral("Subnet mask.")},
        {QStringLiteral("--gateway"), {}, QStringLiteral("ADDRESS"), QStringLiteral("Default gateway.")},
    };
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &runIP;
    return command;
}

} // namespace kerno::cli
