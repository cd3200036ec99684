/*
 * Runs one TCP link between the tool and the simulator. Incoming bytes go into `m_reader`, and
 * each complete frame is passed to the owning `SimServer`. Replies wait in `m_queue`, and `pump()`
 * moves them into the socket until its buffer holds `kHighWater` bytes. `pump()` runs again on
 * each `bytesWritten`. `SimServer::faults()` can make `pump()` write frames in pieces with timed
 * pauses between them. An endless stream refills the queue whenever it runs dry. `m_closing` and
 * `m_closedReported` make sure that no write happens after a close starts and that `closed` is
 * emitted at most once.
 */
#include "sim/lib/SimSession.h"

#include "sim/lib/SimServer.h"

#include <QScopeGuard>
#include <QTimer>

namespace kerno::sim {

namespace {
// Enough to keep the socket busy without holding a whole long stream in its buffer.
constexpr qint64 kHighWater = 256 * 1024;
} // namespace

SimSession::SimSession(std::unique_ptr<QTcpSocket> socket, SimServer *server, int id)
    : m_socket(std::move(socket)), m_server(server), m_id(id)
{
    // The `unique_ptr` owns the socket, so it is detached from any Qt parent; otherwise both the
    // parent and `m_socket` would delete it.
    m_socket->setParent(nullptr);
    // Replies go out as they are made: no coalescing with the peer's delayed acknowledgements.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &SimSession::onReadyRead);
    // Each `bytesWritten` lets `pump()` top up the socket buffer as the socket drains.
    connect(m_socket.get(), &QTcpSocket::bytesWritten, this, &SimSession::pump);
    connect(m_socket.get(), &QTcpSocket::disconnected, this, &SimSession::reportClosed);
    // An error that leaves the socket connected does not end the session; only one that drops the
    // connection reports it closed.
    connect(m_socket.get(), &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            reportClosed();
    });
}

SimSession::~SimSession()
{
    if (m_socket) {
        // The signals are cut before `abort()`, so the abort cannot emit `closed` for an object
        // that is being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

bool SimSession::isOpen() const
{
    // This turns false as soon as `m_closing` is set, even while a `writeThenClose` disconnect is
    // still flushing; that stops any further queueing or pumping.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && !m_closing;
}

void SimSession::onReadyRead()
{
    m_reader.append(m_socket->readAll());
    QString error;
    while (true) {
        // This takes complete frames until none is left. A null frame with an empty error means
        // only that more bytes are needed.
        auto frame = m_reader.next(&error);
        if (!frame) {
            if (!error.isEmpty())
                m_server->badFrame(this, error);
            break;
        }
        m_server->handleFrame(this, *frame);
        // `handleFrame` may close the session; in that case the frames still buffered are not
        // handled.
        if (!isOpen())
            break;
    }
}

void SimSession::enqueue(std::vector<QByteArray> frames, int sub, bool cancellable)
{
    if (!isOpen())
        return;
    for (QByteArray &f : frames)
        m_queue.push_back({std::move(f), sub, cancellable, false});
    pump();
}

void SimSession::enqueueEndless(std::vector<QByteArray> frames, int sub)
{
    if (!isOpen())
        return;
    // Only one endless stream exists at a time; a new call replaces the frames and sub-code of the
    // previous one.
    m_endlessFrames = std::move(frames);
    m_endlessSub = sub;
    pump();
}

bool SimSession::hasStream(int sub) const
{
    if (!m_endlessFrames.empty() && m_endlessSub == sub)
        return true;
    // Started frames do not count, because part of them is already on the wire and they can no
    // longer be taken back.
    for (const Out &o : m_queue)
        if (o.cancellable && o.sub == sub && !o.started)
            return true;
    return false;
}

bool SimSession::cancelStream(int sub)
{
    if (!m_endlessFrames.empty() && m_endlessSub == sub) {
        m_endlessFrames.clear();
        m_endlessSub = -1;
    }
    const auto before = m_queue.size();
    // In chunked mode, a frame with some pieces already sent stays queued; removing it would leave
    // a cut frame on the wire. The return value counts only queue entries.
    std::erase_if(m_queue, [sub](const Out &o) { return o.cancellable && o.sub == sub && !o.started; });
    return m_queue.size() != before;
}

void SimSession::writeRaw(const QByteArray &bytes)
{
    // Raw bytes are tagged sub -1 and are not cancellable, so `cancelStream` never removes them.
    if (isOpen())
        m_queue.push_back({bytes, -1, false, false});
    pump();
}

void SimSession::writeThenClose(const QByteArray &data, int bytes)
{
    if (!isOpen())
        return;
    // Pending replies are dropped, and the prefix goes straight to the socket, past `pump()` and
    // its chunking. For example, 100 bytes of data with `bytes` 40 sends the first 40; `bytes` of
    // 0 or less sends nothing.
    m_queue.clear();
    if (bytes > 0)
        m_socket->write(data.left(bytes));
    m_closing = true;
    // Lets what was written reach the peer before the close.
    m_socket->disconnectFromHost();
}

void SimSession::close()
{
    m_queue.clear();
    m_endlessFrames.clear();
    m_closing = true;
    if (m_socket)
        m_socket->abort();
    // `abort()` can also emit `disconnected`; the guard in `reportClosed` keeps `closed` to a
    // single emission.
    reportClosed();
}

void SimSession::reportClosed()
{
    if (m_closedReported)
        return;
    m_closedReported = true;
    emit closed(this);
}

void SimSession::pump()
{
    // flush() can report bytesWritten from inside this loop; the queue must not change under it.
    if (m_pumping || m_waitingTimer || !isOpen())
        return;
    m_pumping = true;
    const auto done = qScopeGuard([this] { m_pumping = false; });
    const SimFaultInjector &faults = m_server->faults();
    const int chunk = faults.chunkBytes;
    const int pause = faults.chunkDelayMs;
    // The queue is filled only while fewer than `kHighWater` bytes are waiting in the socket; the
    // next `bytesWritten` resumes it.
    while (m_socket->bytesToWrite() < kHighWater) {
        if (m_queue.empty()) {
            // With the queue empty, the endless frames are copied in again as cancellable entries
            // of `m_endlessSub`, so `cancelStream` can withdraw the copy.
            if (m_endlessFrames.empty())
                break;
            for (const QByteArray &f : m_endlessFrames)
                m_queue.push_back({f, m_endlessSub, true, false});
        }
        Out &o = m_queue.front();
        // Each pass writes one piece. For example, with a chunk of 100 a 250-byte frame goes out
        // as 100, 100 and 50 bytes, and it leaves the queue after the third piece. `piece` is a
        // copy, so popping the entry first is harmless.
        if (chunk > 0) {
            const QByteArray piece = o.data.left(chunk);
            o.data.remove(0, piece.size());
            o.started = true;
            if (o.data.isEmpty())
                m_queue.pop_front();
            m_socket->write(piece);
            // Flushing puts each piece on the wire before the pause. A failed flush can close the
            // link, so `isOpen` is checked next.
            m_socket->flush();
            if (!isOpen())
                return;
            if (pause > 0) {
                // This flag blocks `bytesWritten`-driven pumps until the timer fires. The timer's
                // context object is `this`, so it does not run after the session is gone.
                m_waitingTimer = true;
                QTimer::singleShot(pause, this, [this] {
                    m_waitingTimer = false;
                    pump();
                });
                return;
            }
        } else {
            m_socket->write(o.data);
            m_queue.pop_front();
        }
    }
}

} // namespace kerno::sim
