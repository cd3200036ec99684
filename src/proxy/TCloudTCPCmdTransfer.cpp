/*
 * Runs a TCP command transfer through a relay. After the socket connects, the worker's DoWork
 * drives a login and then a bind exchange, each retried on time-out, and the link reaches its
 * working state only once both succeed. Outgoing commands are wrapped in relay frames with fresh
 * identifiers, and incoming wrapped frames are unwrapped to the inner frame for the base class.
 * Tunnelled UDP frames pass through a one-command slot and a receive queue guarded by m_udpLock.
 * m_sendLock keeps sends from the worker, callers and Disconnect from interleaving on the socket.
 */
#include "proxy/TCloudTCPCmdTransfer.h"

#include "protocol/TBaseUDPCmdTransfer.h"
#include "protocol/TTCPThread.h"
#include "proxy/TCloudMessages.h"

#include "common/Numbers.h"
#include "common/Ticks.h"
#include "common/TraceLog.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace kerno {

namespace {

// Offset of the inner frame in a frame without magic: 8 header bytes plus the 2-byte CmdType, so
// an inner frame starts at byte 10.
constexpr qsizetype kTransCmdInnerOffset = kCloudFrameHeaderSize + 2; // header and CmdType
constexpr int kGoodbyePauseMs = 10;

void traceHeader(const char *prefix, const QByteArray &frameWithMagic)
{
    // Only the 12-byte header is traced, so the payload never reaches the log.
    if (TraceLog::instance().traceEnabled())
        WriteTraceLog(QLatin1String(prefix) + hexDump(frameWithMagic.left(kCloudHeaderSize)));
}

qint64 remainingMs(quint64 deadline, quint64 now)
{
    return deadline > now ? static_cast<qint64>(deadline - now) : 0;
}

// The first IPv4 address of name, dotted; empty when it cannot be resolved.
QByteArray resolveIPv4(const QByteArray &name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return {};
    QByteArray dotted;
    char text[INET_ADDRSTRLEN] = {};
    const auto *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
        dotted = text;
    ::freeaddrinfo(found);
    return dotted;
}

} // namespace

TCloudTCPCmdTransfer::TCloudTCPCmdTransfer()
{
    // Scratch space for each non-blocking recv during login and bind; readPhaseFrame reads at most
    // RecBufferSize bytes into it.
    FCloudRecBuffer.resize(RecBufferSize);
}

TCloudTCPCmdTransfer::~TCloudTCPCmdTransfer()
{
    // The worker calls this class's operations; it must stop while they still exist.
    Disconnect();
}

// ---- parameters -------------------------------------------------------------------------------

QByteArray TCloudTCPCmdTransfer::ProxyID() const { return readParam(FProxyID); }
// Values go in and out through readParam and writeParam rather than by direct member access; the
// worker reads them when it builds login and bind frames.
void TCloudTCPCmdTransfer::setProxyID(const QByteArray &value) { writeParam(FProxyID, value); }
QByteArray TCloudTCPCmdTransfer::ProxyPass() const { return readParam(FProxyPass); }
void TCloudTCPCmdTransfer::setProxyPass(const QByteArray &value) { writeParam(FProxyPass, value); }
QByteArray TCloudTCPCmdTransfer::CusAcct() const { return readParam(FCusAcct); }
void TCloudTCPCmdTransfer::setCusAcct(const QByteArray &value) { writeParam(FCusAcct, value); }
QByteArray TCloudTCPCmdTransfer::CusPass() const { return readParam(FCusPass); }
void TCloudTCPCmdTransfer::setCusPass(const QByteArray &value) { writeParam(FCusPass, value); }
QByteArray TCloudTCPCmdTransfer::FTPPass() const { return readParam(FFTPPass); }
QByteArray TCloudTCPCmdTransfer::FtpAcct() const { return readParam(FFTPAcct); }
QByteArray TCloudTCPCmdTransfer::FTPFilePre() const { return readParam(FFTPFilePre); }

QByteArray TCloudTCPCmdTransfer::GetNextServerCode(int len)
{
    std::lock_guard guard(m_paramLock);
    // The relay's prefix followed by the running number from zeroPadded with width len - 3.
    // FNextCode restarts at 1 on every successful bind, and the lock keeps the read and the
    // increment together.
    const QByteArray code = FFTPFilePre + zeroPadded(FNextCode, len - 3).toLatin1();
    ++FNextCode;
    return code;
}

