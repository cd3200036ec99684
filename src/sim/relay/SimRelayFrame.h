#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace kerno::sim {

// One relay frame as the relay sees it: "ZOLM", code, identifier, 01 00, payload length, payload
// (integers little-endian).
struct SimRelayFrame
{
    static constexpr int HeaderSize = 12;

    quint16 code = 0;
    quint16 id = 0;
    quint16 flags = 1;
    QByteArray payload;

    QByteArray encode() const;
    // Takes the first complete frame from the front of buffer; bytes before a magic are dropped.
    static std::optional<SimRelayFrame> take(QByteArray &buffer);
};

// Little-endian helpers of the relay payloads.
void putLe16(QByteArray &out, quint16 value);
quint16 getLe16(const QByteArray &data, int offset);
// A zero-padded (or cut) text field.
QByteArray fixedText(const QByteArray &value, int size);
// A received text field without its zero padding.
QByteArray fieldText(const QByteArray &payload, int offset, int size);

} // namespace kerno::sim
