/*
 * Carries UDP device commands through the cloud relay's TCP transfer instead of a socket. Each
 * outgoing datagram is wrapped as a relay TransCmd and handed to the TCP transfer's single pending
 * UDP slot, waiting for that slot to free up if it is taken. Start creates a receiving thread and
 * installs a notice that wakes it when frames arrive. receiveOne pulls one tunnelled frame,
 * rebuilds a TUDPCmd and passes it to deliver, which matches it against blocking waits
 * (FReturnList), asynchronous sends (FSynSendedList) or queues it for PickCmd.
 */
#include "proxy/TCloudUDPCmdTransfer.h"

#include "proxy/TCloudMessages.h"
#include "proxy/TCloudTCPCmd.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TCloudUDPReceivingThread.h"

#include "common/Address.h"
#include "common/Numbers.h"
#include "common/Ticks.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmd.h"

#include <QString>

#include <algorithm>
#include <chrono>

namespace kerno {

namespace {

// Converts textual IPv4 into the number that isResultOf compares against the sender of an answer.
quint32 addressOf(const QByteArray &text)
{
    // Unparsable text can match no sender, as 255.255.255.255 is never one.
    return parseIPv4(QString::fromLatin1(text).trimmed()).value_or(0xFFFFFFFFu);
}

// An answer matches when ID and code are equal, when its sub-code is the request's plus 0x80
// wrapped to 8 bits (0x05 is answered by 0x85, 0x90 by 0x10), and when it came from the address
// the request went to.
bool isResultOf(const TUDPCmd &answer, quint32 from, const TUDPCmd &request, quint32 dest)
{
    return request.CmdID() == answer.CmdID() && request.CmdCode() == answer.CmdCode()
           && quint8(request.SubCode() + 0x80) == answer.SubCode() && dest == from;
}

} // namespace

TCloudUDPCmdTransfer::TCloudUDPCmdTransfer() = default;

// The receiving thread and the TCP transfer's notice both use this object, so both are stopped
// before the members go.
TCloudUDPCmdTransfer::~TCloudUDPCmdTransfer()
{
    Stop();
}

// ---- start and stop -----------------------------------------------------------------------------

bool TCloudUDPCmdTransfer::Start()
{
    // Already started: a second Start changes nothing.
    if (FCmdRecThread)
        return true;
    // Without a TCP transfer there is no tunnel, so nothing starts.
    if (!FCloudTCPCmdTransfer)
        return false;
    // Cleared before the thread and the notice exist, so neither of them sees the stop flag left
    // by an earlier Stop.
    m_stopped.store(false);
    FCmdRecThread = std::make_unique<TCloudUDPReceivingThread>(this);
    FCmdRecThread->start();
    TCloudUDPReceivingThread *thread = FCmdRecThread.get();
    // The notice captures the raw thread pointer. Stop removes the notice before it destroys the
    // thread, so the pointer is not used after that.
    FCloudTCPCmdTransfer->setUDPNotice([this, thread](TCloudUDPEvent event) {
        if (event == TCloudUDPEvent::FrameArrived)
            thread->frameArrived();
        else
            onCloudSlotFree();
    });
    // Frames that arrived before the notice was installed are taken on the thread's first pass.
    thread->frameArrived();
    return true;
}

void TCloudUDPCmdTransfer::Stop()
{
    // Never started, or already stopped: nothing to undo.
    if (!FCmdRecThread)
        return;
    {
        // Set under m_slotLock so that a sender between reading m_slotSeq and starting its wait
        // cannot miss the stop.
        std::lock_guard guard(m_slotLock);
        m_stopped.store(true);
    }
    m_slotFree.notify_all();
    {
        // A hand-off that passed the stop check finishes before the connection is let go.
        std::lock_guard guard(m_sendLock);
    }
    // After this the TCP worker can no longer call frameArrived or onCloudSlotFree on a thread
    // that is about to be destroyed.
    if (FCloudTCPCmdTransfer)
        FCloudTCPCmdTransfer->setUDPNotice({});
    FCmdRecThread->stop();
    FCmdRecThread.reset();
    // Nothing can answer any more: waiting senders return now instead of sitting out their time-outs.
    std::lock_guard guard(FWaitLock);
    // Released SendCmd calls then read ExecSucc, which deliver has not set for them.
    for (TReplyWait *wait : FReturnList)
        wait->FWaitObj.release();
}

bool TCloudUDPCmdTransfer::Running() const
{
    return FCmdRecThread && FCmdRecThread->Running();
}

// ---- sending ------------------------------------------------------------------------------------

void TCloudUDPCmdTransfer::onCloudSlotFree()
{
    {
        std::lock_guard guard(m_slotLock);
        // A counter rather than a flag: a sender compares it with the value it read before its
        // attempt, so a slot freed between the attempt and the wait is not missed.
        ++m_slotSeq;
    }
    m_slotFree.notify_all();
}

bool TCloudUDPCmdTransfer::handToRelay(const QByteArray &datagram, qint32 waitMs)
{
    TCloudParse_TCP_TransCmd_S message;
    message.setCmdType(TunnelCmdType);
    message.setOrgCmdStr(datagram);
    // A negative wait counts as zero: one attempt is made, and the wait then fails at once unless
    // a slot was freed in the meantime.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    for (;;) {
        quint64 seen = 0;
        {
            std::lock_guard guard(m_slotLock);
            if (m_stopped.load())
                return false;
            seen = m_slotSeq;
        }
        {
            // m_sendLock puts the hand-off in order with Stop, which takes this lock once after
            // setting m_stopped.
            std::lock_guard guard(m_sendLock);
            if (m_stopped.load() || !FCloudTCPCmdTransfer)
                return false;
            // A relay identifier is drawn for every frame, but a tunnelled datagram carries 0: its
            // answer is matched by the datagram's own ID, never by the relay's.
            FCloudTCPCmdTransfer->GetNextCloudCmdID();
            message.DoPacking();
            auto cmd = std::make_unique<TCloudTCPCmd>();
            cmd->setCmdCode(message.CmdCode());
            cmd->setCmdID(0);
            cmd->setCmdData(message.CmdData());
            // The frame is taken only when no UDP frame is pending in the TCP transfer; a refused
            // cmd is dropped here and rebuilt on the next pass.
            if (FCloudTCPCmdTransfer->AsyncSendColudTCPCmd(cmd))
                return true;
        }
        std::unique_lock guard(m_slotLock);
        // False means the deadline passed with no slot freed; the predicate also ends the wait at
        // once on Stop.
        if (!m_slotFree.wait_until(guard, deadline, [&] { return m_stopped.load() || m_slotSeq != seen; }))
            return false;
        if (m_stopped.load())
            return false;
    }
}

