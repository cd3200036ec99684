/*
 * Implements "param get", "param set" and "param restore", which read, write or reset parameters
 * of one device resolved through a LanSession. get and set both finish in printValue, which shows
 * the value the device reports: the raw text, or a JSON object with number, id and value. Before
 * writing, runSet runs the typed value through checkAgainstTable. That function reads the device's
 * table version, looks for that table in a local library folder and, when the parameter is listed
 * there, lets ParamEditRules refuse the value or reshape it. restore resets every parameter in one
 * proxy call and prints only a confirmation line.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanParamTables.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "params/ParamEditRules.h"
#include "params/TParamTable.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

#include <QDir>

#include <nlohmann/json.hpp>

// The three parameter commands share their output; they live together.
namespace kerno::cli {

namespace {

// For set, aValue is the value the device sent back after the write, not the value typed, so the
// output shows what the device now holds.
void printValue(CliContext &aContext, const TDevice &aDevice, const QString &aID, const QByteArray &aValue)
{
    if (aContext.json()) {
        nlohmann::ordered_json object;
        object["number"] = toText(aDevice.BD_RM_MSStr()).toStdString();
        object["id"] = jsonText(aID);
        object["value"] = jsonText(toText(aValue));
        aContext.printJson(object);
    } else {
        aContext.out() << toText(aValue) << '\n';
    }
}

int runGet(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    const QString id = aArgs.positional.at(1);
    QByteArray value;
    // The parameter ID goes to the device as typed; a false return, whatever its cause, is
    // reported as ExitFailed.
    if (!session.proxy().ReadParam(*device, toBytes(id), value)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not report parameter %2.")
                                             .arg(LanSession::describe(*device), id));
    }
    printValue(aContext, *device, id, value);
    return ExitDone;
}

// The value to send: as typed, or in the form the device's table asks for. Refused (with the
// sentence) when the library holds the device's table, the table lists the parameter and its rules
// do not allow the value. Without a table, or for a parameter it does not list, the value goes as
// typed, as the single-parameter test tool has always sent any ID; aUnchecked then says why no rule
// looked at it.
Result<QString> checkAgainstTable(const QString &aLibDir, TNetProxy &aProxy, const TDevice &aDevice,
                                  const QString &aID, const QString &aTyped, QString &aUnchecked)
{
    // The restore-default value skips every lookup and is sent unchanged, so resetting one
    // parameter needs no library and no version read.
    if (aTyped == ParamEditRules::restoreDefaultValue())
        return aTyped;
    TParamTableLib lib;
    lib.LoadFromPath(aLibDir);
    QByteArray version;
    // The version read happens before the library is checked for tables, so it costs one device
    // round trip even when the folder is empty; an empty version is treated like no answer.
    if (!aProxy.ReadParam(aDevice, TParamTable::versionParamID(), version) || version.isEmpty()) {
        aUnchecked = QStringLiteral("the device did not report its parameter table version");
        return aTyped;
    }
    // A library with no tables yields no lookup at all; either way a missing table leads to the
    // unchecked path with a message naming the folder.
    const TParamTable *table = lib.Count() ? lib.FindTableByVersion(version) : nullptr;
    if (!table) {
        aUnchecked = QStringLiteral("the folder %1 holds no parameter table %2 for the device")
                         .arg(QDir::toNativeSeparators(aLibDir), toText(version));
        return aTyped;
    }
    const TParamItem *item = table->FindParamByID(toBytes(aID));
    if (!item) {
        aUnchecked = QStringLiteral("the device's parameter table %1 does not list parameter %2").arg(toText(version), aID);
        return aTyped;
    }
    // Returns either the value as the rules want it sent or an error sentence; in the error case
    // runSet sends nothing.
    return ParamEditRules::validateUserValue(*item, aTyped);
}

int runSet(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    const QString id = aArgs.positional.at(1);
    QString unchecked;
    const Result<QString> toSend =
        checkAgainstTable(paramLibDir(aArgs), session.proxy(), *device, id, aArgs.positional.at(2), unchecked);
    // A value the rules refuse exits with ExitUsage (2), not ExitFailed, and nothing is written to
    // the device.
    if (!toSend)
        return aContext.fail(ExitUsage, QStringLiteral("%1 Nothing was sent to the device %2.")
                                            .arg(toSend.error(), LanSession::describe(*device)));
    if (!unchecked.isEmpty()) {
        // The value still goes: the table is a help, not a condition; but the installer should know
        // that no range was checked, and how to get the table that would check it.
        aContext.warn(QStringLiteral("Warning: the value %1 of parameter %2 was not checked against a table: %3. "
                                     "kerno param list %4 fetches the device's table into the library folder.")
                          .arg(aArgs.positional.at(2), id, unchecked, toText(device->BD_RM_MSStr())));
    }
    QByteArray value;
    // toSend.value() may differ from the typed text, because the table rules can reshape it; the
    // write sends that form.
    if (!session.proxy().WriteParam(*device, toBytes(id), toBytes(toSend.value()), value)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not take the value of parameter %2.")
                                             .arg(LanSession::describe(*device), id));
    }
    printValue(aContext, *device, id, value);
    return ExitDone;
}

int runRestore(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;
    // One proxy call resets all parameters; no table or library is consulted.
    if (!session.proxy().RestoreAllParam(*device)) {
        return aContext.fail(ExitFailed, QStringLiteral("The device %1 did not restore its parameters.")
                                             .arg(LanSession::describe(*device)));
    }
    // In JSON mode a successful reset prints nothing, so only the exit code reports the outcome.
    if (!aContext.json())
        aContext.out() << QStringLiteral("The parameters of %1 are back to their defaults.\n").arg(LanSession::describe(*device));
    return ExitDone;
}

// Shared help text: get and restore use it as it stands, and set appends it after its own
// paragraph.
const char *const kDeviceHelp = "DEVICE is a ten-digit device number, a serial number or an IP address.\n"
                                "Exit codes: 0 done; 1 no such device, refused or no answer; 2 usage;\n"
                                "3 no connection or login.";

} // namespace

CliCommand lanParamGetCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("param"), QStringLiteral("get")};
    command.arguments = QStringLiteral("DEVICE ID");
    command.summary = QStringLiteral("Read one device parameter.");
    command.help = QString::fromLatin1(kDeviceHelp);
    command.minPositional = 2;
    command.maxPositional = 2;
    command.usesConnection = true;
    command.run = &runGet;
    return command;
}

CliCommand lanParamSetCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("param"), QStringLiteral("set")};
    command.arguments = QStringLiteral("DEVICE ID VALUE");
    command.summary = QStringLiteral("Write one device parameter (Default_Value resets it).");
    command.help = QStringLiteral("The value the device then holds is printed. When the library folder holds the\n"
                                  "device's parameter table, a value its rules do not allow is refused (exit 2)\n"
                                  "before anything is sent; without the table the value is sent unchecked,\n"
                                  "with a warning on standard error (kerno param list fetches the table).\n")
                   + QString::fromLatin1(kDeviceHelp);
    command.options = {paramLibOption()};
    command.minPositional = 3;
    command.maxPositional = 3;
    command.usesConnection = true;
    command.run = &runSet;
    return command;
}

CliCommand lanParamRestoreCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("param"), QStringLiteral("restore")};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = QStringLiteral("Reset every parameter of a device to its default.");
    command.help = QString::fromLatin1(kDeviceHelp);
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &runRestore;
    return command;
}

} // namespace kerno::cli
