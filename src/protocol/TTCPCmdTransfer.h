#pragma once

#include "protocol/TTCPCmd.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

class TTCPThread;

enum TTCPCmdTransferState : int {
    ttsDisconnect,
    ttsConnected,
    ttsLoging,
    ttsLogined,
    ttsLoginFail,
    ttsLoginTimeout,
    ttsBinding,
    ttsBindFail,
    ttsBindTimeout,
    ttsWorking,
    ttsNetBreak,
};

using TTransferStateEvent = std::function<void(TTCPCmdTransferState)>;
// Filter of PickProxyCmdByFilterFunc: true for the command to take. RefObj is whatever the caller
// passed along (not owned, may be null).
using TCmdFilterFunc = std::function<bool(const TTCPCmd &cmd, void *RefObj)>;
// Told on the worker thread, with none of the transfer's locks held, each time an unasked command
// has been filed; it may pick it (and any other) at once.
using TUnaskedNotice = std::function<void()>;

// One TCP connection to a proxy and the worker thread that runs the whole exchange on it: one
// command in flight, replies matched by code, sub-code and command ID, unasked frames kept for the
// pick operations, heartbeats while idle, reply and link time-outs.
//
// The byte-level steps are virtual so that a variant can carry the same exchange inside another
// framing. They run on the worker thread, some of them (GetSendCmdStr, GetCancelCmdStr,
// IsSendCmdReturn, BuildReturnCmd) while FLock is held: an override must not call the public
// operations that take the lock (NextCmdID takes none and is safe).
//
// The worker does not poll: it sleeps in poll() on the socket and on a wake-up (eventfd) that placing or
// cancelling a command signals, with the next heartbeat or time-out deadline as the limit. A placed
// command therefore goes out at once and an idle link costs nothing between heartbeats.
//
// While the link is working, the thread that places a command that wants a reply sends it itself
// (CanSendFromCaller): handing it to the worker first would cost a thread switch per command. The
// command is marked sent before its bytes leave, so a reply that beats the send call back is still
// matched; reading, matching, parsing and the time-outs stay with the worker. Every write to the
// socket, from either thread, holds m_sendLock, so frames never interleave. Lock order: m_sendLock
// before FLock; nobody takes m_sendLock while holding FLock.
//
// Ownership: SyncSendCmd leaves the command with the caller. AsyncSendCmd takes the command; it and
// its replies pass to the command's receiver (TTCPCmdReceiver) as described there, or are freed by the
// transfer when nobody is told. The pick operations hand unasked commands to the caller.
//
// The most derived class must call Disconnect() in its destructor: the worker calls virtual
// operations, which are gone once the derived part is destroyed.
class TTCPCmdTransfer
{
public:
    static constexpr int RecBufferSize = 40960;
    static constexpr qint32 DefaultHeartbeatTimer = 5000;
    static constexpr qint32 DefaultHeartbeatTimeout = 30000;
    static constexpr qint32 DefaultConnectTimeout = 3000;

    TTCPCmdTransfer();
    virtual ~TTCPCmdTransfer();
    TTCPCmdTransfer(const TTCPCmdTransfer &) = delete;
    TTCPCmdTransfer &operator=(const TTCPCmdTransfer &) = delete;

