#include "protocol/TUDPReceivingThread.h"

#include "common/Address.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmdTransfer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace kerno {

namespace {

// Datagrams read in a row before the thread polls again.
constexpr int DrainLimit = 64;

// After a datagram the thread looks for the next one without sleeping for this long: in a
// stop-and-wait exchange the device's next datagram (its result after its acknowledgement, or the
// answer to the request just sent from a reply notice) comes within tens of microseconds on a LAN,
// and going to sleep and being woken costs about as much again on every datagram. Between looks the
// thread yields, so that on a busy machine it takes no core from anyone.
constexpr std::chrono::microseconds SpinAfterDatagram{50};

} // namespace

TUDPReceivingThread::TUDPReceivingThread(TUDPCmdTransfer *transfer, quint32 bindAddress, quint16 bindPort)
    : FBindPort(bindPort), m_bindAddress(bindAddress), FTransfer(transfer)
{
}

TUDPReceivingThread::~TUDPReceivingThread()
{
    stop();
}

bool TUDPReceivingThread::start()
{
    stop();
    if (!FReceiverSck.bind(m_bindAddress, FBindPort, true)) {
        WriteTraceLog(QStringLiteral("UDP bind %1:%2 failed, error %3")
                          .arg(ipv4Text(m_bindAddress)).arg(FBindPort).arg(FReceiverSck.lastError()));
        FReceiverSck.close();
        return false;
    }
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        FReceiverSck.close();
        return false;
    }
    m_boundPort = FReceiverSck.localPort();
    FReceiverSck.setReceiveBufferSize(ReceiveBufferBytes);
    FRunning = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void TUDPReceivingThread::stop()
{
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    FReceiverSck.close();
    FRunning = false;
}

void TUDPReceivingThread::run()
{
    std::vector<char> buffer(BufferSize);
    pollfd fds[2] = {{FReceiverSck.fd(), POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    using Clock = std::chrono::steady_clock;
    Clock::time_point spinUntil{};
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const bool spinning = Clock::now() < spinUntil;
        const int ready = ::poll(fds, 2, spinning ? 0 : -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (ready == 0) {
            std::this_thread::yield();
            continue;
        }
        if (fds[1].revents != 0)
            break;
        if (fds[0].revents & POLLNVAL)
            break;
        if (!(fds[0].revents & (POLLIN | POLLERR)))
            continue;
        // Under load several datagrams wait: read them without a poll each, but come back to the poll
        // now and then so that a stop is seen.
        bool failed = false;
        bool handled = false;
        for (int n = 0; n < DrainLimit; ++n) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t received = ::recvfrom(FReceiverSck.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (received < 0) {
                // A pending ICMP error of an earlier datagram, or nothing (more) to read, is no reason to
                // stop listening for devices.
                const int error = errno;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    break;
                if (error == EINTR || error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH
                    || error == EMSGSIZE)
                    continue;
                WriteTraceLog(QStringLiteral("UDP receive error %1").arg(error));
                failed = true;
                break;
            }
            // An empty datagram is ignored rather than ending the thread: any host could send one and
            // thereby silence the transport for the rest of the run.
            if (received == 0)
                continue;
            // Lent, not copied: the transfer keeps nothing of the datagram itself.
            FTransfer->handleDatagram(QByteArray::fromRawData(buffer.data(), qsizetype(received)),
                                      ntohl(from.sin_addr.s_addr));
            handled = true;
        }
        if (failed)
            break;
        if (handled)
            spinUntil = Clock::now() + SpinAfterDatagram;
    }
    FRunning = false;
}

} // namespace kerno
