/*
 * Registers with TNetProxy, once per process, a factory that builds cloud transfers from a proxy's
 * cloud settings and tells whether a transfer's proxy link broke.
 */
#include "cli/CliCloudTransfer.h"

#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"

#include <mutex>

namespace kerno::cli {

void registerCloudTransfer()
{
    // call_once also holds when the call is repeated or made from several threads.
    static std::once_flag once;
    std::call_once(once, [] {
        TCloudTransferFactory factory;
        // Each call builds a new transfer owned by the caller, set from the proxy's cloud server,
        // port, account and proxy credentials.
        factory.create = [](const TNetProxy &aProxy) -> std::unique_ptr<TTCPCmdTransfer> {
            auto transfer = std::make_unique<TCloudTCPCmdTransfer>();
            transfer->setDestIP(aProxy.CloudServer());
            transfer->setDestPort(aProxy.CloudPort());
            transfer->setCusAcct(aProxy.CloudAcct());
            transfer->setCusPass(aProxy.CloudAcctPass());
            transfer->setProxyID(aProxy.CloudProxyID());
            transfer->setProxyPass(aProxy.CloudProxyPass());
            return transfer;
        };
        factory.proxyBreaked = [](const TTCPCmdTransfer &aTransfer) {
            const auto *cloud = dynamic_cast<const TCloudTCPCmdTransfer *>(&aTransfer);
            // Any transfer that is not a cloud transfer counts as not broken.
            return cloud && cloud->ProxyBreaked();
        };
        TNetProxy::setCloudTransferFactory(std::move(factory));
    });
}

} // namespace kerno::cli
