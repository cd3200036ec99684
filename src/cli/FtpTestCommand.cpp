/*
 * Implements the ftp-test command. It checks the host, user, file, name and port arguments, gets
 * the password through readSecret, then logs in with a TFTPFileTransfer and starts one upload. It
 * then polls the transfer state every 10 ms until the upload succeeds, fails or is aborted.
 * ftpTestCommand describes the command and points its run member at the local run function. Each
 * failure leaves through the context with its own exit code. A success is reported either as an
 * ordered JSON object or as one line of text.
 */
#include "cli/FtpTestCommand.h"
#include "cli/CliSecret.h"

#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "common/Text.h"
#include "transfer/TFTPFileTransfer.h"

#include <QFileInfo>
#include <QThread>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string>


namespace kerno::cli {

namespace {

// Server file name used when --name is not given.
const QString kDefaultName = QStringLiteral("987100");


int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    // The three options are checked in this order, so only the first missing one is reported. An
    // option given with an empty value counts as missing too.
    for (const char *required : {"--host", "--user", "--file"}) {
        if (aArgs.value(QLatin1String(required)).isEmpty())
            return aContext.usageError(QStringLiteral("%1 is required.").arg(QLatin1String(required)));
    }
    const QString host = aArgs.value(QStringLiteral("--host"));
    const QString fileName = aArgs.value(QStringLiteral("--file"));
    // An explicit but empty --name is kept here, not replaced by the default, so the check below
    // refuses it.
    const QString name = aArgs.has(QStringLiteral("--name")) ? aArgs.value(QStringLiteral("--name")) : kDefaultName;
    // A name such as a/b is refused, so the upload target stays a single path component in the
    // login folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return aContext.usageError(QStringLiteral("--name must be a plain file name."));
    quint16 port = TFTPFileTransfer::DefaultPort;
    if (aArgs.has(QStringLiteral("--port"))) {
        bool ok = false;
        // toUInt fails on text such as "abc". Zero and values above 65535, for example 70000, are
        // refused before the narrowing cast, so quint16 never wraps.
        const uint value = aArgs.value(QStringLiteral("--port")).toUInt(&ok);
        if (!ok || value == 0 || value > 65535)
            return aContext.usageError(QStringLiteral("--port must be a number from 1 to 65535."));
        port = quint16(value);
    }
    // Checked before the password is asked for, so a bad path fails without a prompt. The same
    // info supplies the byte count reported after the upload.
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable())
        return aContext.fail(ExitFailed, QStringLiteral("The file %1 cannot be read.").arg(fileName));

    // An empty optional ends the command with ExitUsage; no connection is attempted.
    std::optional<QByteArray> typed = readSecret("KERNO_FTP_PASSWORD", "FTP password: ");
    if (!typed)
        return aContext.fail(ExitUsage,
            QStringLiteral("No password: set KERNO_FTP_PASSWORD or run kerno on a terminal to be asked for it."));
    QByteArray password = std::move(*typed);

    TFTPFileTransfer ftp;
    ftp.setServer(toBytes(host));
    ftp.setPort(port);
    ftp.setAcct(toBytes(aArgs.value(QStringLiteral("--user"))));
    ftp.setPass(password);
    // Zeroes this function's copy of the password once it has been passed to setPass.
    std::fill(password.begin(), password.end(), '\0');
    // A failed Open maps to ExitConnect, which is kept apart from upload failures.
    if (!ftp.Open())
        return aContext.fail(ExitConnect, QStringLiteral("The FTP server %1:%2 refused the login or cannot be reached: %3.")
                                              .arg(host).arg(port).arg(ftp.ErrorText()));
    if (!ftp.Put(fileName, toBytes(name)))
        return aContext.fail(ExitFailed, QStringLiteral("The upload could not be started."));
    // Put only starts the upload. This loop ends only when the state reaches success, failure or
    // abort, and it checks every 10 ms.
    TFTPWorkState state = ftp.WorkState();
    while (state != ftpwsSucc && state != ftpwsFail && state != ftpwsAborted) {
        QThread::msleep(10);
        state = ftp.WorkState();
    }
    const QString error = ftp.ErrorText();
    ftp.Close();
    if (state != ftpwsSucc)
        return aContext.fail(ExitFailed, QStringLiteral("The upload of %1 failed: %2.").arg(fileName, error));

    if (aContext.json()) {
        nlohmann::ordered_json result;
        result["file"] = jsonText(fileName);
        result["host"] = jsonText(host);
        result["port"] = port;
        result["name"] = jsonText(name);
        // The byte count is the local file size read before the upload, not a figure from the
        // server.
        result["bytes"] = info.size();
        result["uploaded"] = true;
        aContext.printJson(result);
    } else {
        aContext.out() << "Uploaded " << fileName << " to " << host << ":" << port << " as " << name << " ("
                       << info.size() << " bytes).\n";
    }
    return ExitDone;
}

} // namespace

// Builds the command description. Required options and the port range are enforced in run, not
// here.
CliCommand ftpTestCommand()
{
    CliCommand command;
    command.path = QStringList{QStringLiteral("ftp-test")};
    command.summary = QStringLiteral("Upload one file to an FTP server, as cloud downloads do.");
    command.help = QStringLiteral(
        "Logs in to the FTP server (binary, passive, 10 s connect time-out) and uploads the file in\n"
        "pieces of 20480 bytes under --name (987100 by default) in the login folder.\n"
        "The password is read from KERNO_FTP_PASSWORD or asked for on the terminal.\n"
        "Exit code 3 when the server cannot be reached or refuses the login, 1 when the upload fails.");
    command.options = {
        {QStringLiteral("--host"), {}, QStringLiteral("HOST"), QStringLiteral("The FTP server.")},
        {QStringLiteral("--port"), {}, QStringLiteral("PORT"), QStringLiteral("Its port (21 by default).")},
        {QStringLiteral("--user"), {}, QStringLiteral("NAME"), QStringLiteral("The FTP account.")},
        {QStringLiteral("--file"), {}, QStringLiteral("FILE"), QStringLiteral("The file to upload.")},
        {QStringLiteral("--name"), {}, QStringLiteral("NAME"), QStringLiteral("The file name on the server.")},
    };
    command.run = &run;
    return command;
}

} // namespace kerno::cli
