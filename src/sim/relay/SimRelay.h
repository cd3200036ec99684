#pragma once

#include "common/Result.h"
#include "sim/relay/SimRelayConfig.h"

#include <QByteArray>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno::sim {

struct SimRelayStats
{
    int loginFrames = 0;   // login requests (Login = 1)
    int logins = 0;        // ... accepted
    int logouts = 0;
    int bindFrames = 0;    // bind requests (Bind = 1)
    int binds = 0;         // ... accepted
    int unbinds = 0;
    int heartbeats = 0;
    int forwarded = 0;     // wrapped commands passed to a proxy
    int returned = 0;      // proxy frames wrapped back to a tool
    int udpForwarded = 0;  // tunnelled UDP frames sent to a device
    int udpReturned = 0;   // device datagrams wrapped back to a tool (acknowledgements stay here)
};

// A cloud relay server on a thread of its own: tools log in with a customer account, bind to a
// proxy by identifier and password, and then exchange wrapped command frames with it. On bind the
// relay opens a plain TCP connection to the proxy (a SimHost's port) and forwards the inner frames
// both ways; replies carry the relay identifier of the request they answer, frames the proxy sends
// unasked carry 0. Every method may be called from any thread but the relay's own.
//
// Tunnelled UDP (config.udp): a frame of CmdType 1 from a bound tool goes, as it is, to the device
// address in its bytes 4-7 at the proxy's udpPort, from the relay's own UDP socket. The relay plays
// the proxy's part of the exchange: it takes the device's receipt acknowledgement, acknowledges the
// device's result itself, and wraps the result back (CmdType 1, identifier 0) with the device's
// address in bytes 4-7, to the tool that last sent to that device.
//
//   SimRelayConfig cfg; cfg.port = 0;
//   cfg.accounts["acct"] = "pw";
//   cfg.proxies["P1"] = {"proxy-pw", "127.0.0.1", simHost.port()};
//   SimRelay relay(cfg); relay.start();
class SimRelay
{
public:
    explicit SimRelay(SimRelayConfig config);
    ~SimRelay();
    SimRelay(const SimRelay &) = delete;
    SimRelay &operator=(const SimRelay &) = delete;

    Result<quint16> start();
    void stop();
    quint16 port() const { return m_port; }
    // The relay's UDP port (0 when config.udp is off): devices must send their answers here.
    quint16 udpPort() const { return m_udpPort; }
    // Where the devices of proxyId listen on UDP; 0 stops carrying its tunnelled frames.
    void setProxyUdpPort(const QByteArray &proxyId, quint16 port);

    // A silent relay reads the requests but does not answer them.
    void setAnswerLogin(bool answer);
    void setAnswerBind(bool answer);
    // Tells every tool bound to proxyId that the proxy has gone offline and drops the proxy link.
    void reportProxyOffline(const QByteArray &proxyId);
    // Closes every tool connection (as a relay that goes down).
    void closeAllClients();
    int clientCount() const;
    SimRelayStats stats() const;

private:
    struct Client;

    void run();
    // Runs fn on the relay's thread and waits for it.
    void runOnWorker(const std::function<void()> &fn);
    void wake();
    void acceptClients();
    void readClient(Client &client);
    void readProxy(Client &client);
    void handleFrame(Client &client, quint16 code, quint16 id, const QByteArray &payload);
    void handleLogin(Client &client, quint16 id, const QByteArray &payload);
    void handleBind(Client &client, quint16 id, const QByteArray &payload);
    void forwardUdp(Client &client, const QByteArray &datagram);
    void readUdp();
    void sendToClient(Client &client, quint16 code, quint16 id, const QByteArray &payload);
    void closeProxy(Client &client);
    void closeClient(Client &client);

    SimRelayConfig m_config;
    quint16 m_port = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    int m_udpFd = -1;
    quint16 m_udpPort = 0;
    std::map<quint32, int> m_udpRoutes; // relay thread only: device address -> tool socket
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_answerLogin{true};
    std::atomic<bool> m_answerBind{true};
    std::vector<std::unique_ptr<Client>> m_clients; // relay thread only
    mutable std::mutex m_lock;                      // m_actions, m_stats
    std::vector<std::function<void()>> m_actions;
    SimRelayStats m_stats;
};

} // namespace kerno::sim
