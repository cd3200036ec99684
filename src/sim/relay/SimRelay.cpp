/*
 * Simulates the relay server that a tool connects to over TCP, speaking the framed protocol of
 * SimRelayFrame. It handles login, bind, heartbeat and transfer frames; a successful bind opens a
 * TCP connection to a configured proxy. Inner commands then pass to that proxy, and its replies
 * come back wrapped in transfer frames. When UDP is enabled, datagrams go to the proxy's UDP port
 * and device replies are routed back by device address. One worker thread owns all sockets and
 * client state in a poll loop; other threads reach it through runOnWorker, which queues a closure
 * under m_lock, wakes the loop via an eventfd and blocks until it has run, while stats are read
 * and written under the same lock.
 */
#include "sim/relay/SimRelay.h"

#include "sim/relay/SimRelayFrame.h"

#include <future>
#include <map>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kerno::sim {

namespace {

// Frame codes of the client protocol: handleFrame dispatches on the requests, and each answer
// carries the code one above its request.
constexpr quint16 kLoginS = 0x1000;
constexpr quint16 kLoginR = 0x1001;
constexpr quint16 kBindS = 0x1004;
constexpr quint16 kBindR = 0x1005;
constexpr quint16 kHeartBeatS = 0x1006;
constexpr quint16 kHeartBeatR = 0x1007;
constexpr quint16 kTransCmd = 0x1008;
constexpr quint16 kNotify = 0x2000;
// Login and bind payloads hold a 16-bit flag, a text field at offset 2 of kAcctSize bytes and a
// password at offset 34 of kPassSize bytes; both handlers require at least 52 bytes.
constexpr int kAcctSize = 32;
constexpr int kPassSize = 16;
// Inner proxy messages carry a big-endian command ID at bytes 2-3 and a big-endian total length at
// bytes 6-7; no message is shorter than this header.
constexpr int kLocalHeader = 10;
// A transfer payload starts with a little-endian 16-bit type that selects the TCP or the UDP path.
constexpr quint16 kCmdTypeTcp = 0;
constexpr quint16 kCmdTypeUdp = 1;
// Thirteen bytes is exactly the size of the acknowledgement built by udpAck.
constexpr int kUdpMinFrame = 13;
constexpr quint8 kUdpStart = 0xA1;
constexpr quint8 kUdpAck = 0xB5;
constexpr quint8 kUdpEnd = 0xB7;
constexpr quint8 kUdpAckSub = 0xA1;

// Loops until every byte is written, retrying on EINTR; MSG_NOSIGNAL makes a closed peer return an
// error rather than raise SIGPIPE.
bool sendAll(int fd, const QByteArray &data)
{
    const char *p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t sent = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += sent;
        left -= sent;
    }
    return true;
}

// Appends what is readable; false when the peer closed or the socket failed.
bool readInto(int fd, QByteArray &buffer)
{
    // Reads at most one chunk per call; anything left stays readable, so poll reports the socket
    // again on the next pass.
    char chunk[16384];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n > 0) {
        buffer.append(chunk, n);
        return true;
    }
    // A return of 0 is an orderly close and gives false; "no data right now" errors keep the
    // connection alive.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

// Accepts only a numeric IPv4 address, with no name lookup, and connects in blocking mode; returns
// -1 on any failure, closing the socket if connect itself failed.
int connectTo(const QString &host, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &address.sin_addr) != 1)
        return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sum modulo 256 of the bytes in [from, to).
quint8 udpSum(const QByteArray &datagram, int from, int to)
{
    quint8 sum = 0;
    for (int i = from; i < to; ++i)
        sum = quint8(sum + quint8(datagram[i]));
    return sum;
}

// The device protocol's datagram check: start byte, length field (high byte + 0x5A) equal to the
// datagram's length, 8-bit sum of bytes 8 to length - 2 in the last byte.
bool validUdpFrame(const QByteArray &datagram)
{
    // The length field is little-endian with 0x5A added to its high byte: a 13-byte ack carries
    // 0x0D, 0x5A, and 0x5A0D - 0x5A00 = 13. Masking with 0xFFFF turns the negative result of a
    // high byte below 0x5A into a large value, which cannot match a real size above 13.
    const int n = int(datagram.size());
    if (n < kUdpMinFrame || n > 0xFFFF || quint8(datagram[0]) != kUdpStart)
        return false;
    const int length = (quint8(datagram[2]) | (quint8(datagram[3]) << 8)) - 0x5A00;
    if ((length & 0xFFFF) != n)
        return false;
    // The header bytes 0-7 and the sum byte itself are not summed.
    return udpSum(datagram, 8, n - 1) == quint8(datagram[n - 1]);
}

