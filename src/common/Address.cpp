/*
 * Parses, prints and normalizes dotted IPv4 addresses as host-order numbers, converts 32-bit
 * values to and from big-endian bytes, and reads the host's name and interface addresses.
 * Normalizing is two zero-dropping passes followed by parseIPv4 and ipv4Text.
 */
#include "common/Address.h"

#include "common/Text.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSysInfo>

namespace kerno {

namespace {

// Returned by normalizeIPv4 for text that does not parse, and refused by isValidIPv4.
constexpr quint32 kBroadcast = 0xFFFFFFFFu;

// One pass of the device-address rule. Every decision looks at the text as it was before the pass,
// which is why one pass turns ".001" into ".01" and it takes the second to reach ".1".
QString dropZerosAfterDots(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A '0' is kept when it stands first, ends the text or precedes a dot, so a part that is
        // just "0" survives: "1.0.5" stays as it is.
        const bool drop = text.at(i) == QLatin1Char('0') && i > 0 && text.at(i - 1) == QLatin1Char('.')
                          && i + 1 < text.size() && text.at(i + 1) != QLatin1Char('.');
        if (!drop)
            out.append(text.at(i));
    }
    return out;
}

} // namespace

std::optional<quint32> parseIPv4(QStringView text)
{
    const auto parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    quint32 address = 0;
    for (const QStringView part : parts) {
        if (part.isEmpty())
            return std::nullopt;
        int value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
            value = value * 10 + (c.unicode() - '0');
            // Checked per digit, so a long run of digits cannot overflow int; leading zeros keep
            // the value at 0, so "0000001" still reads as 1.
            if (value > 255)
                return std::nullopt;
        }
        address = (address << 8) | quint32(value);
    }
    return address;
}

QString ipv4Text(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

bool isValidIPv4(const QString &text)
{
    QString compact = text;
    // Only the space character is removed; any other blank fails the digit check.
    compact.remove(QLatin1Char(' '));
    const auto address = parseIPv4(compact);
    return address && *address != kBroadcast;
}

QString normalizeIPv4(const QString &address)
{
    const QString cleaned = dropZerosAfterDots(dropZerosAfterDots(address));
    return ipv4Text(parseIPv4(cleaned).value_or(kBroadcast));
}

QByteArray normalizeIPv4(const QByteArray &address)
{
    return normalizeIPv4(toText(address)).toLatin1();
}

QByteArray uint32ToBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    bytes[0] = char(value >> 24);
    bytes[1] = char(value >> 16);
    bytes[2] = char(value >> 8);
    bytes[3] = char(value);
    return bytes;
}

quint32 bytesToUint32(const QByteArray &bytes, qsizetype offset)
{
    // Written as size minus offset so that a huge offset cannot overflow a sum.
    if (offset < 0 || bytes.size() - offset < 4)
        return 0;
    // Through quint8 first, so a byte such as 0x80 is not sign-extended into the upper bits.
    const auto b = [&](qsizetype i) { return quint32(quint8(bytes.at(offset + i))); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

QString computerName()
{
    return QSysInfo::machineHostName().left(30);
}

QStringList localIPv4Addresses()
{
    QStringList addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        if (!iface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const auto entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                addresses.append(ipv4Text(ip.toIPv4Address()));
        }
    }
    return addresses;
}

} // namespace kerno
