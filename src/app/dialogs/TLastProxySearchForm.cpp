/*
 * Runs a TSearchingForm proxy search that ends on the first reply carrying the wanted serial. That
 * reply is accepted with its address and number, or rejected if it reports Linked. The search is
 * also rejected once the elapsed time passes the timeout.
 */
#include "app/dialogs/TLastProxySearchForm.h"

#include "proxy/TProxyInfo.h"

namespace kerno {

TLastProxySearchForm::TLastProxySearchForm(const TMulticastOptions &discovery, const QByteArray &wantedMFG_SN,
                                           QWidget *parent)
    : TSearchingForm(discovery, QStringLiteral("Search Last Proxy"), QStringLiteral("Search Last Proxy ..."), parent),
      m_wanted(wantedMFG_SN)
{
    setObjectName(QStringLiteral("LastProxySearchForm"));
    setSearchTimeoutMs(DefaultTimeoutMs);
}

void TLastProxySearchForm::proxyReply(std::unique_ptr<TProxyInfo> info)
{
    // Replies from other proxies are ignored and the search keeps running.
    if (info->MFG_SN() != m_wanted)
        return;
    if (info->Linked()) {
        done(QDialog::Rejected);
        return;
    }
    m_proxyIP = info->ProxyIP();
    m_number = info->BD_RM_MS_Nbr();
    done(QDialog::Accepted);
}

void TLastProxySearchForm::checkTimer()
{
    if (elapsedMs() > searchTimeoutMs())
        done(QDialog::Rejected);
}

} // namespace kerno