// Bytes 4-7 read most significant first; forwardUdp treats the value as an IPv4 address in host
// order.
quint32 udpAddressField(const QByteArray &datagram)
{
    return (quint32(quint8(datagram[4])) << 24) | (quint32(quint8(datagram[5])) << 16)
           | (quint32(quint8(datagram[6])) << 8) | quint32(quint8(datagram[7]));
}

// Inverse of udpAddressField: writes the address most significant byte first into bytes 4-7.
void setUdpAddressField(QByteArray &datagram, quint32 address)
{
    for (int i = 0; i < 4; ++i)
        datagram[4 + i] = char(quint8(address >> (24 - 8 * i)));
}

// The receipt acknowledgement the proxy owes a device for each result it takes.
QByteArray udpAck(quint8 transCode, quint8 idHigh, quint8 idLow, quint32 device)
{
    // The length field is set to 13 + 0x5A00 so the ack passes validUdpFrame; byte 1 and bytes
    // 10-11 echo the acknowledged frame's byte 1 and bytes 10-11, and byte 12 sums bytes 8 to 11.
    QByteArray ack(kUdpMinFrame, '\0');
    ack[0] = char(kUdpStart);
    ack[1] = char(transCode);
    ack[2] = char(kUdpMinFrame);
    ack[3] = char(0x5A);
    setUdpAddressField(ack, device);
    ack[8] = char(kUdpAck);
    ack[9] = char(kUdpAckSub);
    ack[10] = char(idHigh);
    ack[11] = char(idLow);
    ack[12] = char(udpSum(ack, 8, 12));
    return ack;
}

// Takes the address in host order; true only when the whole datagram went out in one call.
bool sendUdp(int fd, const QByteArray &datagram, quint32 address, quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<const sockaddr *>(&to),
                    sizeof to) == datagram.size();
}

} // namespace

// Per-connection state of one tool client. An fd of -1 marks the client closed, and run erases
// such clients at the end of its pass.
struct SimRelay::Client
{
    int fd = -1;
    QByteArray in;
    bool loggedIn = false;
    QByteArray proxyId;   // bound proxy, empty when not bound
    int proxyFd = -1;
    QByteArray proxyIn;
    // Filled when a TCP command is forwarded, so a reply with the same command ID can be answered
    // under the request's relay ID; a repeated command ID overwrites the entry, and closeProxy
    // empties the map.
    std::map<quint16, quint16> relayIdByCmdId; // inner command ID -> relay identifier of its request
};

SimRelay::SimRelay(SimRelayConfig config) : m_config(std::move(config)) {}

SimRelay::~SimRelay()
{
    stop();
}

// Calling this again while the worker runs returns the port already in use. With port 0 the kernel
// picks a port, read back through getsockname. The listener is made non-blocking so that
// acceptClients can drain the backlog until accept fails. A UDP bind failure also closes the TCP
// listener, leaving nothing open.
Result<quint16> SimRelay::start()
{
    if (m_thread.joinable())
        return m_port;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result<quint16>::failure(QStringLiteral("relay: no socket"));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_config.port);
    if (::inet_pton(AF_INET, m_config.bindAddress.toLatin1().constData(), &address.sin_addr) != 1
        || ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0
        || ::listen(fd, 16) != 0) {
        ::close(fd);
        return Result<quint16>::failure(
            QStringLiteral("relay: cannot listen on %1:%2").arg(m_config.bindAddress).arg(m_config.port));
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    m_listenFd = fd;
    if (m_config.udp) {
        const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(m_config.udpLocalPort);
        // SO_REUSEADDR: a tool bound to the same port on all addresses may share the host.
        if (udp >= 0)
            ::setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (udp < 0 || ::inet_pton(AF_INET, m_config.udpAddress.toLatin1().constData(), &local.sin_addr) != 1
            || ::bind(udp, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
            if (udp >= 0)
                ::close(udp);
            ::close(fd);
            m_listenFd = -1;
            return Result<quint16>::failure(QStringLiteral("relay: cannot bind UDP %1:%2")
                                                .arg(m_config.udpAddress).arg(m_config.udpLocalPort));
        }
        length = sizeof local;
        ::getsockname(udp, reinterpret_cast<sockaddr *>(&local), &length);
        m_udpPort = ntohs(local.sin_port);
        m_udpFd = udp;
    }
    // If eventfd fails, the descriptor stays negative and wake writes nothing; the 200 ms poll
    // timeout still lets the loop notice the stop flag.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Cleared here so that a relay stopped earlier can be started again.
    m_stop.store(false);
    m_thread = std::thread([this] { run(); });
    return m_port;
}

void SimRelay::stop()
{
    if (!m_thread.joinable())
        return;
    // The wake cuts the poll short, so the join doesn't wait for the timeout; sockets are closed
    // only after the join, when no other thread touches them.
    m_stop.store(true);
    wake();
    m_thread.join();
    for (auto &client : m_clients)
        closeClient(*client);
    m_clients.clear();
    ::close(m_listenFd);
    ::close(m_wakeFd);
    if (m_udpFd >= 0)
        ::close(m_udpFd);
    m_listenFd = m_wakeFd = m_udpFd = -1;
    m_udpRoutes.clear();
    // Actions queued after the thread ended would wait for ever; run them here.
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard guard(m_lock);
        actions.swap(m_actions);
    }
    for (auto &action : actions)
        action();
}

