/*
 * Implements "backup" and "restore", which ask a device to store its present configuration under a
 * selection code or to take one back. Both commands go through runBakRestore, which checks
 * --select, resolves the device, sends an asynchronous request that answers into a local message
 * queue, and then waits on that queue with a callback that keeps the result string of each
 * matching reply. The outcome counts as success only when that string is "Succ". In JSON mode the
 * object is printed before the outcome is judged, so a failing run still emits its result field.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdDeviceTools.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpControlMessages.h"
#include "proxy/TNetProxy.h"

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

// The device answers within the command's own time-out (60 s); this bounds a stalled queue.
constexpr int kBackupWaitMs = 65000;

// aRestore selects between the restore and backup request; everything else, including the reply
// parsing, is shared.
int runBakRestore(CliContext &aContext, const ParsedArgs &aArgs, bool aRestore)
{
    bool ok = false;
    // The value is parsed before its presence is checked; a missing option gives an empty string
    // and ok false, but the has() test below catches that case first with its own message, while
    // for example "--select abc" or "--select -1" reach the second message.
    const int select = aArgs.value(QStringLiteral("--select")).toInt(&ok);
    if (!aArgs.has(QStringLiteral("--select")))
        return aContext.usageError(QStringLiteral("kerno %1 needs --select N.").arg(aContext.command().name()));
    if (!ok || select < 0)
        return aContext.usageError(QStringLiteral("--select %1 is not a whole number of 0 or more.")
                                       .arg(aArgs.value(QStringLiteral("--select"))));
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;

    TCmdMessageQueue queue;
    // The request only goes out once the queue exists, because replies are delivered into it; if
    // sending fails, the wait below is skipped.
    const bool sent = aRestore ? session.proxy().ASyncRestore(*device, select, &queue, 1)
                               : session.proxy().ASyncBackup(*device, select, &queue, 1);
    QByteArray result;
    // The callback may run for several replies, and each accepted one overwrites result, so the
    // last matching reply decides the outcome.
    const bool completed = sent && waitForCompletion(session.proxy(), queue, kBackupWaitMs, [&](const TTCPCmd &aReply) {
        // Restore replies share the backup reply's layout (and class family).
        const auto *rsp = dynamic_cast<const TParse_TCP_Backup_RSP *>(aReply.Parse());
        // A reply is taken when it names no serial number or the resolved device's serial number,
        // and carries command data, so answers from other devices on the same proxy are ignored.
        if (rsp && (rsp->MFG_SN().isEmpty() || rsp->MFG_SN() == device->MFG_SN()) && !aReply.CmdData().isEmpty())
            result = rsp->RetStr();
    });
    // Only the exact bytes "Succ" count as success; any other text, or none, is treated as a
    // refusal below.
    const bool done = result == "Succ";
    const QString what = aRestore ? QStringLiteral("restore") : QStringLiteral("backup");
    // Printed before the checks below, so a script reading JSON still gets number, select and
    // result when the exit code is ExitFailed.
    if (aContext.json()) {
        nlohmann::ordered_json object;
        object["number"] = jsonText(toText(device->BD_RM_MSStr()));
        object["mfg_sn"] = jsonText(toText(device->MFG_SN()));
        object["select"] = select;
        object["result"] = jsonText(toText(result));
        aContext.printJson(object);
    }
    // A timed-out wait still counts as answered if a result arrived; a completed wait with no
    // result falls through to the refusal message with "no result".
    if (!completed && result.isEmpty()) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not answer the %2 request.")
                                             .arg(LanSession::describe(*device), what));
    }
    if (!done) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 refused the %2 of selection %3 (%4).")
                                             .arg(LanSession::describe(*device), what)
                                             .arg(select)
                                             .arg(result.isEmpty() ? QStringLiteral("no result") : toText(result)));
    }
    if (!aContext.json()) {
        aContext.out() << (aRestore ? QStringLiteral("Restored selection %1 on %2.\n")
                                    : QStringLiteral("Backed up selection %1 of %2.\n"))
                              .arg(select)
                              .arg(LanSession::describe(*device));
    }
    return ExitDone;
}

int runBackup(CliContext &aContext, const ParsedArgs &aArgs)
{
    return runBakRestore(aContext, aArgs, false);
}

int runRestore(CliContext &aContext, const ParsedArgs &aArgs)
{
    return runBakRestore(aContext, aArgs, true);
}

// Both commands share the DEVICE positional, the --select N option and the connection requirement;
// only name, texts and runner differ.
CliCommand bakCommand(const QString &aName, const QString &aSummary, const QString &aHelp,
                      int (*aRun)(CliContext &, const ParsedArgs &))
{
    CliCommand command;
    command.path = {aName};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = aSummary;
    command.help = aHelp;
    command.options = {{QStringLiteral("--select"), {}, QStringLiteral("N"),
                        QStringLiteral("Which stored configuration (the device's backup selection code).")}};
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = aRun;
    return command;
}

} // namespace

CliCommand lanBackupCommand()
{
    return bakCommand(QStringLiteral("backup"), QStringLiteral("Back up a device's configuration on the device."),
                      QStringLiteral("The device stores its present configuration under the selection code N.\n"
                                     "With --json an object with \"number\", \"mfg_sn\", \"select\" and \"result\".\n"
                                     "Exit codes: 0 done; 1 no such device, refused or no answer; 2 usage;\n"
                                     "3 no connection, login or bind."),
                      &runBackup);
}

CliCommand lanRestoreCommand()
{
    return bakCommand(QStringLiteral("restore"), QStringLiteral("Restore a device's configuration from a backup."),
                      QStringLiteral("The device takes back the configuration stored under the selection code N.\n"
                                     "With --json an object with \"number\", \"mfg_sn\", \"select\" and \"result\".\n"
                                     "Exit codes: 0 done; 1 no such device or backup, refused or no answer;\n"
                                     "2 usage; 3 no connection, login or bind."),
                      &runRestore);
}

} // namespace kerno::cli
