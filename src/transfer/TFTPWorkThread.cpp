/*
 * Runs the piecewise upload on its own thread, which checks its job every 10 ms. Put and PutStream
 * store the job under m_lock and set ftpwsPrepare. prepare reads the whole source into memory and
 * moves to ftpwsTransfer. Each transferPiece then sends up to FPackSize bytes as one FTP request
 * until the state becomes ftpwsSucc, ftpwsFail or ftpwsAborted. Strings go under m_lock, while
 * states and counters are read by the owner during the run. Stop ends the loop after the step in
 * flight.
 */
#include "transfer/TFTPWorkThread.h"

#include "transfer/TFTPClient.h"
#include "transfer/TFTPFileTransfer.h"

#include <QFile>

#include <chrono>

namespace kerno {

TFTPWorkThread::TFTPWorkThread(TFTPFileTransfer *aTransfer, int aPackSize)
    : FTransfer(aTransfer), FPackSize(aPackSize > 0 ? aPackSize : TFTPFileTransfer::DefaultPackSize)
{
}

TFTPWorkThread::~TFTPWorkThread()
{
    Stop();
}

void TFTPWorkThread::Start()
{
    if (m_thread.joinable())
        return;
    m_terminate = false;
    // Set before the thread exists, so a poll right after Start sees it running.
    FInRunning = true;
    m_thread = std::thread([this] { run(); });
}

void TFTPWorkThread::Stop()
{
    m_terminate = true;
    // Waits for the piece in flight; its progress callback also stops on m_terminate.
    if (m_thread.joinable())
        m_thread.join();
    FInRunning = false;
}

void TFTPWorkThread::Put(const QString &SrcFile, const QStringList &dir, const QByteArray &DestFile)
{
    std::lock_guard guard(m_lock);
    FSrcFile = SrcFile;
    FSrcStream.clear();
    m_fromStream = false;
    // A new upload starts at 0 %: the previous upload's position must not show through until the
    // worker has read the new source.
    FCurrPos = 0;
    FTotalLen = 0;
    FDestFile = DestFile;
    m_destDir = dir;
    m_errorText.clear();
    FAbort = false;
    FWorkType = ftpwtPut;
    // This state is what makes the run loop pick the job up.
    FWorkState = ftpwsPrepare;
}

void TFTPWorkThread::PutStream(const QByteArray &SrcStream, const QStringList &dir, const QByteArray &DestFile)
{
    std::lock_guard guard(m_lock);
    FSrcFile.clear();
    FSrcStream = SrcStream;
    m_fromStream = true;
    // A new upload starts at 0 %: the previous upload's position must not show through until the
    // worker has read the new source.
    FCurrPos = 0;
    FTotalLen = 0;
    FDestFile = DestFile;
    m_destDir = dir;
    m_errorText.clear();
    FAbort = false;
    FWorkType = ftpwtPut;
    FWorkState = ftpwsPrepare;
}

void TFTPWorkThread::RequestAbort()
{
    FAbort = true;
}

QString TFTPWorkThread::ErrorText() const
{
    std::lock_guard guard(m_lock);
    return m_errorText;
}

void TFTPWorkThread::setError(const QString &text)
{
    std::lock_guard guard(m_lock);
    m_errorText = text;
}

void TFTPWorkThread::run()
{
    while (!m_terminate) {
        if (FWorkType == ftpwtPut) {
            if (FWorkState == ftpwsPrepare)
                prepare();
            else if (FWorkState == ftpwsTransfer)
                transferPiece();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A job cut off by Stop ends as aborted, which Abort's wait and ErrorText treat as final.
    if (FWorkState == ftpwsTransfer || FWorkState == ftpwsPrepare) {
        FStream.clear();
        FWorkState = ftpwsAborted;
    }
    FInRunning = false;
}

void TFTPWorkThread::prepare()
{
    QByteArray source;
    bool readable = true;
    {
        std::lock_guard guard(m_lock);
        if (m_fromStream) {
            source = FSrcStream;
        } else {
            QFile file(FSrcFile);
            readable = file.open(QIODevice::ReadOnly);
            if (readable)
                source = file.readAll();
            else
                m_errorText = QStringLiteral("The file %1 cannot be read.").arg(FSrcFile);
        }
    }
    FStream = std::move(source);
    FTotalLen = FStream.size();
    FCurrPos = 0;
    FHaveError = false;
    // An unreadable file fails with the text set above and sends nothing.
    FWorkState = readable ? ftpwsTransfer : ftpwsFail;
}

void TFTPWorkThread::transferPiece()
{
    if (m_terminate || FAbort) {
        FStream.clear();
        FWorkState = ftpwsAborted;
        return;
    }
    QByteArray dest;
    QStringList dir;
    {
        std::lock_guard guard(m_lock);
        dest = FDestFile;
        dir = m_destDir;
    }
    const qint64 total = FTotalLen;
    const qint64 start = FCurrPos;
    // An empty source still has to exist on the server: it is sent as one empty piece.
    if (start < total || (total == 0 && start == 0)) {
        // Example: pack 20480, total 50000: pieces of 20480, 20480 and 9040 at 0, 20480 and 40960,
        // then the call at 50000 only marks success. An empty source gives len 0.
        const qint64 len = std::min<qint64>(FPackSize, total - start);
        TFTPClient::Progress progress = [this, start](qint64 sent) {
            FCurrPos = start + sent;
            return !(FAbort || m_terminate);
        };
        TFTPClient *client = FTransfer->client();
        // start > 0 selects append, so only the first piece stores anew and the rest append.
        Result<void> put = client
            ? client->Put(dir, dest, FStream.constData() + start, len, start > 0, progress)
            : Result<void>::failure(QStringLiteral("Not connected to the FTP server."));
        if (put.ok()) {
            FCurrPos = start + len;
        } else {
            // A failed piece counts none of its bytes.
            FCurrPos = start;
            FHaveError = true;
            // An abort gets no text; ErrorText reports it from the state instead.
            if (!(FAbort || m_terminate))
                setError(put.error());
        }
        if (total == 0 && put.ok()) {
            FStream.clear();
            FWorkState = ftpwsSucc;
            return;
        }
    }
    // When none of these holds, the state stays ftpwsTransfer and the next tick sends the next
    // piece.
    if (FAbort || m_terminate) {
        FStream.clear();
        FWorkState = ftpwsAborted;
    } else if (FHaveError) {
        FStream.clear();
        FWorkState = ftpwsFail;
    } else if (FCurrPos >= total) {
        FCurrPos = total;
        FStream.clear();
        FWorkState = ftpwsSucc;
    }
}

} // namespace kerno
