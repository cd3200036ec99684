#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace kerno {

// One test upload of a file to an FTP server, run off the caller's thread: log in, send the file in
// pieces, log out. The FTP test window and anything else that must not wait on the network use it;
// progress and the end come back as signals on the thread this object lives in.
//
// The login may take up to the client's 10 s connect limit; stop() is honoured as soon as the login
// has ended and between pieces. The destructor asks a running upload to stop and waits for it.
class FtpTestUpload : public QObject
{
    Q_OBJECT

public:
    struct Params
    {
        QByteArray server;
        quint16 port = 21;
        QByteArray user;
        QByteArray password;   // cleared from memory once handed to the FTP client
        QString file;          // the local file
        QByteArray remoteName; // the name in the login folder
    };

    enum class Outcome { Succeeded, LoginFailed, Failed, Aborted };
    Q_ENUM(Outcome)

    explicit FtpTestUpload(QObject *parent = nullptr);
    ~FtpTestUpload() override;

    // "host" or "host:port" (port 21 when none is given).
    static Result<std::pair<QByteArray, quint16>> parseServer(const QString &text);

    // False when an upload is already running.
    bool start(Params params);
    // Asks the running upload to stop; finished(Aborted) follows unless it had already ended.
    void stop();
    bool isRunning() const { return m_running; }

signals:
    void progressChanged(int percent);
    // error is empty on success and names the cause otherwise.
    void finished(kerno::FtpTestUpload::Outcome outcome, const QString &error);

private:
    void run(Params params);
    void join();

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_running = false; // owner's thread only
};

} // namespace kerno
