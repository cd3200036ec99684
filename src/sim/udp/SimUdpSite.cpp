/*
 * Runs the UDP side of the simulated site. start gives every online device of the host a
 * SimUdpDevice bound to its own loopback address, and one thread polls all their sockets and
 * passes each datagram to the device it reached. The storage callbacks each device receives look
 * the device up through SimHost::run on every call, so downloads, uploads and upgrade reboots read
 * and change the same records the rest of the site uses. The lookups and fault setters only see
 * devices between a successful start and stop, and stop joins the thread before the devices are
 * destroyed.
 */
#include "sim/udp/SimUdpSite.h"

#include "sim/lib/SimHost.h"
#include "sim/lib/SimServer.h"
#include "sim/udp/SimUdpFrame.h"

#include <QDateTime>
#include <QTimeZone>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kerno::sim {

namespace {

// How many times start rebuilds the whole device set when binding on a chosen free port fails. A
// fixed configured port gets only one attempt.
constexpr int kBindAttempts = 30;

// Addresses whose last octet is 0 or 255 are skipped: they read as network and broadcast.
quint32 nthAddress(quint32 first, int n)
{
    quint32 a = first;
    for (int i = 0; i < n; ++i) {
        ++a;
        while ((a & 0xFF) == 0 || (a & 0xFF) == 0xFF)
            ++a;
    }
    return a;
}

} // namespace

SimUdpSite::SimUdpSite(SimHost &host, SimUdpConfig config) : m_host(host), m_config(std::move(config)) {}

SimUdpSite::~SimUdpSite()
{
    // Stopping here joins the polling thread before the devices it uses are destroyed.
    stop();
}

// Takes the text after "[App Ver]", skipping line breaks that follow the key directly, then up to
// 64 bytes ending at a line break or NUL, trimmed. "[App Ver]\r\n 2.1 \r\n" gives "2.1". It
// returns empty when the key is absent or the value is the next "[...]" section.
QByteArray SimUdpSite::appVersionIn(const QByteArray &firmware)
{
    static const QByteArray key = "[App Ver]";
    const qsizetype at = firmware.indexOf(key);
    if (at < 0)
        return {};
    qsizetype i = at + key.size();
    while (i < firmware.size() && (firmware[i] == '\r' || firmware[i] == '\n'))
        ++i;
    qsizetype end = i;
    while (end < firmware.size() && firmware[end] != '\r' && firmware[end] != '\n' && firmware[end] != '\0'
           && end - i < 64)
        ++end;
    const QByteArray value = firmware.mid(i, end - i).trimmed();
    return value.startsWith('[') ? QByteArray() : value; // an empty value followed by the next section
}

// An empty version removes the override, so an upgrade falls back to the firmware text and then
// the configured version. The lock is needed because the upgradeReboot callback reads this map on
// the socket thread.
void SimUdpSite::setInstalledVersion(const QByteArray &serial, const QByteArray &version)
{
    std::lock_guard guard(m_versionLock);
    if (version.isEmpty())
        m_installedVersions.erase(serial);
    else
        m_installedVersions[serial] = version;
}

QByteArray SimUdpSite::installedVersion(const QByteArray &serial) const
{
    std::lock_guard guard(m_versionLock);
    const auto it = m_installedVersions.find(serial);
    return it == m_installedVersions.end() ? QByteArray() : it->second;
}

