#include "ops/TUnaskedRouter.h"

#include "protocol/TTCPCmd.h"

#include <QMetaObject>

#include <algorithm>

namespace kerno {

TUnaskedRouter::TUnaskedRouter(QObject *parent) : QObject(parent) {}

TUnaskedKind TUnaskedRouter::kindOf(const TTCPCmd &cmd)
{
    // A relayed notification carries its device's code once parsed (TTCPCmd::BuildRecvParse).
    const quint16 code = quint16(cmd.CmdCode() << 8 | cmd.SubCode());
    switch (code) {
    case 0x0405:
        return TUnaskedKind::ukShellReport;
    case 0xA02D:
        return TUnaskedKind::ukTip;
    case 0xA02B:
        return TUnaskedKind::ukDevNbrProg;
    case 0x0404:
        return TUnaskedKind::ukResDownloadReq;
    case 0x0401:
        return TUnaskedKind::ukIPChange;
    case 0x0402:
        return TUnaskedKind::ukReboot;
    case 0x0403:
        return TUnaskedKind::ukUpgradeReport;
    default:
        return TUnaskedKind::ukOther;
    }
}

int TUnaskedRouter::subscribe(TUnaskedKind kind, QObject *context, int priority, Handler handler)
{
    Subscription subscription;
    subscription.id = ++m_nextId;
    subscription.kind = kind;
    subscription.priority = priority;
    subscription.context = context;
    subscription.handler = std::make_shared<Handler>(std::move(handler));
    // After every subscription of the same or a lower priority: equal priorities keep their order.
    const auto at = std::upper_bound(m_subscriptions.begin(), m_subscriptions.end(), priority,
                                     [](int p, const Subscription &s) { return p < s.priority; });
    m_subscriptions.insert(at, std::move(subscription));
    if (context) {
        const int id = m_nextId;
        connect(context, &QObject::destroyed, this, [this, id] { unsubscribe(id); });
    }
    return m_nextId;
}

void TUnaskedRouter::unsubscribe(int id)
{
    std::erase_if(m_subscriptions, [id](const Subscription &s) { return s.id == id; });
}

void TUnaskedRouter::setFallback(QObject *context, Handler handler)
{
    m_fallbackContext = context;
    m_fallback = handler ? std::make_shared<Handler>(std::move(handler)) : nullptr;
}

int TUnaskedRouter::subscriberCount(TUnaskedKind kind) const
{
    return int(std::count_if(m_subscriptions.begin(), m_subscriptions.end(),
                             [kind](const Subscription &s) { return s.kind == kind && s.context; }));
}

void TUnaskedRouter::post(std::unique_ptr<TTCPCmd> cmd)
{
    if (!cmd)
        return;
    // Qt copies queued functors; the command rides in a shared holder so that a call that never runs
    // (the router went first) still frees it.
    auto held = std::make_shared<std::unique_ptr<TTCPCmd>>(std::move(cmd));
    QMetaObject::invokeMethod(this, [this, held] { route(std::move(*held)); }, Qt::QueuedConnection);
}

void TUnaskedRouter::removeDead()
{
    std::erase_if(m_subscriptions, [](const Subscription &s) { return !s.context; });
}

void TUnaskedRouter::route(std::unique_ptr<TTCPCmd> cmd)
{
    if (!cmd)
        return;
    removeDead();
    const TUnaskedKind kind = kindOf(*cmd);
    // A snapshot: a handler may subscribe or unsubscribe (open or close a dialog) while it runs.
    std::vector<std::pair<int, std::shared_ptr<Handler>>> takers;
    for (const Subscription &s : m_subscriptions) {
        if (s.kind == kind)
            takers.emplace_back(s.id, s.handler);
    }
    for (const auto &[id, handler] : takers) {
        const auto it = std::find_if(m_subscriptions.begin(), m_subscriptions.end(),
                                     [id](const Subscription &s) { return s.id == id; });
        if (it == m_subscriptions.end() || !it->context)
            continue; // gone since the snapshot
        if ((*handler)(cmd) || !cmd)
            return; // taken (or consumed); what the handler left in cmd is freed here
    }
    if (m_fallback && m_fallbackContext) {
        const std::shared_ptr<Handler> fallback = m_fallback;
        (*fallback)(cmd);
    }
}

} // namespace kerno