// Each write raises the eventfd counter, making slot 0 of the poll readable until run drains it.
void SimRelay::wake()
{
    const quint64 one = 1;
    if (m_wakeFd >= 0)
        [[maybe_unused]] const auto written = ::write(m_wakeFd, &one, sizeof one);
}

// Blocks the caller until fn has run on the worker, so fn may capture locals by reference. It does
// nothing when the worker isn't running. It must not be called from the worker itself, which would
// wait for its own loop.
void SimRelay::runOnWorker(const std::function<void()> &fn)
{
    if (!m_thread.joinable())
        return;
    std::promise<void> done;
    auto future = done.get_future();
    {
        std::lock_guard guard(m_lock);
        m_actions.push_back([&] {
            fn();
            done.set_value();
        });
    }
    wake();
    future.wait();
}

// While running, the change is made on the worker, where forwardUdp reads the proxy table; an
// unknown proxy ID is ignored.
void SimRelay::setProxyUdpPort(const QByteArray &proxyId, quint16 port)
{
    const auto apply = [&] {
        const auto it = m_config.proxies.find(proxyId);
        if (it != m_config.proxies.end())
            it->second.udpPort = port;
    };
    if (m_thread.joinable())
        runOnWorker(apply);
    else
        apply();
}

// Read for each login frame; when false the login is still checked and recorded, but no answer is
// sent.
void SimRelay::setAnswerLogin(bool answer)
{
    m_answerLogin.store(answer);
}

void SimRelay::setAnswerBind(bool answer)
{
    m_answerBind.store(answer);
}

// Each client bound to proxyId gets the same notice that readProxy sends when its proxy connection
// drops, and then loses its proxy connection while staying connected.
void SimRelay::reportProxyOffline(const QByteArray &proxyId)
{
    runOnWorker([&] {
        for (auto &client : m_clients) {
            if (client->proxyId != proxyId)
                continue;
            QByteArray payload;
            payload.append(char(1));
            payload.append(char(1));
            putLe16(payload, 0);
            sendToClient(*client, kNotify, 0, payload);
            closeProxy(*client);
        }
    });
}

// closeClient also removes each client's UDP routes.
void SimRelay::closeAllClients()
{
    runOnWorker([&] {
        for (auto &client : m_clients)
            closeClient(*client);
        m_clients.clear();
    });
}

// Counted on the worker, since m_clients is owned by it; the result is 0 when the worker isn't
// running.
int SimRelay::clientCount() const
{
    int count = 0;
    const_cast<SimRelay *>(this)->runOnWorker([&] { count = int(m_clients.size()); });
    return count;
}

// Returns a copy taken under the lock, so the caller sees one consistent snapshot.
SimRelayStats SimRelay::stats() const
{
    std::lock_guard guard(m_lock);
    return m_stats;
}

