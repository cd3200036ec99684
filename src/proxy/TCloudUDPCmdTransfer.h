#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"
#include "protocol/TReplyWait.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

class TCloudTCPCmdTransfer;
class TCloudUDPReceivingThread;
class TUDPCmd;

// The UDP command transport of a cloud link: every datagram travels inside a relay frame (CmdType
// 1) on the cloud connection, and the relay's proxy does the device-side exchange (acknowledgements
// included), so this transport only sees results. A request is complete when a frame arrives from
// its destination with its ID, its code and its sub-code + 0x80.
//
// Every public operation may be called from any thread. SendCmd blocks the caller on the command's
// own wait object for at most Cmd.TimeOut(); the receiving thread (which sleeps until the cloud
// connection reports a frame) releases it. The cloud connection carries one outgoing UDP frame at a
// time: a send waits up to the command's ReplyTimeOut() for that slot and fails when it stays taken.
//
// The cloud connection is not owned. Its Disconnect stops this transport; after Stop the transport
// never touches the connection again (sends fail at once), so the connection may be freed before
// this object.
class TCloudUDPCmdTransfer : public TBaseUDPCmdTransfer
{
public:
    static constexpr quint16 TunnelCmdType = 1;
    // Results that matched no request (late answers of requests whose caller gave up land here too)
    // are kept for PickCmd; beyond this many the oldest is dropped.
    static constexpr std::size_t MaxUnaskedCmds = 512;

    TCloudUDPCmdTransfer();
    ~TCloudUDPCmdTransfer() override;

    // DestPort is not carried: the proxy knows its devices' port.
    bool SendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) override;
    bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) override;
    bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                    TSynCmdNotice Notice) override;
    bool SynCmdNotices() const override { return true; }
    // Starts the receiving thread and listens to the cloud connection; false without one.
    bool Start() override;
    void Stop() override;
    bool Running() const override;
    std::unique_ptr<TUDPCmd> PickCmd() override;
    // csRetWait while the answer is awaited (or the command is unknown), csReturend once it came,
    // csExecTimeOut once Cmd.TimeOut() has passed since the send; never csSendWait or csReplyTimeout.
    TCmdStatus CheckSynCmdReturn(TUDPCmd &Cmd) override;
    void ForgetSynCmd(TUDPCmd &Cmd) override;

    // The connection that carries the frames; set before Start. Not owned.
    TCloudTCPCmdTransfer *CloudTCPCmdTransfer() const { return FCloudTCPCmdTransfer; }
    void setCloudTCPCmdTransfer(TCloudTCPCmdTransfer *value) { FCloudTCPCmdTransfer = value; }
    int RemotePort() const { return FRemotePort; }
    void setRemotePort(int value) { FRemotePort = value; }

    // The command of a tunnelled UDP frame (the address field holds the sender), or nullptr when the
    // frame is shorter than 13 bytes. The sum byte is not checked: the relay's leg is TCP.
    static std::unique_ptr<TUDPCmd> cmdFromTunnelFrame(const QByteArray &frame);

    // Receiving thread: takes one frame from the cloud connection and delivers it; false when none
    // waited.
    bool receiveOne();

private:
    // Wraps the datagram in a relay frame and places it in the connection's slot, waiting up to
    // waitMs for the slot. False when the transport is stopped or the slot stayed taken.
    bool handToRelay(const QByteArray &datagram, qint32 waitMs);
    void deliver(std::unique_ptr<TUDPCmd> cmd);
    void onCloudFrameArrived();
    void onCloudSlotFree();

    std::unique_ptr<TCloudUDPReceivingThread> FCmdRecThread;
    TCloudTCPCmdTransfer *FCloudTCPCmdTransfer = nullptr; // not owned
    std::deque<std::unique_ptr<TUDPCmd>> FCmdList;       // with FLock
    std::vector<TReplyWait *> FReturnList;                // with FWaitLock; waits of SendCmd
    std::vector<std::unique_ptr<TReplyWait>> FSynSendedList; // with FWaitLock
    std::vector<TUDPCmd *> FSynRetList;                   // with FWaitLock; not owned
    std::mutex FLock;
    std::mutex FWaitLock;
    int FRemotePort = 0;

    // The slot hand-off: m_sendLock is held while the connection is called, so that Stop can tell
    // when no call is in progress; m_slotLock guards the wake-ups of senders waiting for the slot.
    std::mutex m_sendLock;
    std::mutex m_slotLock;
    std::condition_variable m_slotFree;
    quint64 m_slotSeq = 0;               // with m_slotLock; counts freed slots
    std::atomic<bool> m_stopped{true};
};

} // namespace kerno
