#pragma once

#include "common/Result.h"
#include "sim/udp/SimUdpDevice.h"
#include "sim/udp/SimUdpFaults.h"

#include <QByteArray>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno::sim {

class SimHost;

struct SimUdpConfig
{
    quint16 port = 25008;   // every device's port; 0: a free port common to all devices
    quint16 toolPort = 0;   // where results go (at the sender's address); 0: the devices' port
    QByteArray firstAddress = "127.0.0.2"; // the first device's address; the next ones count up
    // The proxy reports each device at its UDP address, so that the tool finds it there.
    bool publishAddresses = true;
    // The version a device runs after an upgrade whose firmware names none ("[App Ver]").
    QByteArray upgradeVersion;
    SimUdpFaults faults;
};

// The UDP side of every device of a simulated site: each device that is online when start() runs
// answers on its own loopback address as the device side of the file transfer messages. What a
// device receives goes into its file tree on the TCP side (SimHost), uploads and queries read from
// that tree, and an accepted upgrade-reboot request installs the firmware's version and reboots the
// device through SimHost, which then sends the reboot report on the proxy link.
//
// One thread serves every device's socket. The host must be running while this runs; stop() (or
// the destructor) must come before the host stops. Methods may be called from any thread.
class SimUdpSite
{
public:
    SimUdpSite(SimHost &host, SimUdpConfig config);
    ~SimUdpSite();
    SimUdpSite(const SimUdpSite &) = delete;
    SimUdpSite &operator=(const SimUdpSite &) = delete;

    // Binds every online device and starts the thread; returns the devices' port. Fails when the
    // host is not running, an address cannot be bound, or there are more devices than addresses.
    Result<quint16> start();
    void stop();
    quint16 port() const { return m_port; }

    int deviceCount() const { return int(m_devices.size()); }
    std::vector<QByteArray> serials() const;
    QByteArray addressOf(const QByteArray &serial) const;   // dotted; empty when unknown
    QByteArray serialAt(const QByteArray &address) const;

    void setFaults(const SimUdpFaults &faults);             // every device
    bool setFaults(const QByteArray &serial, const SimUdpFaults &faults);
    SimUdpDeviceStats stats(const QByteArray &serial) const;
    SimUdpDeviceStats totals() const;
    // A faulty device: an accepted upgrade-reboot installs this version instead of the firmware's,
    // in the same step, so the reboot report always carries it. Empty: the firmware's own again.
    void setInstalledVersion(const QByteArray &serial, const QByteArray &version);

    // The version text after "[App Ver]" in a firmware description or package; empty when none.
    static QByteArray appVersionIn(const QByteArray &firmware);

private:
    SimUdpStorage storageFor(const QByteArray &serial);
    SimUdpDevice *find(const QByteArray &serial) const;
    QByteArray installedVersion(const QByteArray &serial) const;
    void run();

    SimHost &m_host; // back reference, not owned
    SimUdpConfig m_config;
    std::vector<std::unique_ptr<SimUdpDevice>> m_devices;
    quint16 m_port = 0;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_versionLock;
    std::map<QByteArray, QByteArray> m_installedVersions; // by serial, under m_versionLock
};

} // namespace kerno::sim
