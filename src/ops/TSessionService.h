#pragma once

#include "ops/TConnectSequence.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QThread;

namespace kerno {

class TNetProxy;
class TTCPCmd;
class TTCPCmdReceiver;
class TUDPCmdTransferManager;
class TUnaskedRouter;


// One notice of a streamed (asynchronous) device command, handed to the user-interface thread.
// retCmd is the reply (null after a time-out, a failed send or a broken link); completion is true on
// the last notice of the command (the transfer's completion rule, computed once by the service).
struct TCmdNotice
{
    std::unique_ptr<TTCPCmd> retCmd;
    bool completion = false;
};

// Lets a caller drop operations it asked for and no longer wants (a dialog that closes, a Cancel
// button). Operations not yet started are skipped (their done handler is not called); a streamed
// operation in progress is cancelled on the link. Thread-safe; share it with std::make_shared.
class TOpCancel
{
public:
    void cancel() { m_cancelled.store(true); }
    bool cancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};
using TOpCancelPtr = std::shared_ptr<TOpCancel>;

namespace detail {

// One queued operation of the session service: a move-only callable run on the service thread.
class TSessionOp
{
public:
    virtual ~TSessionOp() = default;
    virtual void execute(TNetProxy *proxy) = 0;
    TOpCancelPtr cancel;
};

template <class F>
class TSessionOpOf final : public TSessionOp
{
public:
    explicit TSessionOpOf(F f) : m_f(std::move(f)) {}
    void execute(TNetProxy *proxy) override { m_f(proxy); }

private:
    F m_f;
};

// Calls a done handler unless it is empty (a null std::function or nullptr).
template <class D, class... A>
void callDone(D &done, A &&...args)
{
    if constexpr (std::is_same_v<D, std::nullptr_t>) {
        return;
    } else {
        if constexpr (requires { static_cast<bool>(done); }) {
            if (!static_cast<bool>(done))
                return;
        }
        done(std::forward<A>(args)...);
    }
}

} // namespace detail

// The proxy session of the application, off the user-interface thread.
//
// The service owns the one TNetProxy (and through it the transfer) and a thread of its own. Every
// network wait of the application runs there: connect, login, cloud bind, name lookups, device reads
// and writes, path operations, shell commands, parameter reads. Operations run one at a time in the
// order they were asked, so no command ever replaces one in flight; each reports its result to a
// context object's thread (normally the user-interface thread) through a queued call. When the
// context object is gone by then, the result is dropped: a reply after its dialog closed is never
// delivered to a dead window.
//
// Device records: the work function runs on the service thread and must not touch the running
// project (it lives on the user-interface thread). Give it a copy (TDevice::Clone) and apply the
// copy's values in the done handler, through the site document.
//
// A broken link (or the relay's report that the proxy has gone) is announced once by linkBroken();
// operations queued behind it still run, each failing as the session fails them, in order.
//
// Teardown: Disconnect() and the destructor clear the UDP transfer list before the session (and its
// transfer) is freed; the destructor first releases a command in flight, then joins the thread.
class TSessionService : public QObject
{
    Q_OBJECT

public:
    explicit TSessionService(QObject *parent = nullptr);
    ~TSessionService() override;

    // Replaces any session: the old one is torn down first (as Disconnect), then the sequence runs.
    // A cloud server name is looked up before that: when it does not resolve (ccResolveFailed) the
    // session there is stays.
    // done gets the outcome on context's thread; on success the service keeps the new session and
    // emits connected().
    void ConnectLocal(const TLocalTarget &target, QObject *context, std::function<void(const TConnectOutcome &)> done);
    void ConnectCloud(const TCloudTarget &target, QObject *context, std::function<void(const TConnectOutcome &)> done);

    // Queues the teardown: UDP transfer list cleared, session disconnected and freed. Operations
    // asked before it run first.
    void Disconnect();
    // The same for one session only (sessionSerial() when it was handed over): nothing happens when
    // another session has replaced it by then. A window ending the session it holds uses this, so a
    // connect asked meanwhile is never undone.
    void Disconnect(quint64 session);
    // The serial of the live session (each successful connect makes a new one); 0 without a session.
    // Any thread.
    quint64 sessionSerial() const { return m_sessionSerial.load(); }

    // Runs work(proxy) on the service thread after every operation asked before; proxy is null when
    // no session exists (work should then fail its own way). done(result) runs on context's thread.
    // Work may return any movable type (unique_ptrs included); done may be empty.
    template <class Work, class Done>
    void Run(QObject *context, Work &&work, Done &&done, TOpCancelPtr cancel = {});

    // A streamed command (scan, cache read, backup, restore, path operation): start places one
    // asynchronous command on proxy with the given receiver and message ID and returns whether it was
    // sent. Each notice reaches onNotice on context's thread, in order; the operation (and the next
    // one in the queue) ends after the completion notice. When start returns false, onNotice gets one
    // completion notice without a reply.
    using StreamStart = std::function<bool(TNetProxy &proxy, class TTCPCmdReceiver *receiver, quint32 msgID)>;
    void RunStream(QObject *context, StreamStart start, std::function<void(TCmdNotice)> onNotice,
                   TOpCancelPtr cancel = {});

