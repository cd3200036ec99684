/*
 * Sends commands to devices over UDP and matches the acknowledgements, end frames and results that
 * reach handleDatagram. SendCmd blocks: it lists a TReplyWait from its own stack in FWaitList (and
 * FReturnList when a result is wanted), sends and resends, and waits on that entry's semaphore
 * until handleDatagram or Stop releases it. SynSendCmd returns after the first send; its heap
 * entry moves from FSynWaitList to FSynSendedList when acknowledged, and the command goes to
 * FSynRetList once answered, while serviceResends resends due entries and CheckSynCmdReturn polls
 * them. Valid datagrams answering no request are acknowledged and queued for PickCmd. FWaitLock
 * guards wait lists, timers and recent results; FLock the queue; m_threadLock the receiving
 * thread.
 */
#include "protocol/TUDPCmdTransfer.h"

#include "common/Address.h"
#include "common/Numbers.h"
#include "common/Ticks.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TUDPReceivingThread.h"

#include <QScopeGuard>

#include <algorithm>

namespace kerno {

namespace {

void traceSocketError(int error)
{
    // The code is printed as ten upper-case hex digits, zero padded: error 255 gives "Socket
    // Error00000000FF".
    WriteTraceLog(QStringLiteral("Socket Error") + QStringLiteral("%1").arg(uint(error), 10, 16, QLatin1Char('0')).toUpper());
}

std::optional<quint32> parseAddress(const QByteArray &text)
{
    return parseIPv4(QString::fromLatin1(text).trimmed());
}

// A time-out that is negative has already expired.
bool expired(quint32 elapsed, qint32 timeout)
{
    // Expiry is strict: with a time-out of 1500, 1500 elapsed is still waiting and 1501 has
    // expired.
    return timeout < 0 || elapsed > quint32(timeout);
}

} // namespace

TUDPCmdTransfer::TUDPCmdTransfer() = default;

TUDPCmdTransfer::~TUDPCmdTransfer()
{
    // Stop releases every blocked SendCmd; the wait below then holds the destructor until each of
    // them has left through its scope guard, so none touches freed members.
    Stop();
    // A SendCmd on another thread was released by Stop; it still takes the wait lock on its way out.
    std::unique_lock guard(m_senderLock);
    m_sendersGone.wait(guard, [this] { return m_senders == 0; });
}

QByteArray TUDPCmdTransfer::LocalAddress() const
{
    // 0 means no placed address and gives empty text.
    return m_localAddress == 0 ? QByteArray() : ipv4Text(m_localAddress).toLatin1();
}

void TUDPCmdTransfer::setLocalAddress(const QByteArray &address)
{
    // Empty or unparsable text both store 0, so the send sockets are left unbound.
    m_localAddress = address.trimmed().isEmpty() ? 0 : parseAddress(address).value_or(0);
}

bool TUDPCmdTransfer::Start()
{
    // The old thread is stopped first so its socket is gone before the new one binds the same
    // port.
    Stop();
    auto thread = std::make_unique<TUDPReceivingThread>(this, m_localAddress, quint16(FLocalPort));
    // On failure the transport is left with no receiving thread; the old one was already stopped.
    if (!thread->start())
        return false;
    std::unique_lock guard(m_threadLock);
    // The port actually bound is written back, so the next Start binds it again.
    FLocalPort = thread->boundPort();
    m_receiverID = thread->threadID();
    FCmdRecThread = std::move(thread);
    return true;
}

void TUDPCmdTransfer::Stop()
{
    // Taken out under the lock (no send is then using its socket) but stopped outside it: a notice
    // running on the receiving thread may itself send, and the join below waits for it.
    std::unique_ptr<TUDPReceivingThread> thread;
    {
        std::unique_lock guard(m_threadLock);
        // Clearing FCmdRecThread under the exclusive lock also makes later sendFrame calls fall
        // back to their own sockets.
        thread = std::move(FCmdRecThread);
    }
    if (thread)
        thread->stop();
    // Nothing can answer any more: blocked senders return now instead of sitting out their time-outs
    // (an owner that stops the transport to end a run must not wait for them).
    std::lock_guard guard(FWaitLock);
    // FCmdError marks the failure before the release, so the woken SendCmd sees it through
    // stoppedWhileWaiting; entries stay listed until SendCmd removes them itself.
    for (TReplyWait *wait : FWaitList) {
        wait->FCmdError = true;
        wait->FWaitObj.release();
    }
    for (TReplyWait *wait : FReturnList) {
        wait->FCmdError = true;
        wait->FWaitObj.release();
    }
}

bool TUDPCmdTransfer::Running() const
{
    std::shared_lock guard(m_threadLock);
    // A shared lock suffices: only Start and Stop replace the thread.
    return FCmdRecThread && FCmdRecThread->Running();
}

std::unique_ptr<TUDPCmd> TUDPCmdTransfer::PickCmd()
{
    std::lock_guard guard(FLock);
    // The queue is first in, first out; an empty queue gives nullptr.
    if (FCmdList.empty())
        return nullptr;
    std::unique_ptr<TUDPCmd> cmd = std::move(FCmdList.front());
    FCmdList.pop_front();
    return cmd;
}

std::size_t TUDPCmdTransfer::unaskedCount() const
{
    std::lock_guard guard(FLock);
    return FCmdList.size();
}

quint64 TUDPCmdTransfer::droppedUnasked() const
{
    std::lock_guard guard(FLock);
    return m_droppedUnasked;
}

int TUDPCmdTransfer::sendFrame(const QByteArray &frame, quint32 address, quint16 port) const
{
    {
        std::shared_lock guard(m_threadLock);
        // With a receiving thread the datagram leaves from its bound socket, so the device's
        // answer comes back to that port; 0 means sent.
        if (FCmdRecThread)
            return FCmdRecThread->sendFrom(frame, address, port);
    }
    // Without one, a fresh socket is opened for this send; -1 stands in for an open failure that
    // left no error code.
    UdpDatagramSocket socket;
    if (!openSendSocket(socket))
        return socket.lastError() != 0 ? socket.lastError() : -1;
    return socket.sendFrom(frame, address, port);
}

bool TUDPCmdTransfer::openSendSocket(UdpDatagramSocket &socket) const
{
    if (!socket.open())
        return false;
    // On a placed address the device must see that address as the sender, or it would answer the
    // wrong (simulated) tool.
    return m_localAddress == 0 || socket.bind(m_localAddress, 0, false);
}

bool TUDPCmdTransfer::SendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP)
{
    const std::optional<quint32> dest = parseAddress(DestIP);
    const QByteArray frame = Cmd.GetCmdStr(TransCode, DestIP);
    // Bad input is rejected before anything is listed or counted, so no wait entry or sender count
    // is left behind.
    if (!dest || frame.isEmpty() || DestPort <= 0 || DestPort > 65535) {
        WriteTraceLog(QStringLiteral("UDP S:") + QString::fromLatin1(DestIP) + QStringLiteral(" not sent"));
        return false;
    }

    {
        std::lock_guard guard(m_senderLock);
        // m_senders counts the calls currently inside; the destructor waits for it to reach 0.
        ++m_senders;
    }
    // The last touch of the transport: the destructor waits for it.
    const auto leave = qScopeGuard([this] {
        std::lock_guard guard(m_senderLock);
        if (--m_senders == 0)
            m_sendersGone.notify_all();
    });

    using std::chrono::milliseconds;
    // ReplyTimeOut in microseconds, a negative value taken as 0; every measured time-out asked of
    // m_timers is given this ceiling.
    const auto ceiling = std::chrono::duration_cast<std::chrono::microseconds>(milliseconds(std::max(Cmd.ReplyTimeOut(), 0)));
    // kind groups requests by code and sub-code for the result timers.
    const quint16 kind = UdpPeerTimers::kindOf(Cmd.CmdCode(), Cmd.SubCode());
    // The entry lives on this stack; the lists only point at it until it is removed at the end of
    // the call.
    TReplyWait wait;
    wait.FCmd = &Cmd;
    wait.FIP = *dest;
    wait.FSendTick = tickCount();
    wait.m_firstSend = Clock::now();
    {
        std::lock_guard guard(FWaitLock);
        // Listed before the first send, so an acknowledgement that arrives at once is still
        // matched.
        FWaitList.push_back(&wait);
        if (Cmd.WantReturn())
            FReturnList.push_back(&wait);
    }

    // One send of the datagram; false when it did not leave. The send is counted before the bytes go,
    // so that an answer that beats the call back is matched to it.
    const auto sendOnce = [&] {
        {
            std::lock_guard guard(FWaitLock);
            ++wait.m_sends;
            wait.m_lastSend = Clock::now();
        }
        if (const int error = sendFrame(frame, *dest, quint16(DestPort)); error != 0) {
            traceSocketError(error);
            return false;
        }
        traceTraffic("UDP S:", DestIP, frame);
        return true;
    };

    // The acknowledgement: sent again at the measured time-out, for as long as three sends of
    // ReplyTimeOut each take. The trace tells each ReplyTimeOut that passed without it, as ever.
    const auto replyTimeOut = milliseconds(std::max(Cmd.ReplyTimeOut(), 0));
    // The overall acknowledgement deadline: with a ReplyTimeOut of 1500 ms and three attempts,
    // 4500 ms after the first send.
    const auto replyDeadline = wait.m_firstSend + SendAttempts * replyTimeOut;
    // attemptEnd marks each ReplyTimeOut slice, only for the "Wait first reply failed" trace.
    auto attemptEnd = wait.m_firstSend + replyTimeOut;
    int failedWaits = 0;
    bool executed = false;
    int failedSends = 0;
    for (;;) {
        // A failed send costs no waiting; after SendAttempts failures the loop ends with executed
        // false.
        if (!sendOnce()) {
            // Nothing left: no answer to wait for, straight on to the next send.
            if (++failedSends >= SendAttempts)
                break;
            continue;
        }
        Clock::time_point until;
        {
            std::lock_guard guard(FWaitLock);
            // Each wait ends at the measured acknowledgement time-out after the latest send, but
            // never past the overall deadline.
            until = std::min(wait.m_lastSend + m_timers.ackTimeout(*dest, ceiling), replyDeadline);
        }
        // A permit comes from handleDatagram (acknowledgement, end frame or result) or from Stop;
        // a Stop release is undone after the loop.
        if (wait.FWaitObj.tryAcquireUntil(until)) {
            executed = true;
            break;
        }
        // Catches a Stop that marked the entry just as the wait timed out.
        if (stoppedWhileWaiting(wait))
            break;
        const Clock::time_point now = Clock::now();
        // Writes one trace line for each ReplyTimeOut slice already passed, at most SendAttempts:
        // with waits of 400 ms and slices of 1500 ms, the first line appears on the wait that ends
        // past 1500 ms.
        for (; failedWaits < SendAttempts && now >= attemptEnd; attemptEnd += replyTimeOut, ++failedWaits)
            WriteTraceLog(QStringLiteral("Wait first reply failed"));
        if (now >= replyDeadline)
            break;
        std::lock_guard guard(FWaitLock);
        // The timers learn that the acknowledgement time-out ran out before the datagram goes
        // again.
        m_timers.ackExpired(*dest);
    }

    // Release by Stop counts as failure whatever woke the wait.
    if (stoppedWhileWaiting(wait))
        executed = false;
    bool outcome = executed;
    if (executed) {
        bool awaitResult;
        {
            std::lock_guard guard(FWaitLock);
            // Waits for a result only when one is wanted, the acknowledgement set SendSucc and no
            // result arrived first; an end frame releases without setting SendSucc, so such a call
            // returns true at once.
            awaitResult = Cmd.WantReturn() && Cmd.SendSucc() && !Cmd.ReturnCmd();
        }
        if (awaitResult) {
            // TimeOut from the acknowledgement, as ever; a repeatable request whose result is late or
            // lost is asked again at the measured time-out meanwhile.
            const auto resultDeadline = Clock::now() + milliseconds(std::max(Cmd.TimeOut(), 0));
            bool answered = false;
            for (;;) {
                Clock::time_point until = resultDeadline;
                if (Cmd.Repeatable()) {
                    std::lock_guard guard(FWaitLock);
                    // A repeatable request wakes early at the measured result time-out after its
                    // latest send to send again.
                    until = std::min(until, wait.m_lastSend + m_timers.resultTimeout(*dest, kind, ceiling));
                }
                if (wait.FWaitObj.tryAcquireUntil(until)) {
                    answered = true;
                    break;
                }
                // A request that is not repeatable waits once until the deadline, so a timed-out
                // wait always ends the loop.
                if (Clock::now() >= resultDeadline || stoppedWhileWaiting(wait))
                    break;
                {
                    std::lock_guard guard(FWaitLock);
                    m_timers.resultExpired(*dest, kind);
                }
                // The resend's outcome is ignored: a failed send just leads to the next wait.
                sendOnce();
            }
            if (answered) {
                std::lock_guard guard(FWaitLock);
                // A release by Stop sets FCmdError, and an end frame sets no ExecSucc; either
                // gives false.
                outcome = Cmd.ExecSucc() && !wait.FCmdError;
            } else {
                WriteTraceLog(QStringLiteral("Wait second reply failed"));
                outcome = false;
            }
        }
    }

    {
        // Once out of both lists the receiving thread can no longer reach the wait, so it may die.
        std::lock_guard guard(FWaitLock);
        // After this the receiving thread can no longer reach the stack entry, which is destroyed
        // on return.
        removeWait(FWaitList, &wait);
        removeWait(FReturnList, &wait);
    }
    return outcome;
}

