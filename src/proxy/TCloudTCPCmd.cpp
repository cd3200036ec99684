/*
 * Frames and unframes the relay byte stream and turns a received frame into a parsed message. A
 * receive buffer is cut frame by frame with cutCloudFrame. Each frame, without its magic, goes to
 * BuildRecvParse, which looks its code up in the relay registry and keeps the parsed message.
 */
#include "proxy/TCloudTCPCmd.h"

#include "proxy/TCloudTCPParseManager.h"

namespace kerno {

namespace {

void appendLe16(QByteArray &out, quint16 value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>(value >> 8));
}

quint16 le16(const QByteArray &data, qsizetype offset)
{
    return static_cast<quint16>(static_cast<quint8>(data[offset])
                                | (static_cast<quint8>(data[offset + 1]) << 8));
}

} // namespace

QByteArray cloudMagic()
{
    return QByteArrayLiteral("ZOLM");
}

QByteArray encodeCloudFrame(quint16 code, quint16 cmdID, const QByteArray &payload)
{
    // A longer payload would wrap the length field and desynchronise the whole stream.
    if (payload.size() > kCloudMaxPayload)
        return {};
    QByteArray frame = cloudMagic();
    frame.reserve(kCloudHeaderSize + payload.size());
    // Example: code 0x1006, identifier 5 and a 6-byte payload give ZOLM 06 10 05 00 01 00 06 00
    // and then the payload, 18 bytes.
    appendLe16(frame, code);
    appendLe16(frame, cmdID);
    appendLe16(frame, 1);
    appendLe16(frame, static_cast<quint16>(payload.size()));
    frame.append(payload);
    return frame;
}

int cutCloudFrame(QByteArray &buffer, QByteArray &frame)
{
    frame.clear();
    // Resynchronises: junk before the magic is removed and its length returned, so the caller must
    // call again to reach the frame.
    if (!buffer.startsWith(cloudMagic())) {
        const qsizetype at = buffer.indexOf(cloudMagic());
        const qsizetype dropped = at < 0 ? buffer.size() : at;
        buffer.remove(0, dropped);
        return static_cast<int>(dropped);
    }
    if (buffer.size() < kCloudHeaderSize)
        return 0;
    // The length sits at offset 10; a 6-byte payload makes total 18, and frame is the 14 bytes
    // after the magic.
    const qsizetype total = kCloudHeaderSize + le16(buffer, 10);
    if (buffer.size() < total)
        return 0;
    frame = buffer.mid(kCloudMagicSize, total - kCloudMagicSize);
    buffer.remove(0, total);
    return static_cast<int>(total);
}

quint16 cloudFrameCode(const QByteArray &frame)
{
    return frame.size() >= 2 ? le16(frame, 0) : 0;
}

quint16 cloudFrameID(const QByteArray &frame)
{
    return frame.size() >= 4 ? le16(frame, 2) : 0;
}

QByteArray cloudFramePayload(const QByteArray &frame)
{
    return frame.mid(kCloudFrameHeaderSize);
}

QByteArray TCloudTCPCmd::GetCloudCmdStr() const
{
    return encodeCloudFrame(FCmdCode, FCmdID, FCmdData);
}

bool TCloudTCPCmd::BuildRecvParse(const QByteArray &cmdStr)
{
    // Reset first so a failed parse leaves RecvParse null; the code, identifier and payload still
    // take the frame's values.
    FRecvParse.reset();
    if (cmdStr.size() < kCloudFrameHeaderSize)
        return false;
    FCmdCode = cloudFrameCode(cmdStr);
    FCmdID = cloudFrameID(cmdStr);
    FCmdData = cloudFramePayload(cmdStr);
    const TParseClass parseClass = CloudParseManager().GetParseClass(QStringLiteral("TR"), FCmdCode);
    if (!parseClass)
        return false;
    std::unique_ptr<TBaseParse> parse = parseClass->create();
    auto *cloud = dynamic_cast<TBaseCloudTCPParse *>(parse.get());
    if (!cloud)
        return false;
    cloud->setCmdCode(FCmdCode);
    cloud->setCmdID(FCmdID);
    cloud->setCmdData(FCmdData);
    try {
        if (!cloud->DoParse())
            return false;
    } catch (...) {
        return false;
    }
    // Ownership moves to FRecvParse; releasing parse keeps the object from being deleted twice.
    parse.release();
    FRecvParse.reset(cloud);
    return true;
}

} // namespace kerno