    // Byte-level operations, all on the worker thread.
    // Sends all bytes; false when the socket fails (or times out) before all are gone.
    virtual bool SendData(const QByteArray &data) = 0;
    // Cuts one frame from the front of buffer into cmdStr (left empty when none is complete) and
    // returns the number of bytes taken from the buffer.
    virtual int CutCmdStr(QByteArray &buffer, QByteArray &cmdStr) = 0;
    virtual QByteArray GetPackStr(const QByteArray &cmdStr) = 0;
    virtual QByteArray GetHeartbeatStr() = 0;
    // Empty when the command cannot be encoded; the send then fails.
    virtual QByteArray GetSendCmdStr(TTCPCmd &cmd) = 0;
    virtual QByteArray GetCancelCmdStr(TTCPCmd &cmd) = 0;
    virtual bool IsHeartbeatReturn(const QByteArray &cmdStr) = 0;
    // Called with FLock held.
    virtual bool IsSendCmdReturn(const QByteArray &cmdStr);
    virtual bool IsProxyCmd(const QByteArray &cmdStr);
    // Never null: a reply that no class parses still answers the request.
    virtual std::unique_ptr<TTCPCmd> BuildReturnCmd(const QByteArray &cmdStr);
    // Null when the frame fails to parse.
    virtual std::unique_ptr<TTCPCmd> BuildRecvCmd(const QByteArray &cmdStr);
    // One cycle of the worker (receive, send, cancel and time-outs).
    virtual void DoWork();
    // Opens the connection (with a connect time-out) and starts the worker. False when already
    // connected or the proxy cannot be reached; no thread is started then. Caller's thread.
    virtual bool Connect();
    // Stops the worker and closes the socket; State is left as it is. A synchronous caller still
    // waiting is released with tssTimeout; an asynchronous command in flight is freed without a
    // notice. Must not be called from the worker thread or from a receiver's postCmdMessage.
    virtual void Disconnect();

    bool Connected() const { return FConnected.load(); }
    QByteArray DestIP() const;
    void setDestIP(const QByteArray &value);
    quint16 DestPort() const { return FDestPort; }
    void setDestPort(quint16 value) { FDestPort = value; }
    TTCPCmdTransferState State() const { return FState.load(); }
    const TTransferStateEvent &OnTransferStateEvent() const { return FOnTransferStateEvent; }
    // Kept for the interface; state changes are read through State(), never announced.
    void setOnTransferStateEvent(TTransferStateEvent value) { FOnTransferStateEvent = std::move(value); }
    qint32 HeartbeatTimer() const { return FHeartbeatTimer.load(); }
    void setHeartbeatTimer(qint32 value);
    qint32 HeartbeatTimeout() const { return FHeartbeatTimeout.load(); }
    void setHeartbeatTimeout(qint32 value);
    qint32 ConnectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(qint32 value) { m_connectTimeout = value; }

    // Allocates the next command ID (wrapping 65535 -> 0). Any thread.
    quint16 NextCmdID();
    // The counter starts at a random value on Connect; this sets the last ID handed out.
    void setLastCmdID(quint16 value) { FNextCmdID.store(value); }

    // Places cmd and blocks until it is settled: returns its reply (cmd.ReturnCmd(), owned by cmd),
    // or null after a time-out, a failed send, a broken link, in reply mode 2 (the replies are in
    // cmd's collected replies) or when another command replaced it. Returns null at once when the
    // link is not up. cmd must not be touched by another thread meanwhile. Any thread but the
    // worker's.
    TTCPCmd *SyncSendCmd(TTCPCmd &Cmd);
    // Places Cmd and returns at once. False (and Cmd is freed) when the link is not up. Cmd and its
    // replies then reach Cmd's receiver (MsgHandle) on the worker thread.
    bool AsyncSendCmd(std::unique_ptr<TTCPCmd> Cmd);
    bool IsSendBusy() const;
    // Cancels the command in flight when it is in reply mode -1 (nothing otherwise).
    void CancelCurrentCmd();

    // Unasked commands, oldest first; each returns null when none qualifies. Any thread.
    std::unique_ptr<TTCPCmd> PickProxyCmd();
    std::unique_ptr<TTCPCmd> PickSPProxyCmd(const QByteArray &CmdCode);
    std::unique_ptr<TTCPCmd> PickProxyCmdByFilterFunc(void *RefObj, const TCmdFilterFunc &FilterFunc);
    int ProxyCmdCount() const;
    // Installs (or, with an empty one, removes) the listener of filed unasked commands. Once this
    // returns, the previous listener is not running and will not be called again. Any thread but
    // the worker's.
    void setUnaskedNotice(TUnaskedNotice notice);

protected:
    // Writes all bytes to the connected socket, resuming after interrupted and partial sends; false
    // when there is no socket or it fails (or its send time-out passes) before all are gone. A
    // peer that has gone fails the send (MSG_NOSIGNAL) instead of ending the process.
    bool sendAllOnSocket(const QByteArray &data);
    friend class TTCPThread;

