#pragma once

#include "app/dialogs/TSearchingForm.h"

#include <QByteArray>

#include <vector>

namespace kerno {

// "Auto search proxy": collects every reply for 2 seconds, then takes the first proxy (in arrival
// order) that is not linked to another tool: OK with the address it reports ("IP-Addr"), its number
// and serial. Not OK when nobody answered. When every proxy is linked the dialog stays open,
// stopped, until the user closes it.
class TAutoProxySearchForm : public TSearchingForm
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 2000;

    explicit TAutoProxySearchForm(const TMulticastOptions &discovery, QWidget *parent = nullptr);

    const QByteArray &ProxyIP() const { return m_proxyIP; }
    const QByteArray &BD_RM_MS_Nbr() const { return m_number; }
    const QByteArray &MFG_SN() const { return m_serial; }
    // The replies so far, repeats included.
    const std::vector<std::unique_ptr<TProxyInfo>> &replies() const { return m_replies; }

protected:
    void proxyReply(std::unique_ptr<TProxyInfo> info) override;
    void checkTimer() override;

private:
    std::vector<std::unique_ptr<TProxyInfo>> m_replies;
    QByteArray m_proxyIP;
    QByteArray m_number;
    QByteArray m_serial;
};

} // namespace kerno
