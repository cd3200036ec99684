#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

// Hands out one UDP transport per local port, and the single cloud transport while the proxy
// connection goes through the cloud relay. Owns every transport it made; they live until Clear or
// the manager's end. Thread-safe.
class TUDPCmdTransferManager
{
public:
    // How the manager learns about the proxy connection, which lives in a layer above this one. The
    // proxy layer installs these; without them the manager behaves as on a LAN connection.
    struct ProxyLink
    {
        std::function<bool()> connectionExists; // a proxy connection object exists
        std::function<bool()> isCloud;          // it goes through the cloud relay
        // A started cloud transport, or nullptr; the manager takes ownership.
        std::function<std::unique_ptr<TBaseUDPCmdTransfer>()> createCloudTransfer;
        // The cloud TCP transfer drops its reference to the cloud transport (before it is freed).
        std::function<void()> forgetCloudTransfer;
    };

    TUDPCmdTransferManager() = default;
    ~TUDPCmdTransferManager();
    TUDPCmdTransferManager(const TUDPCmdTransferManager &) = delete;
    TUDPCmdTransferManager &operator=(const TUDPCmdTransferManager &) = delete;

    void setProxyLink(ProxyLink link);

    // The local address that new LAN transports bind (empty: all local addresses).
    QByteArray LocalAddress() const;
    void setLocalAddress(const QByteArray &address);

    // The cloud transport on a cloud connection; otherwise the LAN transport of BindPort, made and
    // started on first demand (nullptr when the port cannot be bound). The manager keeps ownership.
    TBaseUDPCmdTransfer *GetTransfer(int BindPort);
    // Frees every transport (each stops its thread). Does nothing while no proxy connection exists.
    void Clear();
    // Frees every transport regardless of the connection (end of the program, tests).
    void removeAll();

    int count() const;

private:
    struct Item
    {
        std::unique_ptr<TBaseUDPCmdTransfer> transfer;
        int localPort = 0;
        bool cloud = false;
    };

    bool isCloudLink() const;

    mutable std::mutex m_lock;
    std::vector<Item> m_transfers;
    ProxyLink m_link;
    QByteArray m_localAddress;
};

// The process-wide manager, created on first use and freed at exit.
TUDPCmdTransferManager &UDPCmdTransferManager();

} // namespace kerno
