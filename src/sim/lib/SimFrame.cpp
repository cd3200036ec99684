/*
 * Computes the body checksum and lays a frame out as a ten-byte big-endian header followed by the
 * body.
 */
#include "sim/lib/SimFrame.h"

namespace kerno::sim {

quint16 SimFrame::checksum(const QByteArray &body)
{
    quint16 sum = 0;
    // Each byte counts as 0 to 255, so bytes 0xFF and 0x02 sum to 0x0101.
    for (char c : body)
        sum = quint16(sum + quint8(c));
    return sum;
}

QByteArray SimFrame::encode() const
{
    // Cutting at MaxBody keeps the length field, which counts header plus body, within 16 bits: 10
    // + 65525 = 65535.
    const QByteArray b = body.size() > MaxBody ? body.left(MaxBody) : body;
    const quint16 length = quint16(HeaderSize + b.size());
    const quint16 sum = checksum(b);
    QByteArray out;
    out.reserve(length);
    out.append(char(code));
    out.append(char(sub));
    out.append(char(cmdId >> 8));
    out.append(char(cmdId & 0xFF));
    out.append(char(rspId >> 8));
    out.append(char(rspId & 0xFF));
    out.append(char(length >> 8));
    out.append(char(length & 0xFF));
    out.append(char(sum >> 8));
    out.append(char(sum & 0xFF));
    out.append(b);
    return out;
}

} // namespace kerno::sim
