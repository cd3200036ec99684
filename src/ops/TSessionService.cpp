#include "ops/TSessionService.h"

#include "ops/TUnaskedRouter.h"
#include "common/Text.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TTCPCmdReceiver.h"
#include "protocol/TTCPCmdTransfer.h"
#include "protocol/TUDPCmdTransferManager.h"
#include "proxy/CloudUDPLink.h"
#include "proxy/TNetProxy.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>
#include <thread>

namespace kerno {

namespace {

// A streamed command whose notices stop is given up after this long without one: longer than the
// longest command time-out (a backup's 60 s) plus the link time-out, so it only guards against a
// transfer that lost the command without telling (the transfer settles every command it keeps).
constexpr auto kStreamSilenceLimit = std::chrono::seconds(60 + 30 + 10);
// After a cancel the transfer lets go of the command in its next cycle; the next operation waits
// for that (a command placed earlier would replace the cancelled one before its cancel frame).
constexpr auto kCancelSettleLimit = std::chrono::seconds(2);
constexpr auto kCancelSettlePoll = std::chrono::milliseconds(2);

} // namespace

// The streamed command in flight.
struct TSessionService::Stream
{
    quint32 id = 0;
    QPointer<QObject> context;
    bool hasContext = false;
    std::shared_ptr<std::function<void(TCmdNotice)>> onNotice;
    TOpCancelPtr cancel;
    bool done = false;
    std::chrono::steady_clock::time_point lastNotice;
};

// The receiver of every streamed command: the transfer calls it on its worker thread.
class TSessionService::StreamReceiver : public TTCPCmdReceiver
{
public:
    explicit StreamReceiver(TSessionService &service) : m_service(service) {}
    void postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                        bool completion) override
    {
        cmd.reset(); // the request has done its job once the exchange is over
        m_service.streamNotice(msgID, std::move(retCmd), completion);
    }

private:
    TSessionService &m_service;
};

TSessionService::TSessionService(QObject *parent)
    : QObject(parent), m_router(std::make_unique<TUnaskedRouter>()), m_receiver(std::make_unique<StreamReceiver>(*this))
{
    m_udpManager = &UDPCmdTransferManager();
    installUDPLink();
    m_thread.reset(QThread::create([this] { threadMain(); }));
    m_thread->setObjectName(QStringLiteral("SessionService"));
    m_thread->start();
}

TSessionService::~TSessionService()
{
    {
        std::lock_guard guard(m_proxyLock);
        // A connect under way gives up; a command in flight is released (a synchronous caller on
        // the service thread returns at once, a streamed command is dropped without a notice).
        if (m_connectAbort)
            m_connectAbort->abort();
        if (m_proxy)
            m_proxy->Disconnect();
    }
    {
        std::lock_guard guard(m_queueLock);
        m_stopping = true;
    }
    m_queueCond.notify_all();
    m_thread->wait();
    m_thread.reset();
    if (m_udpManager)
        m_udpManager->setProxyLink({});
}

void TSessionService::installUDPLink()
{
    if (!m_udpManager)
        return;
    installCloudUDPLink(*m_udpManager, [this]() -> TNetProxy * {
        std::lock_guard guard(m_proxyLock);
        return m_proxy.get();
    });
}

void TSessionService::setUDPManager(TUDPCmdTransferManager *manager)
{
    if (manager == m_udpManager)
        return;
    if (m_udpManager)
        m_udpManager->setProxyLink({});
    m_udpManager = manager;
    installUDPLink();
}

void TSessionService::setConnectLimits(const TConnectLimits &limits)
{
    std::lock_guard guard(m_proxyLock);
    m_limits = limits;
}

TConnectLimits TSessionService::connectLimits() const
{
    std::lock_guard guard(m_proxyLock);
    return m_limits;
}

QString TSessionService::description() const
{
    std::lock_guard guard(m_proxyLock);
    return m_info.description;
}

TProxyConnectType TSessionService::connectType() const
{
    std::lock_guard guard(m_proxyLock);
    return m_info.type;
}

