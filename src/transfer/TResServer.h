#pragma once

#include "common/SocketWait.h"
#include "transfer/TResServerWorker.h"
#include "transfer/TResWorkThread.h"

#include <QHostAddress>
#include <QList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno {

// The resource server: a multi-client TCP server from which devices fetch firmware. One accept thread
// hands every connection to the least busy of its work threads (five at the start; a new one when
// every thread serves MaxClientsPerThread connections); the protocol spoken on a connection is the
// worker class (for firmware: TResServerDLWorker::workClass).
//
// Configure (port, bind address, worker class, idle time-out) before Open; the settings are not
// changed while the server runs. Open and Close are called from one controlling thread. Close stops
// the accept thread first, then every work thread, closing every connection; it returns once all
// threads have ended.
class TResServer
{
public:
    static constexpr quint16 DefaultPort = 8849;
    static constexpr int InitialWorkThreads = 5;
    static constexpr int MaxClientsPerThread = 20;
    static constexpr int ListenBacklog = 64;
    static constexpr quint64 DefaultIdleTimeout = 120000;

    TResServer();
    ~TResServer();
    TResServer(const TResServer &) = delete;
    TResServer &operator=(const TResServer &) = delete;

    // The listening port; 0 asks the system for a free one, and after Open Port() reads the port bound.
    quint16 Port() const { return FPort; }
    void setPort(quint16 aPort) { FPort = aPort; }
    // All local addresses by default, as devices on the site's network connect to it.
    const QHostAddress &bindAddress() const { return m_bindAddress; }
    void setBindAddress(const QHostAddress &address) { m_bindAddress = address; }
    const TResServerWorker::WorkClass &WorkClass() const { return FWorkClass; }
    void setWorkClass(TResServerWorker::WorkClass aWorkClass) { FWorkClass = std::move(aWorkClass); }
    // Milliseconds without a request after which a connection is closed.
    quint64 IdleTimeout() const { return m_idleTimeout; }
    void setIdleTimeout(quint64 ms) { m_idleTimeout = ms; }

    // Binds, listens and starts the threads. False (nothing left open) when the address cannot be
    // bound or a thread cannot be started.
    bool Open();
    void Close();
    bool Running() const { return FRunning.load(); }

    int workThreadCount() const;
    // ClientCount of each work thread, in thread order.
    QList<int> clientCounts() const;

private:
    void run();
    void handOver(int socket, const QHostAddress &addr);
    TResWorkThread *pickWorkThread(); // caller holds FLock
    void stopWorkThreads();

    std::vector<std::unique_ptr<TResWorkThread>> FWorkThreads; // guarded by FLock
    quint16 FPort = DefaultPort;
    QHostAddress m_bindAddress{QHostAddress::AnyIPv4};
    int FSocket = -1;
    std::unique_ptr<SocketWait> m_wait; // while open
    mutable std::mutex FLock;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> m_stopRequested{false};
    TResServerWorker::WorkClass FWorkClass;
    quint64 m_idleTimeout = DefaultIdleTimeout;
    std::thread m_acceptThread;
};

} // namespace kerno
