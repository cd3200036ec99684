#pragma once

#include "common/Result.h"
#include "sim/lib/SimDevice.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace kerno::sim {

struct SimRoom
{
    QByteArray number;  // four digits
    QString name;
};

struct SimBuilding
{
    QByteArray number;  // four digits
    QString name;
    std::vector<SimRoom> rooms;
};

// The simulated installation: buildings and rooms (names only; where a device sits follows from
// its number), the devices, and which device is the proxy. A value type: copies are snapshots.
class SimSite
{
public:
    QString name;
    QByteArray proxySerial;       // the device that plays the proxy
    QByteArray account;           // login account; empty = the simulator's configured one
    QByteArray password;          // login password; empty = the simulator's configured one
    std::vector<SimBuilding> buildings;

    // The JSON site file (docs/sim-site-format.md). Failures name the offending entry.
    static Result<SimSite> fromJson(const QByteArray &json);
    static Result<SimSite> loadFile(const QString &path);
    QByteArray toJson() const;

    const std::vector<SimDevice> &devices() const { return m_devices; }
    // Mutable access for in-place changes; call reindex() after changing a serial or a number.
    std::vector<SimDevice> &devices() { return m_devices; }
    void addDevice(SimDevice device);
    bool removeDevice(const QByteArray &serial);
    void reindex();

    SimDevice *bySerial(const QByteArray &serial);
    const SimDevice *bySerial(const QByteArray &serial) const;
    // Every device carrying the number (numbers can collide on a real site), in site order.
    std::vector<SimDevice *> byNumber(const QByteArray &number);
    SimDevice *proxy() { return bySerial(proxySerial); }
    const SimDevice *proxy() const { return bySerial(proxySerial); }
    void setNumber(SimDevice &device, const QByteArray &number);

private:
    std::vector<SimDevice> m_devices;
    QHash<QByteArray, qsizetype> m_bySerial;
    QMultiHash<QByteArray, qsizetype> m_byNumber;
};

} // namespace kerno::sim
