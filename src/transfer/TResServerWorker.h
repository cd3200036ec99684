#pragma once

#include "transfer/TResConnectionLimits.h"

#include <QByteArray>
#include <QHostAddress>
#include <QtGlobal>

#include <functional>
#include <limits>
#include <memory>

namespace kerno {

class TResWorkThread;

enum TResServerWorkerState { rswsConnected, rswsWorking, rswsDisconnect, rswsError };

// One connection of the resource server; the protocol spoken on it is a descendant
// (TResServerDLWorker). A worker is created on the accept thread and from then on touched only by its
// work thread, which calls the handlers below when poll() reports the socket ready.
//
// The socket is non-blocking. Replies are queued in an output buffer and sent as far as the socket
// takes them; the rest goes out when the socket is writable again, so a device that reads slowly (or
// not at all) never holds up the other connections of its thread. While more than MaxPendingOutput
// bytes wait, the worker stops reading, so a peer that sends requests without reading the answers
// cannot make the server buffer without bound.
class TResServerWorker
{
public:
    // The worker class of a server: makes the worker for one accepted connection. aWorkThread is a
    // back reference to the thread that will serve it; Socket passes to the worker, which closes it.
    using WorkClass = std::function<std::unique_ptr<TResServerWorker>(TResWorkThread *aWorkThread,
                                                                      const QHostAddress &addr, int Socket)>;

    static constexpr qsizetype MaxPendingOutput = 64 * 1024;

    TResServerWorker(TResWorkThread *aWorkThread, const QHostAddress &addr, int Socket);
    virtual ~TResServerWorker();
    TResServerWorker(const TResServerWorker &) = delete;
    TResServerWorker &operator=(const TResServerWorker &) = delete;

    // Data (or the peer's close) can be read.
    virtual void DoOnDataReady() = 0;
    // The worker has been taken in by its work thread.
    virtual void StartWork() = 0;
    // Closes the socket, ignoring errors; the socket reads -1 afterwards.
    virtual void CloseWork();
    // The socket reported an error.
    virtual void OnSocketError() = 0;
    // Called on every pass of the work thread.
    virtual void CheckTimeout() = 0;
    // The socket can take more of the queued output.
    virtual void DoOnWriteReady();

    // The tick (tickCount64) by which CheckTimeout wants to be called, so the work thread can sleep
    // until then; the maximum when there is no deadline.
    virtual quint64 NextTimeoutTick() const { return std::numeric_limits<quint64>::max(); }
    // Which readiness the work thread should wait for.
    virtual bool wantsRead() const;
    bool wantsWrite() const { return pendingOutput() > 0; }

    int ClientSocket() const { return FClientSocket; }
    const QHostAddress &ClientAddr() const { return FClientAddr; }
    TResWorkThread *WorkThread() const { return FWorkThread; }
    TResServerWorkerState State() const { return FState; }
    void setState(TResServerWorkerState aState) { FState = aState; }
    // The connection's place in the server's connection limits, given back when the worker is freed.
    void setConnectionSlot(TResConnectionLimits::Slot aSlot) { m_slot = std::move(aSlot); }

protected:
    enum class ReceiveStatus { Received, Nothing, PeerClosed, Failed };

    // Appends what the socket holds (up to maxBytes) to buffer.
    ReceiveStatus receiveAvailable(QByteArray &buffer, qsizetype maxBytes);
    // Room for size bytes at the end of the output, zero filled; valid until the next output call.
    char *reserveOutput(qsizetype size);
    // Sends what the socket takes of the output. False when the connection failed (state rswsError).
    bool flushOutput();
    qsizetype pendingOutput() const { return m_output.size() - m_outputPos; }
    // Once the queued output has gone out, the connection ends with rswsDisconnect.
    void disconnectWhenSent();

    quint64 FLastReqTick = 0;

private:
    int FClientSocket;
    QHostAddress FClientAddr;
    TResWorkThread *FWorkThread; // back reference, not owned
    TResServerWorkerState FState = rswsConnected;
    QByteArray m_output;
    qsizetype m_outputPos = 0;
    bool m_disconnectWhenSent = false;
    TResConnectionLimits::Slot m_slot; // released after the destructor has closed the socket
};

} // namespace kerno
