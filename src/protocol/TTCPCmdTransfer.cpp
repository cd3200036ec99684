#include "protocol/TTCPCmdTransfer.h"

#include "protocol/FrameMatch.h"
#include "protocol/TTCPThread.h"

#include "common/Numbers.h"
#include "common/Ticks.h"
#include "common/TraceLog.h"

#include <QRandomGenerator>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <limits>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#ifdef __linux__
#include <linux/futex.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#else
#include <thread>
#endif
#include <sys/socket.h>
#include <unistd.h>

namespace kerno {

namespace {

constexpr quint8 kLoginCode = 0x02;
constexpr quint8 kLoginSubCode = 0x02;
constexpr int kSendTimeoutMs = 2000;
constexpr int kRecvTimeoutMs = 1000;
// Beyond the command's own time-out and the link time-out, so it only matters when the worker
// could not settle the command at all.
constexpr int kSyncSafetyMarginMs = 5000;

bool tracing()
{
    return TraceLog::instance().traceEnabled();
}

void traceBytes(const char *prefix, QByteArrayView bytes)
{
    // The dump is costly on a busy link; build it only when someone reads it.
    if (tracing())
        WriteTraceLog(QLatin1String(prefix) + hexDump(bytes.toByteArray()));
}

bool isSettled(TTCPCmdSendState state)
{
    return state == tssNone || state == tssReturn || state == tssTimeout || state == tssError;
}

bool isFinished(TTCPCmdSendState state)
{
    return state == tssReturn || state == tssTimeout || state == tssError;
}

void setNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

void setMsTimeout(int fd, int option, int ms)
{
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

qint64 remainingMs(qint64 deadline, quint64 now)
{
    const qint64 left = deadline - static_cast<qint64>(now);
    return left > 0 ? left : 0;
}

} // namespace

TTCPCmdTransfer::TTCPCmdTransfer()
{
    FRecBuffer.resize(RecBufferSize);
#ifdef __linux__
    // One counter instead of a pipe: a single read clears any number of wake-ups.
    m_wakeRead = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_wakeWrite = m_wakeRead;
    // The worker waits on the same two descriptors cycle after cycle: registered once, they cost
    // nothing per wait, where poll() looks both up and hooks onto them again every time.
    if (m_wakeRead >= 0) {
        m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = m_wakeRead;
        if (m_epollFd >= 0 && ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeRead, &event) != 0) {
            ::close(m_epollFd);
            m_epollFd = -1;
        }
    }
#else
    int fds[2];
    if (::pipe(fds) == 0) {
        m_wakeRead = fds[0];
        m_wakeWrite = fds[1];
        for (int fd : fds) {
            setNonBlocking(fd, true);
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
#endif
}

TTCPCmdTransfer::~TTCPCmdTransfer()
{
    // The owner disconnects first; this only catches an owner that forgot, and stops the worker
    // before the members it uses go away.
    TTCPCmdTransfer::Disconnect();
    writeStatistics();
    if (m_epollFd >= 0)
        ::close(m_epollFd);
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0 && m_wakeWrite != m_wakeRead)
        ::close(m_wakeWrite);
}

void TTCPCmdTransfer::writeStatistics()
{
    WriteLog(QString::asprintf("TTCPCmdTransfer TotalTime:%10.5f",
                               double(FTotalRunCount) / double(FFreq)));
    WriteLog(QString::asprintf("TTCPCmdTransfer MaxLoop:%10.5f", double(FMaxRunCount) / double(FFreq)));
}

QByteArray TTCPCmdTransfer::DestIP() const
{
    std::lock_guard guard(m_destLock);
    return FDestIP;
}

void TTCPCmdTransfer::setDestIP(const QByteArray &value)
{
    std::lock_guard guard(m_destLock);
    FDestIP = value;
}

void TTCPCmdTransfer::setHeartbeatTimer(qint32 value)
{
    FHeartbeatTimer.store(value);
    wakeWorker();
}

void TTCPCmdTransfer::setHeartbeatTimeout(qint32 value)
{
    FHeartbeatTimeout.store(value);
    wakeWorker();
}

quint16 TTCPCmdTransfer::NextCmdID()
{
    // Unsigned 16-bit arithmetic wraps 65535 -> 0 by itself.
    return static_cast<quint16>(FNextCmdID.fetch_add(1) + 1);
}

bool TTCPCmdTransfer::isLinkUpState(TTCPCmdTransferState value)
{
    return value == ttsConnected || value == ttsLoging || value == ttsLogined || value == ttsBinding
           || value == ttsWorking;
}

// ---- default byte-level operations ------------------------------------------------------------

bool TTCPCmdTransfer::IsSendCmdReturn(const QByteArray &cmdStr)
{
    return FSendCmd && isReplyTo(cmdStr, *FSendCmd);
}

bool TTCPCmdTransfer::IsProxyCmd(const QByteArray &cmdStr)
{
    return isUnaskedFrame(cmdStr);
}

std::unique_ptr<TTCPCmd> TTCPCmdTransfer::BuildReturnCmd(const QByteArray &cmdStr)
{
    auto cmd = std::make_unique<TTCPCmd>();
    cmd->setCmdStr(cmdStr);
    // A reply that fails to parse still answers the request; the caller checks Parse.
    cmd->BuildReturnParse();
    return cmd;
}

std::unique_ptr<TTCPCmd> TTCPCmdTransfer::BuildRecvCmd(const QByteArray &cmdStr)
{
    auto cmd = std::make_unique<TTCPCmd>();
    if (!cmd->setCmdStr(cmdStr) || !cmd->BuildRecvParse())
        return nullptr;
    return cmd;
}

// ---- connection -------------------------------------------------------------------------------

bool TTCPCmdTransfer::Connect()
{
    if (FConnected.load())
        return false;
    in_addr address{};
    if (::inet_pton(AF_INET, DestIP().trimmed().constData(), &address) != 1)
        return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    FRecvString.clear();
    setMsTimeout(fd, SO_SNDTIMEO, kSendTimeoutMs);
    setMsTimeout(fd, SO_RCVTIMEO, kRecvTimeoutMs);
    // Commands and replies are small and strictly alternate; waiting to coalesce them only adds
    // latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    // A blocking connect to a host that does not answer would hold the caller for minutes, so the
    // connect runs non-blocking with a limit of its own.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(FDestPort.load());
    peer.sin_addr = address;
    setNonBlocking(fd, true);
    bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0;
    if (!connected && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        const auto deadline = tickCount64() + static_cast<quint64>(std::max(m_connectTimeout, 0));
        int r = 0;
        do {
            r = ::poll(&p, 1, static_cast<int>(remainingMs(static_cast<qint64>(deadline), tickCount64())));
        } while (r < 0 && errno == EINTR);
        int error = 0;
        socklen_t length = sizeof error;
        connected = r > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
    if (!connected) {
        ::close(fd);
        return false;
    }
    // Sends block (up to the send time-out); reads are only made when poll reported data.
    setNonBlocking(fd, false);

    {
        std::lock_guard guard(FLock);
        FSocket = fd;
        m_readClosed = false;
        m_socketReadable = false;
        FSendCmd = nullptr;
        FRetCmd.reset();
        FSendState = tssNone;
        FIsCancelCurrentCmd = false;
        const quint64 now = tickCount64();
        FHeartbeatTick = now;
        FHeartbeatRspTick = now;
    }
    FNextCmdID.store(static_cast<quint16>(QRandomGenerator::global()->bounded(65535)));
    // Stale wake-ups from before would only cost one empty cycle, but drain them anyway.
    drainWakeups();
    FWorkThread = std::make_unique<TTCPThread>(this);
    FState.store(ttsConnected);
    FConnected.store(true);
    FWorkThread->Start();
    return true;
}

void TTCPCmdTransfer::Disconnect()
{
    if (!FWorkThread && !FConnected.load())
        return;
    if (FWorkThread) {
        if (FWorkThread->isCurrentThread()) {
            // Called from the worker (a receiver reacting inside postCmdMessage): it cannot wait for
            // itself; the loop ends after this cycle and the owner's Disconnect finishes the job.
            FWorkThread->Terminate();
            return;
        }
        FWorkThread->Terminate();
        wakeWorker();
        FWorkThread->WaitFor();
        FWorkThread.reset();
    }
    {
        std::lock_guard guard(FLock);
        FConnected.store(false);
        if (FSendCmd) {
            if (isAsyncLocked()) {
                FSendCmd->setSendState(tssTimeout);
                releaseLocked();
            } else if (!isSettled(FSendState)) {
                settleLocked(tssTimeout);
            }
        }
        m_notifyPending.store(true);
    }
    notifyWaiters();
    flushAfterUnlock();
    closeSocket();
}

void TTCPCmdTransfer::closeSocket()
{
    // The worker has stopped: its registration of the socket can go with the socket.
    if (m_epollFd >= 0 && m_epollSocket >= 0)
        ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_epollSocket, nullptr);
    m_epollSocket = -1;
    // A caller may still be inside a send of its own command.
    std::lock_guard sendGuard(m_sendLock);
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
}

void TTCPCmdTransfer::setState(TTCPCmdTransferState value)
{
    {
        std::lock_guard guard(FLock);
        FState.store(value);
        if (!isLinkUpState(value) && FSendCmd && !isSettled(FSendState)) {
            const bool async = isAsyncLocked();
            settleLocked(tssTimeout);
            if (async)
                queueNoticeLocked(nullptr, true);
        }
        m_notifyPending.store(true);
    }
    notifyWaiters();
    wakeWorker();
}

// ---- callers ----------------------------------------------------------------------------------

void TTCPCmdTransfer::placeLocked(TTCPCmd *cmd, std::unique_ptr<TTCPCmd> owned)
{
    FIsCancelCurrentCmd = false;
    // Placing replaces whatever was in flight. A replaced asynchronous command may still be the
    // subject of a notice being delivered, so the worker frees it after its notices.
    if (m_ownedCmd)
        m_retired.push_back(std::move(m_ownedCmd));
    m_ownedCmd = std::move(owned);
    FRetCmd.reset();
    FSendCmd = cmd;
    FSendState = tssPlaced;
    FLastRecvTick = tickCount64();
    ++m_placeGeneration;
    cmd->setSendState(tssPlaced);
    // A synchronous caller this command replaces must notice.
    m_notifyPending.store(true);
}

bool TTCPCmdTransfer::canSendPlacedLocked() const
{
    // Commands without a reply settle on the send itself and the login and bind phases belong to
    // the worker: both stay on the worker's path.
    return FSendCmd && FSendCmd->WantReturn() && FState.load() == ttsWorking && CanSendFromCaller();
}

void TTCPCmdTransfer::sendPlacedFromCaller(std::unique_lock<std::mutex> &lock,
                                           std::unique_lock<std::mutex> &sendLock)
{
    TTCPCmd *cmd = FSendCmd;
    const quint64 generation = m_placeGeneration;
    const bool login = cmd->CmdCode() == kLoginCode && cmd->SubCode() == kLoginSubCode;
    const QByteArray data = GetSendCmdStr(*cmd);
    const quint64 now = tickCount64();
    FSendTick = now;
    FLastRecvTick = now;
    // Marked sent before the bytes leave: the worker may cut the reply before send() returns here.
    FSendState = tssSended;
    cmd->setSendState(tssSended);
    // The worker need only look again when this command's time-out ends before its current wait.
    bool wake = now + static_cast<quint64>(std::max(cmd->TimeOut(), 0)) + 1 < m_plannedWakeTick;
    // From here on an asynchronous command may already be settled and freed by the worker.
    cmd = nullptr;
    lock.unlock();
    const bool sent = !data.isEmpty() && traceAndSendLocked(data, login);
    sendLock.unlock();
    if (!sent) {
        lock.lock();
        if (generation == m_placeGeneration && FSendState == tssSended) {
            const bool async = isAsyncLocked();
            settleLocked(tssError);
            // The notice goes out from the worker, like every other notice.
            if (async)
                queueNoticeLocked(nullptr, true);
            wake = true;
        }
        lock.unlock();
    }
    notifyWaiters();
    if (wake)
        wakeWorker();
}

TTCPCmd *TTCPCmdTransfer::SyncSendCmd(TTCPCmd &Cmd)
{
    // Taken before FLock (the lock order); held only when the command may go out from here.
    std::unique_lock sendLock(m_sendLock, std::defer_lock);
    if (Cmd.WantReturn() && CanSendFromCaller())
        sendLock.lock();
    std::unique_lock lock(FLock);
    if (!FConnected.load() || !isLinkUpState(FState.load()))
        return nullptr;
    placeLocked(&Cmd, nullptr);
    const quint64 generation = m_placeGeneration;
    if (sendLock.owns_lock() && canSendPlacedLocked()) {
        sendPlacedFromCaller(lock, sendLock);
    } else {
        lock.unlock();
        if (sendLock.owns_lock())
            sendLock.unlock();
        notifyWaiters();
        wakeWorker();
    }
    lock.lock();

    // The worker's time-outs settle the command; the limit here only guards against a worker that
    // can no longer run at all.
    const auto limit = std::chrono::steady_clock::now()
                       + std::chrono::milliseconds(std::max(Cmd.TimeOut(), 0))
                       + std::chrono::milliseconds(std::max(FHeartbeatTimeout.load(), 0))
                       + std::chrono::milliseconds(kSyncSafetyMarginMs);
    bool settled = true;
    while (m_placeGeneration == generation && !isSettled(FSendState)) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= limit) {
            settled = false;
            break;
        }
        // Read under FLock: any change after this point moves the counter before the wait starts
        // or wakes the wait.
        const quint32 seen = m_stateSeq.load();
        m_stateWaiters.fetch_add(1);
        lock.unlock();
        waitStateChange(seen, std::chrono::duration_cast<std::chrono::nanoseconds>(limit - now));
        m_stateWaiters.fetch_sub(1);
        lock.lock();
    }
    if (m_placeGeneration != generation)
        return nullptr; // another command replaced this one
    TTCPCmd *result = nullptr;
    if (!settled) {
        Cmd.setSendState(tssTimeout);
    } else if (FSendState != tssNone) {
        // A multi-packet reply is already Cmd's ReturnCmd; in mode 2 the replies are collected.
        if (Cmd.MultiType() == 0 && Cmd.MultiReturn() != 2)
            Cmd.setReturnCmd(std::move(FRetCmd));
        if (FSendState == tssReturn && Cmd.MultiReturn() != 2)
            result = Cmd.ReturnCmd();
    }
    if (FSendCmd == &Cmd) {
        FSendCmd = nullptr;
        FRetCmd.reset();
        FSendState = tssNone;
    }
    // No wake-up here: the worker already plans the next heartbeat while a settled command waits
    // for this release (WaitLimitMs), which saves a cycle per command.
    return result;
}