// The poll list is rebuilt on every pass: slot 0 is the wake eventfd, 1 the listener, 2 the UDP
// socket, then one pair per client (client socket, proxy socket) from index 3. The 200 ms timeout
// bounds how long a stop request goes unseen; any poll error other than EINTR ends the loop.
void SimRelay::run()
{
    while (!m_stop.load()) {
        std::vector<pollfd> fds;
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        fds.push_back({m_udpFd, POLLIN, 0}); // -1 is skipped by poll
        for (auto &client : m_clients) {
            fds.push_back({client->fd, POLLIN, 0});
            fds.push_back({client->proxyFd, POLLIN, 0}); // -1 is skipped by poll
        }
        if (::poll(fds.data(), fds.size(), 200) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            quint64 drain = 0;
            while (::read(m_wakeFd, &drain, sizeof drain) > 0) {
            }
        }
        // Actions run outside the lock; anything queued while they run waits for the next pass.
        std::vector<std::function<void()>> actions;
        {
            std::lock_guard guard(m_lock);
            actions.swap(m_actions);
        }
        for (auto &action : actions)
            action();
        if (fds[1].revents & POLLIN)
            acceptClients();
        if (fds[2].revents & POLLIN)
            readUdp();
        // Clients accepted or closed by the actions above are not in fds; look only at those polled.
        for (size_t i = 3; i + 1 < fds.size(); i += 2) {
            Client *client = nullptr;
            for (auto &c : m_clients) {
                if (c->fd == fds[i].fd)
                    client = c.get();
            }
            if (!client)
                continue;
            if (fds[i + 1].fd >= 0 && fds[i + 1].fd == client->proxyFd && fds[i + 1].revents)
                readProxy(*client);
            if (fds[i].revents && client->fd >= 0)
                readClient(*client);
        }
        // Closed clients are erased only here, so Client references held during the pass stay
        // valid.
        std::erase_if(m_clients, [](const std::unique_ptr<Client> &c) { return c->fd < 0; });
    }
}

// Accepts until accept4 fails, which on the non-blocking listener means the backlog is empty; each
// new client starts neither logged in nor bound.
void SimRelay::acceptClients()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto client = std::make_unique<Client>();
        client->fd = fd;
        m_clients.push_back(std::move(client));
    }
}

void SimRelay::readClient(Client &client)
{
    if (!readInto(client.fd, client.in)) {
        closeClient(client);
        return;
    }
    // Handles every complete frame buffered so far, and stops once a handler has closed the
    // client, since a failed send closes it.
    while (auto frame = SimRelayFrame::take(client.in)) {
        handleFrame(client, frame->code, frame->id, frame->payload);
        if (client.fd < 0)
            return;
    }
}

// Splits the proxy stream by the length at bytes 6-7, which counts the whole message: with 0x00
// 0x14 there, the loop waits for 20 bytes, then forwards them. A length below the header size
// cannot be resynchronised, so the buffer is dropped. A byte 0 of 0x80 or more marks a reply,
// answered under the relay ID recorded for its command ID; all others use 0. If a send fails,
// closeClient empties proxyIn through closeProxy, which ends the loop.
void SimRelay::readProxy(Client &client)
{
    if (!readInto(client.proxyFd, client.proxyIn)) {
        // The proxy went away: the tool hears of it as an offline notice.
        QByteArray payload;
        payload.append(char(1));
        payload.append(char(1));
        putLe16(payload, 0);
        sendToClient(client, kNotify, 0, payload);
        closeProxy(client);
        return;
    }
    while (client.proxyIn.size() >= kLocalHeader) {
        const int length = (quint8(client.proxyIn[6]) << 8) | quint8(client.proxyIn[7]);
        if (length < kLocalHeader) {
            client.proxyIn.clear();
            return;
        }
        if (client.proxyIn.size() < length)
            return;
        const QByteArray inner = client.proxyIn.left(length);
        client.proxyIn.remove(0, length);
        const quint8 code = quint8(inner[0]);
        const quint16 cmdId = quint16((quint8(inner[2]) << 8) | quint8(inner[3]));
        quint16 relayId = 0;
        if (code >= 0x80) {
            const auto it = client.relayIdByCmdId.find(cmdId);
            if (it != client.relayIdByCmdId.end())
                relayId = it->second;
        }
        QByteArray payload;
        putLe16(payload, 0);
        payload.append(inner);
        sendToClient(client, kTransCmd, relayId, payload);
        std::lock_guard guard(m_lock);
        ++m_stats.returned;
    }
}

