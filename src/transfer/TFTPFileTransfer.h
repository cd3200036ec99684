#pragma once

#include "transfer/TFTPTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace kerno {

class TFTPWorkThread;
class TFTPClient;

// Uploads files to the relay operator's FTP server: one logged-in connection and one worker thread
// that sends the source piece by piece (the first piece creates the destination, later pieces append),
// so that the caller can poll WorkState and Percent and abort between or inside pieces.
//
// Folders: the uploader keeps its own current folder, relative to the login folder; ChgDir and
// MakePath check or create it on the server. Call them from one thread, between transfers.
//
// The account and password are handed to the FTP client apart from the address, so that neither ever
// appears in a URL, an error text or the log.
//
//   TFTPFileTransfer t; t.setServer("10.0.0.5"); t.setAcct(acct); t.setPass(pass);
//   if (t.Open()) { t.Put("/path/file.zip", "987100"); ...poll WorkState()... t.Close(); }
class TFTPFileTransfer
{
public:
    static constexpr quint16 DefaultPort = 21;
    static constexpr int ConnectTimeout = 10000;
    static constexpr int DefaultPackSize = 20480;

    TFTPFileTransfer();
    ~TFTPFileTransfer();
    TFTPFileTransfer(const TFTPFileTransfer &) = delete;
    TFTPFileTransfer &operator=(const TFTPFileTransfer &) = delete;

    // The most recently created uploader, or a new one with these values when there is none (then kept
    // by the process until ReleaseTransfer or exit). Not thread-safe against a concurrent destruction
    // of the uploader it returns.
    static TFTPFileTransfer *GetTransfer(const QByteArray &Server, const QByteArray &Acct, const QByteArray &Pass);
    // Frees an uploader that GetTransfer created.
    static void ReleaseTransfer();

    // Logs in (connect time-out 10 s, binary, passive) and starts the worker. False, with the reason in
    // ErrorText(), when the server cannot be reached or refuses the login; nothing stays open then.
    bool Open();
    // Stops the worker, waiting for the piece in flight, and drops the connection. Safe when not open.
    void Close();
    bool Connected() const;

    // Hands a source to the worker; false when not open. PutStream copies the caller's bytes.
    bool Put(const QString &SrcFile, const QByteArray &DestFile);
    bool PutStream(const QByteArray &FileStream, const QByteArray &DestFile);

    // Changes the current folder ("/" is the login folder, ".." the parent, "a/b" relative); the
    // server must confirm the folder. Creates every missing part of a relative or absolute path. Both
    // return false (reason in ErrorText()) when not connected or when the server refuses.
    bool ChgDir(const QString &path);
    bool MakePath(const QString &path);
    // The current folder relative to the login folder, "" at the login folder.
    QString CurrentDir() const;

    // Stops the transfer in flight; returns once the worker has left ftpwsTransfer.
    void Abort();

    TFTPWorkState WorkState() const;
    int Percent() const;
    QString ErrorText() const;

    const QByteArray &Server() const { return FServer; }
    void setServer(const QByteArray &value) { FServer = value; }
    quint16 Port() const { return m_port; }
    void setPort(quint16 value) { m_port = value; }
    const QByteArray &Acct() const { return FAcct; }
    void setAcct(const QByteArray &value) { FAcct = value; }
    const QByteArray &Pass() const { return FPass; }
    void setPass(const QByteArray &value) { FPass = value; }
    int PackSize() const { return m_packSize; }
    // Bytes per piece for the next Open (20480 by default).
    void setPackSize(int value) { m_packSize = value > 0 ? value : DefaultPackSize; }

    // Used by the worker.
    TFTPClient *client() const { return FIdFTP.get(); }

private:
    QStringList resolve(const QString &path) const;
    void setError(const QString &text);

    QByteArray FServer;
    QByteArray FAcct;
    QByteArray FPass;
    quint16 m_port = DefaultPort;
    int m_packSize = DefaultPackSize;
    std::unique_ptr<TFTPClient> FIdFTP;
    std::unique_ptr<TFTPWorkThread> FWorkThread;
    QStringList m_dir; // current folder, parts below the login folder
    mutable std::mutex m_errorLock;
    QString m_errorText;
};

} // namespace kerno