quint16 TCloudTCPCmdTransfer::GetNextCloudCmdID()
{
    quint16 id = 0;
    // Identifiers wrap around 16 bits and skip 0, so the sequence runs 65535, 1, 2. fetch_add
    // keeps two concurrent callers from getting the same value.
    while (id == 0)
        id = static_cast<quint16>(FCloudCmdID.fetch_add(1) + 1);
    return id;
}

// ---- frames -----------------------------------------------------------------------------------

QByteArray TCloudTCPCmdTransfer::buildFrame(TBaseCloudTCPParse &message)
{
    // Every frame (login, bind, heartbeat or wrapped command) takes a new identifier before
    // packing, so a reply can be matched to it.
    message.setCmdID(GetNextCloudCmdID());
    message.DoPacking();
    TCloudTCPCmd cmd;
    cmd.setCmdCode(message.CmdCode());
    cmd.setCmdID(message.CmdID());
    cmd.setCmdData(message.CmdData());
    return cmd.GetCloudCmdStr();
}

QByteArray TCloudTCPCmdTransfer::loginFrame(quint16 login)
{
    TCloudParse_TCP_Login_S message;
    message.setLogin(login);
    message.setAcct(CusAcct());
    message.setPass(CusPass());
    return buildFrame(message);
}

QByteArray TCloudTCPCmdTransfer::bindFrame(quint16 bind)
{
    TCloudParse_TCP_BindProxy_S message;
    message.setBind(bind);
    message.setProxyID(ProxyID());
    message.setPass(ProxyPass());
    return buildFrame(message);
}

QByteArray TCloudTCPCmdTransfer::innerFrame(const QByteArray &cmdStr) const
{
    // Drops the header and CmdType; the result is empty for a frame of 10 bytes or fewer.
    return cmdStr.mid(kTransCmdInnerOffset);
}

// ---- byte-level operations --------------------------------------------------------------------

bool TCloudTCPCmdTransfer::SendData(const QByteArray &data)
{
    return sendAllOnSocket(data);
}

int TCloudTCPCmdTransfer::CutCmdStr(QByteArray &buffer, QByteArray &cmdStr)
{
    const int cut = cutCloudFrame(buffer, cmdStr);
    // A positive count with no frame means junk before the magic was thrown away; the caller calls
    // again for the frame itself.
    if (cut > 0 && cmdStr.isEmpty())
        WriteTraceLog(QString::asprintf("Cut receive head %d byte", cut));
    return cut;
}

QByteArray TCloudTCPCmdTransfer::GetPackStr(const QByteArray &cmdStr)
{
    return innerFrame(cmdStr);
}

QByteArray TCloudTCPCmdTransfer::GetHeartbeatStr()
{
    ++FCloudHeartbeatID;
    TCloudParse_TCP_HeartBeat_S message;
    message.setID(FCloudHeartbeatID);
    return buildFrame(message);
}

QByteArray TCloudTCPCmdTransfer::GetSendCmdStr(TTCPCmd &cmd)
{
    const QByteArray inner = cmd.CmdStr();
    if (inner.isEmpty())
        return {};
    TCloudParse_TCP_TransCmd_S message;
    message.setCmdType(0);
    message.setOrgCmdStr(inner);
    const QByteArray frame = buildFrame(message);
    // Only a built frame updates FExpRetCmdID, which IsSendCmdReturn compares replies against; an
    // empty inner frame or an oversized payload gives nothing to send.
    if (!frame.isEmpty())
        FExpRetCmdID = message.CmdID();
    return frame;
}

QByteArray TCloudTCPCmdTransfer::GetCancelCmdStr(TTCPCmd &cmd)
{
    TCloudParse_TCP_TransCmd_S message;
    message.setCmdType(0);
    message.setOrgCmdStr(cmd.CancelCmdStr());
    return buildFrame(message);
}

bool TCloudTCPCmdTransfer::IsHeartbeatReturn(const QByteArray &cmdStr)
{
    return cmdStr.size() >= kCloudFrameHeaderSize && cloudFrameCode(cmdStr) == kCloudHeartBeatR;
}

bool TCloudTCPCmdTransfer::IsSendCmdReturn(const QByteArray &cmdStr)
{
    // A wrapped frame is the return of the sent command only when it carries the identifier that
    // GetSendCmdStr recorded.
    return cmdStr.size() >= kCloudFrameHeaderSize && cloudFrameCode(cmdStr) == kCloudTransCmd
           && cloudFrameID(cmdStr) == FExpRetCmdID;
}

