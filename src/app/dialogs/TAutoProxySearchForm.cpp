/*
 * Gathers proxy replies and, once the search timeout has passed, decides from everything gathered.
 */
#include "app/dialogs/TAutoProxySearchForm.h"

#include "proxy/TProxyInfo.h"

namespace kerno {

TAutoProxySearchForm::TAutoProxySearchForm(const TMulticastOptions &discovery, QWidget *parent)
    : TSearchingForm(discovery, QStringLiteral("Auto search proxy"), QStringLiteral("Search Proxy ..."), parent)
{
    setObjectName(QStringLiteral("AutoProxySearchForm"));
    setSearchTimeoutMs(DefaultTimeoutMs);
}

void TAutoProxySearchForm::proxyReply(std::unique_ptr<TProxyInfo> info)
{
    m_replies.push_back(std::move(info));
}

void TAutoProxySearchForm::checkTimer()
{
    // Each tick before the timeout does nothing; at the first tick past it, the search stops and
    // the replies are judged.
    if (elapsedMs() <= searchTimeoutMs())
        return;
    stopSearch();
    if (m_replies.empty()) {
        done(QDialog::Rejected);
        return;
    }
    // Replies are scanned in arrival order. When every one is linked, the loop ends without
    // calling done, which leaves the dialog open.
    for (const auto &reply : m_replies) {
        if (reply->Linked())
            continue;
        m_proxyIP = reply->IP_Addr();
        m_number = reply->BD_RM_MS_Nbr();
        m_serial = reply->MFG_SN();
        done(QDialog::Accepted);
        return;
    }
}

} // namespace kerno