bool TTCPCmdTransfer::AsyncSendCmd(std::unique_ptr<TTCPCmd> Cmd)
{
    if (!Cmd)
        return false;
    std::unique_lock sendLock(m_sendLock, std::defer_lock);
    if (Cmd->WantReturn() && CanSendFromCaller())
        sendLock.lock();
    std::unique_lock lock(FLock);
    if (!FConnected.load() || !isLinkUpState(FState.load()))
        return false;
    TTCPCmd *raw = Cmd.get();
    placeLocked(raw, std::move(Cmd));
    if (sendLock.owns_lock() && canSendPlacedLocked()) {
        sendPlacedFromCaller(lock, sendLock);
        return true;
    }
    lock.unlock();
    if (sendLock.owns_lock())
        sendLock.unlock();
    notifyWaiters();
    wakeWorker();
    return true;
}

bool TTCPCmdTransfer::IsSendBusy() const
{
    std::lock_guard guard(FLock);
    return FSendCmd != nullptr;
}

void TTCPCmdTransfer::CancelCurrentCmd()
{
    {
        std::lock_guard guard(FLock);
        FIsCancelCurrentCmd = true;
    }
    wakeWorker();
}

std::unique_ptr<TTCPCmd> TTCPCmdTransfer::PickProxyCmd()
{
    return PickProxyCmdByFilterFunc(nullptr, [](const TTCPCmd &, void *) { return true; });
}

