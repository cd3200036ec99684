#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace kerno {

class TUDPCmd;

// Progress of a command sent with SynSendCmd, as CheckSynCmdReturn reports it.
enum TCmdStatus {
    csSendWait,     // sent, no acknowledgement yet
    csRetWait,      // acknowledged, result awaited
    csReturend,     // result or end frame received
    csReplyTimeout, // no acknowledgement within ReplyTimeOut
    csExecTimeOut,  // no result within TimeOut
};

// Told by a transport that a command sent with SynSendCmd moved on: csRetWait when the device
// acknowledged it, csReturend when its result or an end frame arrived. Called on the transport's
// receiving thread with none of the transport's locks held, so it may call CheckSynCmdReturn; it must
// return quickly (wake a thread, no more). It may be called after the command was forgotten or its
// outcome collected, so it must not touch the command or its owner, only something it keeps alive
// itself. Time-outs are never noticed: the caller keeps its own deadlines.
using TSynCmdNotice = std::function<void(TCmdStatus)>;

// A UDP command transport: the LAN one (TUDPCmdTransfer) or the one tunnelled through the cloud
// relay. Every operation may be called from any thread; the transport answers from its own receiving
// thread.
class TBaseUDPCmdTransfer
{
public:
    virtual ~TBaseUDPCmdTransfer();
    TBaseUDPCmdTransfer(const TBaseUDPCmdTransfer &) = delete;
    TBaseUDPCmdTransfer &operator=(const TBaseUDPCmdTransfer &) = delete;

    // Sends Cmd to DestIP:DestPort and blocks until the device acknowledged it and, when
    // Cmd.WantReturn(), sent its result: at most three times Cmd.ReplyTimeOut() for the
    // acknowledgement, then Cmd.TimeOut() for the result (a transport may send the datagram again
    // meanwhile, see TUDPCmdTransfer). True when the exchange completed: ReturnCmd then holds the
    // result when one came (it is empty when the device closed the exchange with an end frame). Cmd
    // is not taken over.
    virtual bool SendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) = 0;
    // Sends Cmd once and returns at once (false when the send failed); CheckSynCmdReturn tells the
    // outcome later. Cmd must stay alive until CheckSynCmdReturn reported csReturend, csReplyTimeout
    // or csExecTimeOut, or until ForgetSynCmd(Cmd).
    virtual bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) = 0;
    // The same, with Notice called as the command moves on (see TSynCmdNotice) when SynCmdNotices();
    // a transport that gives no notices ignores it and its callers must poll.
    virtual bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                            TSynCmdNotice Notice);
    virtual bool SynCmdNotices() const { return false; }
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool Running() const = 0;
    // The oldest command a device sent unasked, or nullptr; the caller owns it.
    virtual std::unique_ptr<TUDPCmd> PickCmd() = 0;
    virtual TCmdStatus CheckSynCmdReturn(TUDPCmd &Cmd) = 0;
    // Drops the pending SynSendCmd of Cmd, so that Cmd may be destroyed before its outcome is known.
    virtual void ForgetSynCmd(TUDPCmd &Cmd) = 0;

protected:
    TBaseUDPCmdTransfer() = default;

    // Whether datagrams are traced; checked before any trace text is built.
    static bool tracing();
    // One trace line: direction ("UDP R:", "UDP S:"), the peer's address, the datagram in hex.
    static void traceTraffic(const char *direction, const QByteArray &address, const QByteArray &datagram);
};

} // namespace kerno
