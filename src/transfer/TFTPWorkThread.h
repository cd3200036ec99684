#pragma once

#include "transfer/TFTPTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace kerno {

class TFTPFileTransfer;

// The uploader's worker: a pass every 10 ms; a handed-over put is read into memory (ftpwsPrepare),
// then sent one piece per pass (ftpwsTransfer) until ftpwsSucc, ftpwsFail or ftpwsAborted. Only this
// thread calls the FTP client's put. The states and positions are read from any thread.
class TFTPWorkThread
{
public:
    // aTransfer: the owning uploader (back reference, not owned); its client must outlive the worker.
    explicit TFTPWorkThread(TFTPFileTransfer *aTransfer, int aPackSize);
    ~TFTPWorkThread();
    TFTPWorkThread(const TFTPWorkThread &) = delete;
    TFTPWorkThread &operator=(const TFTPWorkThread &) = delete;

    void Start();
    // Asks the thread to end and joins it; a piece in flight is stopped.
    void Stop();

    // Hands over a put to the folder dir (parts below the login folder). The stream is copied.
    void Put(const QString &SrcFile, const QStringList &dir, const QByteArray &DestFile);
    void PutStream(const QByteArray &SrcStream, const QStringList &dir, const QByteArray &DestFile);
    // Stops the transfer in flight at the next progress report of the FTP client.
    void RequestAbort();

    bool InRunning() const { return FInRunning.load(); }
    qint64 TotalLen() const { return FTotalLen.load(); }
    qint64 CurrPos() const { return FCurrPos.load(); }
    TFTPWorkState WorkState() const { return FWorkState.load(); }
    TFTPWorkType WorkType() const { return FWorkType.load(); }
    int PackSize() const { return FPackSize; }
    QString ErrorText() const;

private:
    void run();
    void prepare();
    void transferPiece();
    void setError(const QString &text);

    TFTPFileTransfer *FTransfer; // back reference, not owned
    std::atomic<TFTPWorkType> FWorkType{ftpwtNone};
    std::atomic<TFTPWorkState> FWorkState{ftpwsNone};
    std::atomic<qint64> FTotalLen{0};
    std::atomic<qint64> FCurrPos{0};
    std::atomic<bool> FHaveError{false};
    std::atomic<bool> FAbort{false};
    std::atomic<bool> FInRunning{false};
    std::atomic<bool> m_terminate{false};
    const int FPackSize;

    mutable std::mutex m_lock; // the hand-over fields below and the error text
    QString FSrcFile;
    QByteArray FSrcStream;
    bool m_fromStream = false;
    QByteArray FDestFile;
    QStringList m_destDir;
    QString m_errorText;

    QByteArray FStream; // worker thread only: the source being sent
    std::thread m_thread;
};

} // namespace kerno
