#include "protocol/TUDPReceivingThread.h"

#include "common/Address.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmdTransfer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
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
    if (!m_wait.isValid()) {
        FReceiverSck.close();
        return false;
    }
    m_wait.drain();
    m_boundPort = FReceiverSck.localPort();
    FReceiverSck.setReceiveBufferSize(ReceiveBufferBytes);
    m_stopping = false;
    FRunning = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void TUDPReceivingThread::stop()
{
    if (m_thread.joinable()) {
        m_stopping = true;
        m_wait.wake();
        m_thread.join();
    }
    FReceiverSck.close();
    FRunning = false;
}

namespace {

// Whole milliseconds until a deadline, rounded up: a resend a little late costs nothing, one a
// little early is a wasted wake-up.
int msUntil(std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::time_point now)
{
    if (deadline == std::chrono::steady_clock::time_point::max())
        return -1;
    if (deadline <= now)
        return 0;
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
    return int(std::min<long long>((us + 999) / 1000, 60 * 60 * 1000));
}

} // namespace

void TUDPReceivingThread::run()
{
    std::vector<char> buffer(BufferSize);
    SocketWait::Item socket{FReceiverSck.fd(), SocketWait::Readable, 0};
    using Clock = std::chrono::steady_clock;
    Clock::time_point spinUntil{};
    Clock::time_point nextResend = Clock::time_point::min();
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool spinning = now < spinUntil;
        // While it spins the thread is awake anyway: the resends are looked at when one falls due.
        if (!spinning || now >= nextResend)
            nextResend = FTransfer->serviceResends(now, !spinning);
        const int ready = m_wait.wait(std::span(&socket, 1), spinning ? 0 : msUntil(nextResend, now));
        if (!spinning)
            FTransfer->receiverAwake();
        if (m_stopping.load())
            break;
        if (ready < 0)
            break;
        if (ready == 0) {
            if (spinning)
                std::this_thread::yield();
            continue;
        }
        if (socket.revents & SocketWait::Invalid)
            break;
        if (!(socket.revents & (SocketWait::Readable | SocketWait::Error)))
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
