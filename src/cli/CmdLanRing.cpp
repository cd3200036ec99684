/*
 * Implements the ring command, which resolves one DEVICE through a LanSession and asks the proxy
 * to make it ring with the --message text.
 */
#include "cli/CliContext.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanSession.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

namespace kerno::cli {

namespace {

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // A refusal and a missing answer both come back as false and exit with ExitFailed.
    if (!session.proxy().RingDevice(*device, aArgs.value(QStringLiteral("--message")))) {
        return aContext.fail(ExitFailed,
                             QStringLiteral("The device %1 did not ring.").arg(LanSession::describe(*device)));
    }
    // JSON mode prints nothing; success shows only in the exit code.
    if (!aContext.json())
        aContext.out() << QStringLiteral("The device %1 rings.\n").arg(LanSession::describe(*device));
    return ExitDone;
}

} // namespace

// Builds the ring command with exactly one DEVICE and the optional --message.
CliCommand lanRingCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("ring")};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = QStringLiteral("Make a device ring so that it can be found.");
    command.help = QStringLiteral(
        "DEVICE is a ten-digit device number, a serial number or an IP address.\n"
        "Exit codes: 0 done; 1 no such device, refused or no answer; 2 usage; 3 no connection or login.");
    command.options = {{QStringLiteral("--message"), {}, QStringLiteral("TEXT"), QStringLiteral("Text the device shows.")}};
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