// Unknown frame codes are ignored without an answer.
void SimRelay::handleFrame(Client &client, quint16 code, quint16 id, const QByteArray &payload)
{
    switch (code) {
    case kLoginS:
        handleLogin(client, id, payload);
        break;
    case kBindS:
        handleBind(client, id, payload);
        break;
    case kHeartBeatS: {
        {
            std::lock_guard guard(m_lock);
            ++m_stats.heartbeats;
        }
        // Echo the low 16 bits of the heartbeat number (sent most significant byte first).
        QByteArray answer;
        const quint16 number =
            payload.size() >= 4 ? quint16((quint8(payload[2]) << 8) | quint8(payload[3])) : 0;
        putLe16(answer, number);
        answer.append(QByteArray(4, '\0'));
        sendToClient(client, kHeartBeatR, id, answer);
        break;
    }
    case kTransCmd: {
        // Both paths need a bound proxy, and a bind needs a login first. A TCP command also needs
        // the full inner header after the 2-byte type, and its big-endian command ID at inner
        // bytes 2-3 is mapped to this frame's ID for the reply.
        if (client.proxyFd >= 0 && payload.size() >= 2 && getLe16(payload, 0) == kCmdTypeUdp) {
            forwardUdp(client, payload.mid(2));
            break;
        }
        if (client.proxyFd < 0 || payload.size() < 2 + kLocalHeader || getLe16(payload, 0) != kCmdTypeTcp)
            break;
        const QByteArray inner = payload.mid(2);
        const quint16 cmdId = quint16((quint8(inner[2]) << 8) | quint8(inner[3]));
        client.relayIdByCmdId[cmdId] = id;
        sendAll(client.proxyFd, inner);
        std::lock_guard guard(m_lock);
        ++m_stats.forwarded;
        break;
    }
    default:
        break;
    }
}

// The datagram goes to the address in its own address field, at the proxy's UDP port, which must
// be nonzero. The route makes later datagrams from that address return to this client; a later
// forward to the same address by another client takes the route over.
void SimRelay::forwardUdp(Client &client, const QByteArray &datagram)
{
    if (m_udpFd < 0 || datagram.size() < kUdpMinFrame)
        return;
    const auto proxy = m_config.proxies.find(client.proxyId);
    if (proxy == m_config.proxies.end() || proxy->second.udpPort == 0)
        return;
    const quint32 device = udpAddressField(datagram);
    m_udpRoutes[device] = client.fd;
    if (!sendUdp(m_udpFd, datagram, device, proxy->second.udpPort))
        return;
    std::lock_guard guard(m_lock);
    ++m_stats.udpForwarded;
}

// Reads at most 64 datagrams per pass so the other sockets still get served, and returns once the
// non-blocking socket has nothing left.
void SimRelay::readUdp()
{
    QByteArray buffer(65536, Qt::Uninitialized);
    for (int n = 0; n < 64; ++n) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = ::recvfrom(m_udpFd, buffer.data(), size_t(buffer.size()), 0,
                                       reinterpret_cast<sockaddr *>(&from), &length);
        if (got <= 0)
            return;
        QByteArray datagram(buffer.constData(), got);
        // Malformed datagrams are dropped silently, with no acknowledgement.
        if (!validUdpFrame(datagram))
            continue;
        const quint32 device = ntohl(from.sin_addr.s_addr);
        const quint8 code = quint8(datagram[8]);
        const quint8 sub = quint8(datagram[9]);
        if (code == kUdpAck && sub == kUdpAckSub)
            continue; // the device took the frame; the tool waits only for the result
        // Every valid frame other than an acknowledgement or a kUdpEnd/kUdpAckSub frame is
        // acknowledged to the sender's address and port; all but acknowledgements are then
        // delivered.
        if (code != kUdpEnd || sub != kUdpAckSub)
            sendUdp(m_udpFd, udpAck(quint8(datagram[1]), quint8(datagram[10]), quint8(datagram[11]), device), device,
                    ntohs(from.sin_port));
        // Delivered only to the client that last forwarded to this address, and only while it is
        // still bound to a proxy.
        const auto route = m_udpRoutes.find(device);
        if (route == m_udpRoutes.end())
            continue;
        Client *client = nullptr;
        for (auto &c : m_clients) {
            if (c->fd == route->second && c->proxyFd >= 0)
                client = c.get();
        }
        if (!client)
            continue;
        // Inside the tunnel the address field names the sender.
        setUdpAddressField(datagram, device);
        QByteArray payload;
        putLe16(payload, kCmdTypeUdp);
        payload.append(datagram);
        sendToClient(*client, kTransCmd, 0, payload);
        std::lock_guard guard(m_lock);
        ++m_stats.udpReturned;
    }
}