    // Blocks the worker until the socket is readable, a wake-up arrives, or the next deadline.
    void WaitForWork();
    // Milliseconds the worker may sleep (-1: until woken). Called with FLock held.
    virtual int WaitLimitMs(quint64 now) const;
    // Whether the worker watches the socket for reading in the current state.
    virtual bool WatchSocket() const;
    // Whether a caller placing a command on the working link may send it itself. The variant's
    // SendData and GetSendCmdStr then run on the caller's thread: GetSendCmdStr with FLock held,
    // SendData with m_sendLock held, like every other send of the variant.
    virtual bool CanSendFromCaller() const { return true; }
    // Wakes the worker out of its wait. Any thread.
    void wakeWorker();
    // Changes State; a state in which the link is no longer up settles the command in flight as a
    // time-out, so no caller waits for a worker that has stopped working.
    void setState(TTCPCmdTransferState value);
    static bool isLinkUpState(TTCPCmdTransferState value);
    // One read of the socket into FRecvString, when poll reported it readable.
    void ReceiveData();
    // Cuts and handles every complete frame in FRecvString.
    void ProcessRecvString();
    // Sends a placed command, or a heartbeat when idle and due.
    void SendStep();
    // Cancel, link time-out and reply time-out, under FLock.
    void TimeoutStep();
    // Writes "TCP S:" + dump and sends; for the login request only its header is dumped. Takes
    // m_sendLock; traceAndSendLocked expects it held.
    bool traceAndSend(const QByteArray &data, bool headerOnly = false);
    bool traceAndSendLocked(const QByteArray &data, bool headerOnly = false);

    std::unique_ptr<TTCPThread> FWorkThread;
    std::atomic<quint16> FDestPort{0};
    QByteArray FDestIP; // guarded by m_destLock
    mutable std::mutex FLock;
    TTCPCmd *FSendCmd = nullptr; // the command in flight; owned by m_ownedCmd when asynchronous
    std::unique_ptr<TTCPCmd> FRetCmd; // the reply of the command in flight (single-reply handling)
    TTCPCmd *FNotifyCmd = nullptr; // not used
    TTCPCmdSendState FSendState = tssNone;
    QByteArray FRecBuffer;
    quint64 FHeartbeatTick = 0;
    quint64 FHeartbeatRspTick = 0;
    std::atomic<quint16> FNextCmdID{0};
    std::atomic<bool> FConnected{false};
    TTransferStateEvent FOnTransferStateEvent;
    QByteArray FRecvString;
    std::vector<std::unique_ptr<TTCPCmd>> FRecvCmdList;
    quint64 FLastRecvTick = 0;
    bool FIsCancelCurrentCmd = false;
    qint64 FFreq = 1000000000; // statistics are in nanoseconds
    qint64 FTotalRunCount = 0;
    qint64 FMaxRunCount = 0;
    std::atomic<qint32> FHeartbeatTimer{DefaultHeartbeatTimer};
    std::atomic<qint32> FHeartbeatTimeout{DefaultHeartbeatTimeout};
    int FSocket = -1;
    std::atomic<TTCPCmdTransferState> FState{ttsDisconnect};
    quint64 FSendTick = 0;
    // Serialises every write to the socket (worker and placing threads) and the closing of it.
    std::mutex m_sendLock;

private:
    struct Notice
    {
        TTCPCmd *cmd;                      // the request the notice is about
        std::unique_ptr<TTCPCmd> ownedCmd; // set with the completion notice, which hands it over
        std::unique_ptr<TTCPCmd> retCmd;
    };

