#pragma once

#include "app/dialogs/TSearchingForm.h"

#include <QByteArray>

namespace kerno {

// "Search Last Proxy": looks for the proxy with the remembered serial. OK with its address (the
// source of its reply) and its number; not OK when it answers as linked to another tool or stays
// silent for 5 seconds.
class TLastProxySearchForm : public TSearchingForm
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 5000;

    TLastProxySearchForm(const TMulticastOptions &discovery, const QByteArray &wantedMFG_SN,
                         QWidget *parent = nullptr);

    const QByteArray &ProxyIP() const { return m_proxyIP; }
    const QByteArray &BD_RM_MS_Nbr() const { return m_number; }

protected:
    void proxyReply(std::unique_ptr<TProxyInfo> info) override;
    void checkTimer() override;

private:
    QByteArray m_wanted;
    QByteArray m_proxyIP;
    QByteArray m_number;
};

} // namespace kerno