bool TCloudTCPCmdTransfer::IsProxyCmd(const QByteArray &cmdStr)
{
    if (cmdStr.size() < kCloudFrameHeaderSize)
        return false;
    const quint16 code = cloudFrameCode(cmdStr);
    const QByteArray payload = cloudFramePayload(cmdStr);
    if (code == kCloudTransCmd && !payload.isEmpty()) {
        // The first payload byte is the low byte of CmdType. Anything other than 1 is a wrapped
        // TCP frame and returns true. A UDP frame (1) is queued as its inner frame for the tunnel
        // and returns false.
        if (static_cast<quint8>(payload[0]) != 1)
            return true;
        auto udp = std::make_unique<TCloudTCPCmd>();
        udp->setCmdCode(code);
        udp->setCmdID(cloudFrameID(cmdStr));
        udp->setCmdData(innerFrame(cmdStr));
        std::lock_guard guard(m_udpLock);
        FRecvUDPCmdList.push_back(std::move(udp));
        if (m_udpNotice)
            m_udpNotice(TCloudUDPEvent::FrameArrived);
        return false;
    }
    // The proxy-offline notice ends the bound state and sets FProxyBreaked; this and every other
    // frame return false.
    if (code == kCloudNotifyR && payload.size() >= 2 && payload[0] == 1 && payload[1] == 1) {
        FBinded.store(false);
        FProxyBreaked.store(true);
        return false;
    }
    return false;
}

std::unique_ptr<TTCPCmd> TCloudTCPCmdTransfer::BuildReturnCmd(const QByteArray &cmdStr)
{
    return TTCPCmdTransfer::BuildReturnCmd(innerFrame(cmdStr));
}

std::unique_ptr<TTCPCmd> TCloudTCPCmdTransfer::BuildRecvCmd(const QByteArray &cmdStr)
{
    return TTCPCmdTransfer::BuildRecvCmd(innerFrame(cmdStr));
}

// ---- tunnelled UDP frames ---------------------------------------------------------------------

bool TCloudTCPCmdTransfer::AsyncSendColudTCPCmd(std::unique_ptr<TCloudTCPCmd> &aCmd)
{
    if (!aCmd)
        return false;
    {
        std::lock_guard guard(m_udpLock);
        // The slot holds one command. While it is occupied the call fails and aCmd keeps its
        // command, since it is moved only on success.
        if (FUDPCmd)
            return false;
        FUDPCmd = std::move(aCmd);
        FUDPCmdSendState = tssPlaced;
    }
    // Woken so that DoWork sends the command without waiting out its poll; WaitLimitMs also
    // returns 0 while a command is placed.
    wakeWorker();
    return true;
}

std::unique_ptr<TCloudTCPCmd> TCloudTCPCmdTransfer::PickUDPCmd()
{
    std::lock_guard guard(m_udpLock);
    if (FRecvUDPCmdList.empty())
        return nullptr;
    std::unique_ptr<TCloudTCPCmd> cmd = std::move(FRecvUDPCmdList.front());
    FRecvUDPCmdList.erase(FRecvUDPCmdList.begin());
    return cmd;
}

void TCloudTCPCmdTransfer::setUDPNotice(TCloudUDPNotice notice)
{
    TCloudUDPNotice old;
    {
        std::lock_guard guard(m_udpLock);
        old = std::exchange(m_udpNotice, std::move(notice));
    }
    // old is destroyed here, outside the lock: it may hold the last reference to its listener.
}

void TCloudTCPCmdTransfer::sendPendingUDP()
{
    std::unique_ptr<TCloudTCPCmd> cmd;
    {
        std::lock_guard guard(m_udpLock);
        if (!FUDPCmd || FUDPCmdSendState != tssPlaced)
            return;
        // The slot is emptied and SlotFree announced before the send, so a new command can be
        // placed while this one is still going out.
        cmd = std::move(FUDPCmd);
        FUDPCmdSendState = tssSended;
        if (m_udpNotice)
            m_udpNotice(TCloudUDPEvent::SlotFree);
    }
    const QByteArray frame = cmd->GetCloudCmdStr();
    // A caller may be sending its own command at the same moment.
    std::lock_guard sendGuard(m_sendLock);
    if (TraceLog::instance().traceEnabled())
        WriteTraceLog(QStringLiteral("TCP S:") + hexDump(frame));
    SendData(frame);
}

// ---- login and bind ---------------------------------------------------------------------------

bool TCloudTCPCmdTransfer::sendPhaseFrame(const QByteArray &frame)
{
    std::lock_guard sendGuard(m_sendLock);
    // The body carries account, proxy identifier and password in clear.
    traceHeader("TCP S:", frame);
    // The phase time-out counts from the latest send, so each resend restarts it.
    m_phaseSendTick = tickCount64();
    return SendData(frame);
}

