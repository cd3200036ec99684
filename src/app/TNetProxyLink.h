#pragma once

#include "app/TProxyLink.h"

#include <memory>

namespace kerno {

class TNetProxy;

// The live proxy session as the main window holds it: owns the TNetProxy (and through it the
// transfer) and names the connection for the status bar as Number + "-" + Address (for a cloud link
// the server as typed and the proxy identifier). User-interface thread.
class TNetProxyLink : public TProxyLink
{
public:
    TNetProxyLink(std::unique_ptr<TNetProxy> proxy, QString number, QString address);
    ~TNetProxyLink() override;

    bool Connected() const override;
    bool ProxyBreaked() const override;
    std::unique_ptr<TTCPCmd> PickCmd() override;
    void Disconnect() override;
    QString description() const override;

    // The session, for the workspace and the dialogs that operate devices; a back reference valid
    // while this link lives.
    TNetProxy &netProxy() const { return *m_proxy; }

private:
    std::unique_ptr<TNetProxy> m_proxy;
    QString m_number;
    QString m_address;
};

} // namespace kerno
