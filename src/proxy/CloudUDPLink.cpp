/*
 * Fills the manager's proxy link with closures that call the session getter afresh each time, so
 * the link follows whichever session is live. The tunnel is only made while that session is a
 * cloud session whose transfer is a relay transfer.
 */
#include "proxy/CloudUDPLink.h"

#include "protocol/TUDPCmdTransferManager.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TCloudUDPCmdTransfer.h"
#include "proxy/TNetProxy.h"

namespace kerno {

namespace {

TCloudTCPCmdTransfer *cloudTransferOf(TNetProxy *proxy)
{
    // Null for a missing session, a non-cloud session, or a transfer of another class.
    if (!proxy || proxy->ConnectType() != pctCloud)
        return nullptr;
    return dynamic_cast<TCloudTCPCmdTransfer *>(proxy->Transfer());
}

} // namespace

void installCloudUDPLink(TUDPCmdTransferManager &manager, std::function<TNetProxy *()> proxy)
{
    TUDPCmdTransferManager::ProxyLink link;
    link.connectionExists = [proxy] { return proxy() != nullptr; };
    link.isCloud = [proxy] {
        TNetProxy *session = proxy();
        return session && session->ConnectType() == pctCloud;
    };
    link.createCloudTransfer = [proxy]() -> std::unique_ptr<TBaseUDPCmdTransfer> {
        TCloudTCPCmdTransfer *cloud = cloudTransferOf(proxy());
        if (!cloud)
            return nullptr; // a cloud session that is not connected has nothing to tunnel through
        auto tunnel = std::make_unique<TCloudUDPCmdTransfer>();
        tunnel->setCloudTCPCmdTransfer(cloud);
        // The tunnel is registered with the relay transfer only after Start succeeds, so a failed
        // start leaves the relay transfer with no UDPTransfer pointing at the freed tunnel.
        if (!tunnel->Start())
            return nullptr;
        cloud->setUDPTransfer(tunnel.get());
        return tunnel;
    };
    link.forgetCloudTransfer = [proxy] {
        if (TCloudTCPCmdTransfer *cloud = cloudTransferOf(proxy()))
            cloud->setUDPTransfer(nullptr);
    };
    manager.setProxyLink(std::move(link));
}

} // namespace kerno