bool TUDPCmdTransfer::SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP)
{
    return SynSendCmd(TransCode, Cmd, DestPort, DestIP, TSynCmdNotice());
}

bool TUDPCmdTransfer::SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                                 TSynCmdNotice Notice)
{
    const std::optional<quint32> dest = parseAddress(DestIP);
    const QByteArray frame = Cmd.GetCmdStr(TransCode, DestIP);
    if (!dest || frame.isEmpty() || DestPort <= 0 || DestPort > 65535) {
        WriteTraceLog(QStringLiteral("UDP S:") + QString::fromLatin1(DestIP) + QStringLiteral(" not sent"));
        return false;
    }

    // Heap-owned by the lists because the caller returns before any answer arrives.
    auto wait = std::make_unique<TReplyWait>();
    wait->FCmd = &Cmd;
    wait->FIP = *dest;
    wait->FSendTick = tickCount();
    wait->m_notice = std::move(Notice);
    wait->m_frame = frame;
    wait->m_port = quint16(DestPort);
    bool wakeReceiving = false;
    {
        std::lock_guard guard(FWaitLock);
        // The first send is counted under the lock before it happens, so a fast answer is sampled
        // as a first-send round trip.
        wait->m_sends = 1;
        wait->m_firstSend = wait->m_lastSend = Clock::now();
        wait->m_nextSend = nextResendLocked(*wait, false);
        // The receiving thread sends it again; sleeping past that time, it must be woken. On the
        // receiving thread itself (a reply notice sending the next block) it looks before it sleeps.
        wakeReceiving = wait->m_nextSend.time_since_epoch().count() < m_sleepUntil.load(std::memory_order_relaxed)
            && std::this_thread::get_id() != m_receiverID.load(std::memory_order_relaxed);
        // Listed before the send so that the acknowledgement cannot arrive unmatched.
        FSynWaitList.push_back(std::move(wait));
    }

    if (const int error = sendFrame(frame, *dest, quint16(DestPort)); error != 0) {
        traceSocketError(error);
        // The entry stays in FSynWaitList, where serviceResends may still send it again and
        // CheckSynCmdReturn later reports its time-out.
        return false;
    }
    traceTraffic("UDP S:", DestIP, frame);
    // Woken only after the send, so the resend it schedules is timed from a datagram that has
    // left.
    if (wakeReceiving)
        wakeReceiver();
    return true;
}