std::unique_ptr<TTCPCmd> TTCPCmdTransfer::PickSPProxyCmd(const QByteArray &CmdCode)
{
    return PickProxyCmdByFilterFunc(nullptr, [&CmdCode](const TTCPCmd &cmd, void *) {
        return cmd.CmdCodeStr() == CmdCode;
    });
}

std::unique_ptr<TTCPCmd> TTCPCmdTransfer::PickProxyCmdByFilterFunc(void *RefObj,
                                                                   const TCmdFilterFunc &FilterFunc)
{
    if (!FilterFunc)
        return nullptr;
    std::lock_guard guard(FLock);
    for (auto it = FRecvCmdList.begin(); it != FRecvCmdList.end(); ++it) {
        if (FilterFunc(**it, RefObj)) {
            std::unique_ptr<TTCPCmd> cmd = std::move(*it);
            FRecvCmdList.erase(it);
            return cmd;
        }
    }
    return nullptr;
}

int TTCPCmdTransfer::ProxyCmdCount() const
{
    std::lock_guard guard(FLock);
    return static_cast<int>(FRecvCmdList.size());
}

void TTCPCmdTransfer::setUnaskedNotice(TUnaskedNotice notice)
{
    TUnaskedNotice old;
    {
        std::lock_guard guard(m_unaskedNoticeLock);
        old = std::exchange(m_unaskedNotice, std::move(notice));
    }
    // Destroyed outside the lock: it may hold the last reference to its listener.
}

