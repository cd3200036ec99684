#pragma once
// Pieces shared by the link benchmarks: the bare client the transfer is measured against, and the
// request commands both send.

#include "protocol/TTCPCmd.h"

#include <QByteArray>

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kerno::bench {

// The bare client: blocking socket, one frame out, one frame in.
class RawClient
{
public:
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    QByteArray request(const QByteArray &frame)
    {
        if (::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
            return {};
        for (;;) {
            if (m_buffer.size() >= 10) {
                const int length = (quint8(m_buffer[6]) << 8) | quint8(m_buffer[7]);
                if (length >= 10 && m_buffer.size() >= length) {
                    QByteArray reply = m_buffer.left(length);
                    m_buffer.remove(0, length);
                    return reply;
                }
            }
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return {};
            m_buffer.append(chunk, n);
        }
    }

private:
    int m_fd = -1;
    QByteArray m_buffer;
};

inline std::unique_ptr<TTCPCmd> makeCmd(quint16 id, quint8 sub, const QByteArray &body, qint32 mode = 1)
{
    auto cmd = std::make_unique<TTCPCmd>();
    cmd->setCmdCode(0x02);
    cmd->setSubCode(sub);
    cmd->setCmdID(id);
    cmd->setCmdData(body);
    cmd->setWantReturn(true);
    cmd->setTimeOut(5000);
    cmd->setMultiReturn(mode);
    return cmd;
}

} // namespace kerno::bench
