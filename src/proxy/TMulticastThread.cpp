/*
 * Discovers proxies by sending a search datagram to a multicast group from one bound socket per
 * local address, and asks single devices for their identity from an unbound socket. Every datagram
 * starts with a 16-byte header: the text SWITCH, a 2-byte code, a 4-byte request identifier and a
 * 4-byte address. Open builds the sockets and starts run, which waits on the listening sockets and
 * routes each datagram by code. Search replies are filtered by the current identifier and serial
 * under m_filterLock.
 */
#include "proxy/TMulticastThread.h"

#include "common/Address.h"
#include "common/Numbers.h"
#include "common/Text.h"
#include "common/TraceLog.h"
#include "proxy/LocalIPList.h"

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <system_error>

namespace kerno {

namespace {

// 6 bytes of SWITCH, 2 of code, 4 of identifier and 4 of address make 16.
constexpr int HeaderSize = 16;
constexpr char CodeSearch[2] = {char(0xA0), char(0x27)};
constexpr char CodeSearchReply[2] = {char(0xA0), char(0x28)};
constexpr char CodeIdentity[2] = {char(0xA0), char(0x20)};
constexpr char CodeIdentityReply[2] = {char(0xA0), char(0x21)};

// Dotted text to the 4 address bytes of a header, first octet first; leading zeros of an octet are
// read as decimal. Unreadable text gives 255.255.255.255, as the socket layer would.
QByteArray addressBytes(const QByteArray &dotted)
{
    const auto ip = parseIPv4(toText(dotted).trimmed());
    return uint32ToBytes(ip.value_or(0xFFFFFFFFu));
}

QByteArray header(const char code[2], quint32 id, const QByteArray &address)
{
    QByteArray datagram("SWITCH");
    datagram.append(code, 2);
    datagram.append(uint32ToBytes(id));
    datagram.append(addressBytes(address));
    return datagram;
}

QByteArray headerAddressText(const QByteArray &datagram)
{
    // Bytes 12 to 15 of the header, the address the sender put there, as dotted text.
    return ipv4Text(bytesToUint32(datagram, 12)).toLatin1();
}

bool isLoopback(quint32 address)
{
    return (address >> 24) == 127;
}

// The socket the search goes out of must pick its own interface for the group: binding alone does
// not choose it on every system. On loopback the time-to-live is 0 so nothing leaves the host.
void prepareMulticastSend(int fd, quint32 address)
{
    in_addr iface{};
    iface.s_addr = htonl(address);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
    // With loopback on, listeners on this host also receive the search; the discovery thread drops
    // that copy because its code is neither reply code.
    const unsigned char loop = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    const unsigned char ttl = isLoopback(address) ? 0 : 1;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
}

} // namespace

TMulticastThread::TMulticastThread(TMulticastOptions options) : m_options(std::move(options))
{
    if (m_options.interfaceAddress.isEmpty())
        FSelfIPList = GetLocalIPList();
    else
        FSelfIPList = QStringList{toText(m_options.interfaceAddress).trimmed()};
    // The counter starts at a random value below 2^31 - 1, so the identifiers of a new instance
    // are unlikely to match replies to an earlier one.
    FCmdID = QRandomGenerator::global()->bounded(2147483647u);
}

TMulticastThread::~TMulticastThread()
{
    Close();
}

QByteArray TMulticastThread::buildSearchRequest(quint32 searchID, const QByteArray &fromIP,
                                                const QByteArray &MFG_SN)
{
    QByteArray datagram = header(CodeSearch, searchID, fromIP);
    if (!MFG_SN.isEmpty()) {
        // The serial goes through the JSON writer so that a quote or a backslash in it cannot
        // break the object.
        const std::string value = nlohmann::json(tcpjson::str(MFG_SN)).dump();
        // With serial ABC the body is an object holding MFG_SN with the quoted string, between
        // CRLF line breaks. Without a serial, the datagram is the bare 16-byte header.
        datagram.append("{\r\n\"MFG_SN\":");
        datagram.append(toBytes(QString::fromStdString(value)));
        datagram.append("\r\n}");
    }
    return datagram;
}

bool TMulticastThread::Open()
{
    if (FOpened)
        return true;
    if (!FSendSock2.open())
        return false;
    m_wait = std::make_unique<SocketWait>();
    if (!m_wait->isValid()) {
        m_wait.reset();
        FSendSock2.close();
        return false;
    }
    // Reset here so that a transport closed once can be opened again.
    m_stopping = false;
    for (const QString &address : std::as_const(FSelfIPList)) {
        const auto ip = parseIPv4(address);
        if (!ip)
            continue;
        TListenSocket entry{address.toLatin1(), UdpDatagramSocket()};
        if (!entry.socket.bind(*ip, m_options.port, true)) {
            WriteLog(QStringLiteral("UDP bind %1:%2 failed, error %3")
                         .arg(address).arg(m_options.port).arg(entry.socket.lastError()));
            continue;
        }
        prepareMulticastSend(entry.socket.fd(), *ip);
        FLisnSockList.push_back(std::move(entry));
    }
    // Set before the thread starts, so Running is true as soon as Open returns; run clears it when
    // it leaves.
    FRunning = true;
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        FRunning = false;
        closeSockets();
        return false;
    }
    FOpened = true;
    return true;
}

