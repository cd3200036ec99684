#pragma once

#include "common/Result.h"
#include "sim/lib/SimConfig.h"
#include "sim/lib/SimFault.h"
#include "sim/lib/SimRequestHandler.h"
#include "sim/lib/SimSite.h"
#include "sim/lib/SimStats.h"

#include <QStringList>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace kerno::sim {

class SimServer;

// The simulator run on a thread of its own, for tests, benchmarks and the kerno-sim program.
// Every method may be called from any thread but the simulator's own; the calls that touch the
// site or the faults run on the simulator's thread and return when done, so a change made here
// is seen by the next request on the wire.
//
//   SimConfig cfg; cfg.port = 0; cfg.password = "pw";
//   SimHost sim(cfg, SimSiteGenerator::generate(200, 7));
//   auto port = sim.start();              // the port the system picked
//   sim.addFault(SimFault::drop(0x0C));   // the next ring request is not answered
class SimHost
{
public:
    SimHost(SimConfig config, SimSite site);
    ~SimHost();
    SimHost(const SimHost &) = delete;
    SimHost &operator=(const SimHost &) = delete;

    // Listens and starts the thread; fails when the address cannot be bound.
    Result<quint16> start();
    void stop();
    bool running() const { return m_server != nullptr; }
    quint16 port() const { return m_port; }

    // Site: a snapshot, an edit (indexes are rebuilt afterwards), and a few shortcuts.
    SimSite site() const;
    void editSite(const std::function<void(SimSite &)> &edit);
    std::optional<SimDevice> device(const QByteArray &serial) const;
    bool setOnline(const QByteArray &serial, bool online);

    // Faults.
    void addFault(const SimFault &fault);
    void clearFaults();                           // also ends chunked writes and ignored heartbeats
    void setChunkedWrites(int chunkBytes, int delayMs = 0);
    void setIgnoreHeartbeats(bool ignore);
    void sendGarbage(const QByteArray &bytes);    // now, on every link
    void closeAllLinks();

    // Configuration that may change while running.
    void setStreamEnd(SimStreamEnd end);
    void setRebootDelay(int ms);
    void setPackSize(int bytes);

    // Notifications the devices send on their own.
    bool sendTip(const QByteArray &serial);
    bool sendNumberProgramRequest(const QByteArray &serial);
    bool sendDownloadRequest(const QByteArray &serial, const QByteArray &resNbr);
    bool sendUpgradeReport(const QByteArray &serial, const SimUpgradeReport &report);
    bool sendRebootReport(const QByteArray &serial);
    bool sendIpChangeReport(const QByteArray &serial);
    bool sendShellReport(const QByteArray &serial, const QByteArray &text);
    bool rebootDevice(const QByteArray &serial);

    SimStats stats() const;
    int linkCount() const;
    QStringList takeLog();
    // Called on the simulator's thread for every log line; set before start().
    void setLogSink(std::function<void(const QString &)> sink) { m_logSink = std::move(sink); }

    // Runs fn on the simulator's thread with the server and waits for it.
    void run(const std::function<void(SimServer &)> &fn) const;

private:
    SimConfig m_config;
    std::optional<SimSite> m_initialSite;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_anchor;   // lives on m_thread; target of the blocking calls
    std::unique_ptr<SimServer> m_server; // lives on m_thread
    std::function<void(const QString &)> m_logSink;
    quint16 m_port = 0;
};

} // namespace kerno::sim