// Each callback captures the serial instead of a device record and looks the device up on every
// call. If the device has left the site, store and upgradeReboot change nothing, and load and
// version return empty. upgradeReboot also captures this.
SimUdpStorage SimUdpSite::storageFor(const QByteArray &serial)
{
    SimUdpStorage s;
    SimHost *host = &m_host;
    s.store = [host, serial](const QString &path, const QByteArray &content) {
        host->run([&](SimServer &server) {
            SimDevice *d = server.site().bySerial(serial);
            if (!d)
                return;
            // A resource replaces whatever the device held under its ID.
            if (path.startsWith(QLatin1String("/res/")))
                d->files.remove(path.left(path.lastIndexOf(QLatin1Char('/'))));
            // The date is written as zone-less UTC text, which load parses back as UTC.
            d->files.addFile(path, content, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        });
    };
    s.load = [host, serial](const QString &path) {
        std::optional<SimHeldFile> out;
        host->run([&](SimServer &server) {
            const SimDevice *d = server.site().bySerial(serial);
            if (!d)
                return;
            // A directory path is served by its first non-directory child in the order children()
            // yields them, which fits the rule that a resource is the only file below its
            // directory. The returned path is that child's full path.
            QString p = SimFileTree::normalise(path);
            const SimFileEntry *e = d->files.find(p);
            if (e && e->isDir) {
                e = nullptr;
                for (const auto &[name, child] : d->files.children(p)) {
                    if (!child->isDir) {
                        p = SimFileTree::normalise(p + QLatin1Char('/') + name);
                        e = child;
                        break;
                    }
                }
            }
            if (!e || e->isDir)
                return;
            SimHeldFile f;
            f.path = p;
            f.content = e->content;
            f.date = QDateTime::fromString(e->date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            // The stored text carries no zone, so it is marked UTC to match how store wrote it.
            f.date.setTimeSpec(Qt::UTC);
            out = std::move(f);
        });
        return out;
    };
    s.version = [host, serial] {
        QByteArray v;
        host->run([&](SimServer &server) {
            if (const SimDevice *d = server.site().bySerial(serial))
                v = d->appVer;
        });
        return v;
    };
    // Copied so that the callback never reads m_config later.
    const QByteArray fallback = m_config.upgradeVersion;
    s.upgradeReboot = [this, host, serial, fallback](const QString &path) {
        // The priority is this override, then "[App Ver]" in the installed firmware file, then the
        // configured upgradeVersion. When all three are empty, the versions stay as they were, but
        // the device still reboots.
        const QByteArray forced = installedVersion(serial);
        host->run([&](SimServer &server) {
            SimDevice *d = server.site().bySerial(serial);
            if (!d)
                return;
            const SimFileEntry *e = d->files.find(path);
            QByteArray version = forced;
            if (version.isEmpty() && e)
                version = appVersionIn(e->content);
            if (version.isEmpty())
                version = fallback;
            if (!version.isEmpty()) {
                d->appVer = version;
                d->swVer = version;
                // This timestamp uses local time, unlike the UTC dates store writes.
                d->upgradeTime = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1();
            }
        });
        // The reboot is requested after run returns, outside the host callback.
        host->rebootDevice(serial);
    };
    return s;
}

Result<quint16> SimUdpSite::start()
{
    // A second start while running only reports the port already in use.
    if (m_thread.joinable())
        return m_port;
    if (!m_host.running())
        return Result<quint16>::failure(QStringLiteral("the simulated site is not running"));
    const quint32 first = SimUdpFrame::parseAddress(m_config.firstAddress);
    // A firstAddress that does not parse yields 0 and fails here too.
    if ((first >> 24) != 127)
        return Result<quint16>::failure(QStringLiteral("%1 is not a loopback address").arg(QString::fromLatin1(m_config.firstAddress)));
    std::vector<QByteArray> serials;
    m_host.run([&](SimServer &server) {
        for (const SimDevice &d : server.site().devices())
            if (d.online)
                serials.push_back(d.serial);
    });
    if (!serials.empty() && (nthAddress(first, int(serials.size()) - 1) >> 24) != 127)
        return Result<quint16>::failure(QStringLiteral("too many devices for the loopback addresses"));

    QString lastError;
    // With port 0, the first device takes any free port, and the others then bind that same port
    // on their own addresses. If one of those binds fails, every device is dropped and a new
    // attempt starts with a new free port.
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        m_devices.clear();
        quint16 port = m_config.port;
        bool ok = true;
        for (size_t i = 0; i < serials.size() && ok; ++i) {
            const quint32 address = nthAddress(first, int(i));
            auto device = std::make_unique<SimUdpDevice>(serials[i], address, storageFor(serials[i]));
            ok = device->bind(port);
            if (!ok) {
                lastError = QStringLiteral("cannot bind %1:%2").arg(QString::fromLatin1(SimUdpFrame::addressText(address))).arg(port);
                break;
            }
            port = device->port();
            // Without a configured tool port, results go to the sender's address at the devices'
            // shared port.
            device->setToolPort(m_config.toolPort ? m_config.toolPort : port);
            SimUdpFaults faults = m_config.faults;
            faults.seed += quint32(i); // the devices draw their faults apart, not in step
            device->setFaults(faults);
            m_devices.push_back(std::move(device));
        }
        if (ok) {
            m_port = port ? port : m_config.port;
            break;
        }
        m_devices.clear();
        if (m_config.port != 0)
            return Result<quint16>::failure(lastError); // a fixed port taken stays taken
    }
    // This catches the case where all attempts failed on a chosen port. With no online devices,
    // both sizes are zero and start succeeds with no sockets.
    if (m_devices.size() != serials.size())
        return Result<quint16>::failure(lastError);

    // Writes each device's loopback address into its site record so the rest of the site reports
    // it.
    if (m_config.publishAddresses) {
        m_host.run([&](SimServer &server) {
            for (const auto &d : m_devices)
                if (SimDevice *sd = server.site().bySerial(d->serial()))
                    sd->ip = SimUdpFrame::addressText(d->address());
        });
    }
    m_stop = false;
    // The eventfd lets stop wake the poll at once instead of waiting for its timeout.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
    return m_port;
}

void SimUdpSite::stop()
{
    if (m_thread.joinable()) {
        // The flag is set before the write, so the woken thread sees it and leaves its loop.
        m_stop = true;
        const quint64 one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    // Devices are cleared only after the join, so the thread never touches a destroyed device. A
    // later start binds new sockets.
    m_devices.clear();
}

void SimUdpSite::run()
{
    // The poll set is built once: entry i is m_devices[i] and the last entry is the eventfd.
    // m_devices must therefore stay unchanged while the thread runs.
    std::vector<pollfd> fds(m_devices.size() + 1);
    for (size_t i = 0; i < m_devices.size(); ++i)
        fds[i] = {m_devices[i]->socket(), POLLIN, 0};
    fds.back() = {m_wakeFd, POLLIN, 0};
    QByteArray buffer(65536, Qt::Uninitialized);
    bool held = false;
    while (!m_stop) {
        // A datagram held back for reordering goes out shortly even when nothing follows it.
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), held ? 5 : 200);
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (ready < 0)
            continue;
        // A timeout means no datagram arrived, so any held datagrams are sent now.
        if (ready == 0) {
            for (const auto &d : m_devices)
                d->flushHeld();
            held = false;
            continue;
        }
        if (fds.back().revents & POLLIN) {
            // Reading resets the eventfd counter, so it does not keep waking the poll.
            quint64 value;
            (void)!::read(m_wakeFd, &value, sizeof value);
        }
        for (size_t i = 0; i < m_devices.size() && !m_stop; ++i) {
            if (!(fds[i].revents & POLLIN))
                continue;
            SimUdpDevice &device = *m_devices[i];
            // At most 64 datagrams are read per device per round, so one busy device cannot delay
            // the others. The 64 KiB buffer holds any UDP payload.
            for (int n = 0; n < 64; ++n) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t got = ::recvfrom(device.socket(), buffer.data(), size_t(buffer.size()), 0,
                                               reinterpret_cast<sockaddr *>(&from), &len);
                if (got <= 0)
                    break;
                // Address and port are converted to host order, the same order the device uses for
                // its own address.
                device.handle(QByteArray(buffer.constData(), got), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
            }
        }
        // Whether anything is held is recomputed after every round and decides the next wait.
        held = false;
        for (const auto &d : m_devices)
            held = held || d->hasHeld();
    }
}