bool TCloudUDPCmdTransfer::SendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP)
{
    // Only DestIP goes into the frame; the port plays no part.
    Q_UNUSED(DestPort);
    const QByteArray frame = Cmd.GetCloudCmdStr(TransCode, DestIP);
    if (frame.isEmpty())
        return false;
    // The wait lives on this stack frame, so every path below removes it from FReturnList before
    // returning.
    TReplyWait wait;
    wait.FCmd = &Cmd;
    wait.FSendTick = tickCount();
    wait.FIP = addressOf(DestIP);
    const bool wantReturn = Cmd.WantReturn();
    // Registered before the hand-off, so an answer that arrives right after it can still find the
    // wait.
    if (wantReturn) {
        std::lock_guard guard(FWaitLock);
        FReturnList.push_back(&wait);
    }
    bool result = false;
    // ReplyTimeOut bounds the wait for the relay slot; TimeOut below bounds the wait for the
    // answer.
    if (!handToRelay(frame, Cmd.ReplyTimeOut())) {
        // An answer to a frame that never left cannot come: fail now rather than after TimeOut.
        if (tracing())
            WriteTraceLog(QStringLiteral("UDP S:") + QString::fromLatin1(DestIP) + QStringLiteral(" not sent"));
    } else {
        traceTraffic("UDP S:", DestIP, frame);
        if (wantReturn) {
            // deliver releases the semaphore after it has filled in the return command under
            // FWaitLock; Stop releases it too.
            if (!wait.FWaitObj.tryAcquireFor(Cmd.TimeOut())) {
                WriteTraceLog(QStringLiteral("Wait second reply failed"));
            } else {
                std::lock_guard guard(FWaitLock);
                // Read under FWaitLock, the lock deliver holds while it sets the flags.
                result = Cmd.ExecSucc();
            }
        }
    }
    if (wantReturn) {
        std::lock_guard guard(FWaitLock);
        // Also runs when no answer came, so that deliver cannot later reach this stack object
        // after the call has returned.
        std::erase(FReturnList, &wait);
    }
    return result;
}