void TMulticastThread::Close()
{
    if (m_thread.joinable()) {
        // Joining its own thread would never return. A call from a receiver on the discovery
        // thread is therefore logged and ignored, and the sockets stay open.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            WriteLog(QStringLiteral("Multicast search closed from its own thread: refused"));
            return;
        }
        m_stopping = true;
        m_wait->wake();
        m_thread.join();
    }
    closeSockets();
    FOpened = false;
}

void TMulticastThread::closeSockets()
{
    FSendSock2.close();
    while (!FLisnSockList.empty())
        FLisnSockList.pop_back();
    m_wait.reset();
}

QStringList TMulticastThread::listeningAddresses() const
{
    QStringList addresses;
    for (const TListenSocket &entry : FLisnSockList)
        addresses.append(QString::fromLatin1(entry.address));
    return addresses;
}

quint32 TMulticastThread::ProxySearchID() const
{
    std::lock_guard guard(m_filterLock);
    return FProxySearchID;
}

quint32 TMulticastThread::DevInfoReadID() const
{
    std::lock_guard guard(m_filterLock);
    return FDevInfoReadID;
}

void TMulticastThread::StartProxySearch(const QByteArray &MFG_SN)
{
    quint32 searchID;
    {
        std::lock_guard guard(m_filterLock);
        ++FCmdID;
        FMFG_SN = MFG_SN;
        FProxySearchID = FCmdID;
        searchID = FProxySearchID;
    }
    // The identifier has already advanced even when the group does not parse, so replies to the
    // previous search are rejected although nothing was sent.
    const auto group = parseIPv4(toText(m_options.group));
    if (!group)
        return;
    // Each listening socket sends SearchRepeats copies, each carrying that socket's own address in
    // the header.
    for (int i = 0; i < SearchRepeats; ++i) {
        for (TListenSocket &entry : FLisnSockList)
            sendLogged(entry.socket, buildSearchRequest(searchID, entry.address, MFG_SN), m_options.group);
    }
}

bool TMulticastThread::ReadDevInfo(const QByteArray &IP, const QByteArray &FromIP, TReadDevInfoEvent Event)
{
    quint32 id;
    {
        std::lock_guard guard(m_filterLock);
        // Only one identity event is kept: a new request replaces the event of the previous one,
        // and every identity reply goes to the current event.
        FDevInfoReadEvent = std::move(Event);
        ++FCmdID;
        FDevInfoReadID = FCmdID;
        id = FCmdID;
    }
    return sendLogged(FSendSock2, header(CodeIdentity, id, FromIP), IP);
}

