#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kerno::sim {

// The UDP command frame as a device builds and checks it: 0xA1, transport code, length (low byte,
// then high byte + 0x5A), the receiver's four address bytes, code, sub-code, big-endian command ID,
// body, and the 8-bit sum of code to the end of the body.
namespace SimUdpFrame {

QByteArray build(quint8 trans, quint8 code, quint8 sub, quint16 id, const QByteArray &body, quint32 dest);
bool valid(const QByteArray &frame);

// Big-endian integers inside bodies; bytes beyond the end read as 0.
quint32 be(const QByteArray &bytes, int at, int size);
void putBe(QByteArray &bytes, quint32 value, int size);

quint32 parseAddress(const QByteArray &dotted); // 0 when not an IPv4 address
QByteArray addressText(quint32 address);

} // namespace SimUdpFrame

} // namespace kerno::sim
