#pragma once

#include "proxy/TCloudMessages.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace kerno {

// The relay frame: magic "ZOLM", code, identifier, 01 00, payload length, payload; integers
// little-endian. Inside the tool a received frame is kept without its magic ("frame" below).
inline constexpr qsizetype kCloudMagicSize = 4;
inline constexpr qsizetype kCloudHeaderSize = 12;      // with the magic
inline constexpr qsizetype kCloudFrameHeaderSize = 8;  // without it
inline constexpr qsizetype kCloudMaxPayload = 0xFFFF;

QByteArray cloudMagic();
// The complete frame; empty when the payload does not fit the 16-bit length field.
QByteArray encodeCloudFrame(quint16 code, quint16 cmdID, const QByteArray &payload);
// Cuts one frame from the front of buffer into frame (without the magic). Bytes before the magic
// are thrown away (the whole buffer when it holds no magic) and reported by the return value with
// no frame; a frame not yet complete leaves both alone and returns 0.
int cutCloudFrame(QByteArray &buffer, QByteArray &frame);
// Fields of a frame without the magic; the caller makes sure it holds the header.
quint16 cloudFrameCode(const QByteArray &frame);
quint16 cloudFrameID(const QByteArray &frame);
QByteArray cloudFramePayload(const QByteArray &frame);

// One relay frame to send or just received.
class TCloudTCPCmd
{
public:
    // The complete frame, magic included; empty when the payload is too long for a frame.
    QByteArray GetCloudCmdStr() const;
    // Parses a received frame (without magic) through the class registered under "TR" + its code.
    // False when no class is registered, or the payload is too short for it.
    bool BuildRecvParse(const QByteArray &cmdStr);
    void BuildReturnParse() {}

    quint16 CmdCode() const { return FCmdCode; }
    void setCmdCode(quint16 value) { FCmdCode = value; }
    quint16 CmdID() const { return FCmdID; }
    void setCmdID(quint16 value) { FCmdID = value; }
    const QByteArray &CmdData() const { return FCmdData; }
    void setCmdData(const QByteArray &value) { FCmdData = value; }
    bool WantReturn() const { return FWantReturn; }
    void setWantReturn(bool value) { FWantReturn = value; }
    // Owned; null until BuildRecvParse succeeds.
    TBaseCloudTCPParse *RecvParse() const { return FRecvParse.get(); }

private:
    quint16 FCmdCode = 0;
    quint16 FCmdID = 0;
    QByteArray FCmdData;
    std::unique_ptr<TBaseCloudTCPParse> FRecvParse;
    bool FWantReturn = false;
};

} // namespace kerno