QByteArray TSessionService::proxyMFG_SN() const
{
    std::lock_guard guard(m_proxyLock);
    return m_info.MFG_SN;
}

QByteArray TSessionService::proxyBD_RM_MS_Nbr() const
{
    std::lock_guard guard(m_proxyLock);
    return m_info.BD_RM_MS_Nbr;
}

// ---- asking ----------------------------------------------------------------------------------------

void TSessionService::enqueue(std::unique_ptr<detail::TSessionOp> op)
{
    const int count = m_pending.fetch_add(1) + 1;
    post([this, count] { emit pendingChanged(count); });
    {
        std::lock_guard guard(m_queueLock);
        m_queue.push_back(std::move(op));
    }
    m_queueCond.notify_all();
}

void TSessionService::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

void TSessionService::deliver(const QPointer<QObject> &context, bool hasContext, std::function<void()> call,
                              const TOpCancelPtr &cancel)
{
    // Every result passes through the service object on its owner thread, in the order produced;
    // there the context is looked at on its own thread, so a window closed meanwhile is never
    // called, and a call still queued when the service goes is dropped with it.
    post([context, hasContext, call = std::move(call), cancel] {
        if (cancel && cancel->cancelled())
            return;
        if (!hasContext) {
            call();
            return;
        }
        QObject *target = context.data();
        if (!target)
            return;
        if (target->thread() == QThread::currentThread())
            call();
        else
            QMetaObject::invokeMethod(target, call, Qt::QueuedConnection);
    });
}

void TSessionService::opFinished()
{
    post([this] {
        const int count = m_pending.fetch_sub(1) - 1;
        emit pendingChanged(count);
    });
}

void TSessionService::ConnectLocal(const TLocalTarget &target, QObject *context,
                                   std::function<void(const TConnectOutcome &)> done)
{
    m_connected.store(false);
    auto op = [this, target, ctx = QPointer<QObject>(context), hasContext = context != nullptr,
               done = std::move(done)](TNetProxy *) {
        connectWith(false, target, {}, ctx, hasContext, done);
    };
    enqueue(makeOp(std::move(op), {}));
}

void TSessionService::ConnectCloud(const TCloudTarget &target, QObject *context,
                                   std::function<void(const TConnectOutcome &)> done)
{
    m_connected.store(false);
    auto op = [this, target, ctx = QPointer<QObject>(context), hasContext = context != nullptr,
               done = std::move(done)](TNetProxy *) {
        connectWith(true, {}, target, ctx, hasContext, done);
    };
    enqueue(makeOp(std::move(op), {}));
}

void TSessionService::Disconnect()
{
    m_connected.store(false);
    enqueue(makeOp([this](TNetProxy *) { teardown(); }, {}));
}

void TSessionService::Disconnect(quint64 session)
{
    if (session == 0)
        return;
    if (m_sessionSerial.load() == session)
        m_connected.store(false);
    enqueue(makeOp(
        [this, session](TNetProxy *) {
            if (m_sessionSerial.load() == session)
                teardown();
        },
        {}));
}

void TSessionService::RunStream(QObject *context, StreamStart start, std::function<void(TCmdNotice)> onNotice,
                                TOpCancelPtr cancel)
{
    auto held = std::make_shared<std::function<void(TCmdNotice)>>(std::move(onNotice));
    auto op = [this, ctx = QPointer<QObject>(context), hasContext = context != nullptr, start = std::move(start),
               held, cancel](TNetProxy *proxy) { runStream(proxy, ctx, hasContext, start, held, cancel); };
    enqueue(makeOp(std::move(op), std::move(cancel)));
}

// ---- the service thread ----------------------------------------------------------------------------

