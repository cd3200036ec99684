/*
 * Builds and checks the frames of the TCP command protocol and cuts them out of a receive stream.
 * encodeFrame writes the big-endian header, with the length and the body checksum filled in.
 * isWellFormedFrame, isReplyTo and isUnaskedFrame judge one whole frame. checkFrontFrame judges
 * only the front of a buffer, and cutFrame and cutFrames remove what it accepts. The byte helpers
 * check no bounds, so callers test sizes before reading.
 */
#include "protocol/FrameMatch.h"

#include "protocol/TTCPCmd.h"

#include <cstring>

namespace kerno {

namespace {

quint8 byteAt(QByteArrayView data, qsizetype i)
{
    return static_cast<quint8>(data[i]);
}

quint16 wordAt(QByteArrayView data, qsizetype i)
{
    // High byte first: bytes 0x01 0x2C read as 0x012C = 300.
    return static_cast<quint16>((byteAt(data, i) << 8) | byteAt(data, i + 1));
}

void putWord(char *out, quint16 value)
{
    out[0] = static_cast<char>(value >> 8);
    out[1] = static_cast<char>(value & 0xFF);
}

} // namespace

quint16 frameChecksum(QByteArrayView body)
{
    // The 16-bit accumulator wraps exactly as the frame's checksum is defined, and lets the
    // compiler use the widest vector lanes.
    const auto *p = reinterpret_cast<const unsigned char *>(body.data());
    const qsizetype n = body.size();
    quint16 sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum = static_cast<quint16>(sum + p[i]);
    return sum;
}

QByteArray encodeFrame(quint8 code, quint8 subCode, quint16 cmdID, QByteArrayView body, quint16 rspID)
{
    // The length field is 16 bits and counts the header, so the body may hold at most 65525 bytes;
    // one more would need a length of 65536.
    if (body.size() > kMaxFrameBody)
        return {};
    QByteArray frame(kFrameHeaderSize + body.size(), Qt::Uninitialized);
    char *out = frame.data();
    out[0] = static_cast<char>(code);
    out[1] = static_cast<char>(subCode);
    putWord(out + 2, cmdID);
    putWord(out + 4, rspID);
    // An empty body gives 10 (00 0A), as in the heartbeat frame.
    putWord(out + 6, static_cast<quint16>(kFrameHeaderSize + body.size()));
    putWord(out + 8, frameChecksum(body));
    if (!body.isEmpty())
        memcpy(out + kFrameHeaderSize, body.data(), static_cast<size_t>(body.size()));
    return frame;
}

QByteArray heartbeatFrame(quint16 cmdID)
{
    return encodeFrame(0x02, 0x01, cmdID, {});
}

quint16 frameLengthField(QByteArrayView frame)
{
    return wordAt(frame, 6);
}

quint16 frameChecksumField(QByteArrayView frame)
{
    return wordAt(frame, 8);
}

bool isWellFormedFrame(QByteArrayView frame)
{
    // The size is checked first so that the header reads stay inside the frame. Because the length
    // equals the size, the checksummed slice is exactly the body.
    return frame.size() >= kFrameHeaderSize && frameLengthField(frame) == frame.size()
           && frameChecksumField(frame) == frameChecksum(frame.sliced(kFrameHeaderSize));
}

bool isReplyTo(QByteArrayView frame, quint8 requestCode, quint8 requestSubCode, quint16 requestCmdID)
{
    // A request with code 0x02 is answered by code 0x82; the cheap header tests run before the
    // checksum walk.
    return frame.size() >= kFrameHeaderSize
           && byteAt(frame, 0) == static_cast<quint8>(requestCode + 0x80)
           && byteAt(frame, 1) == requestSubCode && wordAt(frame, 2) == requestCmdID
           && isWellFormedFrame(frame);
}

bool isReplyTo(QByteArrayView frame, const TTCPCmd &request)
{
    return isReplyTo(frame, request.CmdCode(), request.SubCode(), request.CmdID());
}

bool isUnaskedFrame(QByteArrayView frame)
{
    // Codes above 0x80 are left out, since those are the request code plus 0x80 of replies.
    return frame.size() >= kFrameHeaderSize && byteAt(frame, 0) <= 0x80 && isWellFormedFrame(frame);
}

bool isHeartbeatReply(QByteArrayView frame)
{
    // Only the two code bytes are looked at; length and checksum are not checked.
    return frame.size() >= 2 && byteAt(frame, 0) == 0x82 && byteAt(frame, 1) == 0x01;
}

FrameCut checkFrontFrame(QByteArrayView buffer)
{
    if (buffer.size() < kFrameHeaderSize)
        return {FrameCutStatus::NeedMore, 0};
    const qsizetype length = frameLengthField(buffer);
    // A length inside the header would cut nothing (0) or a frame shorter than its own header.
    if (length < kFrameHeaderSize)
        return {FrameCutStatus::FramingError, 0};
    if (buffer.size() < length)
        return {FrameCutStatus::NeedMore, 0};
    // The checksum covers only this frame's body, so any bytes of the next frame behind it don't
    // count. For example, a 25-byte buffer with length 14 is checked over bytes 10 to 13 and gives
    // Frame 14.
    if (frameChecksum(buffer.sliced(kFrameHeaderSize, length - kFrameHeaderSize))
        != frameChecksumField(buffer))
        return {FrameCutStatus::FramingError, 0};
    return {FrameCutStatus::Frame, length};
}

FrameCutStatus cutFrame(QByteArray &buffer, QByteArray &frame)
{
    const FrameCut cut = checkFrontFrame(buffer);
    if (cut.status == FrameCutStatus::Frame) {
        frame = buffer.left(cut.length);
        // Taking the frame before the removal matters, because the removal shifts the rest of the
        // buffer to the front.
        buffer.remove(0, cut.length);
    }
    return cut.status;
}

FrameCutStatus cutFrames(QByteArray &buffer, std::vector<QByteArray> &frames)
{
    // Walk with an offset and shorten the buffer once, so many small frames cost linear time.
    qsizetype offset = 0;
    FrameCutStatus status = FrameCutStatus::NeedMore;
    for (;;) {
        // The view slices without copying, so each pass only reads from offset onwards.
        const FrameCut cut = checkFrontFrame(QByteArrayView(buffer).sliced(offset));
        if (cut.status != FrameCutStatus::Frame) {
            status = cut.status;
            break;
        }
        frames.push_back(buffer.mid(offset, cut.length));
        offset += cut.length;
    }
    // The offset stops before a bad or incomplete frame, so that frame stays at the front of the
    // buffer.
    if (offset > 0)
        buffer.remove(0, offset);
    return status;
}

} // namespace kerno
