#pragma once

// A simulated site for upgrade tests: the proxy on TCP, every device on its own UDP address, the
// upgrade agent, and firmware packages written with libzip.

#include "proxy/TNetProxy.h"
#include "protocol/TUDPCmdTransfer.h"
#include "sim/lib/SimHost.h"
#include "sim/udp/SimUdpSite.h"
#include "sim/udp/SimUpgradeAgent.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace kerno::test {

inline const QByteArray kUpgradePassword = "upgrade-test";

// A firmware description naming model, application code and version.
QByteArray firmwareDescription(const QByteArray &model, const QByteArray &code, const QByteArray &version, int size);

// A firmware package: CODE.txt and CODE.zip, stored uncompressed as the packaging writes them.
bool writeFirmwarePackage(const QString &fileName, const QByteArray &model, const QByteArray &code,
                          const QByteArray &version, int imageSize = 6000);
bool writeZip(const QString &fileName, const QList<QPair<QByteArray, QByteArray>> &entries);

struct UpgradeSite
{
    std::unique_ptr<sim::SimHost> sim;
    std::unique_ptr<TUDPCmdTransfer> tool; // null when the tool binds its own transport (CLI)
    std::unique_ptr<sim::SimUdpSite> udp;
    std::unique_ptr<sim::SimUpgradeAgent> agent;
    quint16 simPort = 0;
    // The proxy is reached through a relay: it answers without a device login, as behind one.
    bool behindRelay = false;

    // devices devices of model "KernoM1". With toolTransport a transport is opened here and the
    // devices answer it; without, they answer at their own port (a tool bound there, as on a site).
    QString start(int devices, bool toolTransport = true);
    void stop();
    QByteArray serialAt(int i) const { return udp->serials().at(size_t(i)); }
    QByteArray ipAt(int i) const { return udp->addressOf(serialAt(i)); }
    std::unique_ptr<TNetProxy> connect() const;
};

} // namespace kerno::test