// Called with FWaitLock held; returns the time of the next resend, or time_point::max for none.
TUDPCmdTransfer::Clock::time_point TUDPCmdTransfer::nextResendLocked(const TReplyWait &wait, bool acknowledged)
{
    const TUDPCmd &cmd = *wait.FCmd;
    const auto ceiling = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::milliseconds(std::max(cmd.ReplyTimeOut(), 0)));
    Clock::time_point due;
    Clock::time_point limit;
    // Unacknowledged: due at the measured acknowledgement time-out after the last send, limited to
    // ReplyTimeOut after the first. First send at 0, time-out 400, ReplyTimeOut 1500: resends at
    // 400, 800 and 1200, then 1600 passes the limit and none follows.
    if (!acknowledged) {
        due = wait.m_lastSend + m_timers.ackTimeout(wait.FIP, ceiling);
        limit = wait.m_firstSend + std::chrono::milliseconds(std::max(cmd.ReplyTimeOut(), 0));
    } else {
        // Once acknowledged, only a repeatable request that wants a result is ever sent again.
        if (!cmd.WantReturn() || !cmd.Repeatable())
            return Clock::time_point::max();
        due = wait.m_lastSend + m_timers.resultTimeout(wait.FIP, UdpPeerTimers::kindOf(cmd.CmdCode(), cmd.SubCode()), ceiling);
        limit = wait.m_firstSend + std::chrono::milliseconds(std::max(cmd.TimeOut(), 0));
    }
    // Past the limit CheckSynCmdReturn reports the time-out: a send then would only be answered late.
    return due < limit ? due : Clock::time_point::max();
}