bool TCloudUDPCmdTransfer::SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP)
{
    return SynSendCmd(TransCode, Cmd, DestPort, DestIP, {});
}

bool TCloudUDPCmdTransfer::SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                                      TSynCmdNotice Notice)
{
    Q_UNUSED(DestPort);
    const QByteArray frame = Cmd.GetCloudCmdStr(TransCode, DestIP);
    if (frame.isEmpty())
        return false;
    // Registered before the hand-off, as in SendCmd; here FSynSendedList owns the entry because
    // this call returns at once.
    if (Cmd.WantReturn()) {
        auto wait = std::make_unique<TReplyWait>();
        wait->FCmd = &Cmd;
        wait->FSendTick = tickCount();
        wait->FIP = addressOf(DestIP);
        wait->m_notice = std::move(Notice);
        std::lock_guard guard(FWaitLock);
        FSynSendedList.push_back(std::move(wait));
    }
    // A frame the relay slot refused is lost; the command then runs into its time-out, which
    // CheckSynCmdReturn reports.
    if (handToRelay(frame, Cmd.ReplyTimeOut()))
        traceTraffic("UDP S:", DestIP, frame);
    else if (tracing())
        WriteTraceLog(QStringLiteral("UDP S:") + QString::fromLatin1(DestIP) + QStringLiteral(" not sent"));
    // True whether or not the relay took the frame.
    return true;
}

TCmdStatus TCloudUDPCmdTransfer::CheckSynCmdReturn(TUDPCmd &Cmd)
{
    std::lock_guard guard(FWaitLock);
    auto sended = std::find_if(FSynSendedList.begin(), FSynSendedList.end(),
                               [&Cmd](const std::unique_ptr<TReplyWait> &w) { return w->FCmd == &Cmd; });
    if (sended != FSynSendedList.end()) {
        const qint32 timeOut = Cmd.TimeOut();
        // A negative TimeOut expires on the first check. With TimeOut 3000, a check 3001 ticks
        // after sending returns csExecTimeOut and drops the entry.
        if (timeOut < 0 || elapsedTicks((*sended)->FSendTick, tickCount()) > quint32(timeOut)) {
            FSynSendedList.erase(sended);
            return csExecTimeOut;
        }
        return csRetWait;
    }
    // csReturend is reported once: the entry is removed here, so a later check gives csRetWait.
    if (std::erase(FSynRetList, &Cmd) > 0)
        return csReturend;
    return csRetWait;
}

void TCloudUDPCmdTransfer::ForgetSynCmd(TUDPCmd &Cmd)
{
    std::lock_guard guard(FWaitLock);
    // For a caller that gives up: no later answer is matched to Cmd after this.
    std::erase_if(FSynSendedList, [&Cmd](const std::unique_ptr<TReplyWait> &w) { return w->FCmd == &Cmd; });
    std::erase(FSynRetList, &Cmd);
}

std::unique_ptr<TUDPCmd> TCloudUDPCmdTransfer::PickCmd()
{
    std::lock_guard guard(FLock);
    if (FCmdList.empty())
        return nullptr;
    // Oldest first; these are frames that matched no waiting request.
    std::unique_ptr<TUDPCmd> cmd = std::move(FCmdList.front());
    FCmdList.pop_front();
    return cmd;
}

// ---- receiving ----------------------------------------------------------------------------------

