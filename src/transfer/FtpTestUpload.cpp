/*
 * Runs one FTP upload on a worker thread and reports back on the thread this object lives in.
 * start launches run, which logs in, checks the stop flag, starts the put and then polls the
 * client's work state until it succeeds, fails or is aborted. stop only sets the shared atomic
 * flag that run reads. Every path of run ends in report, which queues three steps to the owner's
 * thread: clearing m_running, joining the worker and emitting finished. Until that queued call has
 * run, start refuses a new upload.
 */
#include "transfer/FtpTestUpload.h"

#include "transfer/TFTPFileTransfer.h"

#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace kerno {

FtpTestUpload::FtpTestUpload(QObject *parent) : QObject(parent) {}

FtpTestUpload::~FtpTestUpload()
{
    // The flag is set before joining so that a polling loop calls Abort and the join does not wait
    // for the rest of the transfer.
    m_stop = true;
    join();
}

Result<std::pair<QByteArray, quint16>> FtpTestUpload::parseServer(const QString &text)
{
    using R = Result<std::pair<QByteArray, quint16>>;
    const QString trimmed = text.trimmed();
    QString host = trimmed;
    quint16 port = TFTPFileTransfer::DefaultPort;
    // Example: "host:2121" has one colon, giving host "host" and port 2121. "a::1" has more than
    // one, so it stays whole with the client's default port.
    const qsizetype colon = trimmed.lastIndexOf(QLatin1Char(':'));
    // One colon only: an IPv6 address is not split.
    if (colon >= 0 && trimmed.indexOf(QLatin1Char(':')) == colon) {
        bool ok = false;
        const uint value = trimmed.mid(colon + 1).toUInt(&ok);
        // An empty port after the colon, 0, or anything above 65535 is refused rather than falling
        // back to the default.
        if (!ok || value == 0 || value > 65535)
            return R::failure(QStringLiteral("The port of the FTP server must be a number from 1 to 65535."));
        port = quint16(value);
        host = trimmed.left(colon).trimmed();
    }
    if (host.isEmpty())
        return R::failure(QStringLiteral("Please input the FTP server."));
    // Checked after the port is cut off, so "my host:21" is refused for its space.
    if (host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('/')))
        return R::failure(QStringLiteral("\"%1\" is not a server name or address.").arg(host));
    return std::make_pair(host.toUtf8(), port);
}

bool FtpTestUpload::start(Params params)
{
    if (m_running)
        return false;
    // Assigning over a std::thread that is still joinable terminates the program, so any earlier
    // worker is joined first.
    join();
    m_stop = false;
    m_running = true;
    // The parameters are moved into the thread, so the caller's Params no longer hold the
    // password.
    m_thread = std::thread([this, p = std::move(params)]() mutable { run(std::move(p)); });
    return true;
}

void FtpTestUpload::stop()
{
    m_stop = true;
}

void FtpTestUpload::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void FtpTestUpload::run(Params params)
{
    // The worker cannot join itself, so clearing m_running and the join run on the owner's thread.
    // report is the last call on every path, so that join waits only for run to return.
    auto report = [this](Outcome outcome, const QString &error) {
        QMetaObject::invokeMethod(this, [this, outcome, error] {
            m_running = false;
            join();
            emit finished(outcome, error);
        }, Qt::QueuedConnection);
    };
    // Queued like report, so progressChanged is emitted on the owner's thread.
    auto progress = [this](int percent) {
        QMetaObject::invokeMethod(this, [this, percent] { emit progressChanged(percent); }, Qt::QueuedConnection);
    };

    TFTPFileTransfer ftp;
    ftp.setServer(params.server);
    ftp.setPort(params.port);
    ftp.setAcct(params.user);
    ftp.setPass(params.password);
    // Wipes the thread's copy of the password once the client has been given it.
    std::fill(params.password.begin(), params.password.end(), '\0');

    if (!ftp.Open()) {
        report(Outcome::LoginFailed, ftp.ErrorText());
        return;
    }
    // Open cannot be interrupted here, so a stop during login is only seen now.
    if (m_stop) {
        ftp.Close();
        report(Outcome::Aborted, QStringLiteral("The upload was stopped."));
        return;
    }
    if (!ftp.Put(params.file, params.remoteName)) {
        const QString error = ftp.ErrorText();
        ftp.Close();
        report(Outcome::Failed, error.isEmpty() ? QStringLiteral("The upload could not be started.") : error);
        return;
    }
    int shown = -1;
    bool abortAsked = false;
    TFTPWorkState state = ftp.WorkState();
    while (state != ftpwsSucc && state != ftpwsFail && state != ftpwsAborted) {
        // Abort is asked once. The loop keeps polling until the client reaches a final state.
        if (m_stop && !abortAsked) {
            abortAsked = true;
            ftp.Abort();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = ftp.WorkState();
        // On success the percentage is taken as 100 whatever the client reports. A signal is sent
        // only when the value changes, not every 10 ms.
        const int percent = state == ftpwsSucc ? 100 : ftp.Percent();
        if (percent != shown) {
            shown = percent;
            progress(percent);
        }
    }
    // The error text is taken before Close, and it is what a Failed outcome carries.
    const QString error = ftp.ErrorText();
    ftp.Close();
    if (state == ftpwsSucc) {
        // Ensures a success always ends with a 100 % signal before finished.
        if (shown != 100)
            progress(100);
        report(Outcome::Succeeded, {});
    } else if (state == ftpwsAborted || abortAsked) {
        report(Outcome::Aborted, QStringLiteral("The upload was stopped."));
    } else {
        report(Outcome::Failed, error);
    }
}

} // namespace kerno