// Payloads under 52 bytes are dropped without an answer. A flag of 0 logs out, counted and
// unanswered. Otherwise account and password must match a configured pair exactly. The answer
// carries flag 1, the padded account, a zeroed password field, a 0 and then either 0 or the
// configured refusal code.
void SimRelay::handleLogin(Client &client, quint16 id, const QByteArray &payload)
{
    if (payload.size() < 52)
        return;
    const quint16 login = getLe16(payload, 0);
    const QByteArray account = fieldText(payload, 2, kAcctSize);
    const QByteArray password = fieldText(payload, 34, kPassSize);
    if (login == 0) {
        std::lock_guard guard(m_lock);
        ++m_stats.logouts;
        client.loggedIn = false;
        return;
    }
    const auto it = m_config.accounts.find(account);
    const bool ok = it != m_config.accounts.end() && it->second == password;
    {
        std::lock_guard guard(m_lock);
        ++m_stats.loginFrames;
        m_stats.logins += ok ? 1 : 0;
    }
    client.loggedIn = ok;
    if (!m_answerLogin.load())
        return;
    // The password is never echoed back.
    QByteArray answer;
    putLe16(answer, 1);
    answer.append(fixedText(account, kAcctSize));
    answer.append(QByteArray(kPassSize, '\0'));
    putLe16(answer, 0);
    putLe16(answer, ok ? 0 : m_config.loginRefusal);
    sendToClient(client, kLoginR, id, answer);
}

// A flag of 0 unbinds and is not answered. The result is srbUnknownProxy when not logged in or the
// proxy is unknown, and srbWrongPassword on a password mismatch. Otherwise the old proxy
// connection is closed before the new one is tried, so a failed connect (srbProxyOffline) leaves
// the client unbound. connectTo blocks the worker until it succeeds or fails, and only a
// successful answer ends with uploadAccount.
void SimRelay::handleBind(Client &client, quint16 id, const QByteArray &payload)
{
    if (payload.size() < 52)
        return;
    const quint16 bind = getLe16(payload, 0);
    const QByteArray proxyId = fieldText(payload, 2, kAcctSize);
    const QByteArray password = fieldText(payload, 34, kPassSize);
    if (bind == 0) {
        {
            std::lock_guard guard(m_lock);
            ++m_stats.unbinds;
        }
        closeProxy(client);
        return;
    }
    {
        std::lock_guard guard(m_lock);
        ++m_stats.bindFrames;
    }
    quint16 ret = srbOk;
    const auto it = m_config.proxies.find(proxyId);
    if (!client.loggedIn || it == m_config.proxies.end())
        ret = srbUnknownProxy;
    else if (it->second.password != password)
        ret = srbWrongPassword;
    if (ret == srbOk) {
        closeProxy(client);
        client.proxyFd = connectTo(it->second.host, it->second.port);
        if (client.proxyFd < 0)
            ret = srbProxyOffline;
        else
            client.proxyId = proxyId;
    }
    if (ret == srbOk) {
        std::lock_guard guard(m_lock);
        ++m_stats.binds;
    }
    if (!m_answerBind.load())
        return;
    QByteArray answer;
    putLe16(answer, 1);
    answer.append(fixedText(proxyId, kAcctSize));
    answer.append(QByteArray(kPassSize, '\0'));
    putLe16(answer, 0);
    putLe16(answer, ret);
    if (ret == srbOk)
        answer.append(m_config.uploadAccount);
    sendToClient(client, kBindR, id, answer);
}

// Sending to a closed client does nothing; a failed send closes the client, so callers check
// client.fd afterward.
void SimRelay::sendToClient(Client &client, quint16 code, quint16 id, const QByteArray &payload)
{
    if (client.fd < 0)
        return;
    SimRelayFrame frame;
    frame.code = code;
    frame.id = id;
    frame.payload = payload;
    if (!sendAll(client.fd, frame.encode()))
        closeClient(client);
}

// Resets all bound state but leaves the client's own connection open.
void SimRelay::closeProxy(Client &client)
{
    if (client.proxyFd >= 0)
        ::close(client.proxyFd);
    client.proxyFd = -1;
    client.proxyId.clear();
    client.proxyIn.clear();
    client.relayIdByCmdId.clear();
}

void SimRelay::closeClient(Client &client)
{
    closeProxy(client);
    // Routes are matched by the client's descriptor value, so they must be removed before fd is
    // reset to -1.
    std::erase_if(m_udpRoutes, [&](const auto &route) { return route.second == client.fd; });
    if (client.fd >= 0)
        ::close(client.fd);
    client.fd = -1;
}

} // namespace kerno::sim