bool TCloudTCPCmdTransfer::phaseTimedOut(quint64 now) const
{
    // Strictly more than the limit: with 10000 ms, a send at tick 5000 times out from tick 15001.
    return static_cast<qint64>(now - m_phaseSendTick) > m_phaseTimeout.load();
}

std::unique_ptr<TCloudTCPCmd> TCloudTCPCmdTransfer::readPhaseFrame(quint16 code)
{
    if (FSocket >= 0 && !m_phaseReadClosed.load()) {
        // MSG_DONTWAIT keeps the worker from blocking here. The phase buffer stays apart from
        // FRecvString until the bind succeeds.
        const ssize_t received = ::recv(FSocket, FCloudRecBuffer.data(), RecBufferSize, MSG_DONTWAIT);
        if (received > 0)
            FCloudRecvString.append(FCloudRecBuffer.constData(), received);
        else if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_phaseReadClosed.store(true); // a closed socket reads as always ready: stop watching
    }
    while (FCloudRecvString.size() >= kCloudHeaderSize) {
        QByteArray frame;
        const int cut = cutCloudFrame(FCloudRecvString, frame);
        if (cut == 0)
            break;
        if (frame.isEmpty())
            continue;
        traceHeader("TCP R:", cloudMagic() + frame);
        auto cmd = std::make_unique<TCloudTCPCmd>();
        // A frame that does not parse, or has another code, is dropped, so during a phase only the
        // awaited reply counts.
        if (cmd->BuildRecvParse(frame) && cmd->CmdCode() == code)
            return cmd;
    }
    return nullptr;
}

void TCloudTCPCmdTransfer::loginStep()
{
    const TTCPCmdTransferState state = State();
    if (state == ttsConnected) {
        // FProxyBreaked stays set from the first login until a bind succeeds.
        FTryCount = 0;
        FProxyBreaked.store(true);
        sendPhaseFrame(loginFrame(1));
        setState(ttsLoging);
        return;
    }
    if (state != ttsLoging)
        return;
    if (auto cmd = readPhaseFrame(kCloudLoginR)) {
        // The static_cast relies on the registry giving kCloudLoginR the class
        // TCloudParse_TCP_Login_R.
        const auto *reply = static_cast<const TCloudParse_TCP_Login_R *>(cmd->RecvParse());
        if (reply->Ret() == 0) {
            FLogined.store(true);
            setState(ttsLogined);
        } else {
            FErrorCode.store(-2);
            setState(ttsLoginFail);
        }
        return;
    }
    if (phaseTimedOut(tickCount64())) {
        // The request is sent PhaseTries times in all; when the last of them also times out, the
        // phase ends as a time-out.
        if (++FTryCount >= PhaseTries)
            setState(ttsLoginTimeout);
        else
            sendPhaseFrame(loginFrame(1));
    }
}

void TCloudTCPCmdTransfer::bindStep()
{
    const TTCPCmdTransferState state = State();
    // This runs in the same DoWork pass as a successful login, so the bind request goes out
    // without a further wait.
    if (state == ttsLogined) {
        sendPhaseFrame(bindFrame(1));
        setState(ttsBinding);
        FTryCount = 0;
        return;
    }
    if (state != ttsBinding)
        return;
    if (auto cmd = readPhaseFrame(kCloudBindProxyR)) {
        const auto *reply = static_cast<const TCloudParse_TCP_BindProxy_R *>(cmd->RecvParse());
        const quint16 ret = reply->Ret();
        FBindErrorCode.store(ret);
        if (ret != 0) {
            // A nonzero result becomes FErrorCode -ret-2: result 3 gives -5, which keeps bind
            // failures below the login failure's -2.
            FErrorCode.store(-static_cast<int>(ret) - 2);
            setState(ttsBindFail);
            return;
        }
        {
            std::lock_guard guard(m_paramLock);
            FFTPAcct = reply->FTPAcct();
            FFTPPass = reply->FTPPass();
            FFTPFilePre = reply->FTPFilePre();
            FNextCode = 1;
        }
        // Whatever the relay sent right behind the bind reply belongs to the working link.
        FRecvString.append(FCloudRecvString);
        FCloudRecvString.clear();
        // The link time-out counts from here: the phases may have taken longer than it.
        FHeartbeatTick = FHeartbeatRspTick = tickCount64();
        FBinded.store(true);
        FProxyBreaked.store(false);
        setState(ttsWorking);
        return;
    }
    if (phaseTimedOut(tickCount64())) {
        if (++FTryCount >= PhaseTries) {
            FErrorCode.store(-6);
            setState(ttsBindTimeout);
        } else {
            sendPhaseFrame(bindFrame(1));
        }
    }
}

