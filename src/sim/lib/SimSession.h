#pragma once

#include "sim/lib/SimFrameReader.h"

#include <QObject>
#include <QTcpSocket>

#include <deque>
#include <memory>
#include <vector>

namespace kerno::sim {

class SimServer;

// One TCP link from the tool: cuts the incoming bytes into frames for the server and writes the
// replies through an output queue that is drained as the socket accepts bytes (a long scan never
// sits whole in memory twice, and a cancel can still take back what has not gone out).
// Lives on the simulator's thread.
class SimSession : public QObject
{
    Q_OBJECT
public:
    // Takes ownership of the socket; server is a back reference to the owner.
    SimSession(std::unique_ptr<QTcpSocket> socket, SimServer *server, int id);
    ~SimSession() override;

    int id() const { return m_id; }
    bool loggedIn() const { return m_loggedIn; }
    void setLoggedIn(bool on) { m_loggedIn = on; }
    bool isOpen() const;

    // Queue frames (already encoded) for sending; cancellable ones belong to a stream of sub.
    void enqueue(std::vector<QByteArray> frames, int sub, bool cancellable);
    // Drop the not yet written frames of a stream; true when there were any.
    // Writes frames again each time they have all gone out, until the stream of sub is cancelled
    // or the link closes (a proxy that streams without end).
    void enqueueEndless(std::vector<QByteArray> frames, int sub);
    bool cancelStream(int sub);
    bool hasStream(int sub) const;
    void writeRaw(const QByteArray &bytes);
    // Write the first bytes of data, then close the link (a link that breaks in mid-reply).
    void writeThenClose(const QByteArray &data, int bytes);
    void close();

signals:
    void closed(kerno::sim::SimSession *session);

private:
    void onReadyRead();
    void pump();
    void reportClosed();

    struct Out
    {
        QByteArray data;
        int sub = -1;
        bool cancellable = false;
        bool started = false;
    };

    std::vector<QByteArray> m_endlessFrames;
    int m_endlessSub = -1;
    std::unique_ptr<QTcpSocket> m_socket;
    SimServer *m_server; // back reference, not owned
    int m_id;
    bool m_loggedIn = false;
    bool m_waitingTimer = false;
    bool m_pumping = false;
    bool m_closing = false;
    bool m_closedReported = false;
    SimFrameReader m_reader;
    std::deque<Out> m_queue;
};

} // namespace kerno::sim
