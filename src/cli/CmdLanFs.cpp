/*
 * Implements the "fs" subcommands (ls, info, rm, mv, cp), which list, describe, remove, move or
 * copy a path on a device. Each subcommand goes through runFs: an FsOp selects a row in the opInfo
 * table giving the CLI word, the operation name sent to the device and the verb used in messages.
 * The request goes through PathOp into a local queue, and a callback keeps the result string and
 * file entries of the parsed reply. runFs then checks for an answer and for "Succ" before printing
 * in the form the operation needs. fsCommand derives the positional count from the operation, two
 * paths for mv and cp, one otherwise.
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

using json = nlohmann::ordered_json;

// The reply comes in packs within the command's time-out (10 s); this bounds a stalled queue.
constexpr int kPathWaitMs = 15000;

// The enumerator order is also the index into the opInfo table, so new operations must be added in
// the same place in both.
enum class FsOp { List, Info, Remove, Move, Copy };

struct FsOpInfo
{
    const char *word;
    const char *operation; // as the device names it
    const char *verb;      // for messages
};

const FsOpInfo &opInfo(FsOp aOp)
{
    // Indexed by int(aOp), so row order must follow FsOp exactly; for example FsOp::Move is 3 and
    // picks the FileMv row.
    static const FsOpInfo table[] = {
        {"ls", "GetFList", "list"}, {"info", "GetFInfo", "describe"}, {"rm", "DelFile", "remove"},
        {"mv", "FileMv", "move"},   {"cp", "FileCp", "copy"},
    };
    return table[int(aOp)];
}

json fileJson(const TFileInfo &aInfo)
{
    json object;
    object["name"] = jsonText(aInfo.FileName());
    object["dir"] = aInfo.IsDir();
    object["size"] = aInfo.Size();
    object["date"] = jsonText(aInfo.FileDate());
    object["permissions"] = jsonText(aInfo.DirProp());
    return object;
}

// Builds one listing line: permissions padded to 10 columns, size right-aligned in 10, then date,
// name and a trailing "/" for folders; for example a folder of size 4096 shows its permissions,
// six spaces, "4096", date and name ending in "/".
QString fileLine(const TFileInfo &aInfo)
{
    return QStringLiteral("%1 %2  %3  %4%5")
        .arg(aInfo.DirProp().leftJustified(10), QString::number(aInfo.Size()).rightJustified(10), aInfo.FileDate(),
             aInfo.FileName(), aInfo.IsDir() ? QStringLiteral("/") : QString());
}

// Returns ExitDone, ExitFailed when the device does not answer, refuses, or sends no entry for
// info, or the code openAndResolve set.
int runFs(CliContext &aContext, const ParsedArgs &aArgs, FsOp aOp)
{
    const FsOpInfo &info = opInfo(aOp);
    const QString path = aArgs.positional.at(1);
    // value() returns an empty string when there is no third positional, so ls, info and rm send
    // an empty new path.
    const QString newPath = aArgs.positional.value(2);
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;

    TCmdMessageQueue queue;
    bool answered = false;
    QByteArray result;
    std::vector<TFileInfo> files;
    // The operation name from the table is the string the device acts on; the paths are sent as
    // bytes with no check on the client side.
    const bool sent = session.proxy().PathOp(*device, QByteArray(info.operation), toBytes(path), toBytes(newPath),
                                             &queue, 1);
    // The transfer gathers every pack; the one notice carries the whole reply.
    const bool completed = sent && waitForCompletion(session.proxy(), queue, kPathWaitMs, [&](const TTCPCmd &aReply) {
        // Replies that do not parse as a path-operation response are skipped and do not count as
        // an answer.
        const auto *rsp = dynamic_cast<const TParse_TCP_PathOp_Rsp *>(aReply.Parse());
        if (!rsp)
            return;
        answered = true;
        result = rsp->RetStr();
        // Clearing before filling means a later reply replaces the entry list instead of adding to
        // it.
        files.clear();
        for (const auto &file : rsp->Files())
            files.push_back(*file);
    });
    const QString target = LanSession::describe(*device);
    // Both are needed: the wait can finish without any reply of the right type, and answered stays
    // false in that case.
    if (!completed || !answered) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not answer the request to %2 %3.")
                                             .arg(target, QString::fromLatin1(info.verb), path));
    }
    // Any result other than "Succ" is a failure; for mv and cp the message also names the target
    // path, and an empty result reads "no result".
    if (result != "Succ") {
        QString sentence = QStringLiteral("The device %1 could not %2 %3").arg(target, QString::fromLatin1(info.verb), path);
        if (aOp == FsOp::Move || aOp == FsOp::Copy)
            sentence += QStringLiteral(" to %1").arg(newPath);
        return aContext.fail(ExitFailed, sentence + QStringLiteral(" (%1).").arg(result.isEmpty() ? QStringLiteral("no result")
                                                                                                 : toText(result)));
    }

    QTextStream &out = aContext.out();
    switch (aOp) {
    case FsOp::List:
        if (aContext.json()) {
            json list = json::array();
            for (const TFileInfo &file : files)
                list.push_back(fileJson(file));
            aContext.printJson(list);
        } else {
            for (const TFileInfo &file : files)
                out << fileLine(file) << '\n';
        }
        break;
    case FsOp::Info:
        // A successful reply may still carry no entries, and front() needs at least one, so this
        // case fails on its own.
        if (files.empty())
            return aContext.fail(ExitFailed, QStringLiteral("The device %1 sent no entry for %2.").arg(target, path));
        if (aContext.json())
            aContext.printJson(fileJson(files.front()));
        else
            out << fileLine(files.front()) << '\n';
        break;
    case FsOp::Remove:
    case FsOp::Move:
    case FsOp::Copy:
        // For rm the JSON object leaves out new_path, since that operation sends none.
        if (aContext.json()) {
            json object;
            object["path"] = jsonText(path);
            if (aOp != FsOp::Remove)
                object["new_path"] = jsonText(newPath);
            object["result"] = jsonText(toText(result));
            aContext.printJson(object);
        } else if (aOp == FsOp::Remove) {
            out << QStringLiteral("Removed %1.\n").arg(path);
        } else {
            out << QStringLiteral("%1 %2 to %3.\n").arg(aOp == FsOp::Move ? QStringLiteral("Moved") : QStringLiteral("Copied"), path, newPath);
        }
        break;
    }
    return ExitDone;
}

int runLs(CliContext &aContext, const ParsedArgs &aArgs) { return runFs(aContext, aArgs, FsOp::List); }
int runInfo(CliContext &aContext, const ParsedArgs &aArgs) { return runFs(aContext, aArgs, FsOp::Info); }
int runRm(CliContext &aContext, const ParsedArgs &aArgs) { return runFs(aContext, aArgs, FsOp::Remove); }
int runMv(CliContext &aContext, const ParsedArgs &aArgs) { return runFs(aContext, aArgs, FsOp::Move); }
int runCp(CliContext &aContext, const ParsedArgs &aArgs) { return runFs(aContext, aArgs, FsOp::Copy); }

CliCommand fsCommand(FsOp aOp, const QString &aSummary, const QString &aHelp, int (*aRun)(CliContext &, const ParsedArgs &))
{
    CliCommand command;
    command.path = {QStringLiteral("fs"), QString::fromLatin1(opInfo(aOp).word)};
    // minPositional and maxPositional are equal, so the parser accepts exactly three positionals
    // for mv and cp and exactly two otherwise, which is what runFs relies on when it reads
    // positional.at(1).
    const bool two = aOp == FsOp::Move || aOp == FsOp::Copy;
    command.arguments = two ? QStringLiteral("DEVICE PATH NEWPATH") : QStringLiteral("DEVICE PATH");
    command.summary = aSummary;
    command.help = aHelp + QStringLiteral(
        "\nDEVICE is a ten-digit device number, a serial number or an IP address; paths are the device's.\n"
        "Exit codes: 0 done; 1 no such device, the device refused or did not answer; 2 usage;\n"
        "3 no connection, login or bind.");
    command.minPositional = two ? 3 : 2;
    command.maxPositional = command.minPositional;
    command.usesConnection = true;
    command.run = aRun;
    return command;
}

} // namespace

CliCommand lanFsLsCommand()
{
    return fsCommand(FsOp::List, QStringLiteral("List a folder on a device."),
                     QStringLiteral("One line per entry: permissions, size, date, name (folders end in /). With --json\n"
                                    "an array of objects with \"name\", \"dir\", \"size\", \"date\", \"permissions\"."),
                     &runLs);
}

CliCommand lanFsInfoCommand()
{
    return fsCommand(FsOp::Info, QStringLiteral("Show one file or folder on a device."),
                     QStringLiteral("The entry as kerno fs ls prints it; with --json one object."), &runInfo);
}

CliCommand lanFsRmCommand()
{
    return fsCommand(FsOp::Remove, QStringLiteral("Remove a file or folder on a device."),
                     QStringLiteral("Removes PATH from the device."), &runRm);
}

CliCommand lanFsMvCommand()
{
    return fsCommand(FsOp::Move, QStringLiteral("Move or rename a file or folder on a device."),
                     QStringLiteral("PATH becomes NEWPATH."), &runMv);
}

CliCommand lanFsCpCommand()
{
    return fsCommand(FsOp::Copy, QStringLiteral("Copy a file or folder on a device."),
                     QStringLiteral("PATH is copied to NEWPATH."), &runCp);
}

} // namespace kerno::cli