std::unique_ptr<TUDPCmd> TCloudUDPCmdTransfer::cmdFromTunnelFrame(const QByteArray &frame)
{
    // Frames too short to hold the header are dropped without a trace entry.
    if (frame.size() < TUDPCmd::MinFrameSize)
        return nullptr;
    const auto byte = [&frame](int i) { return static_cast<quint8>(frame[i]); };
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->setTransCode(byte(1));
    // Bytes 4 to 7 hold the sender's IPv4 address, turned back into text for FromIP and for
    // matching.
    cmd->setFromIP(ipv4Text(bytesToUint32(frame, 4)).toLatin1());
    cmd->setCmdCode(byte(8));
    cmd->setSubCode(byte(9));
    // High byte first: the bytes 0x12 and 0x34 give ID 0x1234.
    cmd->setCmdID(quint16(byte(10) * 256 + byte(11)));
    // The body lies between the header and the trailing bytes: a frame of MinFrameSize + 5 bytes
    // carries 5 data bytes.
    cmd->setCmdData(frame.mid(TUDPCmd::HeaderSize, frame.size() - TUDPCmd::MinFrameSize));
    return cmd;
}

bool TCloudUDPCmdTransfer::receiveOne()
{
    // False only when nothing is waiting. A frame that cannot be parsed still returns true, so a
    // caller that loops until false empties the queue.
    std::unique_ptr<TCloudTCPCmd> relayCmd = FCloudTCPCmdTransfer ? FCloudTCPCmdTransfer->PickUDPCmd() : nullptr;
    if (!relayCmd)
        return false;
    std::unique_ptr<TUDPCmd> cmd = cmdFromTunnelFrame(relayCmd->CmdData());
    if (cmd) {
        traceTraffic("UDP R:", cmd->FromIP(), relayCmd->CmdData());
        deliver(std::move(cmd));
    }
    return true;
}

void TCloudUDPCmdTransfer::deliver(std::unique_ptr<TUDPCmd> cmd)
{
    cmd->BuildReturnParse(); // a body no class understands still reaches the caller unparsed
    const quint32 from = addressOf(cmd->FromIP());
    TSynCmdNotice notice;
    {
        std::lock_guard guard(FWaitLock);
        // Blocking senders are matched first, then asynchronous ones; within each list the first
        // match wins.
        auto it = std::find_if(FReturnList.begin(), FReturnList.end(),
                               [&](const TReplyWait *w) { return isResultOf(*cmd, from, *w->FCmd, w->FIP); });
        if (it != FReturnList.end()) {
            TReplyWait *wait = *it;
            // Removed before the release, so SendCmd's final erase finds nothing and Stop does not
            // release it a second time.
            FReturnList.erase(it);
            TUDPCmd *request = wait->FCmd;
            request->setReturnCmd(std::move(cmd));
            request->setSendSucc(true);
            request->setExecSucc(true);
            wait->FWaitObj.release();
            return;
        }
        auto syn = std::find_if(FSynSendedList.begin(), FSynSendedList.end(), [&](const auto &w) {
            return isResultOf(*cmd, from, *w->FCmd, w->FIP);
        });
        if (syn != FSynSendedList.end()) {
            TUDPCmd *request = (*syn)->FCmd;
            request->setReturnCmd(std::move(cmd));
            request->setSendSucc(true);
            request->setExecSucc(true);
            FSynRetList.push_back(request);
            // The notice is moved out so it can run after FWaitLock is dropped; the entry itself
            // goes with the erase.
            notice = std::move((*syn)->m_notice);
            FSynSendedList.erase(syn);
        }
    }
    if (notice) {
        // Outside FWaitLock: the handler may come straight back with CheckSynCmdReturn.
        notice(csReturend);
        return;
    }
    // cmd is empty when a request took it; what remains here is a frame nobody asked for.
    if (!cmd)
        return;
    std::lock_guard guard(FLock);
    // At most MaxUnaskedCmds are kept; the oldest is dropped to make room.
    if (FCmdList.size() >= MaxUnaskedCmds)
        FCmdList.pop_front();
    FCmdList.push_back(std::move(cmd));
}

} // namespace kerno
