/*
 * Encodes and decodes the relay's framing: the "ZOLM" magic, then code, identifier, flags and
 * payload length as little-endian 16-bit values, then the payload. take() resynchronises on the
 * magic and removes only complete frames from the read buffer, so a partial frame stays there for
 * the next read.
 */
#include "sim/relay/SimRelayFrame.h"

namespace kerno::sim {

void putLe16(QByteArray &out, quint16 value)
{
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

quint16 getLe16(const QByteArray &data, int offset)
{
    // A field that runs past the end reads as 0 instead of reading out of bounds.
    if (offset + 2 > data.size())
        return 0;
    return quint16(quint8(data[offset]) | (quint8(data[offset + 1]) << 8));
}

QByteArray fixedText(const QByteArray &value, int size)
{
    QByteArray out = value.left(size);
    // Pads with zeros up to size: value "ab" with size 4 gives "ab\0\0", and a longer value is cut
    // by left().
    out.append(QByteArray(size - out.size(), '\0'));
    return out;
}

QByteArray fieldText(const QByteArray &payload, int offset, int size)
{
    QByteArray field = payload.mid(offset, size);
    const qsizetype zero = field.indexOf('\0');
    if (zero >= 0)
        field.truncate(zero);
    return field;
}

QByteArray SimRelayFrame::encode() const
{
    QByteArray out("ZOLM");
    putLe16(out, code);
    putLe16(out, id);
    putLe16(out, flags);
    putLe16(out, quint16(payload.size()));
    out.append(payload);
    return out;
}

std::optional<SimRelayFrame> SimRelayFrame::take(QByteArray &buffer)
{
    const qsizetype magic = buffer.indexOf("ZOLM");
    if (magic < 0) {
        // Keep a possible start of a magic split over two reads.
        buffer = buffer.right(3);
        return std::nullopt;
    }
    buffer.remove(0, magic);
    if (buffer.size() < HeaderSize)
        return std::nullopt;
    // The length sits at offset 10, after the magic, code, id and flags. With length 5, no frame
    // is returned until 17 bytes are buffered.
    const int length = getLe16(buffer, 10);
    if (buffer.size() < HeaderSize + length)
        return std::nullopt;
    SimRelayFrame frame;
    frame.code = getLe16(buffer, 4);
    frame.id = getLe16(buffer, 6);
    frame.flags = getLe16(buffer, 8);
    frame.payload = buffer.mid(HeaderSize, length);
    buffer.remove(0, HeaderSize + length);
    return frame;
}

} // namespace kerno::sim
