#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace kerno {

class TTCPCmd;

// The TCP command frame: code, sub-code, command ID (2), response ID (2), length (2), checksum (2),
// body; all big-endian. The length field delimits frames in the stream.
inline constexpr qsizetype kFrameHeaderSize = 10;
inline constexpr qsizetype kMaxFrameSize = 65535;
inline constexpr qsizetype kMaxFrameBody = kMaxFrameSize - kFrameHeaderSize;

// Sum of the body bytes as unsigned values, modulo 65536.
quint16 frameChecksum(QByteArrayView body);

// The encoded frame; empty when the body is longer than kMaxFrameBody.
QByteArray encodeFrame(quint8 code, quint8 subCode, quint16 cmdID, QByteArrayView body,
                       quint16 rspID = 0);
// 02 01, cmdID, 00 00, 00 0A, 00 00.
QByteArray heartbeatFrame(quint16 cmdID);

// The field values of a frame's header; the caller makes sure frame holds at least 10 bytes.
quint16 frameLengthField(QByteArrayView frame);
quint16 frameChecksumField(QByteArrayView frame);
// At least a header, length field equal to the frame's size, checksum right.
bool isWellFormedFrame(QByteArrayView frame);

// The reply to the waiting request: code = request code + 0x80, same sub-code and command ID,
// length and checksum right.
bool isReplyTo(QByteArrayView frame, quint8 requestCode, quint8 requestSubCode, quint16 requestCmdID);
bool isReplyTo(QByteArrayView frame, const TTCPCmd &request);
// A frame the proxy sent unasked that is worth parsing: code <= 0x80, length and checksum right.
bool isUnaskedFrame(QByteArrayView frame);
// 82 01 at the front; recognised, never parsed.
bool isHeartbeatReply(QByteArrayView frame);

enum class FrameCutStatus {
    NeedMore,     // no complete frame at the front yet
    Frame,        // a frame was cut
    FramingError, // checksum mismatch or a length field below 10: the stream cannot be trusted
};

struct FrameCut
{
    FrameCutStatus status;
    qsizetype length; // size of the frame at the front when status is Frame, else 0
};

// Looks at the front of a receive buffer without changing it.
FrameCut checkFrontFrame(QByteArrayView buffer);
// Cuts the frame at the front of buffer into frame. On NeedMore and FramingError both are left
// unchanged; after a framing error the caller decides what to drop (the transfer drops the lot).
FrameCutStatus cutFrame(QByteArray &buffer, QByteArray &frame);
// Cuts every complete frame at the front of buffer, appending them to frames in order. Returns
// FramingError when it stopped at a bad frame (left at the front of buffer), else NeedMore with any
// incomplete tail left in buffer.
FrameCutStatus cutFrames(QByteArray &buffer, std::vector<QByteArray> &frames);

} // namespace kerno
