/*
 * Wraps an IPv4 UDP socket descriptor, where -1 means closed. bind opens the socket on demand.
 * sendTo and sendFrom send one datagram each. Failing calls keep errno in m_lastError, except
 * sendFrom, which returns it. Addresses and ports are passed in host byte order.
 */
#include "protocol/UdpDatagramSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace kerno {

namespace {

sockaddr_in makeAddress(quint32 address, quint16 port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

} // namespace

UdpDatagramSocket::~UdpDatagramSocket()
{
    close();
}

// The source is left at -1 so its destructor closes nothing and only one object owns the
// descriptor.
UdpDatagramSocket::UdpDatagramSocket(UdpDatagramSocket &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_lastError(other.m_lastError)
{
}

UdpDatagramSocket &UdpDatagramSocket::operator=(UdpDatagramSocket &&other) noexcept
{
    // Without this guard a self-move would close the descriptor and then take back -1.
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_lastError = other.m_lastError;
    }
    return *this;
}

bool UdpDatagramSocket::open()
{
    // Any open descriptor is closed first, so a second call yields a fresh, unbound socket;
    // SOCK_CLOEXEC keeps it out of exec'd child processes.
    close();
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

void UdpDatagramSocket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool UdpDatagramSocket::bind(quint32 address, quint16 port, bool reuseAddress)
{
    if (m_fd < 0 && !open())
        return false;
    if (reuseAddress) {
        const int on = 1;
        // SO_REUSEADDR must be set before bind to take effect on this bind.
        if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
            m_lastError = errno;
            return false;
        }
    }
    const sockaddr_in sa = makeAddress(address, port);
    if (::bind(m_fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

quint16 UdpDatagramSocket::localPort() const
{
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // 0 means closed, unbound or a failed query.
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0)
        return 0;
    return ntohs(sa.sin_port);
}

bool UdpDatagramSocket::sendTo(const QByteArray &datagram, quint32 address, quint16 port)
{
    const int error = sendFrom(datagram, address, port);
    if (error != 0) {
        m_lastError = error;
        return false;
    }
    return true;
}

// Returns 0 or an errno value, leaving m_lastError alone so it stays const. Calls interrupted by a
// signal are retried. A short send is reported as EMSGSIZE. MSG_NOSIGNAL keeps a send error from
// raising SIGPIPE.
int UdpDatagramSocket::sendFrom(const QByteArray &datagram, quint32 address, quint16 port) const
{
    if (m_fd < 0)
        return EBADF;
    const sockaddr_in sa = makeAddress(address, port);
    ssize_t sent;
    do {
        sent = ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return errno;
    return sent == datagram.size() ? 0 : EMSGSIZE;
}

int UdpDatagramSocket::setReceiveBufferSize(int bytes)
{
    if (m_fd < 0)
        return 0;
    // A failed set is recorded but the current size is still read back, so the caller sees what is
    // actually in effect.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0)
        m_lastError = errno;
    int granted = 0;
    socklen_t len = sizeof granted;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &granted, &len) != 0)
        return 0;
    return granted;
}

} // namespace kerno