void TCloudTCPCmdTransfer::DoWork()
{
    // Order matters. A login that succeeds here lets bindStep send in the same pass, and a UDP
    // command placed by another thread goes out before the base's work.
    loginStep();
    bindStep();
    sendPendingUDP();
    TTCPCmdTransfer::DoWork();
}

bool TCloudTCPCmdTransfer::WatchSocket() const
{
    const TTCPCmdTransferState state = State();
    // During login and bind the socket is watched until readPhaseFrame finds it closed.
    if (state == ttsLoging || state == ttsBinding)
        return !m_phaseReadClosed.load();
    return TTCPCmdTransfer::WatchSocket();
}

int TCloudTCPCmdTransfer::WaitLimitMs(quint64 now) const
{
    {
        std::lock_guard guard(m_udpLock);
        // A placed UDP command, and the states that send at once, need no wait.
        if (FUDPCmd && FUDPCmdSendState == tssPlaced)
            return 0;
    }
    switch (State()) {
    case ttsConnected:
    case ttsLogined:
        return 0;
    case ttsLoging:
    case ttsBinding: {
        // The phase rule fires when more than the limit has passed, hence the extra millisecond.
        const quint64 deadline = m_phaseSendTick + static_cast<quint64>(std::max(m_phaseTimeout.load(), 0)) + 1;
        return static_cast<int>(std::min<qint64>(remainingMs(deadline, now), INT_MAX));
    }
    default:
        return TTCPCmdTransfer::WaitLimitMs(now);
    }
}

// ---- connection -------------------------------------------------------------------------------

bool TCloudTCPCmdTransfer::Connect()
{
    if (Connected())
        return false;
    // Cut to its field, a password could only fail as a wrong one; callers check it first and say so.
    if (!cloudPassFits(CusPass()) || !cloudPassFits(ProxyPass()))
        return false;
    // The phase input and the closed flag are reset, so a new connection does not inherit the
    // previous one's bytes or its end.
    FCloudRecvString.clear();
    m_phaseReadClosed.store(false);
    const QByteArray name = DestIP().trimmed();
    in_addr probe{};
    if (::inet_pton(AF_INET, name.constData(), &probe) == 1)
        return TTCPCmdTransfer::Connect();
    const QByteArray address = resolveIPv4(name);
    if (address.isEmpty())
        return false;
    // The base connects to DestIP; the name is put back so that callers keep seeing what they set.
    setDestIP(address);
    const bool connected = TTCPCmdTransfer::Connect();
    setDestIP(name);
    return connected;
}

void TCloudTCPCmdTransfer::Disconnect()
{
    // On the worker thread itself there is no waiting for the worker and no goodbye frames; only
    // the base disconnect runs.
    if (FWorkThread && FWorkThread->isCurrentThread()) {
        TTCPCmdTransfer::Disconnect();
        return;
    }
    const TTCPCmdTransferState state = State();
    // Decided before the worker stops. Goodbyes are sent only while connected, in a state from
    // connect through working, and not after a login failure or time-out.
    const bool goodbye = Connected()
                         && (state == ttsConnected || state == ttsLoging || state == ttsLogined
                             || state == ttsBinding || state == ttsBindFail || state == ttsBindTimeout
                             || state == ttsWorking);
    // The worker stops first, so the goodbye frames never interleave with one of its sends.
    if (FWorkThread) {
        FWorkThread->Terminate();
        wakeWorker();
        FWorkThread->WaitFor();
    }
    if (goodbye && FSocket >= 0) {
        // A caller may still be finishing the send of its own command.
        std::lock_guard sendGuard(m_sendLock);
        // Unbind, then logout: bind and login frames with flag 0, each followed by a 10 ms pause.
        const QByteArray unbind = bindFrame(0);
        traceHeader("TCP S:", unbind);
        SendData(unbind);
        std::this_thread::sleep_for(std::chrono::milliseconds(kGoodbyePauseMs));
        const QByteArray logout = loginFrame(0);
        traceHeader("TCP S:", logout);
        SendData(logout);
        std::this_thread::sleep_for(std::chrono::milliseconds(kGoodbyePauseMs));
    }
    // The tunnel registered as UDPTransfer is stopped before the base disconnect.
    if (TBaseUDPCmdTransfer *tunnel = FUDPTransfer.load())
        tunnel->Stop();
    TTCPCmdTransfer::Disconnect();
}

} // namespace kerno