// sleeping tells whether the caller sleeps until the returned time, which decides what
// m_sleepUntil advertises to SynSendCmd.
TUDPCmdTransfer::Clock::time_point TUDPCmdTransfer::serviceResends(Clock::time_point now, bool sleeping)
{
    struct Resend
    {
        QByteArray frame;
        quint32 address;
        quint16 port;
    };
    // Due frames are collected under FWaitLock and sent only after it is released, so no socket
    // I/O happens under that lock.
    std::vector<Resend> resends;
    Clock::time_point next = Clock::time_point::max();
    {
        std::lock_guard guard(FWaitLock);
        const auto visit = [&](TReplyWait &w, bool acknowledged) {
            if (w.m_nextSend <= now) {
                if (acknowledged)
                    m_timers.resultExpired(w.FIP, UdpPeerTimers::kindOf(w.FCmd->CmdCode(), w.FCmd->SubCode()));
                else
                    m_timers.ackExpired(w.FIP);
                ++w.m_sends;
                w.m_lastSend = now;
                // The frame is copied out because the entry may be erased by another thread once
                // the lock is gone.
                resends.push_back({w.m_frame, w.FIP, w.m_port});
                w.m_nextSend = nextResendLocked(w, acknowledged);
            }
            // next ends as the earliest due time over every syn entry, max when none.
            next = std::min(next, w.m_nextSend);
        };
        for (const auto &w : FSynWaitList)
            visit(*w, false);
        for (const auto &w : FSynSendedList)
            visit(*w, true);
        // AwakeMark while not sleeping keeps SynSendCmd from waking a thread that will look at the
        // lists anyway.
        m_sleepUntil.store(sleeping ? next.time_since_epoch().count() : AwakeMark, std::memory_order_relaxed);
    }
    for (const Resend &r : resends) {
        if (const int error = sendFrame(r.frame, r.address, r.port); error != 0) {
            traceSocketError(error);
            // A failed resend is only traced; the entry already has its next due time.
            continue;
        }
        if (tracing())
            traceTraffic("UDP S:", ipv4Text(r.address).toLatin1(), r.frame);
    }
    return next;
}

