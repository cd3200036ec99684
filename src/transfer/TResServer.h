#pragma once

#include "transfer/TResConnectionLimits.h"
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
// Any host on the site's network can connect, so what one host can take is bounded: at most
// MaxConnections connections in all and MaxConnectionsPerPeer from one address (a connection beyond
// either is closed at once), hence at most MaxConnections / MaxClientsPerThread work threads; a
// thread beyond the first five that has served nobody for ThreadIdleTimeout ends again. A host that
// opens connections and sends nothing holds them only until the idle limit, and never more than its
// share, so the devices keep getting through.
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
    // A device fetches over one connection; a few more cover a device that reconnects before the
    // server has seen the old connection end. The total stays well inside the usual limit of 1024
    // open files.
    static constexpr int DefaultMaxConnections = 800;
    static constexpr int DefaultMaxConnectionsPerPeer = 16;
    static constexpr quint64 DefaultThreadIdleTimeout = 60000;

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
    // Connections served at once, in all and from one peer address (at least 1 each).
    int MaxConnections() const { return m_maxConnections; }
    void setMaxConnections(int count) { m_maxConnections = qMax(1, count); }
    int MaxConnectionsPerPeer() const { return m_maxPerPeer; }
    void setMaxConnectionsPerPeer(int count) { m_maxPerPeer = qMax(1, count); }
    // The most work threads the connection limit can need (never fewer than the first five).
    int MaxWorkThreads() const;
    // Milliseconds a work thread beyond the first five stays without a connection before it ends.
    quint64 ThreadIdleTimeout() const { return m_threadIdleTimeout; }
    void setThreadIdleTimeout(quint64 ms) { m_threadIdleTimeout = ms; }

    // Binds, listens and starts the threads. False (nothing left open) when the address cannot be
    // bound or a thread cannot be started.
    bool Open();
    void Close();
    bool Running() const { return FRunning.load(); }

    int workThreadCount() const;
    // ClientCount of each work thread, in thread order.
    QList<int> clientCounts() const;
    // Connections served now, in all and from one address.
    int connectionCount() const { return m_limits.total(); }
    int connectionCountOf(const QHostAddress &peer) const { return m_limits.countOf(peer); }

private:
    void run();
    void handOver(int socket, const QHostAddress &addr, TResConnectionLimits::Slot slot);
    TResWorkThread *pickWorkThread(); // caller holds FLock
    void stopWorkThreads();
    // Ends the threads beyond the first five that have been idle long enough (accept thread only);
    // returns the milliseconds until the next of them may be due, or -1 when there are none.
    int retireIdleThreads();

    // Declared first: every connection's slot is given back before the limits go.
    TResConnectionLimits m_limits{DefaultMaxConnections, DefaultMaxConnectionsPerPeer};
    std::vector<std::unique_ptr<TResWorkThread>> FWorkThreads; // guarded by FLock
    quint16 FPort = DefaultPort;
    QHostAddress m_bindAddress{QHostAddress::AnyIPv4};
    int FSocket = -1;
    int m_wakeFd = -1;
    mutable std::mutex FLock;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> m_stopRequested{false};
    TResServerWorker::WorkClass FWorkClass;
    quint64 m_idleTimeout = DefaultIdleTimeout;
    int m_maxConnections = DefaultMaxConnections;
    int m_maxPerPeer = DefaultMaxConnectionsPerPeer;
    quint64 m_threadIdleTimeout = DefaultThreadIdleTimeout;
    std::thread m_acceptThread;
};

} // namespace kerno
