#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real FTP server for one test: Debian's pyftpdlib on 127.0.0.1, a free port, one account with
// write access, serving a fresh temporary folder. Killed in the destructor.
class FtpServer
{
public:
    static constexpr const char *Python = "/usr/bin/python3";

    // Empty when the server can run; otherwise why not (the test then skips).
    static QString unavailableReason();

    FtpServer();
    ~FtpServer();

    // Starts the server and waits until it accepts connections. False with a reason in error().
    bool start(const QByteArray &user, const QByteArray &pass);
    // Kills the server at once, as a crash or a lost line would.
    void kill();

    quint16 port() const { return m_port; }
    QString root() const { return m_dir.path(); }
    QString path(const QString &relative) const;
    QByteArray fileBytes(const QString &relative) const;
    bool exists(const QString &relative) const;
    QString error() const { return m_error; }
    // A port on 127.0.0.1 on which nothing listens.
    static quint16 closedPort();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_error;
};

// Skips the current test function when the FTP server cannot run here.
#define REQUIRE_FTP_SERVER()                                                                         \
    do {                                                                                             \
        const QString reason_ = FtpServer::unavailableReason();                                      \
        if (!reason_.isEmpty())                                                                      \
            QSKIP(qPrintable(reason_));                                                              \
    } while (false)
