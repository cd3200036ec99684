/*
 * Open builds a TFTPClient, logs in and only then starts a TFTPWorkThread that sends the data;
 * Close stops the worker before dropping the client it uses. The current folder lives here as a
 * list of parts and changes only after the server confirms it; Put and PutStream pass a copy of it
 * to the worker with the source. ErrorText prefers this object's own last error and falls back to
 * the worker's state. A process-wide pointer tracks the newest uploader for GetTransfer.
 */
#include "transfer/TFTPFileTransfer.h"

#include "common/Text.h"
#include "common/TraceLog.h"
#include "transfer/TFTPClient.h"
#include "transfer/TFTPWorkThread.h"

#include <chrono>
#include <thread>

namespace kerno {

namespace {

std::mutex g_currentLock;
TFTPFileTransfer *g_current = nullptr;           // the most recently created uploader
std::unique_ptr<TFTPFileTransfer> g_created;      // the one GetTransfer made, if any

void sleepTick()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

TFTPFileTransfer::TFTPFileTransfer()
{
    std::lock_guard guard(g_currentLock);
    // Each new uploader, including the one GetTransfer makes, becomes the current one.
    g_current = this;
}

TFTPFileTransfer::~TFTPFileTransfer()
{
    Close();
    std::fill(FPass.begin(), FPass.end(), '\0');
    std::lock_guard guard(g_currentLock);
    // Only when still current, so destroying an older uploader leaves a newer one registered.
    if (g_current == this)
        g_current = nullptr;
}

TFTPFileTransfer *TFTPFileTransfer::GetTransfer(const QByteArray &Server, const QByteArray &Acct,
                                                const QByteArray &Pass)
{
    {
        std::lock_guard guard(g_currentLock);
        // An existing uploader is returned as it is; the arguments only set up a new one.
        if (g_current)
            return g_current;
    }
    // Built outside the lock because the constructor takes g_currentLock itself.
    auto created = std::make_unique<TFTPFileTransfer>();
    created->setServer(Server);
    created->setAcct(Acct);
    created->setPass(Pass);
    std::lock_guard guard(g_currentLock);
    g_created = std::move(created);
    return g_created.get();
}

void TFTPFileTransfer::ReleaseTransfer()
{
    std::unique_ptr<TFTPFileTransfer> dropped;
    {
        std::lock_guard guard(g_currentLock);
        // Moved out under the lock and destroyed after it is released, as the destructor takes the
        // same lock.
        dropped = std::move(g_created);
    }
}

bool TFTPFileTransfer::Open()
{
    Close();
    setError({});
    // Kept local until the login succeeds, so a failed Open leaves nothing open.
    auto client = std::make_unique<TFTPClient>(FServer, m_port, FAcct, FPass, ConnectTimeout);
    const Result<void> connected = client->Connect();
    if (!connected.ok()) {
        setError(connected.error());
        WriteLog(QStringLiteral("FTP login to %1:%2 failed: %3").arg(toText(FServer)).arg(m_port).arg(connected.error()));
        return false;
    }
    FIdFTP = std::move(client);
    m_dir.clear();
    // The pack size is fixed here, so setPackSize applies from the next Open.
    FWorkThread = std::make_unique<TFTPWorkThread>(this, m_packSize);
    FWorkThread->Start();
    WriteLog(QStringLiteral("FTP connected to %1:%2").arg(toText(FServer)).arg(m_port));
    return true;
}

void TFTPFileTransfer::Close()
{
    // The worker goes first because it sends through client().
    if (FWorkThread) {
        FWorkThread->Stop();
        FWorkThread.reset();
    }
    FIdFTP.reset();
    m_dir.clear();
}

bool TFTPFileTransfer::Connected() const
{
    return FIdFTP && FIdFTP->Connected();
}

bool TFTPFileTransfer::Put(const QString &SrcFile, const QByteArray &DestFile)
{
    if (!FWorkThread)
        return false;
    setError({});
    // The folder is copied at hand-off; a later ChgDir does not move this upload.
    FWorkThread->Put(SrcFile, m_dir, DestFile);
    return true;
}

bool TFTPFileTransfer::PutStream(const QByteArray &FileStream, const QByteArray &DestFile)
{
    if (!FWorkThread)
        return false;
    setError({});
    FWorkThread->PutStream(FileStream, m_dir, DestFile);
    return true;
}

// Example: m_dir {a, b} and "../c/./d" give {a, c, d}; "/x" gives {x}; ".." at the login folder
// stays there.
QStringList TFTPFileTransfer::resolve(const QString &path) const
{
    QStringList dir = path.startsWith(QLatin1Char('/')) ? QStringList{} : m_dir;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!dir.isEmpty())
                dir.removeLast();
            continue;
        }
        dir.append(part);
    }
    return dir;
}

bool TFTPFileTransfer::ChgDir(const QString &path)
{
    setError({});
    if (!Connected()) {
        setError(QStringLiteral("Not connected to the FTP server."));
        return false;
    }
    const QStringList dir = resolve(path);
    const Result<void> checked = FIdFTP->ChangeDir(dir, false);
    if (!checked.ok()) {
        setError(checked.error());
        return false;
    }
    // Only after the server confirmed the folder.
    m_dir = dir;
    return true;
}

bool TFTPFileTransfer::MakePath(const QString &path)
{
    setError({});
    if (!Connected()) {
        setError(QStringLiteral("Not connected to the FTP server."));
        return false;
    }
    // Creates the folder but leaves the current folder as it was.
    const Result<void> made = FIdFTP->ChangeDir(resolve(path), true);
    if (!made.ok()) {
        setError(made.error());
        return false;
    }
    return true;
}

QString TFTPFileTransfer::CurrentDir() const
{
    return m_dir.join(QLatin1Char('/'));
}

void TFTPFileTransfer::Abort()
{
    if (!FWorkThread)
        return;
    FWorkThread->RequestAbort();
    // The worker may finish the piece on its own just before it sees the flag, so the wait ends on any
    // state after the transfer, not only on ftpwsAborted.
    while (FWorkThread->InRunning()
           && (FWorkThread->WorkState() == ftpwsTransfer || FWorkThread->WorkState() == ftpwsPrepare))
        sleepTick();
}

TFTPWorkState TFTPFileTransfer::WorkState() const
{
    return FWorkThread ? FWorkThread->WorkState() : ftpwsNone;
}

int TFTPFileTransfer::Percent() const
{
    if (!FWorkThread || FWorkThread->WorkType() == ftpwtNone)
        return 0;
    const qint64 total = FWorkThread->TotalLen();
    if (total <= 0)
        return 0;
    // Example: 10240 of 40960 bytes gives 25.
    return int(FWorkThread->CurrPos() * 100 / total);
}

QString TFTPFileTransfer::ErrorText() const
{
    {
        // Login and folder errors of this object come first.
        std::lock_guard guard(m_errorLock);
        if (!m_errorText.isEmpty())
            return m_errorText;
    }
    if (FWorkThread) {
        const TFTPWorkState state = FWorkThread->WorkState();
        if (state == ftpwsFail)
            return FWorkThread->ErrorText();
        if (state == ftpwsAborted)
            return QStringLiteral("The upload was aborted.");
    }
    return {};
}

void TFTPFileTransfer::setError(const QString &text)
{
    std::lock_guard guard(m_errorLock);
    m_errorText = text;
}

} // namespace kerno
