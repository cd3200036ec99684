#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <map>

namespace kerno::sim {

// A proxy that tools may bind to: its password at the relay and where the relay reaches it (the
// simulated proxy's TCP port).
struct SimRelayProxy
{
    QByteArray password;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    // The port of the proxy's devices on UDP (a SimUdpSite's port): tunnelled UDP frames go to the
    // device address in the frame at this port. 0: the proxy carries no tunnelled UDP.
    quint16 udpPort = 0;
};

// Bind refusals the relay answers with (Ret of the bind reply).
enum SimRelayBindRet : quint16 {
    srbOk = 0,
    srbUnknownProxy = 1,
    srbWrongPassword = 2,
    srbProxyOffline = 3,
};

struct SimRelayConfig
{
    QString bindAddress = QStringLiteral("127.0.0.1");
    quint16 port = 8860;                           // 0 = the system picks a free port
    std::map<QByteArray, QByteArray> accounts;     // customer account -> password
    std::map<QByteArray, SimRelayProxy> proxies;   // proxy identifier -> proxy
    QByteArray uploadAccount;                      // "account:password:prefix" of the bind reply
    quint16 loginRefusal = 1;                      // Ret of a refused login
    // The relay's own UDP socket, from which tunnelled frames go to the devices and at which their
    // answers arrive (devices answer at their configured tool port, so give them this one).
    // Opened when udp is set; port 0 = the system picks (SimRelay::udpPort() tells).
    bool udp = false;
    QString udpAddress = QStringLiteral("127.0.0.1");
    quint16 udpLocalPort = 0;

    // {"port":8860,"accounts":{"acct":"pw"},"proxies":{"id":{"password":"pw","host":"127.0.0.1",
    //  "port":8900,"udp_port":25008}},"upload":"acct:pw:prefix","udp":true,"udp_local_port":0}; missing
    //  members keep their defaults.
    static Result<SimRelayConfig> fromJson(const QByteArray &json);
};

} // namespace kerno::sim