bool TMulticastThread::sendLogged(UdpDatagramSocket &socket, const QByteArray &datagram, const QByteArray &toIP)
{
    WriteLog(QStringLiteral("UDP S:") + toText(toIP) + QLatin1Char(' ') + hexDump(datagram));
    const auto ip = parseIPv4(toText(toIP).trimmed());
    // An address that does not parse is reported as a failed send, with whatever error the socket
    // last recorded.
    if (!ip || !socket.sendTo(datagram, *ip, m_options.port)) {
        WriteLog(QStringLiteral("UDP send to %1 failed, error %2").arg(toText(toIP)).arg(socket.lastError()));
        return false;
    }
    return true;
}

void TMulticastThread::run()
{
    std::vector<SocketWait::Item> fds;
    for (const TListenSocket &entry : FLisnSockList)
        fds.push_back({entry.socket.fd(), SocketWait::Readable, 0});
    QByteArray buffer(RecvBufferSize, '\0');

    for (;;) {
        // An infinite wait: only a datagram, a wake-up from Close or a wait error makes it return.
        const int ready = m_wait->wait(fds, -1);
        if (ready < 0 || m_stopping.load())
            break;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            // Read what is waiting; a socket error (an unreachable port reported back) is cleared
            // by the read and the loop goes on.
            for (;;) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                // MSG_DONTWAIT makes the inner loop end once the socket is drained instead of
                // blocking. A datagram longer than the buffer is cut to RecvBufferSize bytes.
                const ssize_t n = ::recvfrom(fds[i].fd, buffer.data(), size_t(buffer.size()), MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr *>(&from), &fromLen);
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    break;
                }
                handleDatagram(QByteArray(buffer.constData(), n), ipv4Text(ntohl(from.sin_addr.s_addr)).toLatin1());
            }
        }
    }
    FRunning = false;
}

void TMulticastThread::handleDatagram(const QByteArray &datagram, const QByteArray &fromIP)
{
    WriteLog(QStringLiteral("UDP R:") + toText(fromIP) + QLatin1Char(' ') + hexDump(datagram));
    // The identifier and the address are read by position from the header: a datagram too short to
    // hold it is malformed.
    if (datagram.size() < HeaderSize || datagram.left(6).toUpper() != "SWITCH")
        return;
    // Codes other than the two replies, the looped-back search request among them, are dropped.
    const QByteArray code = datagram.mid(6, 2);
    if (code == QByteArray(CodeSearchReply, 2))
        handleSearchReply(datagram, fromIP);
    else if (code == QByteArray(CodeIdentityReply, 2))
        handleIdentityReply(datagram, fromIP);
}

void TMulticastThread::handleSearchReply(const QByteArray &datagram, const QByteArray &fromIP)
{
    const quint32 id = bytesToUint32(datagram, 8);
    auto info = std::make_unique<TProxyInfo>();
    info->setProxyIP(fromIP);
    info->setFromIP(headerAddressText(datagram));
    // The reply is parsed before the filter is checked, so m_filterLock is held only for the
    // comparison.
    info->DoParse(datagram.mid(HeaderSize));
    {
        std::lock_guard guard(m_filterLock);
        if (id != FProxySearchID)
            return;
        // With a serial filter set, replies from any other proxy are dropped; with an empty
        // filter, every reply to the current search passes.
        if (!FMFG_SN.isEmpty() && info->MFG_SN() != FMFG_SN)
            return;
    }
    if (TProxySearchReceiver *receiver = FMsgReceiver.load())
        receiver->proxyFound(WM_PROXY_FOUND, std::move(info));
}

void TMulticastThread::handleIdentityReply(const QByteArray &datagram, const QByteArray &fromIP)
{
    TReadDevInfoEvent event;
    {
        std::lock_guard guard(m_filterLock);
        // The event is copied and then called outside the lock, so it may call ReadDevInfo or
        // StartProxySearch without blocking on a lock this thread holds.
        event = FDevInfoReadEvent;
    }
    if (!event)
        return;
    auto info = std::make_unique<TDeviceInfo>();
    info->setDevIP(fromIP);
    info->setFromIP(headerAddressText(datagram));
    info->DoParse(datagram.mid(HeaderSize));
    event(std::move(info));
}

} // namespace kerno
