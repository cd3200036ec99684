#include "protocol/TUDPCmdTransfer.h"

#include "common/Address.h"
#include "common/Numbers.h"
#include "common/Ticks.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TUDPReceivingThread.h"

#include <algorithm>

namespace kerno {

namespace {

void traceSocketError(int error)
{
    WriteTraceLog(QStringLiteral("Socket Error") + QStringLiteral("%1").arg(uint(error), 10, 16, QLatin1Char('0')).toUpper());
}

std::optional<quint32> parseAddress(const QByteArray &text)
{
    return parseIPv4(QString::fromLatin1(text).trimmed());
}

// A time-out that is negative has already expired.
bool expired(quint32 elapsed, qint32 timeout)
{
    return timeout < 0 || elapsed > quint32(timeout);
}

} // namespace

TUDPCmdTransfer::TUDPCmdTransfer() = default;

TUDPCmdTransfer::~TUDPCmdTransfer()
{
    Stop();
}

QByteArray TUDPCmdTransfer::LocalAddress() const
{
    return m_localAddress == 0 ? QByteArray() : ipv4Text(m_localAddress).toLatin1();
}

void TUDPCmdTransfer::setLocalAddress(const QByteArray &address)
{
    m_localAddress = address.trimmed().isEmpty() ? 0 : parseAddress(address).value_or(0);
}

bool TUDPCmdTransfer::Start()
{
    Stop();
    auto thread = std::make_unique<TUDPReceivingThread>(this, m_localAddress, quint16(FLocalPort));
    if (!thread->start())
        return false;
    std::unique_lock guard(m_threadLock);
    FLocalPort = thread->boundPort();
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
        thread = std::move(FCmdRecThread);
    }
    if (thread)
        thread->stop();
}

bool TUDPCmdTransfer::Running() const
{
    std::shared_lock guard(m_threadLock);
    return FCmdRecThread && FCmdRecThread->Running();
}

std::unique_ptr<TUDPCmd> TUDPCmdTransfer::PickCmd()
{
    std::lock_guard guard(FLock);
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
        if (FCmdRecThread)
            return FCmdRecThread->sendFrom(frame, address, port);
    }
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
    if (!dest || frame.isEmpty() || DestPort <= 0 || DestPort > 65535) {
        WriteTraceLog(QStringLiteral("UDP S:") + QString::fromLatin1(DestIP) + QStringLiteral(" not sent"));
        return false;
    }

    TReplyWait wait;
    wait.FCmd = &Cmd;
    wait.FIP = *dest;
    wait.FSendTick = tickCount();
    {
        std::lock_guard guard(FWaitLock);
        FWaitList.push_back(&wait);
        if (Cmd.WantReturn())
            FReturnList.push_back(&wait);
    }

    bool executed = false;
    for (int attempt = 0; attempt < SendAttempts && !executed; ++attempt) {
        if (const int error = sendFrame(frame, *dest, quint16(DestPort)); error != 0) {
            traceSocketError(error);
            continue;
        }
        traceTraffic("UDP S:", DestIP, frame);
        if (wait.FWaitObj.tryAcquireFor(Cmd.ReplyTimeOut()))
            executed = true;
        else
            WriteTraceLog(QStringLiteral("Wait first reply failed"));
    }

    bool outcome = executed;
    if (executed) {
        bool awaitResult;
        {
            std::lock_guard guard(FWaitLock);
            awaitResult = Cmd.WantReturn() && Cmd.SendSucc() && !Cmd.ReturnCmd();
        }
        if (awaitResult) {
            if (wait.FWaitObj.tryAcquireFor(Cmd.TimeOut())) {
                std::lock_guard guard(FWaitLock);
                outcome = Cmd.ExecSucc();
            } else {
                WriteTraceLog(QStringLiteral("Wait second reply failed"));
                outcome = false;
            }
        }
    }

    {
        // Once out of both lists the receiving thread can no longer reach the wait, so it may die.
        std::lock_guard guard(FWaitLock);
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

    auto wait = std::make_unique<TReplyWait>();
    wait->FCmd = &Cmd;
    wait->FIP = *dest;
    wait->FSendTick = tickCount();
    wait->m_notice = std::move(Notice);
    {
        std::lock_guard guard(FWaitLock);
        FSynWaitList.push_back(std::move(wait));
    }

    if (const int error = sendFrame(frame, *dest, quint16(DestPort)); error != 0) {
        traceSocketError(error);
        return false;
    }
    traceTraffic("UDP S:", DestIP, frame);
    return true;
}

TCmdStatus TUDPCmdTransfer::CheckSynCmdReturn(TUDPCmd &Cmd)
{
    std::lock_guard guard(FWaitLock);
    const auto byCmd = [&Cmd](const std::unique_ptr<TReplyWait> &w) { return w->FCmd == &Cmd; };

    auto waiting = std::find_if(FSynWaitList.begin(), FSynWaitList.end(), byCmd);
    if (waiting != FSynWaitList.end()) {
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
        FSynRetList.erase(returned);
        return csReturend;
    }
    return csRetWait;
}

void TUDPCmdTransfer::ForgetSynCmd(TUDPCmd &Cmd)
{
    std::lock_guard guard(FWaitLock);
    const auto byCmd = [&Cmd](const std::unique_ptr<TReplyWait> &w) { return w->FCmd == &Cmd; };
    std::erase_if(FSynWaitList, byCmd);
    std::erase_if(FSynSendedList, byCmd);
    std::erase(FSynRetList, &Cmd);
}

