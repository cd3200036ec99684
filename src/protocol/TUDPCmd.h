#pragma once

#include "protocol/TBaseParse.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace kerno {

// One command on the UDP transport: a request placed by a caller, or a datagram received from a
// device. Owns its result frame (ReturnCmd) and its message (Parse).
//
// Datagram frame: A1, transport code, total length low byte, (total length >> 8) + 0x5A, the four
// octets of the receiving peer's IPv4 address, code, sub-code, ID (big-endian), body, and an 8-bit
// sum of code, sub-code, ID and body. A device answers each frame first with a receipt
// acknowledgement (B5 A1) and then, when a result is wanted, with a result frame whose sub-code is
// the request's + 0x80.
//
// Not thread-safe. While a transport has a command in flight, the transport's receiving thread writes
// ReturnCmd, SendSucc and ExecSucc under the transport's lock; read them only after SendCmd returned or
// CheckSynCmdReturn reported the outcome.
class TUDPCmd
{
public:
    static constexpr int HeaderSize = 12;        // start byte to command ID
    static constexpr int MinFrameSize = 13;      // header and checksum, empty body
    static constexpr int MaxFrameSize = 65535;   // the length field holds 16 bits
    static constexpr quint8 StartByte = 0xA1;
    static constexpr quint8 LengthOffset = 0x5A; // added to the high byte of the length
    static constexpr quint8 AckCode = 0xB5;      // receipt acknowledgement B5 A1
    static constexpr quint8 EndCode = 0xB7;      // end frame B7 A1
    static constexpr quint8 AckSubCode = 0xA1;
    static constexpr quint8 EndTransCode = 0x01;

    TUDPCmd();
    ~TUDPCmd();
    TUDPCmd(const TUDPCmd &) = delete;
    TUDPCmd &operator=(const TUDPCmd &) = delete;

    // The datagram for the peer Dest (dotted IPv4; text that does not parse gives the address bytes
    // FF FF FF FF). Empty when the body is too long for the 16-bit length field.
    QByteArray GetCmdStr(quint8 TransCode, const QByteArray &Dest) const;
    // The same bytes; the cloud tunnel wraps them in its own frame.
    QByteArray GetCloudCmdStr(quint8 TransCode, const QByteArray &Dest) const;

    // Looks up "R" + code + sub-code in ParseManager(); when a class is registered, creates the
    // message with code, sub-code, ID, body and sender address, stores it in Parse and runs DoParse.
    // Returns true only when a class was found and DoParse succeeded; the message stays in Parse
    // either way.
    bool BuildReturnParse();

    // Frame helpers, shared with the cloud tunnel and the tests of the peers.
    static QByteArray buildFrame(quint8 transCode, quint32 dest, quint8 code, quint8 subCode,
                                 quint16 cmdID, const QByteArray &body);
    // At least 13 bytes, start byte A1, length field (with its 0x5A offset) equal to the datagram's
    // length, checksum right. The address bytes are not checked.
    static bool isValidFrame(const QByteArray &datagram);
    static quint8 checksum(const QByteArray &datagram, qsizetype from, qsizetype to);
    static QByteArray ackFrame(quint8 transCode, quint16 cmdID, quint32 dest);
    static QByteArray endFrame(quint16 cmdID, quint32 dest);
    // Bytes 10-11 of any datagram of at least 12 bytes: the ID an end frame answers with.
    static quint16 frameCmdID(const QByteArray &datagram);
    // Decodes a valid frame (nullptr when it is not); FromIP = fromIP.
    static std::unique_ptr<TUDPCmd> fromFrame(const QByteArray &datagram, const QByteArray &fromIP);

    quint8 CmdCode() const { return FCmdCode; }
    void setCmdCode(quint8 value) { FCmdCode = value; }
    const QByteArray &FromIP() const { return FFromIP; }
    void setFromIP(const QByteArray &value) { FFromIP = value; }
    quint16 CmdID() const { return FCmdID; }
    void setCmdID(quint16 value) { FCmdID = value; }
    const QByteArray &CmdData() const { return FCmdData; }
    void setCmdData(const QByteArray &value) { FCmdData = value; }
    quint8 SubCode() const { return FSubCode; }
    void setSubCode(quint8 value) { FSubCode = value; }
    bool WantReturn() const { return FWantReturn; }
    void setWantReturn(bool value) { FWantReturn = value; }
    TUDPCmd *ReturnCmd() const { return FReturnCmd.get(); }
    void setReturnCmd(std::unique_ptr<TUDPCmd> value) { FReturnCmd = std::move(value); }
    // Ownership passes to the caller.
    std::unique_ptr<TUDPCmd> takeReturnCmd() { return std::move(FReturnCmd); }
    qint32 TimeOut() const { return FTimeOut; }
    void setTimeOut(qint32 value) { FTimeOut = value; }
    TBaseParse *Parse() const { return FParse.get(); }
    void setParse(std::unique_ptr<TBaseParse> value) { FParse = std::move(value); }
    std::unique_ptr<TBaseParse> takeParse() { return std::move(FParse); }
    bool SendSucc() const { return FSendSucc; }
    void setSendSucc(bool value) { FSendSucc = value; }
    const QByteArray &IP() const { return FIP; }
    void setIP(const QByteArray &value) { FIP = value; }
    qint32 SendCount() const { return FSendCount; }
    void setSendCount(qint32 value) { FSendCount = value; }
    const QByteArray &DeviceID() const { return FDeviceID; }
    void setDeviceID(const QByteArray &value) { FDeviceID = value; }
    qint32 ReplyTimeOut() const { return FReplyTimeOut; }
    void setReplyTimeOut(qint32 value) { FReplyTimeOut = value; }
    bool ExecSucc() const { return FExecSucc; }
    void setExecSucc(bool value) { FExecSucc = value; }
    quint8 TransCode() const { return FTransCode; }
    void setTransCode(quint8 value) { FTransCode = value; }
    // The device answers this request with the same result when it comes twice (a block, the end of
    // a download, a query), so a result that is late or lost may be asked for again with the same
    // datagram. False after construction: a request whose repetition does something again (an
    // upgrade-and-reboot) waits for its result without asking twice.
    bool Repeatable() const { return m_repeatable; }
    void setRepeatable(bool value) { m_repeatable = value; }

private:
    quint8 FCmdCode = 0;
    QByteArray FFromIP;
    quint16 FCmdID = 0;
    QByteArray FCmdData;
    quint8 FSubCode = 0;
    bool FWantReturn = false;
    std::unique_ptr<TUDPCmd> FReturnCmd;
    qint32 FTimeOut = 5000;
    std::unique_ptr<TBaseParse> FParse;
    bool FSendSucc = false;
    QByteArray FIP;
    qint32 FSendCount = 0;
    QByteArray FDeviceID;
    qint32 FReplyTimeOut = 1500;
    bool FExecSucc = false;
    quint8 FTransCode = 0;
    bool m_repeatable = false;
};

} // namespace kerno