    // Snapshot of the link, readable on any thread without waiting.
    bool isConnected() const { return m_connected.load(); }
    // "Number-Address" as the status bar shows it after "Connected to:"; empty without a session.
    QString description() const;
    TProxyConnectType connectType() const;
    // The proxy's serial number and 10-digit number (to tell the proxy device from the others).
    QByteArray proxyMFG_SN() const;
    QByteArray proxyBD_RM_MS_Nbr() const;
    // Operations asked and not yet done (the busy indicator follows it).
    int pendingCount() const { return m_pending.load(); }

    // The one taker of commands the proxy sends on its own; lives on the service's owner thread.
    TUnaskedRouter &router() const { return *m_router; }

    // Time limits of the connect sequence (before ConnectLocal/ConnectCloud).
    void setConnectLimits(const TConnectLimits &limits);
    TConnectLimits connectLimits() const;
    // How often the service looks at the link between operations, in ms (default 100).
    void setLinkWatchInterval(int ms) { m_watchMs.store(ms > 0 ? ms : 1); }
    // The UDP transfer list the service clears before each teardown and tells about the session (the
    // cloud tunnel). The process-wide list unless set; null: none. Owner thread, before connecting.
    void setUDPManager(TUDPCmdTransferManager *manager);

signals:
    void connected();
    void linkBroken();
    void disconnected();
    void pendingChanged(int count);

private:
    struct Stream;
    class StreamReceiver;
    struct SessionInfo
    {
        QString description;
        TProxyConnectType type = pctLocal;
        QByteArray MFG_SN;
        QByteArray BD_RM_MS_Nbr;
    };

    template <class F>
    static std::unique_ptr<detail::TSessionOp> makeOp(F &&f, TOpCancelPtr cancel)
    {
        auto op = std::make_unique<detail::TSessionOpOf<std::decay_t<F>>>(std::forward<F>(f));
        op->cancel = std::move(cancel);
        return op;
    }
    // Any thread: appends op to the queue.
    void enqueue(std::unique_ptr<detail::TSessionOp> op);
    // Any thread: runs call on context's thread unless context is gone by then (null context: the
    // service's owner thread), or cancel was set meanwhile.
    void deliver(const QPointer<QObject> &context, bool hasContext, std::function<void()> call,
                 const TOpCancelPtr &cancel = {});
    // Any thread: runs call on the owner thread while the service lives.
    void post(std::function<void()> call);
    void threadMain();
    // Service thread.
    void connectWith(bool cloud, const TLocalTarget &local, const TCloudTarget &cloudTarget,
                     const QPointer<QObject> &context, bool hasContext,
                     const std::function<void(const TConnectOutcome &)> &done);
    void adopt(std::unique_ptr<TNetProxy> proxy, SessionInfo info);
    bool teardown();
    void watchLink();
    void runStream(TNetProxy *proxy, const QPointer<QObject> &context, bool hasContext, const StreamStart &start,
                   const std::shared_ptr<std::function<void(TCmdNotice)>> &onNotice, const TOpCancelPtr &cancel);
    void streamNotice(quint32 msgID, std::unique_ptr<TTCPCmd> retCmd, bool completion);
    void opFinished();
    void installUDPLink();

    std::unique_ptr<TUnaskedRouter> m_router;
    std::unique_ptr<StreamReceiver> m_receiver;
    std::unique_ptr<QThread> m_thread;

    // The queue and the service thread's wake-ups (new work, stop, a streamed command's end).
    std::mutex m_queueLock;
    std::condition_variable m_queueCond;
    std::deque<std::unique_ptr<detail::TSessionOp>> m_queue;
    bool m_stopping = false;
    std::unique_ptr<Stream> m_stream; // the streamed command in flight, with m_queueLock
    quint32 m_nextStreamID = 0;

    // m_proxy is replaced on the service thread only; other threads (teardown, the UDP list) read it
    // under m_proxyLock.
    mutable std::mutex m_proxyLock;
    std::unique_ptr<TNetProxy> m_proxy;
    std::shared_ptr<TConnectAbort> m_connectAbort; // the attempt under way, with m_proxyLock
    SessionInfo m_info;                             // with m_proxyLock
    TConnectLimits m_limits;                        // with m_proxyLock
    TUDPCmdTransferManager *m_udpManager = nullptr; // owner thread; read by the service thread
    bool m_brokenTold = false;                      // service thread

    std::atomic<quint64> m_sessionSerial{0};
    quint64 m_lastSerial = 0; // service thread
    std::atomic<int> m_watchMs{100};
    std::atomic<bool> m_connected{false};
    std::atomic<int> m_pending{0};
};

template <class Work, class Done>
void TSessionService::Run(QObject *context, Work &&work, Done &&done, TOpCancelPtr cancel)
{
    using W = std::decay_t<Work>;
    using D = std::decay_t<Done>;
    using R = std::invoke_result_t<W &, TNetProxy *>;
    auto held = std::make_shared<D>(std::forward<Done>(done));
    auto op = [this, ctx = QPointer<QObject>(context), hasContext = context != nullptr, w = W(std::forward<Work>(work)),
               held, cancel](TNetProxy *proxy) mutable {
        if constexpr (std::is_void_v<R>) {
            w(proxy);
            deliver(ctx, hasContext, [held] { detail::callDone(*held); }, cancel);
        } else {
            // Qt copies queued calls: the result rides in a shared holder.
            auto result = std::make_shared<R>(w(proxy));
            deliver(ctx, hasContext, [held, result] { detail::callDone(*held, std::move(*result)); }, cancel);
        }
    };
    enqueue(makeOp(std::move(op), std::move(cancel)));
}

} // namespace kerno
