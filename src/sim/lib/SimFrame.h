#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace kerno::sim {

// One command frame of the TCP link as the device side sees it: 10-byte big-endian header
// (code, sub-code, command ID, response ID, length, checksum) followed by the body.
struct SimFrame
{
    static constexpr int HeaderSize = 10;
    static constexpr int MaxSize = 65535;
    static constexpr int MaxBody = MaxSize - HeaderSize;

    quint8 code = 0;
    quint8 sub = 0;
    quint16 cmdId = 0;
    quint16 rspId = 0;
    QByteArray body;

    // Sum of the body bytes as unsigned values, wrapping at 16 bits.
    static quint16 checksum(const QByteArray &body);
    // The frame as it goes on the wire. A body longer than MaxBody is the caller's fault and is cut.
    QByteArray encode() const;
};

} // namespace kerno::sim
