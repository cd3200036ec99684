#pragma once

#include "common/Result.h"
#include "sim/lib/SimConfig.h"
#include "sim/lib/SimFaultInjector.h"
#include "sim/lib/SimRequestHandler.h"
#include "sim/lib/SimSite.h"
#include "sim/lib/SimStats.h"

#include <QObject>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <vector>

namespace kerno::sim {

class SimSession;

// The proxy device on the LAN: accepts the tool's TCP links, answers for the devices of the site,
// relays their notifications, and applies the injected faults. Everything here runs on the thread
// the object lives on, driven by its event loop; SimHost is the thread-safe front.
class SimServer : public QObject
{
    Q_OBJECT
public:
    SimServer(SimConfig config, SimSite site);
    ~SimServer() override;

    Result<quint16> listen();
    quint16 port() const;

    SimSite &site() { return m_site; }
    SimFaultInjector &faults() { return m_faults; }
    const SimFaultInjector &faults() const { return m_faults; }
    const SimStats &stats() const { return m_stats; }
    SimConfig &config() { return m_config; }

    // Called by the sessions.
    void handleFrame(SimSession *session, const SimFrame &frame);
    void badFrame(SimSession *session, const QString &why);

    // Relayed notifications (03 01 + inner code) to every logged-in link; false when the serial
    // is not a device of the site.
    bool sendTip(const QByteArray &serial);
    bool sendNumberProgramRequest(const QByteArray &serial);
    bool sendDownloadRequest(const QByteArray &serial, const QByteArray &resNbr);
    bool sendUpgradeReport(const QByteArray &serial, const SimUpgradeReport &report);
    bool sendRebootReport(const QByteArray &serial);
    bool sendIpChangeReport(const QByteArray &serial);
    bool sendShellReport(const QByteArray &serial, const QByteArray &text);
    // Reboots a device as a reboot request would: offline now, back with its report later.
    bool rebootDevice(const QByteArray &serial);

    void sendGarbage(const QByteArray &bytes);
    void closeAllLinks();
    int linkCount() const { return int(m_sessions.size()); }

    // Log lines go to the sink when one is set and are kept (the last 2000) for takeLog().
    void setLogSink(std::function<void(const QString &)> sink) { m_logSink = std::move(sink); }
    QStringList takeLog();

private:
    void onNewConnection();
    void onSessionClosed(SimSession *session);
    void log(const QString &line);
    void sendReply(SimSession *session, const SimFrame &request, SimReply reply);
    void applyEffects(const std::vector<SimEffect> &effects);
    bool notify(const QByteArray &serial, quint8 hi, quint8 lo,
                const std::function<QByteArray(const SimDevice &)> &body);

    SimConfig m_config;
    SimSite m_site;
    SimRequestHandler m_handler;
    SimFaultInjector m_faults;
    SimStats m_stats;
    QTcpServer m_server;
    std::vector<std::unique_ptr<SimSession>> m_sessions;
    int m_nextSessionId = 1;
    quint16 m_notifyId = 0;
    std::function<void(const QString &)> m_logSink;
    QStringList m_log;
};

} // namespace kerno::sim
