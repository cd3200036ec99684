/*
 * Implements the "param list" command. It opens a proxy session, resolves the device, loads the
 * parameter tables and label languages from the library folder, and asks a TParamSession to load
 * the table that matches the device. A missing table is fetched over UDP through the callback
 * given to the session, unless --no-fetch is set. Every item row is then read through the session
 * while a progress line is shown. The rows are printed as text or as a JSON array, each category
 * row giving the group of the items after it. Read failures set the failing exit code only after
 * all values are printed.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdLanParamTables.h"
#include "cli/CmdLanSession.h"
#include "cli/ProgressLine.h"
#include "common/Text.h"
#include "i18n/TResLanguageManager.h"
#include "params/TParamSession.h"
#include "params/TParamTable.h"
#include "params/TParamTableFetcher.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TFileTransceiver.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>
#include <set>

namespace kerno::cli {

namespace {

// Fetches a missing table over the file transfer port of the device; the UDP link is opened only
// when a table is really missing.
bool fetchOverUdp(const TDevice &aDevice, const QString &aTarget, QString &aError)
{
    // The file transfer parse classes are registered with the shared ParseManager once per
    // process, however many tables are fetched.
    static std::once_flag registered;
    std::call_once(registered, [] { RegisterFTParseClasses(ParseManager()); });
    TFileTransceiver transceiver;
    // If the port cannot be opened, the fetch ends before any request is sent, and the message
    // names the local port.
    if (!transceiver.Open()) {
        aError = QStringLiteral("the file transfer port %1 cannot be opened").arg(transceiver.LocalPort());
        return false;
    }
    TParamTableFetcher fetcher(&transceiver);
    // The error text is copied out whether or not the fetch succeeded, and the result's ok()
    // becomes the return value.
    const Result<void> fetched = fetcher.fetch(aDevice.IP_Addr(), aTarget);
    aError = fetched.error();
    return fetched.ok();
}

int runList(CliContext &aContext, const ParsedArgs &aArgs)
{
    LanSession session;
    int code = ExitDone;
    // When no device comes back, openAndResolve has already set code to the exit code to return.
    auto device = openAndResolve(aContext, session, aArgs.positional.at(0), code);
    if (!device)
        return code;

    // The tables and the label languages come from the same folder, and the session is also given
    // that folder.
    const QString libDir = paramLibDir(aArgs);
    TParamTableLib lib;
    lib.LoadFromPath(libDir);
    TResLanguageManager languages;
    languages.LoadFromPath(libDir);

    // The session reaches the proxy through a callback into the LanSession, so the LanSession must
    // outlive params; both live until this function returns.
    TParamSession params(lib, &languages, [&session] { return &session.proxy(); });
    params.SetDevice(device.get());
    params.setLibDir(libDir);
    const bool fetch = !aArgs.has(QStringLiteral("--no-fetch"));
    // The fetch callback ignores its byte-array argument. With --no-fetch it fails with a reason
    // instead of touching the network.
    params.setTableFetch([fetch](const TDevice &aDevice, const QByteArray &, const QString &aTarget, QString &aError) {
        if (!fetch) {
            aError = QStringLiteral("the library has no such table and fetching it was not allowed");
            return false;
        }
        return fetchOverUdp(aDevice, aTarget, aError);
    });

    const ParamLoadResult loaded = params.loadTable();
    // A device with no table version is not an error. JSON mode prints an empty array and text
    // mode prints a notice, and both exit with ExitDone.
    if (loaded == ParamLoadResult::NoVersion) {
        if (aContext.json())
            aContext.printJson(nlohmann::ordered_json::array());
        else
            aContext.out() << QStringLiteral("The device %1 reports no parameter table version.\n")
                                  .arg(LanSession::describe(*device));
        return ExitDone;
    }
    if (loaded != ParamLoadResult::Loaded) {
        // The suffix appears only when the device reported a version; for example, version 12
        // gives "... for DEVICE (table version 12).".
        const QString version = params.TableVersion().isEmpty()
                                    ? QString()
                                    : QStringLiteral(" (table version %1)").arg(toText(params.TableVersion()));
        return aContext.fail(ExitFailed, QStringLiteral("%1 for %2%3.")
                                             .arg(params.lastError(), LanSession::describe(*device), version));
    }

    // A row whose read failed shows no value: the item may still hold the table's or an earlier one.
    std::set<const ParamSessionRow *> unread;
    ProgressLine progress(aContext.showsProgress());
    // Category rows are headings and are not read, so the total counts only item rows; for
    // example, 3 categories and 40 items show "0 of 40".
    const auto total = std::count_if(params.rows().begin(), params.rows().end(),
                                     [](const ParamSessionRow &aRow) { return !aRow.isCategory(); });
    int done = 0;
    progress.show(QStringLiteral("Reading parameters: 0 of %1").arg(total));
    // readAll calls back once per read row and returns the number of failed reads. Failed rows are
    // remembered by address so the output can mark them.
    const int failures = params.readAll([&](const ParamSessionRow &aRow, bool aOk, const QString &) {
        if (!aOk)
            unread.insert(&aRow);
        progress.show(QStringLiteral("Reading parameters: %1 of %2").arg(++done).arg(total));
    });
    progress.clear();
    if (aContext.json()) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        QString group;
        // Rows come in table order, so each item takes the caption of the last category row before
        // it. Items before any category get an empty group.
        for (const ParamSessionRow &row : params.rows()) {
            if (row.isCategory()) {
                group = row.caption;
                continue;
            }
            nlohmann::ordered_json object;
            object["group"] = jsonText(group);
            object["id"] = jsonText(toText(row.item->ParamID()));
            object["name"] = jsonText(row.caption);
            // A failed read gives null rather than whatever value the item still holds.
            if (unread.count(&row))
                object["value"] = nullptr;
            else
                object["value"] = jsonText(row.item->Value());
            // Label rows are never reported as writable, whatever the edit rules say about their
            // item.
            object["writable"] = row.kind != ParamRowKind::Label && ParamEditRules::isWritable(*row.item);
            rows.push_back(std::move(object));
        }
        aContext.printJson(rows);
    } else {
        QTextStream &out = aContext.out();
        out << QStringLiteral("Parameter table %1 of %2\n")
                   .arg(toText(params.TableVersion()), LanSession::describe(*device));
        for (const ParamSessionRow &row : params.rows()) {
            if (row.isCategory()) {
                out << row.caption << '\n';
                continue;
            }
            const bool writable = row.kind != ParamRowKind::Label && ParamEditRules::isWritable(*row.item);
            // Each item line reads "caption [id] = value (writable|read-only)". The value is the
            // edit rules' display text, or "Error" for a failed read.
            out << QStringLiteral("  %1 [%2] = %3 (%4)\n")
                       .arg(row.caption, toText(row.item->ParamID()),
                            unread.count(&row) ? QStringLiteral("Error")
                                               : ParamEditRules::displayText(*row.item, row.item->Value()),
                            writable ? QStringLiteral("writable") : QStringLiteral("read-only"));
        }
    }
    // The values that were read have already been printed before the failure count turns the exit
    // code to ExitFailed.
    if (failures > 0)
        return aContext.fail(ExitFailed, QStringLiteral("%1 parameter values of %2 could not be read.")
                                             .arg(failures)
                                             .arg(LanSession::describe(*device)));
    return ExitDone;
}

} // namespace

// Builds the "param list" command with one DEVICE, the shared --lib option and --no-fetch; runList
// does the work.
CliCommand lanParamListCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("param"), QStringLiteral("list")};
    command.arguments = QStringLiteral("DEVICE");
    command.summary = QStringLiteral("Read every parameter the device's table shows, by group.");
    command.help = QStringLiteral(
        "Reads the device's parameter table version, finds the table in the library folder (fetching\n"
        "it from the device over the file transfer port and saving it there when missing) and reads\n"
        "every parameter the table shows. With --json: an array of objects with \"group\", \"id\",\n"
        "\"name\", \"value\" and \"writable\".\n"
        "DEVICE is a ten-digit device number, a serial number or an IP address.\n"
        "Exit codes: 0 done; 1 no such device, no table, or a value could not be read; 2 usage;\n"
        "3 no connection or login.");
    command.options = {
        paramLibOption(),
        {QStringLiteral("--no-fetch"), {}, {}, QStringLiteral("Do not fetch a missing table from the device.")},
    };
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &runList;
    return command;
}

} // namespace kerno::cli
