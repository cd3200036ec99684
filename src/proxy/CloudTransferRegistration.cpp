/*
 * Installs a factory pair in TNetProxy. create builds a relay transfer from the session's cloud
 * settings each time it is called, and proxyBreaked reports the relay's broken-proxy flag for a
 * transfer of that class.
 */
#include "proxy/CloudTransferRegistration.h"

#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"

namespace kerno {

void registerCloudTransfer(qint32 phaseTimeoutMs)
{
    TCloudTransferFactory factory;
    factory.create = [phaseTimeoutMs](const TNetProxy &aProxy) -> std::unique_ptr<TTCPCmdTransfer> {
        auto transfer = std::make_unique<TCloudTCPCmdTransfer>();
        transfer->setDestIP(aProxy.CloudServer());
        transfer->setDestPort(aProxy.CloudPort());
        transfer->setCusAcct(aProxy.CloudAcct());
        transfer->setCusPass(aProxy.CloudAcctPass());
        transfer->setProxyID(aProxy.CloudProxyID());
        transfer->setProxyPass(aProxy.CloudProxyPass());
        transfer->setPhaseTimeout(phaseTimeoutMs);
        return transfer;
    };
    factory.proxyBreaked = [](const TTCPCmdTransfer &aTransfer) {
        // A transfer of any other class is never reported as broken.
        const auto *cloud = dynamic_cast<const TCloudTCPCmdTransfer *>(&aTransfer);
        return cloud && cloud->ProxyBreaked();
    };
    TNetProxy::setCloudTransferFactory(std::move(factory));
}

} // namespace kerno
