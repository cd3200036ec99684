#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kerno {

class TTCPCmd;

// The kinds of command the proxy sends on its own, by code (a relayed notification by its inner code).
enum class TUnaskedKind {
    ukShellReport,      // 04 05 TParse_TCP_Shell_Report
    ukTip,              // A0 2D TParse_TCP_Tip_REQ
    ukDevNbrProg,       // A0 2B TParse_TCP_DevNbrProg_REQ
    ukResDownloadReq,   // 04 04 TParse_TCP_ResDownlaod_REQ
    ukIPChange,         // 04 01 TParse_TCP_IPChange_Report
    ukReboot,           // 04 02 TParse_TCP_Reboot_Report
    ukUpgradeReport,    // 04 03 TParse_TCP_RemoteResUpgrade_Report
    ukOther,
};

// The one taker of unasked commands. The session service feeds it from the transfer as they arrive;
// it lives on the user-interface thread and hands each command, by kind, to the subscribers of that
// kind in subscription priority order: the first handler that returns true takes the command (it
// then owns it); a handler that returns false passes it on. A command nobody takes goes to the
// fallback (the workspace), or is freed when there is none.
//
// Handlers are removed with their context object (a closing dialog unsubscribes by being destroyed),
// or explicitly with the returned id.
class TUnaskedRouter : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<bool(std::unique_ptr<TTCPCmd> &cmd)>;

    explicit TUnaskedRouter(QObject *parent = nullptr);

    static TUnaskedKind kindOf(const TTCPCmd &cmd);

    // priority: lower first; equal priorities keep subscription order. The design's order of
    // receivers is expressed with the constants below.
    int subscribe(TUnaskedKind kind, QObject *context, int priority, Handler handler);
    void unsubscribe(int id);
    // Takes what nobody else takes (the workspace's ProcCmdReceived).
    void setFallback(QObject *context, Handler handler);

    // Any thread: queues the command to this object's thread, then routes it.
    void post(std::unique_ptr<TTCPCmd> cmd);
    // This object's thread: routes at once.
    void route(std::unique_ptr<TTCPCmd> cmd);

    // Priorities of the design's receivers (reboot reports: wait dialog, multi-device reboot dialog,
    // download panel; upgrade reports: link-file, multi-device resource, single resource,
    // multi-resource download dialogs, then the download panel).
    static constexpr int PrioWaitDialog = 10;
    static constexpr int PrioMultiDialog = 20;
    static constexpr int PrioSingleDialog = 30;
    static constexpr int PrioMultiResDialog = 40;
    static constexpr int PrioPanel = 50;

    // Subscribers of kind, in delivery order (tests, diagnostics).
    int subscriberCount(TUnaskedKind kind) const;

private:
    struct Subscription
    {
        int id = 0;
        TUnaskedKind kind = TUnaskedKind::ukOther;
        int priority = 0;
        QPointer<QObject> context;
        std::shared_ptr<Handler> handler; // shared: a handler may unsubscribe itself while it runs
    };

    void removeDead();

    std::vector<Subscription> m_subscriptions; // sorted by priority, then subscription order
    QPointer<QObject> m_fallbackContext;
    std::shared_ptr<Handler> m_fallback;
    int m_nextId = 0;
};

} // namespace kerno
