#pragma once
// Pieces shared by the link benchmarks: the bare client the transfer is measured against, and the
// request commands both send.

#include "protocol/TTCPCmd.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kerno::bench {

// A blocking TCP socket to the loopback port with Nagle off, as the transfer sets its own; the
// descriptor is kept in aFd even when the connect fails, so that its owner closes it.
inline bool connectLoopback(int &aFd, quint16 aPort)
{
    aFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (aFd < 0)
        return false;
    const int one = 1;
    ::setsockopt(aFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(aPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(aFd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

// The bare client: blocking socket, one frame out, one frame in.
class RawClient
{
public:
    ~RawClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port) { return connectLoopback(m_fd, port); }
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

// Transfer and bare client measured in alternating rounds of the same run, so that a machine whose
// speed drifts between and within runs moves both sides alike; the median of the per-round ratios
// is the figure.
struct PairedFigures
{
    bool ok = false;
    int rounds = 0;
    double ratioMedian = 0;
    double ratioMin = 0;
    double ratioMax = 0;
    double transferUs = 0; // median per command
    double rawUs = 0;      // median per command
};

inline double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// transferBlock(n) and rawBlock(n) send n sequential commands and return the nanoseconds spent,
// or a negative value when a command got no reply. Both sides are warmed up first; the order
// within a round alternates so that neither side always runs on the warmer machine.
template<class TransferBlock, class RawBlock>
PairedFigures runInterleaved(int rounds, int commands, TransferBlock transferBlock, RawBlock rawBlock)
{
    PairedFigures f;
    const int warmUp = std::max(1, commands / 20);
    if (transferBlock(warmUp) < 0 || rawBlock(warmUp) < 0)
        return f;
    std::vector<double> ratios, transfer, raw;
    for (int r = 0; r < rounds; ++r) {
        double t = 0;
        double b = 0;
        if (r % 2 == 0) {
            t = transferBlock(commands);
            b = t < 0 ? -1 : rawBlock(commands);
        } else {
            b = rawBlock(commands);
            t = b < 0 ? -1 : transferBlock(commands);
        }
        if (t < 0 || b <= 0)
            return f;
        ratios.push_back(t / b);
        transfer.push_back(t / commands / 1000.0);
        raw.push_back(b / commands / 1000.0);
    }
    f.ok = true;
    f.rounds = rounds;
    f.ratioMedian = medianOf(ratios);
    f.ratioMin = *std::min_element(ratios.begin(), ratios.end());
    f.ratioMax = *std::max_element(ratios.begin(), ratios.end());
    f.transferUs = medianOf(transfer);
    f.rawUs = medianOf(raw);
    return f;
}

inline double elapsedNs(std::chrono::steady_clock::time_point since)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - since)
                      .count());
}

} // namespace kerno::bench
