#pragma once

#include "common/SocketWait.h"
#include "protocol/UdpDatagramSocket.h"

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <thread>

namespace kerno {

class TUDPCmdTransfer;

// The receiving thread of one TUDPCmdTransfer: binds the transport's local port and hands every
// datagram to the transfer.
//
// A plain POSIX socket on a std::thread rather than a QUdpSocket on a QThread: the thread needs no Qt
// event loop, sends go out from other threads (which a QUdpSocket, tied to its own thread, does not
// allow), and the thread sleeps in a SocketWait on the socket, so it uses no processor time while
// nothing arrives, and stop() or a command that needs sending again wakes it at once. Between
// datagrams it also sends again the transfer's commands whose time-out ran out.
class TUDPReceivingThread
{
public:
    static constexpr int BufferSize = 40960;
    // Asked of the system for the socket: a burst of replies from many devices must not overflow the
    // default buffer (a lost datagram costs its sender a whole reply time-out). Best effort.
    static constexpr int ReceiveBufferBytes = 4 * 1024 * 1024;

    // transfer is a back reference, not owned; it must outlive the thread.
    TUDPReceivingThread(TUDPCmdTransfer *transfer, quint32 bindAddress, quint16 bindPort);
    ~TUDPReceivingThread();
    TUDPReceivingThread(const TUDPReceivingThread &) = delete;
    TUDPReceivingThread &operator=(const TUDPReceivingThread &) = delete;

    // Binds the port in the caller's thread (SO_REUSEADDR set) and starts the thread. False when the
    // port cannot be bound; the thread is then not started.
    bool start();
    // Wakes the thread, waits for it to end and closes the socket. Must not be called from the
    // receiving thread itself.
    void stop();
    // Makes the thread look at the transfer's resends now. Any thread.
    void wake() { m_wait.wake(); }
    std::thread::id threadID() const { return m_thread.get_id(); }
    // The socket is bound and the thread reads it.
    bool Running() const { return FRunning.load(); }
    // The port actually bound (differs from the requested one when 0 was asked for).
    quint16 boundPort() const { return m_boundPort; }
    // Sends from the bound socket (so the device sees the transport's own port as the sender); 0 or
    // errno (EBADF when not started). Any thread, between start() and stop() only.
    int sendFrom(const QByteArray &datagram, quint32 address, quint16 port) const
    {
        return FReceiverSck.sendFrom(datagram, address, port);
    }

private:
    void run();

    quint16 FBindPort;
    quint32 m_bindAddress;
    TUDPCmdTransfer *FTransfer; // back reference, not owned
    UdpDatagramSocket FReceiverSck;
    SocketWait m_wait;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> FRunning{false};
    quint16 m_boundPort = 0;
    std::thread m_thread;
};

} // namespace kerno
