#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"
#include "transfer/ResTransferStates.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

class QIODevice;

namespace kerno {

class TASyncFileTransceiver;
class TUDPCmd;

// One file pushed to one device, one step per DownloadProcess call without ever blocking on a reply
// (apart from the cancels), so that one thread can drive many jobs. Stop and wait: one message in
// flight at a time; the request, each block and the end are tried at most three times in a row (the
// transport itself sends each try again while the device's round trip says an answer is overdue).
//
// Threads: the caller sets the job up, then either drives it itself or hands it to a download thread
// (TResDownloadManager), which then alone calls DownloadProcess. State, step, percent, error and the
// Aborted/Ended/ReqAbort flags may be read from any thread at any time. A job given to the manager
// still belongs to the caller, who may free it the moment Ended() or Aborted() is true: setting
// either flag is the driving thread's last touch of the job (what it still does afterwards, waking a
// thread in waitDropped, uses a signal that it keeps alive itself).
class TResDownloadJob
{
public:
    static constexpr int DefaultPackLen = 1400;
    static constexpr int MaxBlockAttempts = 3;

    TResDownloadJob();
    ~TResDownloadJob();
    TResDownloadJob(const TResDownloadJob &) = delete;
    TResDownloadJob &operator=(const TResDownloadJob &) = delete;

    // The job's own copy of the bytes, their digest and size; CurrLen and PackNo start at 0. False
    // when the stream or file cannot be read (nothing is loaded then).
    bool LoadFromStream(QIODevice &stream);
    bool LoadResFile();
    void LoadResString(const QByteArray &bytes);

    // One step; false when the job is finished or the step failed the job.
    bool DownloadProcess();
    // Tells the device to drop the transfer of (IP, ResID); blocks for the exchange.
    void CancelDownload();
    void Stop() { CancelDownload(); }

    TResDownloaderState State() const { return FState.load(); }
    int SubState() const { return FSubState; }
    quint16 ResID() const { return FResID; }
    void setResID(quint16 value) { FResID = value; }
    const QByteArray &IP() const { return FIP; }
    void setIP(const QByteArray &value) { FIP = value; }
    const QString &ResFile() const { return FResFile; }
    void setResFile(const QString &value) { FResFile = value; }
    int PackLen() const { return FPackLen; }
    void setPackLen(int value) { FPackLen = value; }
    QString ErrorStr() const;
    bool Aborted() const { return m_drop->aborted.load(); }
    // Sends a cancel when set, then stores the value; a thread waiting in waitDropped wakes. As with
    // setEnded, the owner may free the job as soon as the flag is set.
    void setAborted(bool value);
    TASyncFileTransceiver *Transceiver() const { return FTransceiver; }
    void setTransceiver(TASyncFileTransceiver *value) { FTransceiver = value; }
    quint32 TotalLen() const { return FTotalLen; }
    quint32 CurrLen() const { return FCurrLen.load(); }
    int PackNo() const { return FPackNo.load(); }
    const QByteArray &MD5Str() const { return FMD5Str; }
    TResDownloaderError ErrorCode() const { return FErrorCode.load(); }
    TResDownloaderErrorPlace ErrorPlace() const { return FErrorPlace.load(); }
    const QString &RefID() const { return FRefID; }
    void setRefID(const QString &value) { FRefID = value; }
    void *RefObj() const { return FRefObj; }
    void setRefObj(void *value) { FRefObj = value; }
    bool ReqAbort() const { return FReqAbort.load(); }
    void setReqAbort(bool value) { FReqAbort = value; }
    bool Ended() const { return m_drop->ended.load(); }
    // The job may be freed by its owner as soon as the flag is set, even before this returns.
    void setEnded(bool value);

    int TotalStep() const;
    int CurrStep() const;
    int TransPercent() const;
    bool Finished() const { return State() == rdsDone; }

    // A message is in flight and its outcome is not known yet: nothing to do until the device answers
    // (the notice says so) or until lookAgainAt().
    bool waitingForReply() const { return FSubState == 1 && m_lastCheck == -1; }
    // While waitingForReply: when the transport's time-out for the message in flight will have run out
    // (first the acknowledgement's, then the result's, both counted from the send), so that a step then
    // finds the outcome without anybody polling before.
    std::chrono::steady_clock::time_point lookAgainAt() const { return m_lookAt; }
    // Given with every message the job sends (see TSynCmdNotice); the driving thread sets it before the
    // first step. The transport may call it after the job is gone: it must not refer to the job.
    void setReplyNotice(TSynCmdNotice notice) { m_replyNotice = std::move(notice); }
    // The step a reply allows when it cannot block: a block the device took is followed by the next
    // block. Called by the driving thread's reply notice on the transport's receiving thread, with the
    // driving thread kept out of the job, so that a stop-and-wait transfer does not wait for a thread
    // hand-off on every block. Anything else (a refusal, the end request, a failed send) is left to
    // the driving thread: false then, and the job is as it was or as DownloadProcess left it.
    bool stepOnReply();
    // Blocks until the job is Aborted or Ended, or timeoutMs passed (negative: no limit).
    bool waitDropped(int timeoutMs = -1) const;

private:
    // Aborted and Ended with their wake-up. Shared with whoever sets a flag, so that the wake-up
    // after it never touches a job its owner has already freed.
    struct DropSignal
    {
        std::atomic<bool> aborted{false};
        std::atomic<bool> ended{false};
        std::mutex lock;
        std::condition_variable cond;

        void set(std::atomic<bool> &flag, bool value);
    };

    void load(const QByteArray &bytes);
    void fail(TResDownloaderError code, TResDownloaderErrorPlace place, const char *text, bool cancel);
    void dropCommand();
    void markSent();
    void noteWaiting();

    std::atomic<TResDownloaderState> FState{rdsNone};
    int FSubState = 0;
    quint16 FResID = 0;
    QByteArray FIP;
    QString FResFile;
    int FPackLen = DefaultPackLen;
    QString FErrorStr; // m_errorLock
    TASyncFileTransceiver *FTransceiver = nullptr; // not owned
    quint32 FTotalLen = 0;
    std::atomic<quint32> FCurrLen{0};
    std::atomic<int> FPackNo{0};
    QByteArray FResStream; // the file's bytes
    QByteArray FMD5Str;
    std::atomic<TResDownloaderError> FErrorCode{rdeReqFail};
    std::atomic<TResDownloaderErrorPlace> FErrorPlace{rdepSendReq};
    QByteArray FPackData;
    int FErrorCount = 0;
    QString FRefID;
    void *FRefObj = nullptr; // the caller's, not interpreted
    int FLastTransLen = 0;
    std::unique_ptr<TUDPCmd> FLastCmd;
    std::atomic<bool> FReqAbort{false};

    int m_lastCheck = 0;
    TSynCmdNotice m_replyNotice;
    std::chrono::steady_clock::time_point m_sentAt;
    std::chrono::steady_clock::time_point m_lookAt;
    mutable std::mutex m_errorLock;
    // FAborted and FEnded of the design live here.
    const std::shared_ptr<DropSignal> m_drop = std::make_shared<DropSignal>();
};

} // namespace kerno
