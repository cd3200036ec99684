#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"
#include "protocol/TReplyWait.h"
#include "protocol/UdpDatagramSocket.h"

#include <QByteArray>
#include <QtGlobal>

#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace kerno {

class TUDPCmd;
class TUDPReceivingThread;

// The UDP command transport of the local network: one receiving thread on LocalPort; commands go out
// from that same bound socket (a fresh socket per send cost a socket, a bind and a close per block),
// acknowledgements and end frames to the sender's RemotePort.
//
// Every public operation may be called from any thread. SendCmd blocks the caller on the command's
// own wait object, released by the receiving thread; several SendCmd calls may wait at once, each
// matched by command ID and device address. SynSendCmd with a notice tells the caller from the
// receiving thread when the command was acknowledged and when it was answered or ended.
class TUDPCmdTransfer : public TBaseUDPCmdTransfer
{
public:
    static constexpr int DefaultPort = 25008;
    static constexpr int SendAttempts = 3;
    // Commands that matched nothing are kept for PickCmd, but nobody may ever pick them (late results
    // of commands whose caller gave up land here too): beyond this many the oldest is dropped.
    static constexpr std::size_t MaxUnaskedCmds = 512;

    TUDPCmdTransfer();
    ~TUDPCmdTransfer() override;

    bool SendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) override;
    bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP) override;
    bool SynSendCmd(quint8 TransCode, TUDPCmd &Cmd, int DestPort, const QByteArray &DestIP,
                    TSynCmdNotice Notice) override;
    bool SynCmdNotices() const override { return true; }
    // Binds LocalPort on LocalAddress and starts the receiving thread; false when the port cannot be
    // bound. With LocalPort 0 the system picks a free port, which LocalPort then reports.
    bool Start() override;
    void Stop() override;
    bool Running() const override;
    std::unique_ptr<TUDPCmd> PickCmd() override;
    TCmdStatus CheckSynCmdReturn(TUDPCmd &Cmd) override;
    void ForgetSynCmd(TUDPCmd &Cmd) override;

    int LocalPort() const { return FLocalPort; }
    void setLocalPort(int value) { FLocalPort = value; }
    int RemotePort() const { return FRemotePort; }
    void setRemotePort(int value) { FRemotePort = value; }
    // The local address the transport binds and sends from: empty (the default) for all local
    // addresses; a 127.0.0.x address places a simulated tool or device on its own loopback address.
    // Takes effect at the next Start.
    QByteArray LocalAddress() const;
    void setLocalAddress(const QByteArray &address);

    // Runs on the receiving thread: one datagram from fromAddress (host order). The bytes may be the
    // thread's receive buffer: nothing refers to them after the call.
    void handleDatagram(const QByteArray &datagram, quint32 fromAddress);

    // Unasked commands held for PickCmd, and how many were dropped because the list was full.
    std::size_t unaskedCount() const;
    quint64 droppedUnasked() const;

private:
    bool openSendSocket(UdpDatagramSocket &socket) const;
    // From the receiving thread's bound socket, or from a socket of its own while not started; 0 or
    // errno.
    int sendFrame(const QByteArray &frame, quint32 address, quint16 port) const;
    void sendReply(const QByteArray &frame, quint32 address, const QByteArray &addressText);
    static std::vector<TReplyWait *>::iterator findWait(std::vector<TReplyWait *> &list, quint16 cmdID,
                                                        quint32 address);
    static bool removeWait(std::vector<TReplyWait *> &list, TReplyWait *wait);

    int FLocalPort = DefaultPort;
    std::unique_ptr<TUDPReceivingThread> FCmdRecThread; // m_threadLock (shared by senders)
    std::deque<std::unique_ptr<TUDPCmd>> FCmdList;      // unasked commands, oldest first; FLock
    quint64 m_droppedUnasked = 0;                       // FLock
    // Waits of SendCmd; the entries belong to the SendCmd calls. FWaitLock.
    std::vector<TReplyWait *> FWaitList;
    std::vector<TReplyWait *> FReturnList;
    // Waits of SynSendCmd, owned here; an entry is in FSynWaitList until acknowledged, then in
    // FSynSendedList until its result. Finished commands wait in FSynRetList to be reported. FWaitLock.
    std::vector<std::unique_ptr<TReplyWait>> FSynWaitList;
    std::vector<std::unique_ptr<TReplyWait>> FSynSendedList;
    std::vector<TUDPCmd *> FSynRetList;
    mutable std::mutex FLock;
    mutable std::shared_mutex m_threadLock;
    std::mutex FWaitLock;
    UdpDatagramSocket FReplySock; // receiving thread only
    int FRemotePort = DefaultPort;
    quint32 m_localAddress = 0;
};

} // namespace kerno
