/*
 * Owns a worker thread carrying the SimServer and a plain QObject anchor. Every call that reaches
 * the server goes through run, which queues a lambda on the anchor and blocks until it has
 * finished. Before start, the site lives in m_initialSite and edits go there. Start moves the site
 * into the server, so after stop neither exists and the host cannot start again. Methods that
 * return a value give their default while no server runs, because run then does nothing.
 */
#include "sim/lib/SimHost.h"

#include "sim/lib/SimServer.h"

#include <QMetaObject>

namespace kerno::sim {

SimHost::SimHost(SimConfig config, SimSite site) : m_config(std::move(config)), m_initialSite(std::move(site)) {}

SimHost::~SimHost()
{
    stop();
}

Result<quint16> SimHost::start()
{
    // A second start while running just returns the port already bound.
    if (m_server)
        return m_port;
    if (!m_initialSite)
        return Result<quint16>::failure(QStringLiteral("a stopped simulator cannot be started again"));
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("kerno-sim"));
    m_anchor = std::make_unique<QObject>();
    // Moving the site out and emptying the optional is what makes a start after stop fail.
    m_server = std::make_unique<SimServer>(m_config, std::move(*m_initialSite));
    m_initialSite.reset();
    if (m_logSink)
        m_server->setLogSink(m_logSink);
    // Both objects move to the thread before it starts, so their queued calls and socket events
    // are handled there.
    m_anchor->moveToThread(m_thread.get());
    m_server->moveToThread(m_thread.get());
    m_thread->start();
    std::optional<Result<quint16>> listened;
    // The blocking call fills listened before run returns, so it holds a value when read below.
    run([&](SimServer &s) { listened = s.listen(); });
    if (!listened->ok()) {
        const QString error = listened->error();
        // A failed listen tears the thread down again and reports the server's error.
        stop();
        return Result<quint16>::failure(error);
    }
    m_port = listened->value();
    return m_port;
}

void SimHost::stop()
{
    if (!m_server)
        return;
    // The server and its sockets are destroyed on their own thread.
    SimServer *server = m_server.release();
    QMetaObject::invokeMethod(m_anchor.get(), [server] { delete server; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_anchor.reset();
    m_thread.reset();
}

void SimHost::run(const std::function<void(SimServer &)> &fn) const
{
    if (!m_server)
        return;
    // On the simulator's own thread fn runs directly, since a blocking queued call to one's own
    // thread would never return.
    if (QThread::currentThread() == m_thread.get()) {
        fn(*m_server);
        return;
    }
    SimServer *server = m_server.get();
    // Capturing fn by reference holds because this call waits until the lambda has run.
    QMetaObject::invokeMethod(m_anchor.get(), [&fn, server] { fn(*server); }, Qt::BlockingQueuedConnection);
}

SimSite SimHost::site() const
{
    SimSite copy;
    // After stop both the server and the initial site are gone, so an empty site comes back.
    if (!m_server)
        return m_initialSite ? *m_initialSite : copy;
    run([&](SimServer &s) { copy = s.site(); });
    return copy;
}

void SimHost::editSite(const std::function<void(SimSite &)> &edit)
{
    if (!m_server) {
        if (m_initialSite) {
            edit(*m_initialSite);
            // Indexes are rebuilt after every edit, whether the site is still held here or already
            // in the server.
            m_initialSite->reindex();
        }
        return;
    }
    run([&](SimServer &s) {
        edit(s.site());
        s.site().reindex();
    });
}

std::optional<SimDevice> SimHost::device(const QByteArray &serial) const
{
    std::optional<SimDevice> out;
    run([&](SimServer &s) {
        if (const SimDevice *d = s.site().bySerial(serial))
            out = *d;
    });
    return out;
}

bool SimHost::setOnline(const QByteArray &serial, bool online)
{
    bool ok = false;
    run([&](SimServer &s) {
        if (SimDevice *d = s.site().bySerial(serial)) {
            d->online = online;
            ok = true;
        }
    });
    return ok;
}

void SimHost::addFault(const SimFault &fault)
{
    run([&](SimServer &s) { s.faults().add(fault); });
}

void SimHost::clearFaults()
{
    run([](SimServer &s) { s.faults().clear(); });
}

void SimHost::setChunkedWrites(int chunkBytes, int delayMs)
{
    run([=](SimServer &s) {
        // Negative sizes and delays are clamped to zero.
        s.faults().chunkBytes = qMax(0, chunkBytes);
        s.faults().chunkDelayMs = qMax(0, delayMs);
    });
}

void SimHost::setIgnoreHeartbeats(bool ignore)
{
    run([=](SimServer &s) { s.faults().ignoreHeartbeats = ignore; });
}

void SimHost::sendGarbage(const QByteArray &bytes)
{
    run([&](SimServer &s) { s.sendGarbage(bytes); });
}

void SimHost::closeAllLinks()
{
    run([](SimServer &s) { s.closeAllLinks(); });
}

void SimHost::setStreamEnd(SimStreamEnd end)
{
    run([=](SimServer &s) { s.config().streamEnd = end; });
}

void SimHost::setRebootDelay(int ms)
{
    run([=](SimServer &s) { s.config().rebootDelayMs = ms; });
}

void SimHost::setPackSize(int bytes)
{
    run([=](SimServer &s) { s.config().packSize = bytes; });
}

// Declares the result, forwards the call on the simulator's thread and returns it. The result
// stays false when no server runs.
#define KERNO_SIM_FORWARD(expr)                                                                    \
    bool ok = false;                                                                               \
    run([&](SimServer &s) { ok = s.expr; });                                                       \
    return ok

bool SimHost::sendTip(const QByteArray &serial) { KERNO_SIM_FORWARD(sendTip(serial)); }
bool SimHost::sendNumberProgramRequest(const QByteArray &serial) { KERNO_SIM_FORWARD(sendNumberProgramRequest(serial)); }
bool SimHost::sendDownloadRequest(const QByteArray &serial, const QByteArray &resNbr) { KERNO_SIM_FORWARD(sendDownloadRequest(serial, resNbr)); }
bool SimHost::sendUpgradeReport(const QByteArray &serial, const SimUpgradeReport &report) { KERNO_SIM_FORWARD(sendUpgradeReport(serial, report)); }
bool SimHost::sendRebootReport(const QByteArray &serial) { KERNO_SIM_FORWARD(sendRebootReport(serial)); }
bool SimHost::sendIpChangeReport(const QByteArray &serial) { KERNO_SIM_FORWARD(sendIpChangeReport(serial)); }
bool SimHost::sendShellReport(const QByteArray &serial, const QByteArray &text) { KERNO_SIM_FORWARD(sendShellReport(serial, text)); }
bool SimHost::rebootDevice(const QByteArray &serial) { KERNO_SIM_FORWARD(rebootDevice(serial)); }

#undef KERNO_SIM_FORWARD

SimStats SimHost::stats() const
{
    SimStats out;
    run([&](SimServer &s) { out = s.stats(); });
    return out;
}

int SimHost::linkCount() const
{
    int n = 0;
    run([&](SimServer &s) { n = s.linkCount(); });
    return n;
}

QStringList SimHost::takeLog()
{
    QStringList out;
    run([&](SimServer &s) { out = s.takeLog(); });
    return out;
}

} // namespace kerno::sim