// ---- worker -----------------------------------------------------------------------------------

void TTCPCmdTransfer::wakeWorker()
{
    if (m_wakeWrite < 0)
        return;
    // A full pipe (or counter) already means a pending wake-up.
#ifdef __linux__
    const quint64 one = 1;
#else
    const char one = 1;
#endif
    [[maybe_unused]] const auto written = ::write(m_wakeWrite, &one, sizeof one);
}

bool TTCPCmdTransfer::WatchSocket() const
{
    return FState.load() == ttsWorking;
}

int TTCPCmdTransfer::WaitLimitMs(quint64 now) const
{
    if (FState.load() != ttsWorking)
        return -1;
    const auto tick = [](quint64 value) { return static_cast<qint64>(value); };
    // The time-out rules fire when more than the limit has passed, hence the extra millisecond.
    qint64 limit = remainingMs(tick(FHeartbeatRspTick) + FHeartbeatTimeout.load() + 1, now);
    if (!FSendCmd) {
        limit = std::min(limit, remainingMs(tick(FHeartbeatTick) + FHeartbeatTimer.load() + 1, now));
    } else {
        if (FSendState == tssPlaced)
            return 0;
        if (FIsCancelCurrentCmd && FSendCmd->MultiReturn() == -1)
            return 0;
        if (!isFinished(FSendState)) {
            limit = std::min(limit, remainingMs(tick(FLastRecvTick) + FSendCmd->TimeOut() + 1, now));
        } else {
            // A settled synchronous command waits for its caller to take it; the link is idle
            // as soon as that happens, so the heartbeat stays planned. Should the caller be slow
            // past the heartbeat time, look again shortly rather than spin.
            const qint64 heartbeat =
                remainingMs(tick(FHeartbeatTick) + FHeartbeatTimer.load() + 1, now);
            limit = std::min(limit, heartbeat > 0 ? heartbeat : qint64(1));
        }
    }
    return static_cast<int>(std::min<qint64>(limit, INT_MAX));
}

