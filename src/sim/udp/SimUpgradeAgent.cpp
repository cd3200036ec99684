/*
 * Drives simulated firmware upgrades of a site's devices. A download-link hook, installed on the
 * simulator's thread, only queues a task. The agent's own thread runs each queued task, which
 * starts a fetch thread; that thread downloads the firmware from a resource server or the cloud
 * folder, sends progress reports through SimHost, then updates the device and reboots it. Between
 * tasks the same thread polls the UDP site's per-device counters to act out the faults of pushed
 * upgrades. m_lock guards the task queue, the watches, the fetch threads, the cloud settings, the
 * request count and the stop flag.
 */
#include "sim/udp/SimUpgradeAgent.h"

#include "sim/lib/SimHost.h"
#include "sim/lib/SimServer.h"
#include "sim/udp/SimCloudFirmwareStore.h"
#include "sim/udp/SimFirmwareFetcher.h"
#include "sim/udp/SimUdpSite.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace kerno::sim {

namespace {

// Upper bound on how long run() sleeps between two polls of the push watches when no task arrives.
constexpr auto kWatchInterval = std::chrono::milliseconds(10);

} // namespace

SimUpgradeAgent::SimUpgradeAgent(SimHost &host, SimUdpSite *udp) : m_host(host), m_udp(udp) {}

SimUpgradeAgent::~SimUpgradeAgent()
{
    stop();
}

void SimUpgradeAgent::start()
{
    // A second start() while the thread exists does nothing, so the hook is installed only once.
    if (m_thread.joinable())
        return;
    // Cleared before the hook is installed, since the hook drops requests while m_stop is set.
    m_stop = false;
    // The hook runs on the simulator's thread: it only queues the fetch.
    m_host.run([this](SimServer &server) {
        server.config().onDownloadLink = [this](const QByteArray &serial, const QByteArray &server,
                                                const QByteArray &code, const QByteArray &operate) {
            std::lock_guard guard(m_lock);
            // Counted for every request, cancels included.
            ++m_linkRequests;
            // Only a request with an empty operate starts a fetch. The thread is not started here:
            // the task runs on the agent thread, so m_fetches is changed only there, under m_lock.
            if (operate.isEmpty() && !m_stop) {
                m_tasks.push_back([this, serial, server, code] {
                    m_fetches.emplace_back(&SimUpgradeAgent::fetchAndInstall, this, serial, server, code);
                });
            }
            m_wake.notify_all();
        };
    });
    m_thread = std::thread(&SimUpgradeAgent::run, this);
}

void SimUpgradeAgent::stop()
{
    if (!m_thread.joinable())
        return;
    // The hook is removed first, so no task can be queued once the stop flag is set.
    if (m_host.running())
        m_host.run([](SimServer &server) { server.config().onDownloadLink = nullptr; });
    {
        std::lock_guard guard(m_lock);
        m_stop = true;
        m_wake.notify_all();
    }
    // The agent thread is joined before the fetch threads because only it adds to m_fetches; after
    // this join the vector no longer changes. Each fetch runs to its end, pauses included, before
    // stop() returns.
    m_thread.join();
    for (std::thread &t : m_fetches)
        t.join();
    m_fetches.clear();
}

void SimUpgradeAgent::setFault(const QByteArray &serial, SimUpgradeFault fault)
{
    // Counters are taken before the watch is stored, so a transfer already counted does not
    // trigger the fault: with completed 3 at this call, the fault acts when stats shows 4.
    Watch w;
    w.fault = fault;
    // Without a UDP site only the watch is stored, and watchPush returns at once, so push faults
    // never act. Any fault other than WrongVersion clears a wrong version installed earlier.
    if (m_udp) {
        const SimUdpDeviceStats s = m_udp->stats(serial);
        w.completed = s.completed;
        w.reboots = s.reboots;
        // Installed together with the reboot: changed afterwards, the version would race the reboot
        // report, which goes out after the reboot delay.
        m_udp->setInstalledVersion(serial, fault == SimUpgradeFault::WrongVersion ? m_wrongVersion : QByteArray());
    }
    std::lock_guard guard(m_lock);
    // Replaces any earlier watch and resets done, so a device can be given a new fault after its
    // last one has acted.
    m_watch[serial] = w;
}

