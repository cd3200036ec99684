#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"
#include "protocol/TReplyWait.h"
#include "protocol/UdpDatagramSocket.h"
#include "protocol/UdpPeerTimers.h"

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <optional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace kerno {

class TUDPCmd;
class TUDPReceivingThread;

// The UDP command transport of the local network: one receiving thread on LocalPort; commands go out
// from that same bound socket (a fresh socket per send cost a socket, a bind and a close per block),
// acknowledgements and end frames to the sender's RemotePort.
//
// Every public operation may be called from any thread. SendCmd blocks the caller on the command's
// own wait object, released by the receiving thread; several SendCmd calls may wait at once, each
// matched by command ID and device address. SynSendCmd with a notice tells the caller from the
// receiving thread when the command was acknowledged and when it was answered or ended.
//
// Lost datagrams: a command goes again, the same datagram under the same ID, when its acknowledgement
// (or, for a Repeatable command, its result) does not come within the time-out measured for that
// device (UdpPeerTimers: a smoothed round trip and its deviation, at least a few milliseconds, at most
// the command's ReplyTimeOut, which is also the time-out before anything is measured; doubled after
// every expiry). The caller's time limits stay those of the design: SendCmd gives up when
// SendAttempts x ReplyTimeOut pass without an acknowledgement or TimeOut after it without a result;
// a SynSendCmd is reported csReplyTimeout and csExecTimeOut at ReplyTimeOut and TimeOut from its
// first send. Resends of a SynSendCmd go out from the receiving thread, which wakes for them.
class TUDPCmdTransfer : public TBaseUDPCmdTransfer
{
public:
    static constexpr int DefaultPort = 25008;
    static constexpr int SendAttempts = 3;
    // Commands that matched nothing are kept for PickCmd, but nobody may ever pick them (late results
    // of commands whose caller gave up land here too): beyond this many the oldest is dropped.
    static constexpr std::size_t MaxUnaskedCmds = 512;

    TUDPCmdTransfer();
    ~TUDPCmdTransfer() override;

    bool SendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) override;
    bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) override;
    bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                    TSynCmdNotice Notice) override;
    bool SynCmdNotices() const override { return true; }
    // Binds LocalPort on LocalAddress and starts the receiving thread; false when the port cannot be
    // bound. With LocalPort 0 the system picks a free port, which LocalPort then reports.
    bool Start() override;
    // Ends the receiving thread; a SendCmd blocked on another thread returns false at once.
    void Stop() override;
    bool Running() const override;
    std::unique_ptr<TUDPCmd> PickCmd() override;
    TCmdStatus CheckSynCmdReturn(TUDPCmd &Cmd) override;
    void ForgetSynCmd(TUDPCmd &Cmd) override;

    int LocalPort() const { return FLocalPort; }
    void setLocalPort(int value) { FLocalPort = value; }
    int RemotePort() const { return FRemotePort.load(); }
    // May change while the transport runs (the receiving thread reads it for every reply).
    void setRemotePort(int value) { FRemotePort.store(value); }
    // The local address the transport binds and sends from: empty (the default) for all local
    // addresses; a 127.0.0.x address places a simulated tool or device on its own loopback address.
    // Takes effect at the next Start.
    QByteArray LocalAddress() const;
    void setLocalAddress(const QByteArray &address);

    // Runs on the receiving thread: one datagram from fromAddress (host order). The bytes may be the
    // thread's receive buffer: nothing refers to them after the call.
    void handleDatagram(const QByteArray &datagram, quint32 fromAddress);
    // Runs on the receiving thread: sends again every SynSendCmd whose time-out ran out and returns
    // when the next one falls due (time_point::max() for none). With sleeping, the thread is about to
    // sleep until then: a command sent meanwhile from another thread with an earlier time-out wakes it.
    std::chrono::steady_clock::time_point serviceResends(std::chrono::steady_clock::time_point now, bool sleeping);
    // Runs on the receiving thread: it woke up (no command needs to wake it any more).
    void receiverAwake() { m_sleepUntil.store(AwakeMark, std::memory_order_relaxed); }

    // The time-out measured for a device's acknowledgements, if any (for the tests and the trace).
    std::optional<std::chrono::microseconds> ackTimeoutOf(const QByteArray &address, std::chrono::microseconds ceiling);

    // Unasked commands held for PickCmd, and how many were dropped because the list was full.
    std::size_t unaskedCount() const;
    quint64 droppedUnasked() const;

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::rep AwakeMark = std::numeric_limits<Clock::rep>::min();
    // Results of finished exchanges that may still come again (the device answered a resend too).
    static constexpr std::size_t RecentResults = 256;
    struct RecentResult
    {
        quint32 address = 0;
        quint16 cmdID = 0;
        quint16 kind = 0;
        bool used = false;
    };

    bool openSendSocket(UdpDatagramSocket &socket) const;
    // FWaitLock held: when a SynSendCmd entry goes again (max(): not again), from its last send.
    Clock::time_point nextResendLocked(const TReplyWait &wait, bool acknowledged);
    void noteResultLocked(quint32 address, quint16 cmdID, quint16 kind);
    bool recentResultLocked(quint32 address, quint16 cmdID, quint16 kind) const;
    // FWaitLock held: the round trip of an answer to a command sent once.
    void sampleLocked(const TReplyWait &wait, bool result, Clock::time_point now);
    void wakeReceiver();
    // Stop released the wait: nothing will answer.
    bool stoppedWhileWaiting(const TReplyWait &wait);
    // From the receiving thread's bound socket, or from a socket of its own while not started; 0 or
    // errno.
    int sendFrame(const QByteArray &frame, quint32 address, quint16 port) const;
    void sendReply(const QByteArray &frame, quint32 address, const QByteArray &addressText);
    static std::vector<TReplyWait *>::iterator findWait(std::vector<TReplyWait *> &list, quint16 cmdID,
                                                        quint32 address);
    static bool removeWait(std::vector<TReplyWait *> &list, TReplyWait *wait);

    int FLocalPort = DefaultPort;
    std::unique_ptr<TUDPReceivingThread> FCmdRecThread; // m_threadLock (shared by senders)
    std::deque<std::unique_ptr<TUDPCmd>> FCmdList;      // unasked commands, oldest first; FLock
    quint64 m_droppedUnasked = 0;                       // FLock
    // Waits of SendCmd; the entries belong to the SendCmd calls. FWaitLock.
    std::vector<TReplyWait *> FWaitList;
    std::vector<TReplyWait *> FReturnList;
    // Waits of SynSendCmd, owned here; an entry is in FSynWaitList until acknowledged, then in
    // FSynSendedList until its result. Finished commands wait in FSynRetList to be reported. FWaitLock.
    std::vector<std::unique_ptr<TReplyWait>> FSynWaitList;
    std::vector<std::unique_ptr<TReplyWait>> FSynSendedList;
    std::vector<TUDPCmd *> FSynRetList;
    mutable std::mutex FLock;
    mutable std::shared_mutex m_threadLock;
    std::mutex FWaitLock;
    UdpDatagramSocket FReplySock; // receiving thread only
    std::atomic<int> FRemotePort{DefaultPort};
    quint32 m_localAddress = 0;

    UdpPeerTimers m_timers;                          // FWaitLock
    std::array<RecentResult, RecentResults> m_recent; // FWaitLock
    std::size_t m_recentNext = 0;                    // FWaitLock
    // Until when the receiving thread sleeps (AwakeMark: it does not); written under FWaitLock before
    // it sleeps, so a sender that reads it under the same lock knows whether to wake it.
    std::atomic<Clock::rep> m_sleepUntil{AwakeMark};
    std::atomic<std::thread::id> m_receiverID{};
    // SendCmd calls under way, which the destructor waits for.
    std::mutex m_senderLock;
    std::condition_variable m_sendersGone;
    int m_senders = 0; // m_senderLock
};

} // namespace kerno
