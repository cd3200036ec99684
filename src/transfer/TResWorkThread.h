#pragma once

#include "transfer/TResServerWorker.h"

#include <QHostAddress>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno {

class TResServer;

// A work thread of the resource server: serves the connections the accept thread hands to it.
//
// A std::thread sleeping in poll() on its workers' non-blocking sockets and an eventfd, rather than
// QTcpSockets on a QThread's event loop: the thread needs no event loop, the wake-up fd lets the
// accept thread hand over a connection and Close() stop the thread at once, and the thread uses no
// processor time while no device talks (its poll() sleeps until a socket is ready or the nearest
// idle deadline of its workers).
class TResWorkThread
{
public:
    // aServer is a back reference, not owned; the server owns and outlives its threads.
    TResWorkThread(TResServer *aServer, int aThreadIndex);
    ~TResWorkThread();
    TResWorkThread(const TResWorkThread &) = delete;
    TResWorkThread &operator=(const TResWorkThread &) = delete;

    // Starts the thread; false when the wake-up fd cannot be made (the thread is then not started).
    bool Start();
    // Makes a worker of the server's worker class for Socket and queues it for the thread (any
    // thread may call this). The socket and the connection's slot pass to the worker; when none can
    // be made the socket is closed, the slot given back and false returned.
    bool StartNewWork(int aSocket, const QHostAddress &addr, TResConnectionLimits::Slot aSlot = {});
    // Asks the thread to end without waiting for it.
    void StopWork();
    // Asks the thread to end and waits until it has; every connection it served is closed.
    void StopAndWait();

    int ThreadIndex() const { return FThreadIndex; }
    bool Running() const { return FRunning.load(); }
    TResServer *Server() const { return FServer; }
    // Active plus waiting connections.
    int ClientCount() const;
    // The tick (tickCount64) since which the thread has had no connection; 0 while it has one.
    quint64 IdleSince() const;

private:
    void run();
    void wake();

    std::vector<std::unique_ptr<TResServerWorker>> FWorkers; // touched by the thread only
    std::vector<std::unique_ptr<TResServerWorker>> FWaitWorkers; // guarded by FLock
    int m_activeCount = 0; // guarded by FLock
    quint64 m_idleSince = 0; // guarded by FLock
    int FThreadIndex;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> m_stopRequested{false};
    TResServer *FServer; // back reference, not owned
    mutable std::mutex FLock;
    int m_wakeFd = -1;
    std::thread m_thread;
};

} // namespace kerno
