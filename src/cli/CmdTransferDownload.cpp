/*
 * Runs the "download" command, which sends one file to many devices at once over UDP. It checks
 * the options and reads the whole file into memory, then turns every TARGET into an IPv4 address
 * before binding the UDP link. Each target gets its own TResDownloader; all of them share one
 * transceiver attached to the link, and each runs on its own thread. The main thread polls for all
 * of them to finish, redrawing progress bars on a terminal. It then reports each target in text or
 * as a JSON array, failing with code 1 if any transfer failed.
 */
#include "cli/CliContext.h"
#include "cli/CmdTransferCommands.h"
#include "cli/CmdTransferLink.h"
#include "common/Text.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace kerno::cli {

namespace {

// Per-target state. finished is atomic because the worker thread sets it while the main loop reads
// it. seconds is written before finished and read only after the join. Each Target lives behind a
// unique_ptr because its thread keeps the raw pointer, so its address must stay fixed.
struct Target
{
    QByteArray ip;
    std::unique_ptr<TResDownloader> downloader;
    std::atomic<bool> finished{false};
    double seconds = 0;
};

// filled is percent * aWidth / 100: for 37% of 40 that is 14 '#' and 26 '.'. An error shows an
// empty bar. The IP is left-aligned in 15 columns, the length of the longest dotted IPv4 address.
QString bar(const Target &aTarget, int aWidth)
{
    const TResDownloader &d = *aTarget.downloader;
    const int percent = d.State() == rdsError ? 0 : d.TransPercent();
    const int filled = percent * aWidth / 100;
    QString state;
    if (d.State() == rdsDone)
        state = QStringLiteral("done");
    else if (d.State() == rdsError)
        state = QStringLiteral("error");
    else
        state = QStringLiteral("%1%").arg(percent);
    return QStringLiteral("%1 [%2%3] %4")
        .arg(QString::fromLatin1(aTarget.ip), -15)
        .arg(QString(filled, QLatin1Char('#')), QString(aWidth - filled, QLatin1Char('.')), state);
}

// One line per device on stderr, redrawn in place.
void drawBars(const std::vector<std::unique_ptr<Target>> &aTargets, bool aFirst)
{
    // Every redraw after the first moves the cursor up one line per target, then clears each line,
    // so the block is overwritten in place.
    QByteArray text;
    if (!aFirst)
        text += "\x1b[" + QByteArray::number(qsizetype(aTargets.size())) + "A";
    for (const auto &t : aTargets)
        text += "\r\x1b[2K" + escapeControls(bar(*t, 40)).toLocal8Bit() + "\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    bool ok = false;
    // A missing --res-id fails the conversion and gets the same usage error. The range check keeps
    // the later quint16 cast exact.
    const uint resID = aArgs.value(QStringLiteral("--res-id")).toUInt(&ok);
    if (!ok || resID == 0 || resID > 65535)
        return aContext.usageError(QStringLiteral("--res-id needs a resource ID from 1 to 65535."));
    const QString fileName = aArgs.value(QStringLiteral("--file"));
    if (fileName.isEmpty())
        return aContext.usageError(QStringLiteral("kerno download needs --file FILE."));
    // A directory or other non-regular path also fails here.
    if (!QFileInfo(fileName).isFile())
        return aContext.fail(ExitFailed, QStringLiteral("The file %1 does not exist.").arg(fileName));
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return aContext.fail(ExitFailed, QStringLiteral("The file %1 cannot be read.").arg(fileName));
    const QByteArray content = file.readAll();
    // The length must fit in 32 bits.
    if (content.size() > qsizetype(0xFFFFFFFFu))
        return aContext.fail(ExitFailed, QStringLiteral("The file %1 is too large for a transfer.").arg(fileName));
    // An explicitly given --name is used even when it is empty.
    const QString name = aArgs.has(QStringLiteral("--name")) ? aArgs.value(QStringLiteral("--name")) : QFileInfo(fileName).fileName();
    const QString dir = aArgs.value(QStringLiteral("--dir"));

    QList<QByteArray> addresses;
    // Targets are resolved before the UDP port is bound, so a bad TARGET is an error before
    // anything is sent.
    if (const int code = TransferLink::resolveTargets(aContext, aArgs.positional, addresses); code != ExitDone)
        return code;
    TransferLink link;
    if (const int code = link.open(aContext, aArgs); code != ExitDone)
        return code;
    TFileTransceiver transceiver;
    // All downloaders below share this transceiver, and therefore the one UDP port.
    link.attach(transceiver);

    std::vector<std::unique_ptr<Target>> targets;
    for (const QByteArray &ip : addresses) {
        auto t = std::make_unique<Target>();
        t->ip = ip;
        t->downloader = std::make_unique<TResDownloader>();
        t->downloader->setTransceiver(&transceiver);
        t->downloader->setIP(ip);
        t->downloader->setResID(quint16(resID));
        t->downloader->setFileName(toBytes(name));
        t->downloader->setDirName(toBytes(dir));
        // Each downloader loads its own copy of the same file content.
        t->downloader->LoadResString(content);
        targets.push_back(std::move(t));
    }
    // Every device gets its own thread: a device that does not answer holds up only itself.
    std::vector<std::thread> threads;
    for (auto &t : targets) {
        threads.emplace_back([target = t.get()] {
            QElapsedTimer timer;
            timer.start();
            // DownloadProcess is called until it returns false; the thread then records the
            // elapsed time and marks itself finished.
            while (target->downloader->DownloadProcess()) {
            }
            target->seconds = double(timer.nsecsElapsed()) / 1e9;
            target->finished = true;
        });
    }
    // With bars the loop wakes every 200 ms to redraw; without them it checks every 20 ms.
    const bool bars = progressWanted(aContext);
    bool first = true;
    auto allFinished = [&] {
        for (const auto &t : targets)
            if (!t->finished)
                return false;
        return true;
    };
    while (!allFinished()) {
        if (bars) {
            drawBars(targets, first);
            first = false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(bars ? 200 : 20));
    }
    // By now every thread has set finished, so the joins only wait for the threads to return.
    for (std::thread &th : threads)
        th.join();
    // A last draw shows the end state. first is still true if the wait loop never ran.
    if (bars)
        drawBars(targets, first);

    int result = ExitDone;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &t : targets) {
        const TResDownloader &d = *t->downloader;
        // bytes is the total length on success, or how far the transfer got on failure. seconds is
        // rounded to milliseconds.
        const bool done = d.Finished();
        nlohmann::ordered_json item;
        item["ip"] = t->ip.toStdString();
        item["result"] = done ? "done" : "error";
        item["error"] = done ? std::string() : d.ErrorStr().toStdString();
        item["bytes"] = done ? d.TotalLen() : d.CurrLen();
        item["seconds"] = double(qRound(t->seconds * 1000)) / 1000;
        list.push_back(std::move(item));
        // Every failed target writes its own sentence, and result stays ExitFailed once any
        // transfer has failed.
        if (!done) {
            result = aContext.fail(ExitFailed, QStringLiteral("The download to %1 failed: %2.")
                                                   .arg(QString::fromLatin1(t->ip), d.ErrorStr()));
        } else if (!aContext.json()) {
            aContext.out() << QStringLiteral("%1: %2 bytes in %3 s.\n")
                                  .arg(QString::fromLatin1(t->ip))
                                  .arg(d.TotalLen())
                                  .arg(t->seconds, 0, 'f', 2);
        }
    }
    if (aContext.json())
        aContext.printJson(list);
    return result;
}

} // namespace

