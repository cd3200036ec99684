/*
 * Accepts TCP links, wraps each in a SimSession it owns, and receives their decoded frames through
 * handleFrame. Cancels and heartbeats are settled here; other requests go to the request handler,
 * and the reply passes through the fault plan for its sub-code before it is encoded and queued on
 * the session. Effects of a request, and calls from outside, become 03 01 notifications that are
 * encoded once and queued on every open link, or only on logged-in links when login is required.
 * Sessions report their close by a queued signal and are then removed.
 */
#include "sim/lib/SimServer.h"

#include "sim/lib/SimSession.h"

#include <QHostAddress>
#include <QTimer>

#include <algorithm>

namespace kerno::sim {

namespace {
// Upper-case hex of at most the first max bytes, marked with "..." when cut; a 70-byte input gives
// 128 hex digits, then "...".
QString hex(const QByteArray &b, int max = 64)
{
    const QByteArray h = b.left(max).toHex().toUpper();
    return QString::fromLatin1(h) + (b.size() > max ? QStringLiteral("...") : QString());
}
} // namespace

// m_handler keeps references to m_site and m_config, which works because both are declared, and so
// built, before it.
SimServer::SimServer(SimConfig config, SimSite site)
    : m_config(std::move(config)), m_site(std::move(site)), m_handler(m_site, m_config), m_server(this)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::onNewConnection);
}

SimServer::~SimServer()
{
    m_server.close();
    // Cuts each session's connections to this server before the list is cleared, so closed signals
    // from destroyed sessions do not reach onSessionClosed.
    for (auto &s : m_sessions)
        s->disconnect(this);
    m_sessions.clear();
}

Result<quint16> SimServer::listen()
{
    QHostAddress address;
    if (!address.setAddress(m_config.bindAddress))
        return Result<quint16>::failure(QStringLiteral("not an address: %1").arg(m_config.bindAddress));
    if (!m_server.listen(address, m_config.port))
        return Result<quint16>::failure(QStringLiteral("cannot listen on %1:%2: %3")
                                            .arg(m_config.bindAddress).arg(m_config.port).arg(m_server.errorString()));
    log(QStringLiteral("listening %1:%2").arg(m_config.bindAddress).arg(m_server.serverPort()));
    // The port actually bound, which differs from m_config.port when that is 0 and the system
    // picks one.
    return m_server.serverPort();
}

quint16 SimServer::port() const
{
    return m_server.serverPort();
}

void SimServer::onNewConnection()
{
    // One newConnection signal may stand for several pending sockets, so all of them are taken
    // here.
    while (QTcpSocket *raw = m_server.nextPendingConnection()) {
        std::unique_ptr<QTcpSocket> socket(raw);
        const QString peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        auto session = std::make_unique<SimSession>(std::move(socket), this, m_nextSessionId++);
        // Queued, so a session is never removed and deleted while its own code is still running.
        connect(session.get(), &SimSession::closed, this, &SimServer::onSessionClosed, Qt::QueuedConnection);
        log(QStringLiteral("link %1 from %2").arg(session->id()).arg(peer));
        ++m_stats.connections;
        m_sessions.push_back(std::move(session));
    }
}

void SimServer::onSessionClosed(SimSession *session)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [session](const auto &s) { return s.get() == session; });
    if (it == m_sessions.end())
        return;
    log(QStringLiteral("link %1 closed").arg(session->id()));
    // Deleted later: the close may be reported from inside one of the session's own handlers.
    (*it)->deleteLater();
    // Released after deleteLater so that erasing the unique_ptr does not delete the session a
    // second time.
    it->release();
    m_sessions.erase(it);
}

void SimServer::log(const QString &line)
{
    if (m_logSink)
        m_logSink(line);
    m_log.append(line);
    // Keeps at most 2000 lines by dropping the oldest, while the sink still gets every line.
    if (m_log.size() > 2000)
        m_log.removeFirst();
}

QStringList SimServer::takeLog()
{
    QStringList out;
    out.swap(m_log);
    return out;
}

void SimServer::badFrame(SimSession *session, const QString &why)
{
    ++m_stats.badFrames;
    log(QStringLiteral("link %1: bad frame: %2").arg(session->id()).arg(why));
}

