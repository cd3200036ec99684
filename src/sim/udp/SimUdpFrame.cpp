/*
 * Builds and checks the device's UDP command frames and converts between dotted IPv4 text and
 * host-order address integers. build and valid use the same length encoding and the same sum, so
 * valid accepts what build produces for any frame under 64 KiB.
 */
#include "sim/udp/SimUdpFrame.h"

#include <QHostAddress>

namespace kerno::sim::SimUdpFrame {

QByteArray build(quint8 trans, quint8 code, quint8 sub, quint16 id, const QByteArray &body, quint32 dest)
{
    // The 13 bytes are the 12 header bytes before the body plus the trailing sum. An empty body
    // gives length 13, written as 0x0D and then 0x5A.
    const int length = int(body.size()) + 13;
    QByteArray f;
    f.reserve(length);
    f += char(0xA1);
    f += char(trans);
    f += char(length & 0xFF);
    f += char(((length >> 8) + 0x5A) & 0xFF);
    putBe(f, dest, 4);
    f += char(code);
    f += char(sub);
    f += char(id >> 8);
    f += char(id & 0xFF);
    f += body;
    // The sum starts at index 8, the code byte, so the marker, transport code, length and address
    // bytes are not covered by it.
    unsigned sum = 0;
    for (qsizetype i = 8; i < f.size(); ++i)
        sum += quint8(f[i]);
    f += char(sum & 0xFF);
    return f;
}

bool valid(const QByteArray &f)
{
    if (f.size() < 13 || quint8(f[0]) != 0xA1)
        return false;
    // This reverses build's encoding: the high byte minus 0x5A, times 256, plus the low byte,
    // modulo 16 bits. The result must equal the whole datagram size, so a truncated or padded
    // datagram fails.
    if (((quint8(f[3]) * 256 + quint8(f[2]) - 0x5A00) & 0xFFFF) != f.size())
        return false;
    unsigned sum = 0;
    for (qsizetype i = 8; i < f.size() - 1; ++i)
        sum += quint8(f[i]);
    return quint8(sum & 0xFF) == quint8(f[f.size() - 1]);
}

quint32 be(const QByteArray &b, int at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = (v << 8) | (at + i < b.size() ? quint8(b[at + i]) : 0u);
    return v;
}

void putBe(QByteArray &b, quint32 v, int size)
{
    for (int i = size - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
}

quint32 parseAddress(const QByteArray &dotted)
{
    bool ok = false;
    const quint32 a = QHostAddress(QString::fromLatin1(dotted)).toIPv4Address(&ok);
    return ok ? a : 0;
}

QByteArray addressText(quint32 a)
{
    return QHostAddress(a).toString().toLatin1();
}

} // namespace kerno::sim::SimUdpFrame