std::vector<TReplyWait *>::iterator TUDPCmdTransfer::findWait(std::vector<TReplyWait *> &list, quint16 cmdID,
                                                              quint32 address)
{
    return std::find_if(list.begin(), list.end(), [&](const TReplyWait *w) {
        return w->FCmd->CmdID() == cmdID && w->FIP == address;
    });
}

bool TUDPCmdTransfer::removeWait(std::vector<TReplyWait *> &list, TReplyWait *wait)
{
    return std::erase(list, wait) > 0;
}

void TUDPCmdTransfer::sendReply(const QByteArray &frame, quint32 address, const QByteArray &addressText)
{
    if (FRemotePort <= 0 || FRemotePort > 65535)
        return;
    if (!FReplySock.isOpen() && !openSendSocket(FReplySock)) {
        traceSocketError(FReplySock.lastError());
        FReplySock.close();
        return;
    }
    if (!FReplySock.sendTo(frame, address, quint16(FRemotePort))) {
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
        if (datagram.size() > 11)
            sendReply(TUDPCmd::endFrame(TUDPCmd::frameCmdID(datagram), fromAddress), fromAddress, fromText());
        return;
    }

    const quint16 id = TUDPCmd::frameCmdID(datagram);
    const quint8 code = quint8(datagram.at(8));
    const quint8 subCode = quint8(datagram.at(9));
    // Notices are called once FWaitLock is released: the caller's handler may come straight back
    // with CheckSynCmdReturn. The handler is copied, not moved, out of an entry that stays listed.
    TSynCmdNotice notice;
    TCmdStatus noticed = csReturend;
    if (code == TUDPCmd::AckCode && subCode == TUDPCmd::AckSubCode) {
        {
            std::lock_guard guard(FWaitLock);
            auto it = findWait(FWaitList, id, fromAddress);
            if (it != FWaitList.end()) {
                TReplyWait *wait = *it;
                FWaitList.erase(it);
                wait->FCmd->setSendSucc(true);
                wait->FWaitObj.release();
                return;
            }
            auto syn = std::find_if(FSynWaitList.begin(), FSynWaitList.end(), [&](const auto &w) {
                return w->FCmd->CmdID() == id && w->FIP == fromAddress;
            });
            if (syn != FSynWaitList.end()) {
                (*syn)->FCmd->setSendSucc(true);
                notice = (*syn)->m_notice;
                noticed = csRetWait;
                FSynSendedList.push_back(std::move(*syn));
                FSynWaitList.erase(syn);
            }
        }
        if (notice)
            notice(noticed);
        return;
    }

    if (code == TUDPCmd::EndCode && subCode == TUDPCmd::AckSubCode) {
        {
            std::lock_guard guard(FWaitLock);
            auto it = findWait(FWaitList, id, fromAddress);
            if (it != FWaitList.end()) {
                TReplyWait *wait = *it;
                FWaitList.erase(it);
                removeWait(FReturnList, wait);
                wait->FWaitObj.release();
                return;
            }
            it = findWait(FReturnList, id, fromAddress);
            if (it != FReturnList.end()) {
                TReplyWait *wait = *it;
                FReturnList.erase(it);
                wait->FWaitObj.release();
                return;
            }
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

    std::unique_ptr<TUDPCmd> cmd = TUDPCmd::fromFrame(datagram, fromText());
    cmd->BuildReturnParse(); // a body no class understands still reaches the caller unparsed
    sendReply(TUDPCmd::ackFrame(cmd->TransCode(), id, fromAddress), fromAddress, fromIP);

    const auto isResultOf = [&](const TUDPCmd *request, quint32 address) {
        return request->CmdID() == id && request->CmdCode() == cmd->CmdCode()
            && quint8(request->SubCode() + 0x80) == cmd->SubCode() && address == fromAddress;
    };
    {
        std::lock_guard guard(FWaitLock);
        auto it = std::find_if(FReturnList.begin(), FReturnList.end(),
                               [&](const TReplyWait *w) { return isResultOf(w->FCmd, w->FIP); });
        if (it != FReturnList.end()) {
            TReplyWait *wait = *it;
            FReturnList.erase(it);
            removeWait(FWaitList, wait);
            TUDPCmd *request = wait->FCmd;
            request->setReturnCmd(std::move(cmd));
            request->setSendSucc(true);
            request->setExecSucc(true);
            wait->FWaitObj.release();
            return;
        }
        auto syn = std::find_if(FSynSendedList.begin(), FSynSendedList.end(),
                                [&](const auto &w) { return isResultOf(w->FCmd, w->FIP); });
        if (syn != FSynSendedList.end()) {
            TUDPCmd *request = (*syn)->FCmd;
            request->setReturnCmd(std::move(cmd));
            request->setSendSucc(true);
            request->setExecSucc(true);
            FSynRetList.push_back(request);
            notice = std::move((*syn)->m_notice);
            FSynSendedList.erase(syn);
        }
    }
    if (!cmd) {
        if (notice)
            notice(csReturend);
        return;
    }
    std::lock_guard guard(FLock);
    if (FCmdList.size() >= MaxUnaskedCmds) {
        FCmdList.pop_front();
        ++m_droppedUnasked;
    }
    FCmdList.push_back(std::move(cmd));
}

} // namespace kerno
