/*
 * Forwards every link query and command to the owned TNetProxy, and builds the status-bar name
 * from the number and address it was given.
 */
#include "app/TNetProxyLink.h"

#include "protocol/TTCPCmd.h"
#include "proxy/TNetProxy.h"

namespace kerno {

TNetProxyLink::TNetProxyLink(std::unique_ptr<TNetProxy> proxy, QString number, QString address)
    : m_proxy(std::move(proxy)), m_number(std::move(number)), m_address(std::move(address))
{
}

TNetProxyLink::~TNetProxyLink() = default;

bool TNetProxyLink::Connected() const
{
    return m_proxy->Connected();
}

bool TNetProxyLink::ProxyBreaked() const
{
    return m_proxy->ProxyBreaked();
}

std::unique_ptr<TTCPCmd> TNetProxyLink::PickCmd()
{
    return m_proxy->PickCmd();
}

void TNetProxyLink::Disconnect()
{
    m_proxy->Disconnect();
}

QString TNetProxyLink::description() const
{
    return m_number + QLatin1Char('-') + m_address;
}

} // namespace kerno
