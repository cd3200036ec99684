/*
 * Implements kerno upload, which fetches one resource from one device over UDP and saves it to a
 * file. run checks the resource ID and the output name, resolves the single target, and opens a
 * TransferLink with a TFileTransceiver attached. It then calls TResUploader step by step until it
 * stops. The outcome is judged in order: transfer not finished, digest not verified, file not
 * written; the first that applies becomes the error. The JSON object is printed before any failure
 * is reported, so it appears on errors too.
 */
#include "cli/CliContext.h"
#include "cli/CmdTransferCommands.h"
#include "cli/CmdTransferLink.h"
#include "common/Text.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResUploader.h"

#include <QElapsedTimer>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <cstdio>

namespace kerno::cli {

namespace {

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    bool ok = false;
    const uint resID = aArgs.value(QStringLiteral("--res-id")).toUInt(&ok);
    // An absent --res-id gives empty text, which fails toUInt. 0 and values above 65535 are
    // refused, since the ID is later cast to quint16.
    if (!ok || resID == 0 || resID > 65535)
        return aContext.usageError(QStringLiteral("--res-id needs a resource ID from 1 to 65535."));
    const QString outName = aArgs.value(QStringLiteral("--out"));
    if (outName.isEmpty())
        return aContext.usageError(QStringLiteral("kerno upload needs --out FILE."));
    // Resource 8888 names a file, so it cannot go without --remote-name; --remote-dir may stay
    // empty, meaning no folder.
    if (resID == 8888 && !aArgs.has(QStringLiteral("--remote-name")))
        return aContext.usageError(QStringLiteral("Resource 8888 needs --remote-name (and --remote-dir)."));

    QList<QByteArray> addresses;
    if (const int code = TransferLink::resolveTargets(aContext, aArgs.positional, addresses); code != ExitDone)
        return code;
    TransferLink link;
    if (const int code = link.open(aContext, aArgs); code != ExitDone)
        return code;
    TFileTransceiver transceiver;
    // Binds the transceiver to the link opened above; both live until run returns.
    link.attach(transceiver);

    // Only the first resolved address is used; maxPositional of 1 limits the command to one
    // TARGET.
    const QByteArray ip = addresses.first();
    TResUploader up;
    up.setTransceiver(&transceiver);
    up.setIP(ip);
    up.setResID(quint16(resID));
    // Name and folder are set for every resource; absent options give empty text.
    up.setUpFileName(toBytes(aArgs.value(QStringLiteral("--remote-name"))));
    up.setUpDir(toBytes(aArgs.value(QStringLiteral("--remote-dir"))));
    const bool bars = progressWanted(aContext);
    QElapsedTimer timer;
    timer.start();
    while (up.UploadProcess()) {
        if (bars) {
            std::fprintf(stderr, "\r%s %3d%%", ip.constData(), up.TransPercent());
            std::fflush(stderr);
        }
    }
    // Ends the progress line, so later output starts on a line of its own.
    if (bars)
        std::fprintf(stderr, "\n");
    // Measured up to the end of the transfer, before the file is written.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;

    QString error;
    if (!up.Finished()) {
        error = up.ErrorStr();
        // A named file the device does not hold is refused like any other request; the usual
        // reason is a wrong name, so say where to look.
        if (resID == 8888 && up.ErrorCode() == rueReqRefuse) {
            const QString dir = aArgs.value(QStringLiteral("--remote-dir"));
            // With --remote-dir data and --remote-name a.bin the message shows data/a.bin and
            // suggests listing data; without a folder, only the name is shown and / is suggested.
            const QString path = dir.isEmpty() ? aArgs.value(QStringLiteral("--remote-name"))
                                               : dir + QLatin1Char('/') + aArgs.value(QStringLiteral("--remote-name"));
            error += QStringLiteral(" (no file %1 came: check its name, for example with kerno fs ls DEVICE %2)")
                         .arg(path, dir.isEmpty() ? QStringLiteral("/") : dir);
        }
    } else if (!up.MD5Verified()) {
        error = QStringLiteral("the received file does not match the device's digest");
    } else {
        // QSaveFile writes to a temporary file and replaces outName only on commit. A short write
        // or a failed commit therefore leaves any existing file untouched.
        QSaveFile out(outName);
        if (!out.open(QIODevice::WriteOnly) || out.write(up.ResStream()) != up.ResStream().size() || !out.commit())
            error = QStringLiteral("%1 cannot be written").arg(outName);
    }
    if (aContext.json()) {
        nlohmann::ordered_json item;
        item["ip"] = ip.toStdString();
        item["result"] = error.isEmpty() ? "done" : "error";
        item["error"] = error.toStdString();
        item["bytes"] = up.CurrLen();
        // Seconds are rounded to milliseconds: 1.23456 becomes qRound(1234.56) = 1235, then 1.235.
        item["seconds"] = double(qRound(seconds * 1000)) / 1000;
        item["name"] = up.ResFileName().toStdString();
        item["file"] = outName.toStdString();
        aContext.printJson(item);
    }
    if (!error.isEmpty())
        return aContext.fail(ExitFailed, QStringLiteral("The upload from %1 failed: %2.").arg(QString::fromLatin1(ip), error));
    // The text summary appears only on success and without --json; errors have already returned
    // through fail.
    if (!aContext.json())
        aContext.out() << QStringLiteral("%1: %2 bytes (\"%3\") into %4.\n")
                              .arg(QString::fromLatin1(ip)).arg(up.CurrLen()).arg(up.ResFileName(), outName);
    return ExitDone;
}

} // namespace

CliCommand transferUploadCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("upload")};
    command.arguments = QStringLiteral("TARGET");
    command.summary = QStringLiteral("Fetch a file from a device over UDP.");
    command.help = QStringLiteral(
        "Asks the device TARGET (an IPv4 address, or with --proxy a device number or serial) for\n"
        "resource --res-id, checks its digest and writes it to --out. Resource 8888 names a file on the\n"
        "device by --remote-dir and --remote-name. With --json one object: \"ip\", \"result\", \"error\",\n"
        "\"bytes\", \"seconds\", \"name\" (as the device calls it), \"file\".\n"
        "Exit codes: 0 the file was written; 1 the device refused or did not answer, the digest did not\n"
        "match (nothing is written then) or the file cannot be written; 2 usage; 3 no UDP port or proxy.");
    command.options = {
        {QStringLiteral("--res-id"), {}, QStringLiteral("ID"), QStringLiteral("Resource ID (8888: a named file).")},
        {QStringLiteral("--remote-name"), {}, QStringLiteral("N"), QStringLiteral("File name on the device (resource 8888).")},
        {QStringLiteral("--remote-dir"), {}, QStringLiteral("D"), QStringLiteral("Folder on the device (resource 8888).")},
        {QStringLiteral("--out"), QStringLiteral("-o"), QStringLiteral("FILE"), QStringLiteral("Where to write the file.")},
    };
    // The link's connection options are added to upload's own four, since run opens a
    // TransferLink.
    TransferLink::addOptions(command.options);
    command.minPositional = 1;
    command.maxPositional = 1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
