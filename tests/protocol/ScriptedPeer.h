#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <memory>

// A proxy stand-in on 127.0.0.1 that sends exactly the bytes a test gives it and hands the test
// every frame the tool sent. It runs on the test's own thread with the blocking socket calls; the
// transfer under test has its own worker thread.
class ScriptedPeer
{
public:
    ScriptedPeer();
    quint16 port() const { return m_server.serverPort(); }
    bool accept(int ms = 3000);
    // The next frame the tool sent, or empty when none arrives within ms. Heartbeats are collected
    // in heartbeats() and skipped unless keepHeartbeats.
    QByteArray readFrame(int ms = 3000, bool keepHeartbeats = false);
    // Every frame (heartbeats included) that arrives within ms.
    QList<QByteArray> readFramesFor(int ms);
    // Writes the bytes in one write and waits until they have left.
    void send(const QByteArray &bytes);
    // Waits until the tool has read every byte sent to it, so that what is sent next comes to it in
    // a read of its own. A pause would not do: a starved worker reads late and gets both at once.
    bool waitToolRead(int ms = 5000);
    void closeClient();
    bool hasClient() const { return m_client != nullptr; }
    const QList<QByteArray> &heartbeats() const { return m_heartbeats; }

private:
    QByteArray takeFrame();

    QTcpServer m_server;
    std::unique_ptr<QTcpSocket> m_client;
    QByteArray m_buffer;
    QList<QByteArray> m_heartbeats;
};


inline ScriptedPeer::ScriptedPeer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
}

inline bool ScriptedPeer::accept(int ms)
{
    if (!m_server.waitForNewConnection(ms))
        return false;
    m_client.reset(m_server.nextPendingConnection());
    if (!m_client)
        return false;
    m_client->setParent(nullptr);
    m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_buffer.clear();
    return true;
}

inline QByteArray ScriptedPeer::takeFrame()
{
    if (m_buffer.size() < 10)
        return {};
    const int length = (static_cast<quint8>(m_buffer[6]) << 8) | static_cast<quint8>(m_buffer[7]);
    if (length < 10) {
        const QByteArray junk = m_buffer;
        m_buffer.clear();
        return junk;
    }
    if (m_buffer.size() < length)
        return {};
    const QByteArray frame = m_buffer.left(length);
    m_buffer.remove(0, length);
    return frame;
}

inline QByteArray ScriptedPeer::readFrame(int ms, bool keepHeartbeats)
{
    if (!m_client)
        return {};
    QDeadlineTimer deadline(ms);
    for (;;) {
        for (QByteArray frame = takeFrame(); !frame.isEmpty(); frame = takeFrame()) {
            const bool heartbeat = frame.size() == 10 && frame[0] == 0x02 && frame[1] == 0x01;
            if (heartbeat)
                m_heartbeats.append(frame);
            if (!heartbeat || keepHeartbeats)
                return frame;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return {};
        if (m_client->bytesAvailable() == 0 && !m_client->waitForReadyRead(int(left)))
            return {};
        m_buffer.append(m_client->readAll());
    }
}

inline QList<QByteArray> ScriptedPeer::readFramesFor(int ms)
{
    QList<QByteArray> frames;
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        const QByteArray frame = readFrame(int(deadline.remainingTime()), true);
        if (!frame.isEmpty())
            frames.append(frame);
    }
    return frames;
}

inline void ScriptedPeer::send(const QByteArray &bytes)
{
    if (!m_client)
        return;
    m_client->write(bytes);
    while (m_client->bytesToWrite() > 0 && m_client->waitForBytesWritten(3000)) {
    }
}

inline bool ScriptedPeer::waitToolRead(int ms)
{
    if (!m_client)
        return false;
    // The kernel's count of unread bytes on the tool's end of the connection (Linux: /proc/net/tcp,
    // addresses and ports in hex as the kernel holds them; 127.0.0.1 reads 0100007F).
    const auto endpoint = [](quint16 port) {
        return QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    };
    const QByteArray toolEnd = endpoint(m_client->peerPort());
    const QByteArray peerEnd = endpoint(m_client->localPort());
    QDeadlineTimer deadline(ms);
    for (;;) {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (table.open(QIODevice::ReadOnly)) {
            for (QByteArray line = table.readLine(); !line.isEmpty(); line = table.readLine()) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                if (fields.size() > 4 && fields[1] == toolEnd && fields[2] == peerEnd) {
                    const QList<QByteArray> queues = fields[4].split(':');
                    if (queues.size() == 2 && queues[1].toUInt(nullptr, 16) == 0)
                        return true;
                }
            }
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
}

inline void ScriptedPeer::closeClient()
{
    if (m_client) {
        m_client->disconnectFromHost();
        if (m_client->state() != QAbstractSocket::UnconnectedState)
            m_client->waitForDisconnected(1000);
        m_client.reset();
    }
}
