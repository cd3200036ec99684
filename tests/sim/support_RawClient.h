#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

// A bare client of the proxy link for the simulator's tests. It encodes and checks frames itself,
// byte by byte, so that it shares no code with the simulator it tests nor with the tool.
struct RawFrame
{
    quint8 code = 0;
    quint8 sub = 0;
    quint16 cmdId = 0;
    quint16 rspId = 0;
    quint16 length = 0;
    quint16 checksum = 0;
    QByteArray body;
    bool checksumOk = true;

    nlohmann::ordered_json json() const;
};

class RawClient
{
public:
    bool connectTo(quint16 port);
    static QByteArray encode(quint8 sub, quint16 cmdId, const QByteArray &body);
    void write(const QByteArray &bytes);
    void send(quint8 sub, quint16 cmdId, const QByteArray &body) { write(encode(sub, cmdId, body)); }
    // The next frame, or none when nothing complete arrived in time.
    std::optional<RawFrame> read(int timeoutMs = 3000);
    // Sends a request and collects its replies up to and including the one with response ID 0.
    std::vector<RawFrame> request(quint8 sub, const QByteArray &body, int timeoutMs = 5000);
    bool login(const QByteArray &account, const QByteArray &password);
    quint16 nextId() { return ++m_id; }
    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
    quint16 m_id = 100;
};