void TTCPCmdTransfer::WaitForWork()
{
    int timeout = 0;
    {
        std::lock_guard guard(FLock);
        const quint64 now = tickCount64();
        timeout = WaitLimitMs(now);
        m_plannedWakeTick = timeout < 0 ? std::numeric_limits<quint64>::max()
                                         : now + static_cast<quint64>(timeout);
    }
    // The waiting caller is told only now, when this thread holds no lock and has nothing left to
    // do but wait: told earlier, it would wake only to block on FLock while the cycle finishes.
    notifyWaiters();
    const bool watch = FSocket >= 0 && !m_readClosed && WatchSocket();
#ifdef __linux__
    if (m_epollFd >= 0 && waitEpoll(watch, timeout))
        return;
#endif
    pollfd fds[2];
    nfds_t count = 0;
    if (m_wakeRead >= 0)
        fds[count++] = pollfd{m_wakeRead, POLLIN, 0};
    else if (timeout < 0 || timeout > 10)
        timeout = 10; // no wake-up pipe: fall back to a short sleep
    const nfds_t socketIndex = count;
    if (watch)
        fds[count++] = pollfd{FSocket, POLLIN, 0};
    const int ready = ::poll(fds, count, timeout);
    m_socketReadable =
        watch && ready > 0 && (fds[socketIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (ready > 0 && m_wakeRead >= 0 && (fds[0].revents & POLLIN)) {
        drainWakeups();
    }
}

#ifdef __linux__
bool TTCPCmdTransfer::waitEpoll(bool watch, int timeout)
{
    // The socket is registered only while it is watched: a closed socket reads as always ready.
    const int want = watch ? FSocket : -1;
    if (want != m_epollSocket) {
        if (m_epollSocket >= 0)
            ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_epollSocket, nullptr);
        m_epollSocket = -1;
        if (want >= 0) {
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.fd = want;
            if (::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, want, &event) != 0) {
                // Should never happen; poll() serves from now on.
                ::close(m_epollFd);
                m_epollFd = -1;
                return false;
            }
            m_epollSocket = want;
        }
    }
    epoll_event events[2];
    const int ready = ::epoll_wait(m_epollFd, events, 2, timeout);
    m_socketReadable = false;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.fd == m_wakeRead)
            drainWakeups();
        else if (watch && events[i].data.fd == FSocket)
            m_socketReadable = (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
    }
    return true;
}
#endif