bool TUDPCmdTransfer::stoppedWhileWaiting(const TReplyWait &wait)
{
    std::lock_guard guard(FWaitLock);
    return wait.FCmdError;
}

void TUDPCmdTransfer::wakeReceiver()
{
    std::shared_lock guard(m_threadLock);
    if (FCmdRecThread)
        FCmdRecThread->wake();
}

void TUDPCmdTransfer::sampleLocked(const TReplyWait &wait, bool result, Clock::time_point now)
{
    // Only an answer to a single send is sampled: after a resend the answer could belong to either
    // send, and the round trip would be wrong.
    if (wait.m_sends != 1)
        return;
    const auto roundTrip = std::chrono::duration_cast<std::chrono::microseconds>(now - wait.m_lastSend);
    if (result)
        m_timers.resultSample(wait.FIP, UdpPeerTimers::kindOf(wait.FCmd->CmdCode(), wait.FCmd->SubCode()), roundTrip);
    else
        m_timers.ackSample(wait.FIP, roundTrip);
}

void TUDPCmdTransfer::noteResultLocked(quint32 address, quint16 cmdID, quint16 kind)
{
    // A ring that overwrites its oldest slot; used marks slots written at least once.
    m_recent[m_recentNext] = RecentResult{address, cmdID, kind, true};
    m_recentNext = (m_recentNext + 1) % m_recent.size();
}

