/*
 * Buffers incoming bytes and hands back one checked frame per call to next, so a caller keeps
 * calling until it gets nothing back.
 */
#include "sim/lib/SimFrameReader.h"

namespace kerno::sim {

std::optional<SimFrame> SimFrameReader::next(QString *error)
{
    // Cleared first, so an empty error after nothing comes back means more bytes are needed.
    if (error)
        error->clear();
    if (m_buffer.size() < SimFrame::HeaderSize)
        return std::nullopt;
    const auto byte = [this](int i) { return quint8(m_buffer.at(i)); };
    // Big-endian length in bytes 6 and 7 counts the whole frame, so 10 means an empty body.
    const int length = byte(6) * 256 + byte(7);
    if (length < SimFrame::HeaderSize) {
        if (error)
            *error = QStringLiteral("length field %1 below header size, dropped %2 bytes")
                         .arg(length).arg(m_buffer.size());
        m_buffer.clear();
        return std::nullopt;
    }
    if (m_buffer.size() < length)
        return std::nullopt;
    const QByteArray body = m_buffer.mid(SimFrame::HeaderSize, length - SimFrame::HeaderSize);
    // The checksum covers the body only, never the header.
    const quint16 expected = quint16(byte(8) * 256 + byte(9));
    const quint16 actual = SimFrame::checksum(body);
    if (expected != actual) {
        if (error)
            *error = QStringLiteral("checksum %1 != %2, dropped %3 bytes")
                         .arg(expected, 4, 16, QLatin1Char('0'))
                         .arg(actual, 4, 16, QLatin1Char('0'))
                         .arg(m_buffer.size());
        m_buffer.clear();
        return std::nullopt;
    }
    SimFrame f;
    f.code = byte(0);
    f.sub = byte(1);
    f.cmdId = quint16(byte(2) * 256 + byte(3));
    f.rspId = quint16(byte(4) * 256 + byte(5));
    f.body = body;
    // Only this frame's bytes are consumed; anything after it stays buffered for the next call.
    m_buffer.remove(0, length);
    return f;
}

} // namespace kerno::sim
