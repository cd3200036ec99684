#include "transfer/TResServer.h"

#include "common/Ticks.h"
#include "common/TraceLog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace kerno {

TResServer::TResServer() = default;

TResServer::~TResServer()
{
    Close();
}

bool TResServer::Open()
{
    Close();
    bool isIPv4 = false;
    const quint32 address = m_bindAddress.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return false;

    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FSocket < 0)
        return false;
    // A restarted tool must get its port back while connections of the previous run linger.
    const int on = 1;
    ::setsockopt(FSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(FPort);
    addr.sin_addr.s_addr = htonl(address);
    socklen_t addrLen = sizeof addr;
    if (::bind(FSocket, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(FSocket, ListenBacklog) != 0
        || ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&addr), &addrLen) != 0) {
        ::close(FSocket);
        FSocket = -1;
        return false;
    }
    FPort = ntohs(addr.sin_port);
    m_limits.setLimits(m_maxConnections, m_maxPerPeer);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        Close();
        return false;
    }

    {
        std::lock_guard guard(FLock);
        for (int i = 1; i <= InitialWorkThreads; ++i) {
            auto thread = std::make_unique<TResWorkThread>(this, i);
            if (!thread->Start())
                break;
            FWorkThreads.push_back(std::move(thread));
        }
    }
    if (workThreadCount() != InitialWorkThreads) {
        Close();
        return false;
    }
    m_stopRequested = false;
    FRunning = true;
    m_acceptThread = std::thread([this] { run(); });
    return true;
}

void TResServer::Close()
{
    // The accept thread goes first, so no connection is handed to a work thread that is ending.
    m_stopRequested = true;
    if (m_acceptThread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_acceptThread.join();
    }
    FRunning = false;
    stopWorkThreads();
    if (FSocket >= 0) {
        ::close(FSocket);
        FSocket = -1;
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
}

void TResServer::stopWorkThreads()
{
    std::vector<std::unique_ptr<TResWorkThread>> threads;
    {
        std::lock_guard guard(FLock);
        threads.swap(FWorkThreads);
    }
    // Ask all first, then wait: the threads end side by side.
    for (auto &thread : threads)
        thread->StopWork();
    for (auto &thread : threads)
        thread->StopAndWait();
}

int TResServer::MaxWorkThreads() const
{
    return qMax(InitialWorkThreads, (m_maxConnections + MaxClientsPerThread - 1) / MaxClientsPerThread);
}

int TResServer::workThreadCount() const
{
    std::lock_guard guard(FLock);
    return int(FWorkThreads.size());
}

QList<int> TResServer::clientCounts() const
{
    std::lock_guard guard(FLock);
    QList<int> counts;
    for (const auto &thread : FWorkThreads)
        counts.append(thread->ClientCount());
    return counts;
}

void TResServer::run()
{
    pollfd fds[2] = {{FSocket, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    while (!m_stopRequested.load()) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, 2, retireIdleThreads());
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents != 0 || m_stopRequested.load())
            break;
        if (fds[0].revents == 0)
            continue;
        // Every connection waiting in the backlog, then back to sleep.
        for (;;) {
            sockaddr_in peer{};
            socklen_t peerLen = sizeof peer;
            const int client = ::accept4(FSocket, reinterpret_cast<sockaddr *>(&peer), &peerLen,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (client < 0) {
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    break;
                if (error == EINTR || error == ECONNABORTED)
                    continue;
                WriteLog(QStringLiteral("Accept Fail"));
                // Out of descriptors: the backlog stays readable, so pause instead of spinning.
                if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                break;
            }
            WriteLog(QStringLiteral("Connect"));
            const QHostAddress peerAddress(ntohl(peer.sin_addr.s_addr));
            TResConnectionLimits::Refusal refusal = TResConnectionLimits::Refusal::None;
            TResConnectionLimits::Slot slot = m_limits.acquire(peerAddress, &refusal);
            if (!slot) {
                ::close(client);
                if (refusal == TResConnectionLimits::Refusal::Peer)
                    WriteLog(QStringLiteral("Too many connections from %1").arg(peerAddress.toString()));
                else
                    WriteLog(QStringLiteral("No connection avaliable!"));
                continue;
            }
            // Replies are small and answer one request each; waiting to fill a segment only delays
            // the device's next request.
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            handOver(client, peerAddress, std::move(slot));
        }
    }
    FRunning = false;
}

void TResServer::handOver(int socket, const QHostAddress &addr, TResConnectionLimits::Slot slot)
{
    std::lock_guard guard(FLock);
    TResWorkThread *thread = pickWorkThread();
    if (!thread || !thread->StartNewWork(socket, addr, std::move(slot))) {
        if (!thread)
            ::close(socket);
        WriteLog(QStringLiteral("No connection avaliable!"));
    }
}

TResWorkThread *TResServer::pickWorkThread()
{
    TResWorkThread *best = nullptr;
    int bestCount = MaxClientsPerThread;
    for (const auto &thread : FWorkThreads) {
        const int count = thread->ClientCount();
        if (count < bestCount) {
            best = thread.get();
            bestCount = count;
        }
    }
    if (best)
        return best;
    if (int(FWorkThreads.size()) >= MaxWorkThreads())
        return nullptr;
    auto thread = std::make_unique<TResWorkThread>(this, int(FWorkThreads.size()) + 1);
    if (!thread->Start())
        return nullptr;
    FWorkThreads.push_back(std::move(thread));
    return FWorkThreads.back().get();
}

int TResServer::retireIdleThreads()
{
    std::vector<std::unique_ptr<TResWorkThread>> retired;
    int wait = -1;
    {
        std::lock_guard guard(FLock);
        const quint64 now = tickCount64();
        // From the end only, so that the threads stay numbered by their place in the list; the
        // least busy thread takes each new connection, so the last ones are the first to fall idle.
        while (int(FWorkThreads.size()) > InitialWorkThreads) {
            const quint64 idleSince = FWorkThreads.back()->IdleSince();
            if (idleSince == 0 || now - idleSince < m_threadIdleTimeout)
                break;
            retired.push_back(std::move(FWorkThreads.back()));
            FWorkThreads.pop_back();
        }
        // Look again when the next one may be due; a busy one is looked at again after a whole
        // idle limit, since it can only fall idle after that long from now.
        for (size_t i = InitialWorkThreads; i < FWorkThreads.size(); ++i) {
            const quint64 idleSince = FWorkThreads[i]->IdleSince();
            const quint64 due = idleSince == 0 ? m_threadIdleTimeout
                                               : m_threadIdleTimeout - qMin(m_threadIdleTimeout, now - idleSince);
            const int ms = int(qMin<quint64>(due + 1, 60000));
            wait = wait < 0 ? ms : qMin(wait, ms);
        }
    }
    for (auto &thread : retired)
        thread->StopAndWait();
    return wait;
}

} // namespace kerno
