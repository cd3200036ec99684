#pragma once

#include "sim/udp/SimUdpFaults.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace kerno::sim {

// A file a device holds: what uploads serve, queries describe and upgrades install.
struct SimHeldFile
{
    QString path;
    QByteArray content;
    QDateTime date; // taken as UTC seconds on the wire
};

// Where a device keeps what it receives. Called on the thread that serves the device's socket.
struct SimUdpStorage
{
    // A download passed its size and digest checks: keep it under path.
    std::function<void(const QString &path, const QByteArray &content)> store;
    // The file at path, if the device holds one.
    std::function<std::optional<SimHeldFile>(const QString &path)> load;
    // The firmware version the device runs (upgrade check replies).
    std::function<QByteArray()> version;
    // The upgrade-reboot request was accepted for the firmware at path; the device reboots now.
    std::function<void(const QString &path)> upgradeReboot;
};

struct SimUdpDeviceStats
{
    int requests = 0;    // download requests
    int completed = 0;   // downloads kept
    int badEnds = 0;     // downloads refused at their end (size or digest)
    int cancels = 0;
    int outOfOrder = 0;  // blocks refused for their number
    int repeated = 0;    // a block sent again after its result was lost: confirmed, kept once
    int repeatedEnds = 0; // an end asked again after its result was lost: the same verdict again
    int uploads = 0;     // upload requests served
    int uploadVerdict = -1; // the tool's verdict of the last upload end
    int reboots = 0;
};

// The device side of the UDP transport and the file transfer messages for one device on its own
// address. It owns its socket but no thread: SimUdpSite polls every device's socket and calls
// handle() and tick(). Faults and statistics may be read and set from any thread.
//
// Where files live: ResID 8888 names its file by the request's "dir" and "name"; every other
// resource is kept as the only file below "/res/<ResID>/", under the name the request carries
// ("R<ResID>" when it carries none).
class SimUdpDevice
{
public:
    static constexpr int NamedFileResID = 8888;

    // serial: the device it plays, for logs; storage: see SimUdpStorage.
    SimUdpDevice(QByteArray serial, quint32 address, SimUdpStorage storage);
    ~SimUdpDevice();
    SimUdpDevice(const SimUdpDevice &) = delete;
    SimUdpDevice &operator=(const SimUdpDevice &) = delete;

    // Binds address:port with SO_REUSEADDR (port 0: any free port). False when it cannot.
    bool bind(quint16 port);
    int socket() const { return m_fd; }
    quint16 port() const { return m_port; }
    quint32 address() const { return m_address; }
    const QByteArray &serial() const { return m_serial; }
    // Results go to the sender's address at this port (the tool's transport port); 0: the port
    // the request came from.
    void setToolPort(quint16 port) { m_toolPort = port; }

    void setFaults(const SimUdpFaults &faults);
    SimUdpFaults faults() const;
    SimUdpDeviceStats stats() const;

    // One datagram read from the socket.
    void handle(const QByteArray &datagram, quint32 fromAddr, quint16 fromPort);
    // Sends datagrams held back by the reorder fault; true when some were waiting.
    bool flushHeld();
    bool hasHeld() const { return !m_held.empty(); }

    static QString resourcePath(int resID, const QByteArray &name);

private:
    struct Session
    {
        quint32 total = 0;
        QByteArray digest;
        QString path;
        QByteArray data;
        QByteArray lastBlock;
        quint32 received = 0;
        quint16 next = 0;
    };
    struct Upload
    {
        QByteArray data;
        int packLen = 1000;
    };
    struct Held
    {
        QByteArray datagram;
        quint32 addr;
        quint16 port;
    };

    QByteArray answer(quint8 code, quint8 sub, const QByteArray &body, bool &known);
    void send(const QByteArray &datagram, quint32 addr, quint16 port, bool faulty);
    void sendRaw(const QByteArray &datagram, quint32 addr, quint16 port);
    bool chance(double share);
    std::optional<SimHeldFile> heldResource(int resID, const QByteArray &nameRecord) const;
    QString requestPath(int resID, const QByteArray &nameRecord) const;

    QByteArray m_serial;
    quint32 m_address;
    SimUdpStorage m_storage;
    int m_fd = -1;
    quint16 m_port = 0;
    quint16 m_toolPort = 0;

    mutable std::mutex m_lock; // faults, statistics, random numbers
    SimUdpFaults m_faults;
    int m_blocksSinceFaults = 0;
    std::mt19937 m_rng{1};
    SimUdpDeviceStats m_stats;

    // Socket thread only (also under m_lock while a reply is built).
    std::map<int, Session> m_sessions;
    std::map<int, Upload> m_uploads;
    // The verdict of the last download end, by ResID: a repeated end (its result was lost) gets it
    // again. Cleared by the next request or a cancel.
    std::map<int, quint8> m_lastEnd;
    std::vector<Held> m_held;
    bool m_dropReply = false;       // the reply being built is lost (a one-off fault)
    bool m_lostResultDone = false;  // m_lock: the one-off faults have struck
    bool m_lostEndDone = false;
    bool m_duplicatedDone = false;
};

} // namespace kerno::sim