void SimServer::handleFrame(SimSession *session, const SimFrame &frame)
{
    // Only code 02 frames count as requests; anything else is counted as a bad frame and logged.
    if (frame.code != 0x02) {
        ++m_stats.badFrames;
        log(QStringLiteral("link %1: frame with code %2 ignored: %3")
                .arg(session->id()).arg(frame.code, 2, 16, QLatin1Char('0')).arg(hex(frame.encode())));
        return;
    }
    ++m_stats.requests;
    ++m_stats.bySubCode[frame.sub];
    // A cancel is the request's own code with command ID 0 and no body; since a real command ID
    // can also wrap to 0, it only counts as a cancel while a stream of that sub-code is running.
    if (frame.cmdId == 0 && frame.body.isEmpty() && session->hasStream(frame.sub)) {
        session->cancelStream(frame.sub);
        ++m_stats.cancels;
        log(QStringLiteral("link %1: stream %2 cancelled").arg(session->id()).arg(frame.sub, 2, 16, QLatin1Char('0')));
        return;
    }
    // Sub-code 01 is counted as a heartbeat; with ignoreHeartbeats set, it gets no reply and the
    // handler is never called.
    if (frame.sub == 0x01) {
        ++m_stats.heartbeats;
        if (m_faults.ignoreHeartbeats)
            return;
    }
    SimReply reply = m_handler.handle(frame, session->loggedIn());
    // Only a login request sets this; a refusal marks the link as not logged in.
    if (reply.login) {
        session->setLoggedIn(*reply.login);
        if (!*reply.login)
            ++m_stats.loginsRefused;
    }
    if (!reply.note.isEmpty())
        log(QStringLiteral("link %1: %2").arg(session->id()).arg(reply.note));
    sendReply(session, frame, std::move(reply));
}

void SimServer::sendReply(SimSession *session, const SimFrame &request, SimReply reply)
{
    const SimFaultPlan plan = m_faults.planFor(request.sub);
    // The effects are taken out first so they still happen when the reply is dropped: a reboot
    // request with a dropped reply still reboots the device.
    const std::vector<SimEffect> effects = std::move(reply.effects);
    if (plan.drop) {
        log(QStringLiteral("link %1: reply to %2 dropped (fault)").arg(session->id()).arg(request.sub, 2, 16, QLatin1Char('0')));
        applyEffects(effects);
        return;
    }
    if (plan.damagedBody) {
        // Only the first frame with a non-empty body is replaced.
        for (SimFrame &f : reply.frames) {
            if (!f.body.isEmpty()) {
                f.body = *plan.damagedBody;
                break;
            }
        }
    }
    // A stream without end: its data replies, again and again; the final frame never comes.
    const bool endless = plan.endless && reply.stream;
    if (endless)
        std::erase_if(reply.frames, [](const SimFrame &f) { return f.body.isEmpty(); });
    std::vector<QByteArray> frames;
    frames.reserve(reply.frames.size());
    for (const SimFrame &f : reply.frames)
        frames.push_back(f.encode());
    if (plan.corruptChecksum && !frames.empty()) {
        QByteArray &f = frames.front();
        // Done after encoding, so the altered byte reaches the wire as it is.
        f[9] = char(quint8(f[9]) ^ 0x5A);
    }
    const int sub = request.sub;
    const bool stream = reply.stream;
    // Everything is captured by value because this may run later from a timer. With the session as
    // the timer's context, a delayed delivery is dropped if the session is destroyed first.
    auto deliver = [this, session, sub, stream, endless, plan, frames = std::move(frames), effects]() mutable {
        if (!plan.garbageBefore.isEmpty())
            session->writeRaw(plan.garbageBefore);
        if (plan.close) {
            QByteArray all;
            for (const QByteArray &f : frames)
                all += f;
            log(QStringLiteral("link %1: closing after %2 reply bytes (fault)").arg(session->id()).arg(plan.closeAfterBytes));
            // Under a close fault the effects are never applied.
            session->writeThenClose(all, plan.closeAfterBytes);
            return;
        }
        if (endless && !frames.empty())
            session->enqueueEndless(std::move(frames), sub);
        else
            session->enqueue(std::move(frames), sub, stream);
        // Applied after the enqueue, so the reply is queued before any notification that the
        // effects send.
        applyEffects(effects);
    };
    if (plan.delayMs > 0)
        QTimer::singleShot(plan.delayMs, session, std::move(deliver));
    else
        deliver();
}

