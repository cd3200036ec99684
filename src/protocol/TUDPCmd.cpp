/*
 * Builds and decodes the UDP frames of one command and turns a received result into its registered
 * message. buildFrame lays out header, body and checksum; isValidFrame checks a received datagram
 * against that same layout; fromFrame decodes a valid datagram into a new TUDPCmd.
 * BuildReturnParse on that command then finds the message class by code and sub-code. ackFrame and
 * endFrame are bodiless frames made by the same buildFrame path.
 */
#include "protocol/TUDPCmd.h"

#include "common/Address.h"
#include "protocol/TParseManager.h"

namespace kerno {

namespace {

quint32 destAddress(const QByteArray &dest)
{
    // Dest is trimmed before parsing, so spaces around an address do not make it fall back to FF
    // FF FF FF.
    return parseIPv4(QString::fromLatin1(dest).trimmed()).value_or(0xFFFFFFFFu);
}

} // namespace

// A plain TUDPCmd is no message class, so unlike TBaseParse it has no registry code to take: its
// code and sub-code stay 0 until the caller sets them.
TUDPCmd::TUDPCmd() = default;

TUDPCmd::~TUDPCmd() = default;

QByteArray TUDPCmd::GetCmdStr(quint8 TransCode, const QByteArray &Dest) const
{
    return buildFrame(TransCode, destAddress(Dest), FCmdCode, FSubCode, FCmdID, FCmdData);
}

QByteArray TUDPCmd::GetCloudCmdStr(quint8 TransCode, const QByteArray &Dest) const
{
    return GetCmdStr(TransCode, Dest);
}

bool TUDPCmd::BuildReturnParse()
{
    // The registry key under "R" is two raw bytes, code then sub-code; a result 05 83 looks up the
    // bytes 05 83.
    const char code[2] = {char(FCmdCode), char(FSubCode)};
    const TParseClass parseClass = ParseManager().GetParseClass(QStringLiteral("R"), QByteArray(code, 2));
    if (!parseClass)
        return false;
    std::unique_ptr<TBaseParse> parse = parseClass->create();
    parse->setCmdCode(FCmdCode);
    parse->setSubCode(FSubCode);
    parse->setCmdID(FCmdID);
    parse->setCmdData(FCmdData);
    parse->setSrcIP(FFromIP);
    // FParse is set before DoParse runs, so a message whose parse fails is still kept for the
    // caller.
    FParse = std::move(parse);
    return FParse->DoParse();
}

QByteArray TUDPCmd::buildFrame(quint8 transCode, quint32 dest, quint8 code, quint8 subCode,
                               quint16 cmdID, const QByteArray &body)
{
    // Total length is body plus 13 bytes of header and checksum; a 3-byte body gives 16, and the
    // longest body that fits is 65522 bytes.
    const qsizetype length = body.size() + MinFrameSize;
    if (length > MaxFrameSize)
        return {};
    QByteArray frame;
    frame.reserve(length);
    frame.append(char(StartByte));
    frame.append(char(transCode));
    frame.append(char(length & 0xFF));
    // The high byte carries the 0x5A offset: length 300 (0x012C) is written as 2C then 5B.
    frame.append(char(((length >> 8) + LengthOffset) & 0xFF));
    frame.append(char(dest >> 24));
    frame.append(char(dest >> 16));
    frame.append(char(dest >> 8));
    frame.append(char(dest));
    frame.append(char(code));
    frame.append(char(subCode));
    frame.append(char(cmdID >> 8));
    frame.append(char(cmdID & 0xFF));
    frame.append(body);
    // The sum starts at index 8 (code) and runs to the last byte appended so far, so start byte,
    // length and address are never summed.
    frame.append(char(checksum(frame, 8, frame.size())));
    return frame;
}

quint8 TUDPCmd::checksum(const QByteArray &datagram, qsizetype from, qsizetype to)
{
    quint8 sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum = quint8(sum + quint8(datagram.at(i)));
    return sum;
}

bool TUDPCmd::isValidFrame(const QByteArray &datagram)
{
    const qsizetype length = datagram.size();
    if (length < MinFrameSize || quint8(datagram.at(0)) != StartByte)
        return false;
    // Reverses the length encoding: bytes 2C 5B give 0x5B*256 + 0x2C - 0x5A00 = 300, which must
    // equal the datagram's real size.
    const quint16 field = quint16(quint8(datagram.at(3)) * 256 + quint8(datagram.at(2)) - LengthOffset * 256);
    if (field != quint16(length) || length > MaxFrameSize)
        return false;
    // The last byte is the checksum, so the sum covers index 8 up to but not including it.
    return checksum(datagram, 8, length - 1) == quint8(datagram.at(length - 1));
}

QByteArray TUDPCmd::ackFrame(quint8 transCode, quint16 cmdID, quint32 dest)
{
    return buildFrame(transCode, dest, AckCode, AckSubCode, cmdID, {});
}

QByteArray TUDPCmd::endFrame(quint16 cmdID, quint32 dest)
{
    return buildFrame(EndTransCode, dest, EndCode, AckSubCode, cmdID, {});
}

quint16 TUDPCmd::frameCmdID(const QByteArray &datagram)
{
    if (datagram.size() < HeaderSize)
        return 0;
    // The ID is big-endian: bytes 01 02 give 258.
    return quint16(quint8(datagram.at(10)) * 256 + quint8(datagram.at(11)));
}

std::unique_ptr<TUDPCmd> TUDPCmd::fromFrame(const QByteArray &datagram, const QByteArray &fromIP)
{
    if (!isValidFrame(datagram))
        return nullptr;
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->FTransCode = quint8(datagram.at(1));
    cmd->FCmdCode = quint8(datagram.at(8));
    cmd->FSubCode = quint8(datagram.at(9));
    cmd->FCmdID = frameCmdID(datagram);
    // The body starts after the 12-byte header and is size minus 13 long, which leaves out the
    // trailing checksum.
    cmd->FCmdData = datagram.mid(HeaderSize, datagram.size() - MinFrameSize);
    cmd->FFromIP = fromIP;
    return cmd;
}

} // namespace kerno