bool TUDPCmdTransfer::recentResultLocked(quint32 address, quint16 cmdID, quint16 kind) const
{
    // A linear scan over the whole ring.
    return std::any_of(m_recent.begin(), m_recent.end(), [&](const RecentResult &r) {
        return r.used && r.address == address && r.cmdID == cmdID && r.kind == kind;
    });
}

std::optional<std::chrono::microseconds> TUDPCmdTransfer::ackTimeoutOf(const QByteArray &address,
                                                                       std::chrono::microseconds ceiling)
{
    const std::optional<quint32> peer = parseAddress(address);
    if (!peer)
        return std::nullopt;
    std::lock_guard guard(FWaitLock);
    // nullopt when no acknowledgement has been measured yet for that peer.
    if (!m_timers.ackEstimator(*peer))
        return std::nullopt;
    return m_timers.ackTimeout(*peer, ceiling);
}

TCmdStatus TUDPCmdTransfer::CheckSynCmdReturn(TUDPCmd &Cmd)
{
    // Checks in order: unacknowledged, acknowledged, answered; a command in none of the lists,
    // forgotten or already reported, gives csRetWait.
    std::lock_guard guard(FWaitLock);
    const auto byCmd = [&Cmd](const std::unique_ptr<TReplyWait> &w) { return w->FCmd == &Cmd; };

    auto waiting = std::find_if(FSynWaitList.begin(), FSynWaitList.end(), byCmd);
    if (waiting != FSynWaitList.end()) {
        // Measured from the first send; the entry is erased on reporting, so the time-out is
        // reported once and later calls give csRetWait.
        if (expired(elapsedTicks((*waiting)->FSendTick), Cmd.ReplyTimeOut())) {
            FSynWaitList.erase(waiting);
            return csReplyTimeout;
        }
        return csSendWait;
    }
    auto sended = std::find_if(FSynSendedList.begin(), FSynSendedList.end(), byCmd);
    if (sended != FSynSendedList.end()) {
        // Counted from the first send, not from the acknowledgement.
        if (expired(elapsedTicks((*sended)->FSendTick), Cmd.TimeOut())) {
            FSynSendedList.erase(sended);
            return csExecTimeOut;
        }
        return csRetWait;
    }
    auto returned = std::find(FSynRetList.begin(), FSynRetList.end(), &Cmd);
    if (returned != FSynRetList.end()) {
        // Erased on reporting, so csReturend is told once per answer.
        FSynRetList.erase(returned);
        return csReturend;
    }
    return csRetWait;
}

void TUDPCmdTransfer::ForgetSynCmd(TUDPCmd &Cmd)
{
    std::lock_guard guard(FWaitLock);
    const auto byCmd = [&Cmd](const std::unique_ptr<TReplyWait> &w) { return w->FCmd == &Cmd; };
    // The lists keep pointers to the caller's command, so this must run before a command that may
    // still be listed is destroyed.
    std::erase_if(FSynWaitList, byCmd);
    std::erase_if(FSynSendedList, byCmd);
    std::erase(FSynRetList, &Cmd);
}

std::vector<TReplyWait *>::iterator TUDPCmdTransfer::findWait(std::vector<TReplyWait *> &list, quint16 cmdID,
                                                              quint32 address)
{
    return std::find_if(list.begin(), list.end(), [&](const TReplyWait *w) {
        // The first entry with the same ID and peer address matches.
        return w->FCmd->CmdID() == cmdID && w->FIP == address;
    });
}

bool TUDPCmdTransfer::removeWait(std::vector<TReplyWait *> &list, TReplyWait *wait)
{
    return std::erase(list, wait) > 0;
}

