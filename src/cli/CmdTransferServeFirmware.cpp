/*
 * Runs a firmware resource server until SIGINT or SIGTERM arrives, writing one timestamped line
 * for each connection, each change in what a connection asks for, and each connection end. run
 * checks --port, --bind and --store, then scans the store into a TFWManager. It blocks the stop
 * signals and opens a TResServer whose factory builds a LoggingDLWorker for every accepted socket,
 * all pointing at that one store. The main thread then waits in sigwait, closes the server and
 * restores the signal mask. logLine is shared by the main thread and the workers, and one mutex
 * keeps their lines apart.
 */
#include "cli/CliContext.h"
#include "common/Text.h"
#include "cli/CmdTransferCommands.h"
#include "transfer/TFWManager.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>

namespace kerno::cli {

namespace {

// Shared by every thread that calls logLine, so each line is written and flushed whole before
// another thread's line can start.
std::mutex g_outLock;

void logLine(const QString &aText)
{
    // Codes come from whoever connects: shown escaped, never as raw bytes on the terminal.
    const QByteArray line = (QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz  ")) + escapeControls(aText) + QLatin1Char('\n')).toLocal8Bit();
    // The whole line, timestamp included, is built before the lock is taken, so the lock covers
    // only the write and the flush.
    std::lock_guard guard(g_outLock);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// The firmware worker with a line for every firmware a device asks for and every connection end.
class LoggingDLWorker : public TResServerDLWorker
{
public:
    // The connection is logged as soon as the server builds the worker for an accepted socket.
    // m_peer keeps the address text for the closing line, which the destructor writes when the
    // worker is destroyed.
    LoggingDLWorker(TResWorkThread *aWorkThread, const QHostAddress &aAddr, int aSocket, TFWManager *aStore)
        : TResServerDLWorker(aWorkThread, aAddr, aSocket, aStore), m_peer(aAddr.toString())
    {
        logLine(QStringLiteral("%1 connected").arg(m_peer));
    }
    ~LoggingDLWorker() override { logLine(QStringLiteral("%1 closed").arg(m_peer)); }

    // The base class handles the incoming data first. A line is written only when the requested
    // code, or whether the store holds it, differs from the last line. Repeated reads for one
    // firmware therefore give a single line. Starting from an empty code and false, a read that
    // changes neither logs nothing.
    void DoOnDataReady() override
    {
        TResServerDLWorker::DoOnDataReady();
        if (Code() != m_logged || holdsFirmware() != m_held) {
            m_logged = Code();
            m_held = holdsFirmware();
            logLine(QStringLiteral("%1 fetches firmware %2%3")
                        .arg(m_peer, QString::fromLatin1(m_logged), m_held ? QString() : QStringLiteral(": not in the store")));
        }
    }

private:
    QString m_peer;
    // The code and held flag of the last line written, compared after every read.
    QByteArray m_logged;
    bool m_held = false;
};

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    // A --port of 0 is accepted; the start line prints server.Port(), so it shows the port
    // actually listened on.
    quint16 port = TResServer::DefaultPort;
    if (aArgs.has(QStringLiteral("--port"))) {
        bool ok = false;
        const uint value = aArgs.value(QStringLiteral("--port")).toUInt(&ok);
        // Text that is not an unsigned number, or a number such as 70000, is a usage error.
        if (!ok || value > 65535)
            return aContext.usageError(QStringLiteral("--port %1 is not a port from 0 to 65535.").arg(aArgs.value(QStringLiteral("--port"))));
        port = quint16(value);
    }
    QHostAddress bindAddress(QHostAddress::AnyIPv4);
    if (aArgs.has(QStringLiteral("--bind"))) {
        const QString text = aArgs.value(QStringLiteral("--bind"));
        bindAddress = QHostAddress(text);
        // Text QHostAddress cannot parse, and IPv6 addresses such as ::1, give a protocol other
        // than IPv4, so both are refused; host names are not looked up.
        if (bindAddress.protocol() != QAbstractSocket::IPv4Protocol)
            return aContext.usageError(QStringLiteral("--bind %1 is not an IPv4 address of this computer.").arg(text));
    }
    TFWManager store;
    if (aArgs.has(QStringLiteral("--store"))) {
        const QString dir = aArgs.value(QStringLiteral("--store"));
        if (!QFileInfo(dir).isDir())
            return aContext.fail(ExitFailed, QStringLiteral("The firmware store %1 is not a folder.").arg(dir));
        // An explicit store is scanned at its absolute path; without --store, ScanDefPath is given
        // the program's folder.
        store.ScanPath(QDir(dir).absolutePath());
    } else {
        store.ScanDefPath(QCoreApplication::applicationDirPath());
    }

    // Interrupts are taken by this thread alone: the server's threads inherit the blocked set.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set before the server exists, so every thread it starts inherits it and only
    // sigwait below receives the two signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    TResServer server;
    server.setPort(port);
    server.setBindAddress(bindAddress);
    // Each accepted socket gets its own LoggingDLWorker sharing the one store by pointer. store is
    // declared before server, so it is destroyed after it and outlives every worker.
    server.setWorkClass([&store](TResWorkThread *aThread, const QHostAddress &aAddr, int aSocket) -> std::unique_ptr<TResServerWorker> {
        return std::make_unique<LoggingDLWorker>(aThread, aAddr, aSocket, &store);
    });
    if (!server.Open()) {
        // The mask is restored before the failure returns, so the interrupt keys work again for
        // the caller.
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return aContext.fail(ExitConnect, QStringLiteral("The TCP port %1 of %2 cannot be listened on.")
                                              .arg(port)
                                              .arg(bindAddress == QHostAddress(QHostAddress::AnyIPv4) ? QStringLiteral("every address")
                                                                                                    : bindAddress.toString()));
    }
    // Codes are joined with spaces, so two codes give "serving 2 firmware (X Y)". An empty store
    // prints "none", and the server still runs.
    QStringList codes;
    for (const QByteArray &c : store.codes())
        codes << QString::fromLatin1(c);
    logLine(QStringLiteral("serving %1 firmware (%2) from %3 on port %4 (%5)")
                .arg(codes.size())
                .arg(codes.isEmpty() ? QStringLiteral("none") : codes.join(QLatin1Char(' ')), store.Path())
                .arg(server.Port())
                .arg(bindAddress == QHostAddress(QHostAddress::AnyIPv4) ? QStringLiteral("every address") : bindAddress.toString()));
    int signal = 0;
    // Waits until SIGINT or SIGTERM is delivered; signal receives which one it was, but either
    // stops the server the same way.
    sigwait(&stopSignals, &signal);
    logLine(QStringLiteral("stopping"));
    // Close runs while the signals are still blocked, so a further interrupt cannot end the
    // process in the middle of it.
    server.Close();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return ExitDone;
}

} // namespace

// Registers serve-firmware with its help text; run reads only --store, --port and --bind.
CliCommand transferServeFirmwareCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("serve-firmware")};
    command.summary = QStringLiteral("Run the firmware server devices fetch from.");
    command.help = QStringLiteral(
        "Serves the firmware of the store (sub-folders named by six-digit codes, each holding the image\n"
        "and its .txt companion; default: FWFile beside the program) on TCP --port (default 8849, 0: a\n"
        "free one) of --bind (default: every address) until interrupted. Writes a line when it starts\n"
        "(with the port), for every connection, every firmware asked for and every connection end.\n"
        "At most 800 connections are served at once, 16 from one address; more are closed at once.\n"
        "Exit codes: 0 stopped by an interrupt; 1 the store is not a folder; 2 usage; 3 the port is taken.");
    command.options = {
        {QStringLiteral("--store"), {}, QStringLiteral("DIR"), QStringLiteral("The firmware store folder.")},
        {QStringLiteral("--port"), {}, QStringLiteral("PORT"), QStringLiteral("TCP port (default 8849).")},
        {QStringLiteral("--bind"), {}, QStringLiteral("ADDRESS"), QStringLiteral("Local IPv4 address to listen on (default: every address).")},
    };
    command.run = &run;
    return command;
}

} // namespace kerno::cli