void SimServer::applyEffects(const std::vector<SimEffect> &effects)
{
    for (const SimEffect &e : effects) {
        switch (e.kind) {
        case SimEffect::Reboot: rebootDevice(e.serial); break;
        case SimEffect::IpChanged: sendIpChangeReport(e.serial); break;
        case SimEffect::ShellOutput: {
            // Shell output is split into shellReportPieces reports, with values below 1 read as 1.
            // For example, 10 bytes in 3 pieces gives a step of (10+2)/3 = 4, so the reports carry
            // 4, 4 and 2 bytes. Empty text still sends one empty report.
            const int pieces = qMax(1, m_config.shellReportPieces);
            const qsizetype step = qMax<qsizetype>(1, (e.text.size() + pieces - 1) / pieces);
            if (e.text.isEmpty())
                sendShellReport(e.serial, {});
            for (qsizetype i = 0; i < e.text.size(); i += step)
                sendShellReport(e.serial, e.text.mid(i, step));
            break;
        }
        }
    }
}

bool SimServer::rebootDevice(const QByteArray &serial)
{
    SimDevice *d = m_site.bySerial(serial);
    if (!d)
        return false;
    // The device goes offline at once. After rebootDelayMs, with negative values treated as 0, it
    // comes back with a new boot time and sends its reboot report. The timer looks the serial up
    // again because the device may be gone by then.
    d->online = false;
    log(QStringLiteral("device %1 rebooting").arg(QString::fromUtf8(serial)));
    QTimer::singleShot(qMax(0, m_config.rebootDelayMs), this, [this, serial] {
        SimDevice *dev = m_site.bySerial(serial);
        if (!dev)
            return;
        dev->online = true;
        dev->bootTime = QDateTime::currentDateTime();
        sendRebootReport(serial);
    });
    return true;
}

bool SimServer::notify(const QByteArray &serial, quint8 hi, quint8 lo,
                       const std::function<QByteArray(const SimDevice &)> &body)
{
    const SimDevice *d = m_site.bySerial(serial);
    if (!d)
        return false;
    SimFrame f;
    f.code = 0x03;
    f.sub = 0x01;
    // A 16-bit counter shared by all notifications, so it wraps to 0 after 65535.
    f.cmdId = ++m_notifyId;
    f.body.append(char(hi));
    f.body.append(char(lo));
    f.body.append(body(*d));
    // The frame is encoded once and the same bytes go to each link. Sub-code -1 ties it to no
    // stream, and the count rises once per link that receives it.
    const QByteArray bytes = f.encode();
    for (auto &s : m_sessions) {
        if (!s->isOpen() || (m_config.requireLogin && !s->loggedIn()))
            continue;
        s->enqueue({bytes}, -1, false);
        ++m_stats.notifications;
    }
    return true;
}

bool SimServer::sendTip(const QByteArray &serial)
{
    return notify(serial, 0xA0, 0x2D, [this](const SimDevice &d) { return m_handler.tipBody(d); });
}

bool SimServer::sendNumberProgramRequest(const QByteArray &serial)
{
    // Uses the same body as a tip; only the inner code differs.
    return notify(serial, 0xA0, 0x2B, [this](const SimDevice &d) { return m_handler.tipBody(d); });
}

bool SimServer::sendDownloadRequest(const QByteArray &serial, const QByteArray &resNbr)
{
    return notify(serial, 0x04, 0x04, [this, resNbr](const SimDevice &d) { return m_handler.downloadRequestBody(d, resNbr); });
}

bool SimServer::sendUpgradeReport(const QByteArray &serial, const SimUpgradeReport &report)
{
    return notify(serial, 0x04, 0x03, [this, report](const SimDevice &d) { return m_handler.upgradeReportBody(d, report); });
}

bool SimServer::sendRebootReport(const QByteArray &serial)
{
    return notify(serial, 0x04, 0x02, [this](const SimDevice &d) { return m_handler.rebootReportBody(d); });
}

bool SimServer::sendIpChangeReport(const QByteArray &serial)
{
    return notify(serial, 0x04, 0x01, [this](const SimDevice &d) { return m_handler.ipChangeBody(d); });
}

bool SimServer::sendShellReport(const QByteArray &serial, const QByteArray &text)
{
    return notify(serial, 0x04, 0x05, [this, text](const SimDevice &d) { return m_handler.shellReportBody(d, text); });
}

void SimServer::sendGarbage(const QByteArray &bytes)
{
    // Unframed bytes go to every link, logged in or not.
    for (auto &s : m_sessions)
        s->writeRaw(bytes);
}

void SimServer::closeAllLinks()
{
    // close() reports through a queued signal, so the list is not changed under this loop.
    for (auto &s : m_sessions)
        s->close();
}

} // namespace kerno::sim