void TTCPCmdTransfer::notifyWaiters()
{
    if (!m_notifyPending.exchange(false))
        return;
    m_stateSeq.fetch_add(1);
    if (m_stateWaiters.load() == 0)
        return; // nobody sleeps on the counter: no system call
#ifdef __linux__
    ::syscall(SYS_futex, reinterpret_cast<quint32 *>(&m_stateSeq), FUTEX_WAKE_PRIVATE, INT_MAX,
              nullptr, nullptr, 0);
#endif
}

static_assert(std::atomic<quint32>::is_always_lock_free && sizeof(std::atomic<quint32>) == sizeof(quint32),
              "the state counter must be usable as a futex word");

void TTCPCmdTransfer::waitStateChange(quint32 seen, std::chrono::nanoseconds limit)
{
#ifdef __linux__
    // A bare futex rather than a condition variable: the waiter holds no mutex while it sleeps and
    // takes FLock afterwards like any other locker, so waking it costs one system call on each
    // side (a condition variable wakes its waiter into a mutex marked contended, which costs one
    // more wake on the next unlock).
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000000000);
    timeout.tv_nsec = static_cast<long>(limit.count() % 1000000000);
    ::syscall(SYS_futex, reinterpret_cast<quint32 *>(&m_stateSeq), FUTEX_WAIT_PRIVATE, seen, &timeout,
              nullptr, 0);
#else
    // No futex here: look again shortly.
    if (m_stateSeq.load() == seen)
        std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(limit, std::chrono::milliseconds(1)));
#endif
}

bool TTCPCmdTransfer::sendAllOnSocket(const QByteArray &data)
{
    if (FSocket < 0)
        return false;
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t sent = ::send(FSocket, p, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false; // includes the send time-out
        }
        p += sent;
        left -= sent;
    }
    return true;
}

void TTCPCmdTransfer::drainWakeups()
{
    if (m_wakeRead < 0)
        return;
    quint64 drain[8];
    while (::read(m_wakeRead, drain, sizeof drain) > 0 && m_wakeRead != m_wakeWrite) {
    }
}

void TTCPCmdTransfer::DoWork()
{
    if (FState.load() != ttsWorking)
        return;
    ReceiveData();
    ProcessRecvString();
    SendStep();
    TimeoutStep();
}

void TTCPCmdTransfer::ReceiveData()
{
    if (!m_socketReadable || FSocket < 0)
        return;
    m_socketReadable = false;
    const auto start = std::chrono::steady_clock::now();
    const ssize_t received = ::recv(FSocket, FRecBuffer.data(), RecBufferSize, MSG_DONTWAIT);
    const qint64 spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    FTotalRunCount += spent;
    FMaxRunCount = std::max(FMaxRunCount, spent);
    if (received > 0) {
        const QByteArrayView bytes(FRecBuffer.constData(), received);
        traceBytes("TCP R:", bytes);
        FRecvString.append(bytes);
    } else if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        // The peer closed or the socket failed. A closed socket reads as always ready, so it is no
        // longer watched; the missing heartbeat replies then end the link by the link time-out.
        m_readClosed = true;
    }
}

void TTCPCmdTransfer::ProcessRecvString()
{
    // The frames of one read arrived together: one clock reading serves them all.
    m_frameTick = tickCount64();
    while (FRecvString.size() >= kFrameHeaderSize) {
        const qsizetype before = FRecvString.size();
        QByteArray frame;
        const int cut = CutCmdStr(FRecvString, frame);
        if (frame.isEmpty() && cut == 0) {
            traceBytes("Unable cut R:", FRecvString);
            break;
        }
        traceBytes("Cut Cmd Str:", frame);
        if (FRecvString.size() >= before)
            break; // a cutter that takes nothing would loop for ever
        if (frame.isEmpty())
            continue;
        handleFrame(frame);
    }
}

