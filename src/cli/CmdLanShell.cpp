#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdDeviceTools.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpNotifyMessages.h"
#include "proxy/TNetProxy.h"

#include <QElapsedTimer>
#include <QThread>

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

constexpr int kDefaultQuietMs = 2000;
// The output reports are picked from the proxy's unasked commands at this pace.
constexpr int kPollMs = 10;

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    int quietMs = kDefaultQuietMs;
    if (aArgs.has(QStringLiteral("--quiet"))) {
        bool ok = false;
        quietMs = aArgs.value(QStringLiteral("--quiet")).toInt(&ok);
        if (!ok || quietMs < 1 || quietMs > 600000)
            return aContext.usageError(QStringLiteral("--quiet %1 is not a number of milliseconds from 1 to 600000.")
                                           .arg(aArgs.value(QStringLiteral("--quiet"))));
    }
    // The command is the rest of the line, as the device's shell reads it.
    const QString commandLine = aArgs.positional.mid(1).join(QLatin1Char(' '));
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    TNetProxy &proxy = session.proxy();
    if (!proxy.SendShellCmd(*device, commandLine)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not accept the shell command.")
                                             .arg(LanSession::describe(*device)));
    }

    const QByteArray serial = device->MFG_SN();
    const auto isOutput = [](const TTCPCmd &aCmd, void *aSerial) {
        const auto *report = dynamic_cast<const TParse_TCP_Shell_Report *>(aCmd.Parse());
        return report && report->MFG_SN() == *static_cast<const QByteArray *>(aSerial);
    };
    QString output;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quietMs && proxy.Connected()) {
        auto report = proxy.PickProxyCmdByFilterFunc(isOutput, const_cast<QByteArray *>(&serial));
        if (!report) {
            QThread::msleep(kPollMs);
            continue;
        }
        const QString text = static_cast<const TParse_TCP_Shell_Report *>(report->Parse())->LogStr();
        output += text;
        if (!aContext.json()) {
            aContext.out() << text;
            aContext.out().flush();
        }
        quiet.restart();
    }
    if (aContext.json()) {
        nlohmann::ordered_json object;
        object["number"] = jsonText(toText(device->BD_RM_MSStr()));
        object["mfg_sn"] = jsonText(toText(serial));
        object["command"] = jsonText(commandLine);
        object["output"] = jsonText(output);
        aContext.printJson(object);
    } else if (!output.isEmpty() && !output.endsWith(QLatin1Char('\n'))) {
        aContext.out() << '\n';
    }
    return ExitDone;
}

} // namespace

CliCommand lanShellCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("shell")};
    command.arguments = QStringLiteral("DEVICE COMMAND...");
    command.summary = QStringLiteral("Run a shell command on a device and print its output.");
    command.help = QStringLiteral(
        "Sends COMMAND (the remaining arguments joined by blanks; put \"--\" before a command that\n"
        "starts with \"-\") to the device's shell and prints the output reports the device sends\n"
        "until none has come for the --quiet time. With --json an object with \"number\", \"mfg_sn\",\n"
        "\"command\" and \"output\".\n"
        "Exit codes: 0 done; 1 no such device, or the device refused or did not answer; 2 usage;\n"
        "3 no connection, login or bind.");
    command.options = {{QStringLiteral("--quiet"), {}, QStringLiteral("MS"),
                        QStringLiteral("Stop after this many milliseconds without output (default 2000).")}};
    command.minPositional = 2;
    command.maxPositional = -1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