    void handleFrame(const QByteArray &frame);
    void handleReplyLocked(std::unique_ptr<TTCPCmd> reply);
    void handlePackLocked(const QByteArray &pack);
    // Tells the receiver of an asynchronous command (after FLock is released); completion hands the
    // command over and ends the transfer's hold on it.
    void queueNoticeLocked(std::unique_ptr<TTCPCmd> retCmd, bool completion);
    // Lets go of the command in flight: FSendState = tssNone; an owned command is freed (after FLock
    // is released) unless a completion notice took it.
    void releaseLocked();
    void settleLocked(TTCPCmdSendState state);
    bool isAsyncLocked() const { return m_ownedCmd && m_ownedCmd.get() == FSendCmd; }
    void placeLocked(TTCPCmd *cmd, std::unique_ptr<TTCPCmd> owned);
    // Whether the command just placed may go out from the placing thread (FLock held).
    bool canSendPlacedLocked() const;
    // Sends the command just placed from the placing thread. Entered with both locks held; returns
    // with both released.
    void sendPlacedFromCaller(std::unique_lock<std::mutex> &lock, std::unique_lock<std::mutex> &sendLock);
    void flushAfterUnlock();
    // Wakes a synchronous caller after a change that m_notifyPending records. Called with FLock
    // released, so the caller does not wake only to wait for the lock.
    void notifyWaiters();
    // Sleeps until m_stateSeq moves from seen, a wake-up, or limit. Without FLock.
    void waitStateChange(quint32 seen, std::chrono::nanoseconds limit);
    void closeSocket();
#ifdef __linux__
    // WaitForWork's wait on the epoll set; false when the set failed and poll() must serve.
    bool waitEpoll(bool watch, int timeout);
#endif
    void drainWakeups();
    void writeStatistics();

    // A synchronous caller sleeps on m_stateSeq (a futex word) until FSendState or
    // m_placeGeneration changes. m_notifyPending is set with FLock held when such a change is owed
    // a wake-up; whoever has released FLock next (the worker: just before it waits) moves the
    // counter and wakes the sleepers.
    std::atomic<bool> m_notifyPending{false};
    std::atomic<quint32> m_stateSeq{0};
    std::atomic<int> m_stateWaiters{0};
    std::unique_ptr<TTCPCmd> m_ownedCmd; // the asynchronous command in flight
    quint64 m_placeGeneration = 0;      // counts placements, so a replaced caller notices
    // Filled under FLock, drained on the worker thread after FLock is released.
    std::vector<Notice> m_notices;
    std::vector<std::unique_ptr<TTCPCmd>> m_retired;
    std::vector<QByteArray> m_pendingSends;
    mutable std::mutex m_destLock;
    // Guards m_unaskedNotice and is held while it runs (never together with FLock).
    std::mutex m_unaskedNoticeLock;
    TUnaskedNotice m_unaskedNotice;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    // Linux: the worker's wait set (wake-up counter, and the socket while it is watched); -1 where
    // poll() serves instead. m_epollSocket is the socket registered in it (worker thread, or
    // whoever holds the stopped worker's place in Connect and Disconnect).
    int m_epollFd = -1;
    int m_epollSocket = -1;
    bool m_socketReadable = false; // worker thread only
    quint64 m_frameTick = 0;       // worker thread only: when the frames being handled were read
    bool m_readClosed = false;     // the peer closed or the socket failed; stop watching it
    // When the worker's current wait ends at the latest (with FLock); a caller that sent a command
    // itself wakes the worker only when the command's time-out falls before it.
    quint64 m_plannedWakeTick = 0;
    qint32 m_connectTimeout = DefaultConnectTimeout;
};

} // namespace kerno
