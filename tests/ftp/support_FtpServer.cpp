/*
 * Runs a pyftpdlib FTP server as a child Python process for the tests. unavailableReason checks
 * once whether the interpreter and module exist. start picks a free loopback port, launches the
 * server over the temporary folder with one write-enabled account, and polls until the server
 * greets with a 220 reply. kill stops the child, and the destructor calls it so no server outlives
 * its FtpServer. path, fileBytes and exists read the served folder straight from disk, so callers
 * can check what an upload produced.
 */
#include "support_FtpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

QString FtpServer::unavailableReason()
{
    // A static set by a lambda runs the check once per process, so the import probe (up to 15 s)
    // costs only the first caller; an empty string means the server can run.
    static const QString reason = [] {
        if (!QFileInfo(QString::fromLatin1(Python)).isExecutable())
            return QStringLiteral("/usr/bin/python3 is missing: install python3-pyftpdlib to run the FTP tests");
        QProcess probe;
        probe.start(QString::fromLatin1(Python), {QStringLiteral("-c"), QStringLiteral("import pyftpdlib")});
        // A timeout, a crash or a non-zero exit of the import all count as the module being
        // absent.
        if (!probe.waitForFinished(15000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            return QStringLiteral("/usr/bin/python3 lacks pyftpdlib: install python3-pyftpdlib to run the FTP tests");
        return QString();
    }();
    return reason;
}

FtpServer::FtpServer() = default;

FtpServer::~FtpServer()
{
    kill();
}

quint16 FtpServer::closedPort()
{
    QTcpServer probe;
    // Port 0 lets the system choose a free port; closing the listener at once leaves that port
    // with nothing bound.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

bool FtpServer::start(const QByteArray &user, const QByteArray &pass)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The port is picked free and then handed to the server; another process may take it in between,
    // so a server that dies at once is retried on a new port.
    for (int attempt = 0; attempt < 5; ++attempt) {
        kill();
        m_port = closedPort();
        m_process = std::make_unique<QProcess>();
        // Merging stderr into stdout lets the failure message below include everything the server
        // printed.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->start(QString::fromLatin1(Python),
                         {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"),
                          QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
                          QStringLiteral("-w"), QStringLiteral("-d"), m_dir.path(), QStringLiteral("-u"),
                          QString::fromUtf8(user), QStringLiteral("-P"), QString::fromUtf8(pass)});
        if (!m_process->waitForStarted(10000)) {
            m_error = QStringLiteral("the FTP server did not start");
            continue;
        }
        QDeadlineTimer deadline(15000);
        // Polling also stops once the process has exited, so a server that died at once goes to
        // the next attempt without waiting out the 15 s.
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            // A fresh socket is used per try, and success needs the FTP 220 greeting, not only a
            // completed TCP connect.
            if (socket.waitForConnected(500) && socket.waitForReadyRead(2000)
                && socket.readAll().startsWith("220"))
                return true;
            QThread::msleep(50);
        }
        m_error = QStringLiteral("the FTP server did not accept connections: ")
            + QString::fromLocal8Bit(m_process->readAll());
    }
    return false;
}

void FtpServer::kill()
{
    if (!m_process)
        return;
    // waitForFinished reaps the child before the QProcess is destroyed; reset then leaves
    // m_process null, so a second kill (the destructor after a test's own kill) returns at once.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

QString FtpServer::path(const QString &relative) const
{
    return QDir(m_dir.path()).filePath(relative);
}

QByteArray FtpServer::fileBytes(const QString &relative) const
{
    QFile file(path(relative));
    // A missing or unreadable file yields an empty array, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool FtpServer::exists(const QString &relative) const
{
    return QFileInfo::exists(path(relative));
}