void TTCPCmdTransfer::handleFrame(const QByteArray &frame)
{
    if (IsHeartbeatReturn(frame)) {
        FHeartbeatRspTick = m_frameTick;
        return;
    }
    bool unasked = false;
    bool discard = false;
    {
        std::lock_guard guard(FLock);
        if (FSendCmd && FSendState == tssSended) {
            FHeartbeatRspTick = m_frameTick;
            if (IsSendCmdReturn(frame)) {
                if (FSendCmd->MultiType() != 0)
                    handlePackLocked(GetPackStr(frame));
                else
                    handleReplyLocked(BuildReturnCmd(frame));
                return;
            }
        }
        if (IsProxyCmd(frame))
            unasked = true;
        else
            discard = true;
    }
    if (discard)
        traceBytes("Discard Cmd Str:", frame);
    if (unasked) {
        std::unique_ptr<TTCPCmd> cmd = BuildRecvCmd(frame);
        if (cmd) {
            {
                std::lock_guard guard(FLock);
                FRecvCmdList.push_back(std::move(cmd));
            }
            WriteTraceLog(QStringLiteral("Proxy Cmd Received"));
            std::lock_guard noticeGuard(m_unaskedNoticeLock);
            if (m_unaskedNotice)
                m_unaskedNotice();
        }
    }
}

void TTCPCmdTransfer::handleReplyLocked(std::unique_ptr<TTCPCmd> reply)
{
    TTCPCmd *cmd = FSendCmd;
    if (!reply)
        reply = std::make_unique<TTCPCmd>();
    if (isAsyncLocked()) {
        // An asynchronous command always reports through its receiver, whatever its reply mode:
        // otherwise a completed command would stay in flight, with no heartbeat, until the link
        // time-out broke the link.
        FLastRecvTick = m_frameTick;
        if (reply->RspID() == 0) {
            cmd->setSendState(tssReturn);
            queueNoticeLocked(std::move(reply), true);
        } else {
            queueNoticeLocked(std::move(reply), false);
        }
        return;
    }
    if (cmd->MultiReturn() == 2) {
        FLastRecvTick = m_frameTick;
        const qint32 rspID = reply->RspID();
        cmd->AddMultiReturnCmd(std::move(reply));
        if (rspID != 0 && cmd->MultiReturnCount() < 2)
            return;
        if (rspID != 0)
            m_pendingSends.push_back(GetCancelCmdStr(*cmd));
        settleLocked(tssReturn);
        return;
    }
    FRetCmd = std::move(reply);
    settleLocked(tssReturn);
}

void TTCPCmdTransfer::handlePackLocked(const QByteArray &pack)
{
    TTCPCmd *cmd = FSendCmd;
    cmd->AddPartPackStr(pack);
    if (!cmd->IsAllPackRet())
        return;
    // A joined reply that fails to parse leaves ReturnCmd null: the receiver then sees no reply.
    cmd->BuildPackReturn();
    if (isAsyncLocked()) {
        cmd->setSendState(tssReturn);
        queueNoticeLocked(cmd->takeReturnCmd(), true);
    } else {
        settleLocked(tssReturn);
    }
}

void TTCPCmdTransfer::settleLocked(TTCPCmdSendState state)
{
    FSendState = state;
    if (FSendCmd)
        FSendCmd->setSendState(state);
    m_notifyPending.store(true);
}

void TTCPCmdTransfer::releaseLocked()
{
    FSendCmd = nullptr;
    FRetCmd.reset();
    FSendState = tssNone;
    if (m_ownedCmd)
        m_retired.push_back(std::move(m_ownedCmd));
    m_notifyPending.store(true);
}

void TTCPCmdTransfer::queueNoticeLocked(std::unique_ptr<TTCPCmd> retCmd, bool completion)
{
    TTCPCmd *cmd = FSendCmd;
    if (!cmd)
        return;
    const bool hasReceiver = cmd->MsgHandle() != nullptr;
    if (!completion) {
        if (hasReceiver)
            m_notices.push_back(Notice{cmd, nullptr, std::move(retCmd)});
        return;
    }
    std::unique_ptr<TTCPCmd> owned = isAsyncLocked() ? std::move(m_ownedCmd) : nullptr;
    releaseLocked();
    if (hasReceiver && owned)
        m_notices.push_back(Notice{cmd, std::move(owned), std::move(retCmd)});
    else if (owned)
        m_retired.push_back(std::move(owned));
}