int SimUpgradeAgent::linkRequests() const
{
    std::lock_guard guard(m_lock);
    return m_linkRequests;
}

void SimUpgradeAgent::setCloudServer(const QByteArray &server, const QString &ftpFolder)
{
    std::lock_guard guard(m_lock);
    m_cloudServer = server;
    m_cloudFolder = ftpFolder;
}

SimUpgradeFault SimUpgradeAgent::faultOf(const QByteArray &serial) const
{
    std::lock_guard guard(m_lock);
    const auto it = m_watch.find(serial);
    return it == m_watch.end() ? SimUpgradeFault::None : it->second.fault;
}

void SimUpgradeAgent::run()
{
    std::unique_lock lock(m_lock);
    while (!m_stop) {
        while (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            task(); // only starts a thread: safe under the lock
        }
        // Released because watchPush takes m_lock itself and std::mutex is not recursive; tasks
        // queued meanwhile are drained on the next round.
        lock.unlock();
        watchPush();
        lock.lock();
        // Wakes at once on a stop or a new task, otherwise after kWatchInterval to poll again.
        m_wake.wait_for(lock, kWatchInterval, [this] { return m_stop || !m_tasks.empty(); });
    }
}

// Faults of pushed upgrades, seen in the UDP site's counters.
void SimUpgradeAgent::watchPush()
{
    if (!m_udp)
        return;
    // Copies of the open watches, so the stats calls and the reports run without m_lock held.
    std::vector<std::pair<QByteArray, Watch>> open;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[serial, w] : m_watch)
            if (!w.done && w.fault != SimUpgradeFault::None)
                open.emplace_back(serial, w);
    }
    for (const auto &[serial, w] : open) {
        const SimUdpDeviceStats s = m_udp->stats(serial);
        bool done = false;
        switch (w.fault) {
        case SimUpgradeFault::NoSpace:
            // Only transfers after setFault count; the report goes out once, at 0% and with no
            // server or code.
            if (s.completed > w.completed) {
                report(serial, "ERR_NO_SPASE", "0%", {}, {});
                done = true;
            }
            break;
        case SimUpgradeFault::NeverReboot:
        case SimUpgradeFault::Silent:
            if (s.completed > w.completed) {
                SimUdpFaults f;
                f.silent = true;
                // The device's UDP faults are replaced by silence alone, so it stops answering
                // until faults are set again.
                m_udp->setFaults(serial, f);
                if (w.fault == SimUpgradeFault::NeverReboot)
                    report(serial, "WAITING_REBOOT", "100%", {}, {});
                done = true;
            }
            break;
        case SimUpgradeFault::WrongVersion:
            // The UDP site installed the wrong version itself when it took the reboot request.
            done = s.reboots > w.reboots;
            break;
        case SimUpgradeFault::None:
            break;
        }
        if (done) {
            std::lock_guard guard(m_lock);
            // Set in the map, not in the copy, so later polls skip this watch.
            m_watch[serial].done = true;
        }
    }
}

void SimUpgradeAgent::report(const QByteArray &serial, const QByteArray &state, const QByteArray &rates,
                             const QByteArray &server, const QByteArray &code)
{
    SimUpgradeReport r;
    // Type and result number are the same for every report.
    r.type = "FW";
    r.state = state;
    r.rates = rates;
    r.serverIp = server;
    r.resNbr = "8200";
    r.code = code;
    m_host.sendUpgradeReport(serial, r);
}

