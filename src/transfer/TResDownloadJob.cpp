#include "transfer/TResDownloadJob.h"

#include "common/Digest.h"
#include "common/Text.h"
#include "protocol/TUDPCmd.h"
#include "transfer/FTParseClasses.h"
#include "transfer/ResourceBytes.h"
#include "transfer/TASyncFileTransceiver.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>

namespace kerno {

namespace {

// The name the device gets: the last path component, whichever separator the path uses.
QByteArray lastPathComponent(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return toBytes(path.mid(cut + 1));
}

} // namespace

TResDownloadJob::TResDownloadJob() = default;

TResDownloadJob::~TResDownloadJob()
{
    dropCommand();
}

void TResDownloadJob::dropCommand()
{
    if (!FLastCmd)
        return;
    if (FTransceiver)
        FTransceiver->Forget(*FLastCmd);
    FLastCmd.reset();
}

void TResDownloadJob::markSent()
{
    // Nothing to learn before the device answers: no check right after the send.
    m_sentAt = std::chrono::steady_clock::now();
    m_lastCheck = TASyncFileTransceiver::Waiting;
    noteWaiting();
}

void TResDownloadJob::noteWaiting()
{
    using namespace std::chrono;
    // The transport counts whole milliseconds and wants them exceeded: look a little after.
    constexpr milliseconds Slack{2};
    const auto now = steady_clock::now();
    const auto replyDue = m_sentAt + milliseconds(std::max(FLastCmd->ReplyTimeOut(), 0)) + Slack;
    const auto resultDue = m_sentAt + milliseconds(std::max(FLastCmd->TimeOut(), 0)) + Slack;
    if (now < replyDue)
        m_lookAt = replyDue; // acknowledged or not: an early look costs one check
    else if (now < resultDue)
        m_lookAt = resultDue;
    else
        m_lookAt = now + milliseconds(1); // the transport's tick has not caught up yet
}

void TResDownloadJob::load(const QByteArray &bytes)
{
    FResStream = bytes;
    FMD5Str = md5(FResStream);
    FTotalLen = quint32(FResStream.size());
    FCurrLen = 0;
    FPackNo = 0;
}

bool TResDownloadJob::LoadFromStream(QIODevice &stream)
{
    const std::optional<QByteArray> bytes = ReadResourceBytes(stream);
    if (!bytes)
        return false;
    load(*bytes);
    return true;
}

bool TResDownloadJob::LoadResFile()
{
    // Read once and digest what was read: a digest taken over the file on disk separately could
    // describe other bytes than those sent when the file changes in between.
    QFile file(FResFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LoadFromStream(file);
}

void TResDownloadJob::LoadResString(const QByteArray &bytes)
{
    load(bytes);
}

QString TResDownloadJob::ErrorStr() const
{
    std::lock_guard guard(m_errorLock);
    return FErrorStr;
}

void TResDownloadJob::DropSignal::set(std::atomic<bool> &flag, bool value)
{
    {
        std::lock_guard guard(lock);
        flag = value;
    }
    cond.notify_all();
}

void TResDownloadJob::setAborted(bool value)
{
    if (value)
        CancelDownload();
    // From the moment the flag is set the job may be gone: only the signal, held here, is touched.
    const std::shared_ptr<DropSignal> signal = m_drop;
    signal->set(signal->aborted, value);
}

void TResDownloadJob::setEnded(bool value)
{
    const std::shared_ptr<DropSignal> signal = m_drop;
    signal->set(signal->ended, value);
}

bool TResDownloadJob::waitDropped(int timeoutMs) const
{
    DropSignal &signal = *m_drop;
    std::unique_lock guard(signal.lock);
    const auto dropped = [&signal] { return signal.aborted.load() || signal.ended.load(); };
    if (timeoutMs < 0) {
        signal.cond.wait(guard, dropped);
        return true;
    }
    return signal.cond.wait_for(guard, std::chrono::milliseconds(timeoutMs), dropped);
}

void TResDownloadJob::CancelDownload()
{
    if (FTransceiver)
        FTransceiver->Download_Cancel(FIP, FResID);
}

int TResDownloadJob::TotalStep() const
{
    return resTransferTotalStep(FTotalLen, FPackLen);
}

int TResDownloadJob::CurrStep() const
{
    int step = 0;
    switch (State()) {
    case rdsTrans:
        step = FPackNo + 1;
        break;
    case rdsEnd:
        step = FPackNo + 2;
        break;
    case rdsDone:
        step = TotalStep();
        break;
    default:
        break;
    }
    // An empty file sends one empty block, one step more than the formula counts.
    return std::min(step, TotalStep());
}

int TResDownloadJob::TransPercent() const
{
    return CurrStep() * 100 / TotalStep();
}

void TResDownloadJob::fail(TResDownloaderError code, TResDownloaderErrorPlace place, const char *text, bool cancel)
{
    dropCommand();
    if (cancel)
        CancelDownload();
    FErrorCode = code;
    FErrorPlace = place;
    {
        std::lock_guard guard(m_errorLock);
        FErrorStr = QString::fromLatin1(text);
    }
    FSubState = 0;
    FState = rdsError;
}

bool TResDownloadJob::stepOnReply()
{
    if (FReqAbort || State() != rdsTrans || FSubState != 1 || !FLastCmd)
        return false;
    // Only a block the device took: any other answer may end in a blocking cancel, which must not run
    // on the thread that would deliver its acknowledgement.
    const TUDPCmd *reply = FLastCmd->ReturnCmd();
    const auto *parse = reply ? dynamic_cast<const TParse_FT_DOWNLOAD_TRANS_R *>(reply->Parse()) : nullptr;
    if (!parse || parse->RetCode() != 0)
        return false;
    DownloadProcess();
    // The end request is the driving thread's: a failed send of it cancels at once.
    if (State() != rdsTrans || FSubState != 0)
        return false;
    // The first send of a fresh block: a failure counts one of its three tries and cannot cancel.
    DownloadProcess();
    return waitingForReply();
}

bool TResDownloadJob::DownloadProcess()
{
    m_lastCheck = 0;
    switch (State()) {
    case rdsNone:
        if (FSubState == 0) {
            // Clears whatever earlier transfer of this resource the device may still hold (once: a
            // request asked again follows a request, not an earlier transfer).
            if (FErrorCount == 0)
                CancelDownload();
            if (FTransceiver)
                FLastCmd = FTransceiver->Download_Req(FIP, FResID, FTotalLen, FPackLen, FMD5Str,
                                                      lastPathComponent(FResFile), QByteArray(), m_replyNotice);
            if (!FLastCmd) {
                fail(rdeReqFail, rdepSendReq, "Failed on send request", false);
                return false;
            }
            markSent();
            FSubState = 1;
            return true;
        } else {
            const int result = FTransceiver->CheckDownload_Req_Return(*FLastCmd);
            m_lastCheck = result;
            if (result == TASyncFileTransceiver::Waiting) {
                noteWaiting();
                return true;
            }
            dropCommand();
            if (result > 0) {
                fail(rdeReqRefuse, rdepSendReqFail, "Download request rejected", false);
                return false;
            }
            if (result < 0) {
                // Unanswered like a block: asked again, up to the same number of tries.
                if (++FErrorCount < MaxBlockAttempts) {
                    FSubState = 0;
                    return true;
                }
                fail(rdeReqFail, rdepSendReqFail, "Failed on request download", false);
                return false;
            }
            FCurrLen = 0;
            FPackNo = 0;
            FErrorCount = 0;
            FSubState = 0;
            FState = rdsTrans;
            return true;
        }

    case rdsTrans:
        if (FSubState == 0) {
            const quint32 curr = FCurrLen;
            FLastTransLen = int(std::min<quint32>(quint32(std::max(FPackLen, 0)), FTotalLen - curr));
            FPackData = FResStream.mid(curr, FLastTransLen);
            if (FTransceiver)
                FLastCmd = FTransceiver->Download_Trans(FIP, FResID, FPackNo, FLastTransLen, FPackData,
                                                        m_replyNotice);
            if (!FLastCmd) {
                if (++FErrorCount >= MaxBlockAttempts) {
                    fail(rdeTransFail, rdepSendPack, "Error on transfer", true);
                    return false;
                }
                return true;
            }
            markSent();
            FSubState = 1;
            return true;
        } else {
            const int result = FTransceiver->CheckDownload_Trans_Return(*FLastCmd);
            m_lastCheck = result;
            if (result == TASyncFileTransceiver::Waiting) {
                noteWaiting();
                return true;
            }
            dropCommand();
            FSubState = 0;
            if (result == 0) {
                FPackNo = FPackNo + 1;
                FCurrLen = FCurrLen + quint32(FLastTransLen);
                FErrorCount = 0;
                if (FCurrLen >= FTotalLen)
                    FState = rdsEnd;
                return true;
            }
            // The same block under the same number goes again on the next step.
            if (++FErrorCount >= MaxBlockAttempts) {
                fail(rdeBadPackTrans, rdepSendPackFail, "Error on transfer", true);
                return false;
            }
            return true;
        }

    case rdsEnd:
        if (FSubState == 0) {
            if (FTransceiver)
                FLastCmd = FTransceiver->Download_End(FIP, FResID, m_replyNotice);
            if (!FLastCmd) {
                fail(rdeEndFail, rdepSendEnd, "Error on end download", true);
                return false;
            }
            markSent();
            FSubState = 1;
            return true;
        } else {
            const int result = FTransceiver->CheckDownload_End_Return(*FLastCmd);
            m_lastCheck = result;
            if (result == TASyncFileTransceiver::Waiting) {
                noteWaiting();
                return true;
            }
            dropCommand();
            if (result == 0) {
                FSubState = 0;
                FState = rdsDone;
                return true;
            }
            // An unanswered end is asked again like a block; the device gives the same verdict.
            if (result < 0 && ++FErrorCount < MaxBlockAttempts) {
                FSubState = 0;
                return true;
            }
            fail(rdeEndFail, result > 0 ? rdepSendEnd : rdepSendEndNoReply, "Error on end download", true);
            return false;
        }

    case rdsDone:
    case rdsError:
        break;
    }
    return false;
}

} // namespace kerno
