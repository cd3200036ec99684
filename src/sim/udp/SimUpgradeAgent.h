#pragma once

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno::sim {

class SimHost;
class SimUdpSite;

// How a simulated device goes wrong during an upgrade.
enum class SimUpgradeFault {
    None,
    WrongVersion, // reboots, but with another version than the firmware's
    NoSpace,      // reports "ERR_NO_SPASE" once it holds the firmware
    NeverReboot,  // reports "WAITING_REBOOT" and stays up (pushed: stops answering on UDP too)
    Silent,       // says nothing more once told to upgrade (pushed: stops answering on UDP)
};

// The upgrade side of the simulated devices, on top of SimHost and SimUdpSite.
//
// Pull: a device told by the download-link message to fetch CODE from "HOST:PORT" fetches it from
// that resource server (SimFirmwareFetcher), sends its progress reports (connecting, downloading,
// check ok, installing, install ok, wait reboot) and reboots with the version of the fetched
// firmware; the reboot report then goes out on the proxy link.
// Pull through the cloud: a link naming the cloud server (setCloudServer) is a code on the relay
// operator's FTP server; the device takes the file from there (SimCloudFirmwareStore), checks it
// against its description and goes on as above.
// Push: the UDP site already takes the firmware and reboots on the upgrade-reboot request; the agent
// adds the faults (a wrong version after the reboot, "ERR_NO_SPASE", never rebooting, silence).
//
// Threads: the agent runs a thread of its own and one per fetch; its methods may be called from any
// thread but the simulator's. Stop (or destroy) it before the UDP site and the host.
class SimUpgradeAgent
{
public:
    // udp may be null (pull only). Both are back references, not owned.
    SimUpgradeAgent(SimHost &host, SimUdpSite *udp);
    ~SimUpgradeAgent();
    SimUpgradeAgent(const SimUpgradeAgent &) = delete;
    SimUpgradeAgent &operator=(const SimUpgradeAgent &) = delete;

    // Hooks the download-link requests of the host and starts the thread.
    void start();
    void stop();

    // The fault of one device from now on (the push faults count transfers from this call).
    void setFault(const QByteArray &serial, SimUpgradeFault fault);
    // The version a WrongVersion device comes back with (for faults set after this call).
    void setWrongVersion(const QByteArray &version) { m_wrongVersion = version; }
    // Pause between two progress reports of a fetching device.
    void setStepDelayMs(int ms) { m_stepMs = ms; }
    // Download-link requests seen (start and cancel).
    int linkRequests() const;
    // Links whose server is exactly server name the relay operator's FTP server, whose login folder
    // is ftpFolder on this computer. Empty server: every link goes to a resource server.
    void setCloudServer(const QByteArray &server, const QString &ftpFolder);

private:
    struct Watch
    {
        SimUpgradeFault fault = SimUpgradeFault::None;
        int completed = 0; // UDP downloads kept when the fault was set
        int reboots = 0;
        bool done = false;
    };

    void run();
    void fetchAndInstall(QByteArray serial, QByteArray server, QByteArray code);
    void report(const QByteArray &serial, const QByteArray &state, const QByteArray &rates,
                const QByteArray &server, const QByteArray &code);
    void watchPush();
    SimUpgradeFault faultOf(const QByteArray &serial) const;

    SimHost &m_host;    // back reference
    SimUdpSite *m_udp;  // back reference, may be null
    QByteArray m_wrongVersion = "V0.0.9";
    int m_stepMs = 20;
    QByteArray m_cloudServer; // with m_lock
    QString m_cloudFolder;    // with m_lock

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    std::map<QByteArray, Watch> m_watch;
    std::vector<std::thread> m_fetches;
    int m_linkRequests = 0;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace kerno::sim