void SimUpgradeAgent::fetchAndInstall(QByteArray serial, QByteArray server, QByteArray code)
{
    // Read once, so a fault set while the fetch runs does not change it. Silent sends nothing at
    // all, not even CONNECTING.
    const SimUpgradeFault fault = faultOf(serial);
    if (fault == SimUpgradeFault::Silent)
        return;
    // m_stepMs is read at each pause, so setStepDelayMs also affects fetches already running.
    const auto pause = [this] { std::this_thread::sleep_for(std::chrono::milliseconds(m_stepMs)); };
    QString cloudFolder;
    {
        std::lock_guard guard(m_lock);
        // An exact match of the whole link text, port included; an empty cloud server never
        // matches.
        if (!m_cloudServer.isEmpty() && server == m_cloudServer)
            cloudFolder = m_cloudFolder;
    }
    const qsizetype colon = server.lastIndexOf(':');
    const QByteArray host = colon > 0 ? server.left(colon) : server;
    const quint16 port = colon > 0 ? quint16(server.mid(colon + 1).toUInt()) : quint16(8849);
    report(serial, "CONNECTING", "", host, code);
    SimFetchResult fetched;
    if (!cloudFolder.isEmpty()) {
        const auto device = m_host.device(serial);
        // A device the host does not know is fetched with an empty model.
        const SimCloudFetch cloud = SimCloudFirmwareStore::fetch(cloudFolder, code, device ? device->model : QByteArray());
        if (!cloud.ok) {
            report(serial, cloud.failState, "", host, code);
            return;
        }
        fetched.ok = true;
        fetched.image = cloud.image;
        fetched.description = cloud.description;
        fetched.version = cloud.version;
    } else {
        // A device on loopback fetches from its own address, as each device of a site does (the
        // firmware server limits the connections of one address).
        const auto device = m_host.device(serial);
        const QString own = device && device->ip.startsWith("127.") ? QString::fromLatin1(device->ip) : QString();
        fetched = SimFirmwareFetcher::fetch(QString::fromLatin1(host), port, code, 8200, own);
    }
    if (!fetched.ok) {
        // The error text decides the state, in this order: "no firmware" wins over "connect"; any
        // other failure is ERR_DOWNLOAD.
        const bool missing = fetched.error.contains(QLatin1String("no firmware"));
        const bool connect = fetched.error.contains(QLatin1String("connect"));
        report(serial, missing ? "ERR_NO_FILE" : connect ? "ERR_CONNECT" : "ERR_DOWNLOAD", "", host, code);
        return;
    }
    // Two progress steps, each after a pause; NoSpace fails only after the download has reported
    // 100%.
    for (const char *rate : {"50.0%", "100%"}) {
        pause();
        report(serial, "DOWNLOADING", rate, host, code);
    }
    pause();
    if (fault == SimUpgradeFault::NoSpace) {
        report(serial, "ERR_NO_SPASE", "100%", host, code);
        return;
    }
    // Each state is followed by a pause, so WAITING_REBOOT also precedes the reboot by one step
    // delay.
    for (const char *state : {"CHECK_OK", "INSTALLING", "INSTALL_OK", "WAITING_REBOOT"}) {
        report(serial, state, "100%", host, code);
        pause();
    }
    // The device keeps its old version and stays up; no reboot follows.
    if (fault == SimUpgradeFault::NeverReboot)
        return;
    // An empty fetched version leaves appVer and swVer as they were, but the code and time are
    // still recorded.
    const QByteArray version = fault == SimUpgradeFault::WrongVersion ? m_wrongVersion : fetched.version;
    m_host.editSite([&](SimSite &site) {
        if (SimDevice *d = site.bySerial(serial)) {
            if (!version.isEmpty()) {
                d->appVer = version;
                d->swVer = version;
            }
            d->upgradeCode = code;
            d->upgradeTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
        }
    });
    m_host.rebootDevice(serial);
}

} // namespace kerno::sim