// Registers "download"; TransferLink::addOptions appends the shared UDP options to the options
// listed here.
CliCommand transferDownloadCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("download")};
    command.arguments = QStringLiteral("TARGET...");
    command.summary = QStringLiteral("Send a file to devices over UDP.");
    command.help = QStringLiteral(
        "Sends FILE block by block to every TARGET at once, each device on its own. A TARGET is an IPv4\n"
        "address, or with --proxy a ten-digit device number or serial number looked up on the proxy.\n"
        "The file goes as resource --res-id; with resource 8888 the device keeps it as --dir/--name\n"
        "(the name defaults to the file's own). On a terminal each device shows a progress bar.\n"
        "With --json an array holds one object per target: \"ip\", \"result\" (\"done\" or \"error\"),\n"
        "\"error\", \"bytes\" and \"seconds\".\n"
        "Exit codes: 0 every device took the file; 1 a transfer failed or the file cannot be read;\n"
        "2 usage; 3 the UDP port or the proxy cannot be reached.");
    command.options = {
        {QStringLiteral("--file"), {}, QStringLiteral("FILE"), QStringLiteral("The file to send.")},
        {QStringLiteral("--res-id"), {}, QStringLiteral("ID"), QStringLiteral("Resource ID (8888: a named file).")},
        {QStringLiteral("--name"), {}, QStringLiteral("NAME"), QStringLiteral("Name on the device (default: the file's name).")},
        {QStringLiteral("--dir"), {}, QStringLiteral("DIR"), QStringLiteral("Folder on the device (resource 8888).")},
    };
    TransferLink::addOptions(command.options);
    command.minPositional = 1;
    command.maxPositional = -1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