void TUDPCmdTransfer::sendReply(const QByteArray &frame, quint32 address, const QByteArray &addressText)
{
    // Replies go to FRemotePort, not to the datagram's source port; an unset or out-of-range port
    // sends nothing.
    const int port = FRemotePort.load();
    if (port <= 0 || port > 65535)
        return;
    // The reply socket is opened on first use and closed on any failure, so the next reply reopens
    // it.
    if (!FReplySock.isOpen() && !openSendSocket(FReplySock)) {
        traceSocketError(FReplySock.lastError());
        FReplySock.close();
        return;
    }
    if (!FReplySock.sendTo(frame, address, quint16(port))) {
        traceSocketError(FReplySock.lastError());
        FReplySock.close(); // re-created on the next use
        return;
    }
    traceTraffic("UDP S:", addressText, frame);
}

void TUDPCmdTransfer::handleDatagram(const QByteArray &datagram, quint32 fromAddress)
{
    // The sender's text is made only when something keeps or writes it: acknowledgements, half of all
    // datagrams, need none.
    QByteArray fromIP;
    const auto fromText = [&]() -> const QByteArray & {
        if (fromIP.isEmpty())
            fromIP = ipv4Text(fromAddress).toLatin1();
        return fromIP;
    };
    if (tracing())
        traceTraffic("UDP R:", fromText(), datagram);

    if (!TUDPCmd::isValidFrame(datagram)) {
        // An invalid datagram of at least 12 bytes is answered with an end frame carrying its ID;
        // shorter ones hold no ID and are dropped.
        if (datagram.size() > 11)
            sendReply(TUDPCmd::endFrame(TUDPCmd::frameCmdID(datagram), fromAddress), fromAddress, fromText());
        return;
    }

    const quint16 id = TUDPCmd::frameCmdID(datagram);
    const quint8 code = quint8(datagram.at(8));
    const quint8 subCode = quint8(datagram.at(9));
    const Clock::time_point now = Clock::now();
    // Notices are called once FWaitLock is released: the caller's handler may come straight back
    // with CheckSynCmdReturn. The handler is copied, not moved, out of an entry that stays listed.
    TSynCmdNotice notice;
    TCmdStatus noticed = csReturend;
    // Acknowledgement: a blocking SendCmd is served first, then an unacknowledged syn entry.
    if (code == TUDPCmd::AckCode && subCode == TUDPCmd::AckSubCode) {
        {
            std::lock_guard guard(FWaitLock);
            auto it = findWait(FWaitList, id, fromAddress);
            if (it != FWaitList.end()) {
                TReplyWait *wait = *it;
                // Removed from FWaitList only; a wait that wants a result stays in FReturnList for
                // it.
                FWaitList.erase(it);
                sampleLocked(*wait, false, now);
                wait->FCmd->setSendSucc(true);
                wait->FWaitObj.release();
                return;
            }
            auto syn = std::find_if(FSynWaitList.begin(), FSynWaitList.end(), [&](const auto &w) {
                return w->FCmd->CmdID() == id && w->FIP == fromAddress;
            });
            if (syn != FSynWaitList.end()) {
                TReplyWait &wait = **syn;
                sampleLocked(wait, false, now);
                wait.FCmd->setSendSucc(true);
                // Its resends now follow the result timer, or stop when none is wanted.
                wait.m_nextSend = nextResendLocked(wait, true);
                notice = wait.m_notice;
                noticed = csRetWait;
                // The entry moves to FSynSendedList, where a result can still reach it.
                FSynSendedList.push_back(std::move(*syn));
                FSynWaitList.erase(syn);
            }
        }
        if (notice)
            notice(noticed);
        return;
    }

    // End frame: the request is finished with no result.
    if (code == TUDPCmd::EndCode && subCode == TUDPCmd::AckSubCode) {
        {
            std::lock_guard guard(FWaitLock);
            auto it = findWait(FWaitList, id, fromAddress);
            if (it != FWaitList.end()) {
                TReplyWait *wait = *it;
                FWaitList.erase(it);
                // Dropped from both lists and released once; SendSucc stays as it was, so SendCmd
                // skips waiting for a result.
                removeWait(FReturnList, wait);
                wait->FWaitObj.release();
                return;
            }
            // An acknowledged blocking wait is found only in FReturnList.
            it = findWait(FReturnList, id, fromAddress);
            if (it != FReturnList.end()) {
                TReplyWait *wait = *it;
                FReturnList.erase(it);
                wait->FWaitObj.release();
                return;
            }
            // Only an unacknowledged syn entry is matched; its command goes straight to
            // FSynRetList and its notice is moved out, since the entry is erased.
            auto syn = std::find_if(FSynWaitList.begin(), FSynWaitList.end(), [&](const auto &w) {
                return w->FCmd->CmdID() == id && w->FIP == fromAddress;
            });
            if (syn != FSynWaitList.end()) {
                FSynRetList.push_back((*syn)->FCmd);
                notice = std::move((*syn)->m_notice);
                FSynWaitList.erase(syn);
            }
        }
        if (notice)
            notice(csReturend);
        return;
    }

    // Cannot be null: the frame was validated above.
    std::unique_ptr<TUDPCmd> cmd = TUDPCmd::fromFrame(datagram, fromText());
    cmd->BuildReturnParse(); // a body no class understands still reaches the caller unparsed
    // Every other valid datagram is acknowledged, results and repeats included; fromIP was filled
    // by fromText just above.
    sendReply(TUDPCmd::ackFrame(cmd->TransCode(), id, fromAddress), fromAddress, fromIP);

    // A result matches a request with the same ID, code and peer, and a sub-code 0x80 above the
    // request's, wrapping in 8 bits.
    const auto isResultOf = [&](const TUDPCmd *request, quint32 address) {
        return request->CmdID() == id && request->CmdCode() == cmd->CmdCode()
            && quint8(request->SubCode() + 0x80) == cmd->SubCode() && address == fromAddress;
    };
    // The request's kind: a result with sub-code 0x83 keys the timers and recent results as
    // sub-code 0x03.
    const quint16 requestKind = UdpPeerTimers::kindOf(code, quint8(subCode - 0x80));
    {
        std::lock_guard guard(FWaitLock);
        // Blocking waits are tried first, then acknowledged syn entries, then unacknowledged ones.
        auto it = std::find_if(FReturnList.begin(), FReturnList.end(),
                               [&](const TReplyWait *w) { return isResultOf(w->FCmd, w->FIP); });
        if (it != FReturnList.end()) {
            TReplyWait *wait = *it;
            FReturnList.erase(it);
            removeWait(FWaitList, wait);
            sampleLocked(*wait, true, now);
            noteResultLocked(fromAddress, id, requestKind);
            TUDPCmd *request = wait->FCmd;
            // The result moves into the request; cmd is null from here on.
            request->setReturnCmd(std::move(cmd));
            request->setSendSucc(true);
            request->setExecSucc(true);
            wait->FWaitObj.release();
            return;
        }
        // A result whose acknowledgement was lost or overtaken still answers the command: it shows
        // the device had the request.
        const auto bySender = [&](const auto &w) { return isResultOf(w->FCmd, w->FIP); };
        auto syn = std::find_if(FSynSendedList.begin(), FSynSendedList.end(), bySender);
        std::vector<std::unique_ptr<TReplyWait>> *list = &FSynSendedList;
        if (syn == FSynSendedList.end()) {
            syn = std::find_if(FSynWaitList.begin(), FSynWaitList.end(), bySender);
            list = &FSynWaitList;
        }
        if (syn != list->end()) {
            TReplyWait &wait = **syn;
            sampleLocked(wait, true, now);
            noteResultLocked(fromAddress, id, requestKind);
            TUDPCmd *request = wait.FCmd;
            request->setReturnCmd(std::move(cmd));
            request->setSendSucc(true);
            request->setExecSucc(true);
            // Listed for CheckSynCmdReturn; the notice is moved out because the entry is erased
            // below.
            FSynRetList.push_back(request);
            notice = std::move(wait.m_notice);
            list->erase(syn);
        } else if (recentResultLocked(fromAddress, id, requestKind)) {
            // The same result once more (the device also answered a send that went again): the
            // acknowledgement above is all it needs.
            return;
        }
    }
    // A result handed to a syn request ends here, its notice called outside FWaitLock.
    if (!cmd) {
        if (notice)
            notice(csReturend);
        return;
    }
    std::lock_guard guard(FLock);
    // The queue is bounded: when full, the oldest unasked command is dropped and counted.
    if (FCmdList.size() >= MaxUnaskedCmds) {
        FCmdList.pop_front();
        ++m_droppedUnasked;
    }
    FCmdList.push_back(std::move(cmd));
}

} // namespace kerno
