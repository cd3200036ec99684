#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace kerno {

// The FTP connection of one uploader, on libcurl: login, folder checks and creation, store and append.
// Paths are lists of parts below the login folder; each part is escaped on its own, so a "/" inside
// a part names no other folder. The user name and password go to libcurl apart from the URL and
// never appear in a URL, an error text or the log. One lock serialises every call: the worker's put
// and the caller's folder calls may come from different threads.
class TFTPClient
{
public:
    // Return false to stop the piece in flight (it then fails as aborted).
    using Progress = std::function<bool(qint64 sent)>;

    TFTPClient(QByteArray host, quint16 port, QByteArray user, QByteArray pass, int connectTimeoutMs);
    ~TFTPClient();
    TFTPClient(const TFTPClient &) = delete;
    TFTPClient &operator=(const TFTPClient &) = delete;

    // Logs in and leaves the connection open for the later calls.
    Result<void> Connect();
    bool Connected() const;
    void Disconnect();

    // Checks that the folder exists (and creates what is missing when create is true).
    Result<void> ChangeDir(const QStringList &dir, bool create);
    // Stores data as dir/name, creating it or appending to it. Fails unless the server confirmed
    // every byte.
    Result<void> Put(const QStringList &dir, const QByteArray &name, const char *data, qint64 len, bool append,
                     const Progress &progress);

private:
    QByteArray url(const QStringList &dir, const QByteArray &name) const;
    void setCommon(const QByteArray &url);
    QString failure(int code) const;

    QByteArray m_host;
    quint16 m_port;
    QByteArray m_user;
    QByteArray m_pass;
    int m_connectTimeoutMs;
    void *m_curl = nullptr; // CURL*, with m_lock
    char m_errorBuffer[256] = {};
    bool m_connected = false;
    mutable std::mutex m_lock;
};

} // namespace kerno
