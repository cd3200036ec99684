#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace kerno {

class TBaseParse;
class TBaseUDPCmdTransfer;
class TUDPCmd;

// Fixed values of every file transfer exchange.
inline constexpr quint16 FTDevicePort = 25008;
inline constexpr quint8 FTTransCode = 0xF1;
inline constexpr qint32 FTReplyTimeOut = 1500;   // acknowledgement of one send
inline constexpr qint32 FTFinalTimeOut = 5000;   // result after the acknowledgement
inline constexpr qint32 FTRebootTimeOut = 25000; // result of the upgrade-and-reboot request
// The transceiver's own result bytes; device results are passed through unchanged.
inline constexpr quint8 FTExchangeFailed = 255;  // not sent, or no reply within the attempts
inline constexpr quint8 FTWrongReply = 254;      // a reply came, but not the expected message

// What the blocking and the non-blocking file transceiver share: the UDP transport they use (not
// owned; the transport manager or the caller keeps it alive) and the ports. A transceiver holds no
// state between operations, so one may serve several threads at once; the transport's own locks guard
// its lists and every request takes a fresh ID from the process-wide counter.
class TFileTransceiverBase
{
public:
    virtual ~TFileTransceiverBase();
    TFileTransceiverBase(const TFileTransceiverBase &) = delete;
    TFileTransceiverBase &operator=(const TFileTransceiverBase &) = delete;

    // Takes the transport of LocalPort from the UDP transport manager; false when there is none (the
    // port cannot be bound), and then no operation may be used.
    bool Open();
    // Uses the given transport (a simulated tool on a placed address, tests); not owned.
    bool Open(TBaseUDPCmdTransfer *transfer);
    // The transceiver never starts or stops the transport, so closing has nothing to do.
    void Close() {}
    bool isOpen() const { return FTransfer != nullptr; }
    TBaseUDPCmdTransfer *Transfer() const { return FTransfer; }

    quint16 LocalPort() const { return FLocalPort; }
    void setLocalPort(quint16 value) { FLocalPort = value; }
    // The device port requests go to: 25008 on every real site. Only simulated devices that share
    // one host with the tool use another.
    quint16 RemotePort() const { return FRemotePort; }
    void setRemotePort(quint16 value) { FRemotePort = value; }

    // Time-outs of the exchanges (1500, 5000 and 25000 ms by default); tests of silent devices
    // shorten them.
    qint32 ReplyTimeOut() const { return m_replyTimeOut; }
    void setReplyTimeOut(qint32 value) { m_replyTimeOut = value; }
    qint32 FinalTimeOut() const { return m_finalTimeOut; }
    void setFinalTimeOut(qint32 value) { m_finalTimeOut = value; }
    qint32 RebootTimeOut() const { return m_rebootTimeOut; }
    void setRebootTimeOut(qint32 value) { m_rebootTimeOut = value; }

protected:
    TFileTransceiverBase() = default;

    // A command carrying parse (packed with a fresh ID for IP) under the given code bytes.
    std::unique_ptr<TUDPCmd> makeCmd(std::unique_ptr<TBaseParse> parse, quint8 code, quint8 subCode,
                                     const QByteArray &IP, bool wantReturn, qint32 timeOut,
                                     quint16 cmdID = 0) const;
    // The blocking exchange; false when no transport is open or the exchange failed.
    bool sendBlocking(TUDPCmd &cmd, const QByteArray &IP) const;

    // The reply of a finished exchange as R, or nullptr when none came or it is of another class.
    template <class R>
    static R *replyAs(const TUDPCmd &cmd);

    TBaseUDPCmdTransfer *FTransfer = nullptr; // not owned
    quint16 FLocalPort = FTDevicePort;
    quint16 FRemotePort = FTDevicePort;
    qint32 m_replyTimeOut = FTReplyTimeOut;
    qint32 m_finalTimeOut = FTFinalTimeOut;
    qint32 m_rebootTimeOut = FTRebootTimeOut;
};

} // namespace kerno

#include "protocol/TUDPCmd.h"

namespace kerno {

template <class R>
R *TFileTransceiverBase::replyAs(const TUDPCmd &cmd)
{
    const TUDPCmd *reply = cmd.ReturnCmd();
    return reply ? dynamic_cast<R *>(reply->Parse()) : nullptr;
}

} // namespace kerno
