/*
 * Simulates a proxy's discovery side over UDP with plain sockets. start copies the configuration
 * and opens three descriptors: a socket bound to the multicast group and joined on an interface, a
 * socket bound to the device address, and an eventfd. It then runs run on its own thread, which
 * polls all three and passes each datagram to handle. handle logs the request, takes a fresh copy
 * of the configuration and answers through reply from the device socket. stop wakes the thread
 * through the eventfd, joins it and closes the descriptors. m_lock guards the configuration and
 * the request log, so setters may run while the thread does.
 */
#include "sim/discovery/SimDiscoveryResponder.h"

#include "common/Text.h"

#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <system_error>

namespace kerno::sim {

namespace {

constexpr char CodeSearch[2] = {char(0xA0), char(0x27)};
constexpr char CodeSearchReply[2] = {char(0xA0), char(0x28)};
constexpr char CodeIdentity[2] = {char(0xA0), char(0x20)};
constexpr char CodeIdentityReply[2] = {char(0xA0), char(0x21)};
// This is the sum of the field widths that encodeIdentity writes:
// 13+11+7+11+7+16+16+16+4+21+41+4+21+4+4+33+5 = 234.
constexpr int IdentitySize = 234;

// Gives a host-order number, or nothing for text that is not an IPv4 address, such as an IPv6
// literal.
std::optional<quint32> toAddress(const QByteArray &dotted)
{
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(dotted)) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address.toIPv4Address();
}

QByteArray toDotted(quint32 address)
{
    return QHostAddress(address).toString().toLatin1();
}

void putBigEndian(QByteArray &out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

// The caller must make sure that offset+4 bytes exist; handle does this by requiring 16 bytes.
quint32 getBigEndian(const QByteArray &in, int offset)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | quint8(in.at(offset + i));
    return v;
}

// Writes a fixed-width field. A longer value is cut to size and a shorter one is padded; for
// example, a 12-byte serial in 13 bytes gets one pad byte.
void putField(QByteArray &out, const QByteArray &value, int size, bool blanks)
{
    QByteArray field = value.left(size);
    field.append(QByteArray(size - field.size(), blanks ? ' ' : '\0'));
    out.append(field);
}

sockaddr_in socketAddress(quint32 address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// Returns the descriptor, or -1 with error set and nothing left open.
int boundSocket(quint32 address, quint16 port, QString &error)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    // SO_REUSEADDR lets other sockets that also set it bind the same port.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in sa = socketAddress(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        error = QStringLiteral("bind %1:%2: %3").arg(QString::fromLatin1(toDotted(address))).arg(port)
                    .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

SimDiscoveryResponder::SimDiscoveryResponder(SimDiscoveryConfig config) : m_config(std::move(config)) {}

SimDiscoveryResponder::~SimDiscoveryResponder()
{
    stop();
}

// Builds the 16-byte header: six letters, two code bytes, then the identifier and the address,
// both big-endian. An address that does not parse is written as 0.
QByteArray SimDiscoveryResponder::encodeHeader(const char code[2], quint32 id, const QByteArray &address)
{
    QByteArray out("SWITCH");
    out.append(code, 2);
    putBigEndian(out, id);
    putBigEndian(out, toAddress(address).value_or(0));
    return out;
}

QByteArray SimDiscoveryResponder::encodeAnswerBody(const SimProxyAnswer &a)
{
    // A raw body replaces the JSON entirely, so omitKeys and numbersAsText do not apply to it.
    if (a.rawBody)
        return *a.rawBody;
    // ordered_json keeps insertion order, so the keys go out in the order they are written below.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    const auto put = [&](const char *key, const nlohmann::ordered_json &value) {
        if (!a.omitKeys.contains(QLatin1String(key)))
            o[key] = value;
    };
    // With numbersAsText, a priority of 3 goes out as "3" instead of 3.
    const auto number = [&](int n) {
        return a.numbersAsText ? nlohmann::ordered_json(std::to_string(n)) : nlohmann::ordered_json(n);
    };
    const auto bytes = [](const QByteArray &b) { return toText(b).toStdString(); };
    put("Version", a.version.toStdString());
    put("Linked", bytes(a.linked));
    put("Priority", number(a.priority));
    put("Name", bytes(a.name));
    put("IP-Addr", bytes(a.ipAddr));
    put("DeviceType", bytes(a.deviceType));
    put("Device-Addr", bytes(a.deviceAddr));
    put("Name2", a.name2.toStdString());
    put("MFG_SN", bytes(a.mfgSn));
    put("CacheNbr", number(a.cacheNbr));
    put("CacheTime", a.cacheTime.toStdString());
    // Linked-IP is left out when it is empty, as well as when omitKeys lists it.
    if (!a.linkedIp.isEmpty())
        put("Linked-IP", bytes(a.linkedIp));
    return toBytes(QString::fromStdString(o.dump()));
}

QByteArray SimDiscoveryResponder::encodeIdentity(const SimIdentity &d)
{
    const bool b = d.padWithBlanks;
    QByteArray out;
    putField(out, d.mfgSn, 13, b);
    putField(out, d.bdRmMsNbr, 11, b);
    putField(out, d.localNbr, 7, b);
    putField(out, d.globalNbr, 11, b);
    putField(out, d.ipType, 7, b);
    putField(out, d.ipAddr, 16, b);
    putField(out, d.ipMask, 16, b);
    putField(out, d.ipGateway, 16, b);
    putBigEndian(out, d.typeCode);
    putField(out, toBytes(d.name), 21, b);
    putField(out, toBytes(d.name2), 41, b);
    putBigEndian(out, d.virtualDevice);
    putField(out, toBytes(d.remark), 21, b);
    putBigEndian(out, d.ipNodeId);
    putBigEndian(out, d.dtAddr);
    putField(out, d.localSip, 33, b);
    putField(out, d.monCode, 5, b);
    Q_ASSERT(out.size() == IdentitySize);
    // A truncateTo at or past 234 leaves the record whole, because QByteArray::truncate ignores
    // positions beyond the end.
    if (d.truncateTo)
        out.truncate(*d.truncateTo);
    return out;
}

Result<void> SimDiscoveryResponder::start()
{
    // Stopping first lets start be called again on a running responder. The configuration is
    // copied under the lock because the setters may run at the same time.
    stop();
    SimDiscoveryConfig config;
    {
        std::lock_guard guard(m_lock);
        config = m_config;
    }
    const auto group = toAddress(config.group);
    const auto join = toAddress(config.joinInterface);
    const auto device = toAddress(config.deviceAddress);
    // Unparseable addresses are refused, and so is a zero join interface (the any-address).
    if (!group || !join || !device || *join == 0)
        return Result<void>::failure(QStringLiteral("discovery responder: bad group, interface or device address"));

    QString error;
    // Bound to the group address, the socket sees only the group's datagrams and takes no unicast
    // traffic meant for a tool on the same port.
    m_groupFd = boundSocket(*group, config.port, error);
    if (m_groupFd < 0)
        return Result<void>::failure(error);
#ifdef IP_MULTICAST_ALL
    // On Linux, a socket bound to a multicast address also receives the groups that other sockets
    // on the host have joined. Turning this off limits it to its own membership.
    const int off = 0;
    ::setsockopt(m_groupFd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off);
#endif
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(*group);
    membership.imr_interface.s_addr = htonl(*join);
    if (::setsockopt(m_groupFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
        error = QStringLiteral("join %1 on %2: %3").arg(QString::fromLatin1(config.group),
                                                         QString::fromLatin1(config.joinInterface),
                                                         QString::fromLocal8Bit(std::strerror(errno)));
        // No thread runs yet, so stop here only closes the descriptors opened so far.
        stop();
        return Result<void>::failure(error);
    }
    // The device socket receives identity requests sent to the device address and sends every
    // reply, so answers carry that source address.
    m_unicastFd = boundSocket(*device, config.port, error);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_unicastFd < 0 || m_wakeFd < 0) {
        stop();
        // If only eventfd failed, error is still empty, which is why the fallback text exists.
        return Result<void>::failure(error.isEmpty() ? QStringLiteral("eventfd failed") : error);
    }
    try {
        // std::thread throws system_error when no thread can be started; the descriptors are then
        // closed by stop.
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &e) {
        stop();
        return Result<void>::failure(QString::fromLocal8Bit(e.what()));
    }
    return {};
}

void SimDiscoveryResponder::stop()
{
    // Writing to the eventfd makes poll in run report the wake-up entry, so the thread returns and
    // join completes.
    if (m_thread.joinable()) {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    // Each closed descriptor is set to -1, so a later stop, including the one in the destructor,
    // does nothing.
    for (int *fd : {&m_groupFd, &m_unicastFd, &m_wakeFd}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

void SimDiscoveryResponder::setAnswer(const SimProxyAnswer &answer)
{
    std::lock_guard guard(m_lock);
    m_config.answer = answer;
}

void SimDiscoveryResponder::setIdentity(const SimIdentity &identity)
{
    std::lock_guard guard(m_lock);
    m_config.identity = identity;
}

std::vector<SimDiscoveryRequest> SimDiscoveryResponder::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

void SimDiscoveryResponder::run()
{
    // The wake-up is entry 0, so it is checked before any socket. poll waits with no timeout.
    pollfd fds[3] = {{m_wakeFd, POLLIN, 0}, {m_groupFd, POLLIN, 0}, {m_unicastFd, POLLIN, 0}};
    QByteArray buffer(65536, '\0');
    for (;;) {
        // An interrupted poll retries; any other poll error ends the thread.
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;
        for (int i = 1; i < 3; ++i) {
            if (fds[i].revents == 0)
                continue;
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // MSG_DONTWAIT stops a stale readiness from blocking the loop, and a failed read is
            // skipped. The 64 KiB buffer is large enough for any UDP datagram.
            const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr *>(&from), &len);
            if (n >= 0)
                handle(QByteArray(buffer.constData(), n), toDotted(ntohl(from.sin_addr.s_addr)));
        }
    }
}

void SimDiscoveryResponder::handle(const QByteArray &datagram, const QByteArray &source)
{
    // Datagrams shorter than the 16-byte header, or not starting with SWITCH, are ignored and not
    // logged.
    if (datagram.size() < 16 || !datagram.startsWith("SWITCH"))
        return;
    // The header is laid out as code at bytes 6-7, identifier at 8-11 and reply address at 12-15,
    // with the body from byte 16.
    SimDiscoveryRequest request{datagram.mid(6, 2), getBigEndian(datagram, 8),
                                toDotted(getBigEndian(datagram, 12)), datagram.mid(16), source};
    SimDiscoveryConfig config;
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back(request);
        // The configuration is copied along with the log entry, so the reply uses one snapshot
        // even if a setter runs meanwhile.
        config = m_config;
    }
    const QByteArray headerAddress = config.headerAddress.isEmpty() ? config.deviceAddress : config.headerAddress;

    if (request.code == QByteArray(CodeSearch, 2)) {
        const SimProxyAnswer &a = config.answer;
        // A search whose JSON body names a different string MFG_SN gets no reply but still counts
        // as handled. A body that is not a JSON object, or has no string MFG_SN, is answered.
        if (a.honourSerialFilter && !request.body.trimmed().isEmpty()) {
            const auto filter = nlohmann::json::parse(request.body.constData(),
                                                      request.body.constData() + request.body.size(), nullptr, false);
            if (filter.is_object() && filter.contains("MFG_SN") && filter["MFG_SN"].is_string()
                && QByteArray::fromStdString(filter["MFG_SN"].get<std::string>()) != a.mfgSn) {
                ++m_searchesHandled;
                return;
            }
        }
        // rawDatagram replaces both header and body. Otherwise the header echoes the request's
        // identifier unless replyId overrides it.
        const QByteArray answer = a.rawDatagram
            ? *a.rawDatagram
            : encodeHeader(CodeSearchReply, a.replyId.value_or(request.id), headerAddress) + encodeAnswerBody(a);
        // A repliesPerRequest of zero or less sends nothing, yet the search is still counted.
        for (int i = 0; i < a.repliesPerRequest; ++i)
            reply(answer, request.address);
        ++m_searchesHandled;
    } else if (request.code == QByteArray(CodeIdentity, 2)) {
        // Identity requests ignore the serial filter, always echo the request identifier and are
        // not counted in searchesHandled.
        reply(encodeHeader(CodeIdentityReply, request.id, headerAddress) + encodeIdentity(config.identity),
              request.address);
    }
}

void SimDiscoveryResponder::reply(const QByteArray &datagram, const QByteArray &toAddressText)
{
    quint16 port;
    {
        std::lock_guard guard(m_lock);
        port = m_config.port;
    }
    // The reply goes to the address named in the request header, not to the datagram's sender, at
    // the configured port.
    const auto to = toAddress(toAddressText);
    if (!to)
        return;
    const sockaddr_in sa = socketAddress(*to, port);
    // Only a send that writes the whole datagram counts toward repliesSent.
    if (::sendto(m_unicastFd, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == datagram.size())
        ++m_repliesSent;
}

} // namespace kerno::sim