void TTCPCmdTransfer::flushAfterUnlock()
{
    std::vector<QByteArray> sends;
    std::vector<Notice> notices;
    std::vector<std::unique_ptr<TTCPCmd>> retired;
    {
        std::lock_guard guard(FLock);
        sends.swap(m_pendingSends);
        notices.swap(m_notices);
        // With no notice to deliver first, retired commands can go at once.
        if (notices.empty())
            retired.swap(m_retired);
    }
    if (sends.empty() && notices.empty())
        return;
    for (const QByteArray &data : sends)
        traceAndSend(data);
    for (Notice &notice : notices) {
        if (notice.ownedCmd) {
            // The receiver takes the command with this notice (TTCPCmdReceiver).
            TTCPCmd::NotifyCompletion(std::move(notice.ownedCmd), std::move(notice.retCmd));
        } else {
            notice.cmd->NotifySended(std::move(notice.retCmd));
        }
    }
    // Freed only now: a notice delivered above may have been about one of these.
    if (!notices.empty()) {
        std::lock_guard guard(FLock);
        retired.swap(m_retired);
    }
}

bool TTCPCmdTransfer::traceAndSend(const QByteArray &data, bool headerOnly)
{
    std::lock_guard sendGuard(m_sendLock);
    return traceAndSendLocked(data, headerOnly);
}

bool TTCPCmdTransfer::traceAndSendLocked(const QByteArray &data, bool headerOnly)
{
    // The login body carries the password: only its header may reach the log.
    traceBytes("TCP S:", headerOnly ? QByteArrayView(data).first(std::min<qsizetype>(data.size(), kFrameHeaderSize))
                                    : QByteArrayView(data));
    return SendData(data);
}

void TTCPCmdTransfer::SendStep()
{
    QByteArray data;
    quint64 generation = 0;
    bool placed = false;
    bool login = false;
    {
        std::lock_guard guard(FLock);
        if (FSendCmd && FSendState == tssPlaced) {
            placed = true;
            generation = m_placeGeneration;
            login = FSendCmd->CmdCode() == kLoginCode && FSendCmd->SubCode() == kLoginSubCode;
            data = GetSendCmdStr(*FSendCmd);
        }
    }
    if (placed) {
        // An empty frame means the command cannot be encoded (its body does not fit a frame).
        const bool sent = !data.isEmpty() && traceAndSend(data, login);
        std::lock_guard guard(FLock);
        if (generation != m_placeGeneration || FSendState != tssPlaced)
            return; // replaced while it was being sent
        const quint64 now = tickCount64();
        FSendTick = now;
        FLastRecvTick = now;
        if (sent) {
            if (FSendCmd->WantReturn()) {
                FSendState = tssSended;
                FSendCmd->setSendState(tssSended);
            } else {
                FSendCmd->setSendState(tssReturn);
                releaseLocked();
            }
        } else {
            const bool async = isAsyncLocked();
            settleLocked(tssError);
            // An asynchronous sender would otherwise never hear of its command again.
            if (async)
                queueNoticeLocked(nullptr, true);
        }
        return;
    }
    const quint64 now = tickCount64();
    if (static_cast<qint64>(now - FHeartbeatTick) <= FHeartbeatTimer.load())
        return;
    // The send lock is taken before the idle check, so a caller cannot send a command between
    // the check and the heartbeat: heartbeats go out only while no command is in flight.
    std::lock_guard sendGuard(m_sendLock);
    {
        std::lock_guard guard(FLock);
        if (FSendCmd)
            return;
        FHeartbeatTick = now;
    }
    traceAndSendLocked(GetHeartbeatStr());
}

void TTCPCmdTransfer::TimeoutStep()
{
    std::lock_guard guard(FLock);
    const quint64 now = tickCount64();
    if (FSendCmd && FIsCancelCurrentCmd && FSendCmd->MultiReturn() == -1) {
        m_pendingSends.push_back(GetCancelCmdStr(*FSendCmd));
        FSendCmd->setSendState(tssReturn);
        releaseLocked();
        FIsCancelCurrentCmd = false;
    }
    if (static_cast<qint64>(now - FHeartbeatRspTick) > FHeartbeatTimeout.load()) {
        if (FSendCmd && !isSettled(FSendState)) {
            const bool async = isAsyncLocked();
            settleLocked(tssTimeout);
            if (async)
                queueNoticeLocked(nullptr, true);
        }
        FState.store(ttsNetBreak);
        m_notifyPending.store(true);
        return;
    }
    if (FSendCmd && !isSettled(FSendState)
        && static_cast<qint64>(now - FLastRecvTick) > FSendCmd->TimeOut()) {
        FRetCmd.reset();
        const bool async = isAsyncLocked();
        settleLocked(tssTimeout);
        if (async)
            queueNoticeLocked(nullptr, true);
    }
}

} // namespace kerno
