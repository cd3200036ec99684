/*
 * Implements RawClient's blocking framing over a QTcpSocket. encode writes a ten-byte big-endian
 * header before the body, and read buffers socket data until a whole frame is there, then splits
 * it back into RawFrame fields. request joins the two by sending under a fresh ID and keeping only
 * the replies to that ID. login is one such request with a JSON body, and its success is a single
 * reply holding one zero byte.
 */
#include "support_RawClient.h"

#include <QHostAddress>

nlohmann::ordered_json RawFrame::json() const
{
    // With exceptions disabled, a body that is empty or not JSON yields a discarded value instead
    // of throwing.
    return nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

bool RawClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(3000);
}

QByteArray RawClient::encode(quint8 sub, quint16 cmdId, const QByteArray &body)
{
    // The checksum is the 16-bit wrapping sum of the body bytes only, without the header: body
    // "ab" gives 0x61 + 0x62 = 0x00C3.
    quint16 sum = 0;
    for (char c : body)
        sum = quint16(sum + quint8(c));
    // The length covers header and body, so an empty body gives 10.
    const quint16 len = quint16(10 + body.size());
    QByteArray f;
    f += char(0x02);
    f += char(sub);
    f += char(cmdId >> 8);
    f += char(cmdId & 0xFF);
    // Bytes 4 and 5 hold the response ID, which is always zero in frames this client builds.
    f += char(0);
    f += char(0);
    f += char(len >> 8);
    f += char(len & 0xFF);
    f += char(sum >> 8);
    f += char(sum & 0xFF);
    return f + body;
}

void RawClient::write(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

std::optional<RawFrame> RawClient::read(int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (true) {
        // Ten bytes are needed before the length can be read. A length below 10 is never taken as
        // a frame, so those bytes stay buffered and read waits until it times out.
        if (m_buffer.size() >= 10) {
            const auto b = [this](int i) { return quint8(m_buffer.at(i)); };
            const quint16 len = quint16(b(6) << 8 | b(7));
            if (len >= 10 && m_buffer.size() >= len) {
                RawFrame f;
                f.code = b(0);
                f.sub = b(1);
                f.cmdId = quint16(b(2) << 8 | b(3));
                f.rspId = quint16(b(4) << 8 | b(5));
                f.length = len;
                f.checksum = quint16(b(8) << 8 | b(9));
                f.body = m_buffer.mid(10, len - 10);
                quint16 sum = 0;
                for (char c : f.body)
                    sum = quint16(sum + quint8(c));
                // A wrong checksum does not drop the frame; it is returned with checksumOk false
                // so tests can see it.
                f.checksumOk = sum == f.checksum;
                // Only this frame's bytes are removed; any part of the next frame stays buffered
                // for the next call.
                m_buffer.remove(0, len);
                return f;
            }
        }
        // The time limit counts from the start of the call across all loop passes; a closed socket
        // ends the wait even with a partial frame buffered.
        const qint64 left = timeoutMs - t.elapsed();
        if (left <= 0 || m_socket.state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(int(left)))
            return std::nullopt;
        m_buffer += m_socket.readAll();
    }
}

std::vector<RawFrame> RawClient::request(quint8 sub, const QByteArray &body, int timeoutMs)
{
    const quint16 id = nextId();
    send(sub, id, body);
    std::vector<RawFrame> out;
    while (auto f = read(timeoutMs)) {
        // Frames with another code, sub or command ID are skipped. Response ID 0 marks the last
        // reply and is kept.
        if (f->code != 0x82 || f->sub != sub || f->cmdId != id)
            continue; // relayed notifications and stale replies
        out.push_back(*f);
        if (f->rspId == 0)
            break;
    }
    return out;
}

bool RawClient::login(const QByteArray &account, const QByteArray &password)
{
    nlohmann::ordered_json j;
    j["NAME"] = "test-pc";
    j["ACCOUNT"] = account.toStdString();
    j["PASSWORD"] = password.toStdString();
    const auto replies = request(0x02, QByteArray::fromStdString(j.dump()));
    // One reply whose body is exactly one zero byte counts as accepted.
    return replies.size() == 1 && replies[0].body == QByteArray(1, '\0');
}