void TSessionService::threadMain()
{
    for (;;) {
        std::unique_ptr<detail::TSessionOp> op;
        {
            std::unique_lock lock(m_queueLock);
            m_queueCond.wait_for(lock, std::chrono::milliseconds(m_watchMs.load()),
                                 [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                break;
            if (!m_queue.empty()) {
                op = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (op) {
            if (!op->cancel || !op->cancel->cancelled())
                op->execute(m_proxy.get());
            op.reset();
            opFinished();
        }
        watchLink();
    }
    // Operations still queued are dropped: nobody is left to hear of them.
    {
        std::lock_guard guard(m_queueLock);
        m_queue.clear();
    }
    teardown();
}

void TSessionService::watchLink()
{
    if (!m_proxy || m_brokenTold)
        return;
    if (m_proxy->Connected() && !m_proxy->ProxyBreaked())
        return;
    m_brokenTold = true;
    m_connected.store(false);
    post([this] { emit linkBroken(); });
}

void TSessionService::adopt(std::unique_ptr<TNetProxy> proxy, SessionInfo info)
{
    TTCPCmdTransfer *transfer = proxy->Transfer();
    {
        std::lock_guard guard(m_proxyLock);
        m_proxy = std::move(proxy);
        m_info = std::move(info);
    }
    m_brokenTold = false;
    m_sessionSerial.store(++m_lastSerial);
    m_connected.store(true);
    if (transfer) {
        // Every command the proxy sends on its own goes to the router as it is filed; those filed
        // before the hook was in place are taken here.
        TUnaskedRouter *router = m_router.get();
        transfer->setUnaskedNotice([router, transfer] {
            while (std::unique_ptr<TTCPCmd> cmd = transfer->PickProxyCmd())
                router->post(std::move(cmd));
        });
        while (std::unique_ptr<TTCPCmd> cmd = transfer->PickProxyCmd())
            router->post(std::move(cmd));
    }
}

bool TSessionService::teardown()
{
    if (!m_proxy)
        return false;
    m_connected.store(false);
    if (TTCPCmdTransfer *transfer = m_proxy->Transfer())
        transfer->setUnaskedNotice({});
    // The UDP transports go first: the cloud tunnel runs over the session's transfer.
    if (m_udpManager)
        m_udpManager->Clear();
    std::unique_ptr<TNetProxy> old;
    {
        std::lock_guard guard(m_proxyLock);
        old = std::move(m_proxy);
        m_info = {};
    }
    m_sessionSerial.store(0);
    old->Disconnect();
    old.reset();
    post([this] { emit disconnected(); });
    return true;
}

void TSessionService::connectWith(bool cloud, const TLocalTarget &local, const TCloudTarget &cloudTarget,
                                  const QPointer<QObject> &context, bool hasContext,
                                  const std::function<void(const TConnectOutcome &)> &done)
{
    TConnectOutcome outcome;
    TCloudTarget resolved = cloudTarget;
    if (cloud) {
        // The name is looked up before anything else: a server name that does not resolve leaves
        // the session there is as it is.
        resolved.Server = TConnectSequence::ResolveServer(cloudTarget.Server);
        if (resolved.Server.isEmpty()) {
            outcome.cause = TConnectCause::ccResolveFailed;
            outcome.text = connectCauseText(outcome.cause, cloudTarget);
            if (done)
                deliver(context, hasContext, [done, outcome] { done(outcome); });
            return;
        }
    }
    teardown();
    auto abort = std::make_shared<TConnectAbort>();
    TConnectLimits limits;
    {
        std::lock_guard guard(m_proxyLock);
        m_connectAbort = abort;
        limits = m_limits;
    }
    TConnectSequence sequence(limits);
    sequence.setAbort(abort.get());
    std::unique_ptr<TNetProxy> proxy;
    SessionInfo info;
    if (cloud) {
        proxy = sequence.ConnectCloud(resolved, outcome);
        // Worded with the server as typed, as the installer knows it.
        outcome.text = connectCauseText(outcome.cause, cloudTarget,
                                        outcome.cause == TConnectCause::ccBindRefused ? -outcome.cloudCode - 2 : 0);
        info.type = pctCloud;
        info.description = toText(cloudTarget.Server) + QLatin1Char('-') + toText(cloudTarget.ProxyID);
    } else {
        proxy = sequence.ConnectLocal(local, outcome);
        info.type = pctLocal;
        info.description = toText(local.BD_RM_MS_Nbr) + QLatin1Char('-') + toText(local.IP);
        info.MFG_SN = local.MFG_SN;
        info.BD_RM_MS_Nbr = local.BD_RM_MS_Nbr;
    }
    {
        std::lock_guard guard(m_proxyLock);
        m_connectAbort.reset();
    }
    if (proxy) {
        adopt(std::move(proxy), std::move(info));
        post([this] { emit connected(); });
    }
    if (done) {
        auto call = [done, outcome] { done(outcome); };
        deliver(context, hasContext, std::move(call));
    }
}

// ---- streamed commands -----------------------------------------------------------------------------

void TSessionService::runStream(TNetProxy *proxy, const QPointer<QObject> &context, bool hasContext,
                                const StreamStart &start,
                                const std::shared_ptr<std::function<void(TCmdNotice)>> &onNotice,
                                const TOpCancelPtr &cancel)
{
    auto finishWithoutReply = [&] {
        deliver(context, hasContext, [onNotice] {
            if (*onNotice) {
                TCmdNotice notice;
                notice.completion = true;
                (*onNotice)(std::move(notice));
            }
        }, cancel);
    };
    quint32 id = 0;
    {
        std::lock_guard guard(m_queueLock);
        id = ++m_nextStreamID;
        if (id == 0)
            id = ++m_nextStreamID;
        m_stream = std::make_unique<Stream>();
        m_stream->id = id;
        m_stream->context = context;
        m_stream->hasContext = hasContext;
        m_stream->onNotice = onNotice;
        m_stream->cancel = cancel;
        m_stream->lastNotice = std::chrono::steady_clock::now();
    }
    const bool sent = proxy && start && start(*proxy, m_receiver.get(), id);
    if (!sent) {
        {
            std::lock_guard guard(m_queueLock);
            m_stream.reset();
        }
        finishWithoutReply();
        return;
    }

    std::unique_lock lock(m_queueLock);
    for (;;) {
        if (m_stream->done || m_stopping)
            break;
        if (cancel && cancel->cancelled()) {
            m_stream.reset(); // later notices of this command are dropped
            lock.unlock();
            proxy->CancelCurrentCmd();
            const auto limit = std::chrono::steady_clock::now() + kCancelSettleLimit;
            while (proxy->IsSendBusy() && std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(kCancelSettlePoll);
            return;
        }
        if (std::chrono::steady_clock::now() - m_stream->lastNotice > kStreamSilenceLimit) {
            // The service's own abandon rule: the caller still hears that the command is over.
            m_stream.reset();
            lock.unlock();
            proxy->CancelCurrentCmd();
            finishWithoutReply();
            return;
        }
        m_queueCond.wait_for(lock, std::chrono::milliseconds(m_watchMs.load()));
        if (!m_stream->done && !m_stopping) {
            lock.unlock();
            watchLink();
            lock.lock();
        }
    }
    m_stream.reset();
}

void TSessionService::streamNotice(quint32 msgID, std::unique_ptr<TTCPCmd> retCmd, bool completion)
{
    bool wake = false;
    {
        std::lock_guard guard(m_queueLock);
        if (!m_stream || m_stream->id != msgID || m_stream->done)
            return; // a cancelled or abandoned command: nobody waits for it any more
        m_stream->lastNotice = std::chrono::steady_clock::now();
        auto held = std::make_shared<TCmdNotice>();
        held->retCmd = std::move(retCmd);
        held->completion = completion;
        const auto onNotice = m_stream->onNotice;
        deliver(m_stream->context, m_stream->hasContext, [onNotice, held] {
            if (*onNotice)
                (*onNotice)(std::move(*held));
        }, m_stream->cancel);
        if (completion) {
            m_stream->done = true;
            wake = true;
        }
    }
    if (wake)
        m_queueCond.notify_all();
}

} // namespace kerno