// This is a linear search over the devices, so it finds nothing before start or after stop.
SimUdpDevice *SimUdpSite::find(const QByteArray &serial) const
{
    for (const auto &d : m_devices)
        if (d->serial() == serial)
            return d.get();
    return nullptr;
}

std::vector<QByteArray> SimUdpSite::serials() const
{
    std::vector<QByteArray> out;
    for (const auto &d : m_devices)
        out.push_back(d->serial());
    return out;
}

QByteArray SimUdpSite::addressOf(const QByteArray &serial) const
{
    const SimUdpDevice *d = find(serial);
    return d ? SimUdpFrame::addressText(d->address()) : QByteArray();
}

QByteArray SimUdpSite::serialAt(const QByteArray &address) const
{
    // Unparsable text yields 0, which no device has because every device address is in 127/8. The
    // result is then empty.
    const quint32 a = SimUdpFrame::parseAddress(address);
    for (const auto &d : m_devices)
        if (d->address() == a)
            return d->serial();
    return {};
}

void SimUdpSite::setFaults(const SimUdpFaults &faults)
{
    // Each device gets a seed one higher than the previous device, in the same order start uses,
    // so the devices draw their faults apart.
    SimUdpFaults each = faults;
    for (const auto &d : m_devices) {
        d->setFaults(each);
        ++each.seed;
    }
}

bool SimUdpSite::setFaults(const QByteArray &serial, const SimUdpFaults &faults)
{
    SimUdpDevice *d = find(serial);
    if (d)
        d->setFaults(faults);
    // False when no device plays this serial. The faults are then dropped.
    return d != nullptr;
}

SimUdpDeviceStats SimUdpSite::stats(const QByteArray &serial) const
{
    const SimUdpDevice *d = find(serial);
    return d ? d->stats() : SimUdpDeviceStats{};
}

SimUdpDeviceStats SimUdpSite::totals() const
{
    // uploadVerdict is not summed and stays at its default of -1.
    SimUdpDeviceStats t;
    for (const auto &d : m_devices) {
        const SimUdpDeviceStats s = d->stats();
        t.requests += s.requests;
        t.completed += s.completed;
        t.badEnds += s.badEnds;
        t.cancels += s.cancels;
        t.outOfOrder += s.outOfOrder;
        t.repeated += s.repeated;
        t.repeatedEnds += s.repeatedEnds;
        t.uploads += s.uploads;
        t.reboots += s.reboots;
    }
    return t;
}

} // namespace kerno::sim
