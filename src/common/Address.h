#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace kerno {

// A dotted IPv4 address of exactly four decimal parts, each at most 255, as a host-order number.
// Leading zeros are read as decimal, never as octal: devices pad their parts with zeros.
std::optional<quint32> parseIPv4(QStringView text);
QString ipv4Text(quint32 address);

// The check applied to addresses typed by the user: with every blank removed the text is a dotted IPv4
// address, and not the broadcast address 255.255.255.255.
bool isValidIPv4(const QString &text);

// Addresses received from devices may carry leading zeros ("192.168.001.010"). A "0" directly after a
// "." that is not followed by "." or the end is dropped, in two passes; the result is parsed and written
// back as four decimal numbers. Text that does not parse becomes "255.255.255.255".
QByteArray normalizeIPv4(const QByteArray &address);
QString normalizeIPv4(const QString &address);

// Big-endian (network order) 32-bit integer to 4 bytes and back. Fewer than 4 bytes from offset read
// as 0.
QByteArray uint32ToBytes(quint32 value);
quint32 bytesToUint32(const QByteArray &bytes, qsizetype offset = 0);

// The computer's host name, at most 30 characters (it is sent at login).
QString computerName();

// The IPv4 addresses of the computer's interfaces that are up, in the system's order, as dotted text.
QStringList localIPv4Addresses();

} // namespace kerno
