#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kerno {

// A plain IPv4 UDP socket (POSIX), owned by one object and closed with it. Addresses are host-order
// numbers (common/Address.h parseIPv4). Not thread-safe: one thread uses a socket at a time, apart
// from sendFrom, which several threads may call at once while the socket stays open.
class UdpDatagramSocket
{
public:
    UdpDatagramSocket() = default;
    ~UdpDatagramSocket();
    UdpDatagramSocket(const UdpDatagramSocket &) = delete;
    UdpDatagramSocket &operator=(const UdpDatagramSocket &) = delete;
    UdpDatagramSocket(UdpDatagramSocket &&other) noexcept;
    UdpDatagramSocket &operator=(UdpDatagramSocket &&other) noexcept;

    bool open();
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Binds address:port (0 = all local addresses / any free port). reuseAddress sets SO_REUSEADDR
    // first: the tool's wildcard bind and a simulated device's 127.0.0.x bind of the same port only
    // coexist when both sockets set it.
    bool bind(quint32 address, quint16 port, bool reuseAddress);
    quint16 localPort() const;

    // The whole datagram or nothing; false on failure, lastError() then holds errno.
    bool sendTo(const QByteArray &datagram, quint32 address, quint16 port);

    // sendTo without touching the socket object: 0 when the whole datagram went out, else errno.
    int sendFrom(const QByteArray &datagram, quint32 address, quint16 port) const;

    // Asks for a receive buffer of bytes; the system may grant less (Linux caps it at rmem_max).
    // Returns the size granted, 0 when it could not be read.
    int setReceiveBufferSize(int bytes);

    int lastError() const { return m_lastError; }

private:
    int m_fd = -1;
    int m_lastError = 0;
};

} // namespace kerno
