/*
 * Keeps every transport it made in one list under one mutex, with at most one cloud entry and one
 * LAN entry per local port. GetTransfer asks the proxy link whether the connection goes through
 * the cloud: if so it reuses or creates the cloud transport; otherwise it reuses the LAN transport
 * of the port, or test-binds the port before making, configuring and starting a new one. Clear and
 * removeAll swap the list out under the lock and free it afterwards.
 */
#include "protocol/TUDPCmdTransferManager.h"

#include "common/Address.h"
#include "protocol/TUDPCmdTransfer.h"
#include "protocol/UdpDatagramSocket.h"

#include <algorithm>

namespace kerno {

TUDPCmdTransferManager::~TUDPCmdTransferManager()
{
    removeAll();
}

void TUDPCmdTransferManager::setProxyLink(ProxyLink link)
{
    std::lock_guard guard(m_lock);
    m_link = std::move(link);
}

QByteArray TUDPCmdTransferManager::LocalAddress() const
{
    std::lock_guard guard(m_lock);
    return m_localAddress;
}

void TUDPCmdTransferManager::setLocalAddress(const QByteArray &address)
{
    std::lock_guard guard(m_lock);
    m_localAddress = address.trimmed();
}

bool TUDPCmdTransferManager::isCloudLink() const
{
    // Caller holds m_lock. Without an isCloud callback this is false; a connectionExists callback
    // that reports no connection makes it false too.
    return m_link.isCloud && (!m_link.connectionExists || m_link.connectionExists()) && m_link.isCloud();
}

TBaseUDPCmdTransfer *TUDPCmdTransferManager::GetTransfer(int BindPort)
{
    std::lock_guard guard(m_lock);
    if (isCloudLink()) {
        auto cloud = std::find_if(m_transfers.begin(), m_transfers.end(), [](const Item &i) { return i.cloud; });
        if (cloud != m_transfers.end())
            return cloud->transfer.get();
        if (!m_link.createCloudTransfer)
            return nullptr;
        std::unique_ptr<TBaseUDPCmdTransfer> transfer = m_link.createCloudTransfer();
        if (!transfer)
            return nullptr;
        // Cloud entries get port 0, and the LAN search below skips them.
        m_transfers.push_back({std::move(transfer), 0, true});
        return m_transfers.back().transfer.get();
    }

    auto lan = std::find_if(m_transfers.begin(), m_transfers.end(),
                            [BindPort](const Item &i) { return !i.cloud && i.localPort == BindPort; });
    if (lan != m_transfers.end())
        return lan->transfer.get();
    if (BindPort <= 0 || BindPort > 65535)
        return nullptr;

    // An address that does not parse falls back to 0, all local addresses.
    const quint32 address = m_localAddress.isEmpty()
        ? 0 : parseIPv4(QString::fromLatin1(m_localAddress)).value_or(0);
    {
        // SO_REUSEADDR as on the transport's own socket, or the test would fail where the real bind
        // succeeds (next to simulated devices on 127.0.0.x).
        UdpDatagramSocket probe;
        if (!probe.bind(address, quint16(BindPort), true))
            return nullptr;
    }
    // The probe's socket closed at the end of the block, so the transport can bind the same port.
    auto transfer = std::make_unique<TUDPCmdTransfer>();
    transfer->setLocalAddress(m_localAddress);
    transfer->setLocalPort(BindPort);
    transfer->setRemotePort(BindPort);
    // On failure nothing is recorded, so the next call for this port tries again.
    if (!transfer->Start())
        return nullptr;
    m_transfers.push_back({std::move(transfer), BindPort, false});
    return m_transfers.back().transfer.get();
}

void TUDPCmdTransferManager::Clear()
{
    std::vector<Item> doomed;
    {
        std::lock_guard guard(m_lock);
        // Without a connectionExists callback, Clear goes on.
        if (m_link.connectionExists && !m_link.connectionExists())
            return;
        // The cloud TCP transfer drops its reference before the swap below frees the transport.
        if (isCloudLink() && m_link.forgetCloudTransfer)
            m_link.forgetCloudTransfer();
        doomed.swap(m_transfers);
    }
    // Stopping joins the receiving threads; done outside the lock.
    doomed.clear();
}

void TUDPCmdTransferManager::removeAll()
{
    std::vector<Item> doomed;
    {
        std::lock_guard guard(m_lock);
        doomed.swap(m_transfers);
    }
    doomed.clear();
}

int TUDPCmdTransferManager::count() const
{
    std::lock_guard guard(m_lock);
    return int(m_transfers.size());
}

TUDPCmdTransferManager &UDPCmdTransferManager()
{
    // Built on first call and freed at exit, where its destructor calls removeAll.
    static TUDPCmdTransferManager manager;
    return manager;
}

} // namespace kerno
