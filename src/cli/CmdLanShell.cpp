/*
 * Runs the "shell" command: it opens a LanSession, resolves DEVICE, sends command lines to the
 * device through the proxy and gathers the shell output reports the device sends back. Output
 * reports are not answers to the send: they are picked out of the proxy's unasked commands,
 * filtered by the device's serial, at a fixed poll pace. With COMMAND words the line is sent once
 * and output is gathered until --quiet milliseconds pass with none. Without them an interactive
 * loop interleaves polling for output with reading lines from ShellInput. A dropped proxy link
 * ends either mode with exit code 3.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdDeviceTools.h"
#include "cli/CmdLanSession.h"
#include "cli/ShellInput.h"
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

// Default for --quiet: how long no new output may come before a command's output counts as ended.
constexpr int kDefaultQuietMs = 2000;
// The output reports are picked from the proxy's unasked commands at this pace.
constexpr int kPollMs = 10;

// The shell of one device: sends command lines and picks the output reports the device sends for
// them. Main thread only.
class DeviceShell
{
public:
    // The serial is copied into a member so that takeOutput can hand its address to the filter as
    // the context pointer.
    DeviceShell(TNetProxy &aProxy, const TDevice &aDevice) : m_proxy(aProxy), m_device(aDevice), m_serial(aDevice.MFG_SN())
    {
    }

    // True when the device took the command; otherwise aWhy holds the sentence.
    bool send(const QString &aCommandLine, QString &aWhy)
    {
        QByteArray status;
        // False means no answer at all; otherwise status holds the device's reply word, and only
        // "Succ" counts as taken.
        if (!m_proxy.SendShellCmd(m_device, aCommandLine, status)) {
            aWhy = QStringLiteral("The device %1 did not answer the shell command.").arg(LanSession::describe(m_device));
            return false;
        }
        if (status != "Succ") {
            aWhy = QStringLiteral("The device %1 refused the shell command (%2).")
                       .arg(LanSession::describe(m_device), toText(status));
            return false;
        }
        return true;
    }

    // The text of every output report waiting now; empty when none is.
    QString takeOutput()
    {
        // A lambda without captures: the serial comes through the void pointer. Only shell reports
        // from this device match, so reports from other devices stay with the proxy.
        const auto isOutput = [](const TTCPCmd &aCmd, void *aSerial) {
            const auto *report = dynamic_cast<const TParse_TCP_Shell_Report *>(aCmd.Parse());
            return report && report->MFG_SN() == *static_cast<const QByteArray *>(aSerial);
        };
        QString text;
        // Picks until nothing matches, joining the texts in the order they were taken.
        while (auto report = m_proxy.PickProxyCmdByFilterFunc(isOutput, &m_serial))
            text += static_cast<const TParse_TCP_Shell_Report *>(report->Parse())->LogStr();
        return text;
    }

    // Both wait loops poll this so they stop waiting as soon as the proxy connection drops.
    bool linkUp() const { return m_proxy.Connected(); }

private:
    TNetProxy &m_proxy;
    const TDevice &m_device;
    QByteArray m_serial;
};

// Returns the error sentence, or empty on success. aQuietMs is set to the default first, so it
// holds a usable value when the option is absent. For example "--quiet 500" gives 500, while "0",
// "600001" or "abc" give the error.
QString parseQuiet(const ParsedArgs &aArgs, int &aQuietMs)
{
    aQuietMs = kDefaultQuietMs;
    if (!aArgs.has(QStringLiteral("--quiet")))
        return {};
    bool ok = false;
    aQuietMs = aArgs.value(QStringLiteral("--quiet")).toInt(&ok);
    if (!ok || aQuietMs < 1 || aQuietMs > 600000)
        return QStringLiteral("--quiet %1 is not a number of milliseconds from 1 to 600000.")
            .arg(aArgs.value(QStringLiteral("--quiet")));
    return {};
}

// The quiet timer restarts at every chunk of output, so the wait ends aQuietMs after the last
// chunk. With the default 2000 and chunks at 0.3 s and 1.1 s, it ends near 3.1 s. Text mode prints
// each chunk as it comes; JSON mode prints one object at the end.
int runOnce(CliContext &aContext, DeviceShell &aShell, const TDevice &aDevice, const QString &aCommandLine, int aQuietMs)
{
    QString why;
    if (!aShell.send(aCommandLine, why))
        return aContext.fail(ExitFailed, why);

    QString output;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < aQuietMs && aShell.linkUp()) {
        const QString text = aShell.takeOutput();
        if (text.isEmpty()) {
            QThread::msleep(kPollMs);
            continue;
        }
        output += text;
        if (!aContext.json()) {
            aContext.out() << text;
            aContext.out().flush();
        }
        quiet.restart();
    }
    // The JSON object is printed even when the link broke, holding whatever output had arrived
    // before the failure is reported.
    if (aContext.json()) {
        nlohmann::ordered_json object;
        object["number"] = jsonText(toText(aDevice.BD_RM_MSStr()));
        object["mfg_sn"] = jsonText(toText(aDevice.MFG_SN()));
        object["command"] = jsonText(aCommandLine);
        object["output"] = jsonText(output);
        aContext.printJson(object);
    } else if (!output.isEmpty() && !output.endsWith(QLatin1Char('\n'))) {
        aContext.out() << '\n';
    }
    if (!aShell.linkUp())
        return aContext.fail(ExitConnect, QStringLiteral("The link to the proxy broke while the output was coming."));
    return ExitDone;
}

// One command per line until "exit", end of input or a broken link; the output is printed as it
// comes, also while the next line is typed. The exit code is that of the last command sent.
int runInteractive(CliContext &aContext, DeviceShell &aShell, const TDevice &aDevice, int aQuietMs)
{
    // The prompt is the device's display number followed by "> ".
    ShellInput input(toText(aDevice.BD_RM_MSDisp()) + QStringLiteral("> "));
    int code = ExitDone;
    bool pending = false; // output of the last command may still come
    QElapsedTimer quiet;
    for (;;) {
        if (!aShell.linkUp()) {
            input.close();
            return aContext.fail(ExitConnect, QStringLiteral("The link to the proxy broke."));
        }
        // Each chunk of output restarts the quiet timer, which the end-of-input wait below
        // measures.
        if (const QString text = aShell.takeOutput(); !text.isEmpty()) {
            input.print(text);
            quiet.restart();
        }
        // Waits at most kPollMs for a line, so output keeps being polled while nothing is typed.
        // An empty result without end of input just means no line yet.
        std::optional<QString> line = input.next(kPollMs);
        if (!line) {
            if (!input.atEnd())
                continue;
            // Piped commands: the output of the last one is still worth waiting for.
            if (pending && quiet.elapsed() < aQuietMs)
                continue;
            break;
        }
        // Blank lines are never sent to the device.
        const QString command = line->trimmed();
        if (command.isEmpty())
            continue;
        if (command == QLatin1String("exit") || command == QLatin1String("quit"))
            break;
        QString why;
        // code reflects only the last command sent: a refused command followed by a taken one
        // leaves ExitDone.
        if (aShell.send(command, why)) {
            code = ExitDone;
            pending = true;
            quiet.start();
        } else {
            code = ExitFailed;
            // A refused or unanswered command is reported, and the loop keeps reading lines.
            input.print(why + QLatin1Char('\n'), true);
        }
    }
    input.close();
    return code;
}

// Exactly one positional argument (DEVICE alone) selects interactive mode. JSON needs a single
// COMMAND, so that combination is rejected before any connection is made.
int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    int quietMs = kDefaultQuietMs;
    if (const QString error = parseQuiet(aArgs, quietMs); !error.isEmpty())
        return aContext.usageError(error);
    const bool interactive = aArgs.positional.size() == 1;
    if (interactive && aContext.json())
        return aContext.usageError(QStringLiteral("kerno shell prints JSON for one COMMAND; give it after DEVICE."));
    LanSession session;
    int code = ExitDone;
    // On failure openAndResolve has already written the error and set code.
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // The shell keeps references to the session's proxy and to the resolved device copy; both
    // outlive it within this function.
    DeviceShell shell(session.proxy(), *device);
    if (interactive)
        return runInteractive(aContext, shell, *device, quietMs);
    // The command is the rest of the line, as the device's shell reads it.
    return runOnce(aContext, shell, *device, aArgs.positional.mid(1).join(QLatin1Char(' ')), quietMs);
}

} // namespace

// Registers "shell". It needs at least DEVICE, and its help says any remaining arguments are
// joined by blanks into COMMAND.
CliCommand lanShellCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("shell")};
    command.arguments = QStringLiteral("DEVICE [COMMAND...]");
    command.summary = QStringLiteral("Run shell commands on a device and print their output.");
    command.help = QStringLiteral(
        "Sends COMMAND (the remaining arguments joined by blanks; put \"--\" before a command that\n"
        "starts with \"-\") to the device's shell and prints the output reports the device sends\n"
        "until none has come for the --quiet time. With --json an object with \"number\", \"mfg_sn\",\n"
        "\"command\" and \"output\".\n"
        "Without COMMAND the shell is interactive: one command per line (with a prompt and history\n"
        "on a terminal), output printed as it comes, \"exit\" or end of input to leave; piped lines\n"
        "work the same way.\n"
        "Exit codes: 0 the device took the (last) command; 1 no such device, or the device refused\n"
        "or did not answer the (last) command; 2 usage; 3 no connection, login or bind, or the link\n"
        "broke.");
    command.options = {{QStringLiteral("--quiet"), {}, QStringLiteral("MS"),
                        QStringLiteral("Stop after this many milliseconds without output (default 2000).")}};
    command.minPositional = 1;
    command.maxPositional = -1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
