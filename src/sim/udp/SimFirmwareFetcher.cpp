/*
 * Plays devices downloading firmware from the resource server over TCP. fetch() connects,
 * optionally from a given local address, and runs fetchPart twice: for the image (code_enum 0) and
 * then for its description (code_enum 1). Each part is a code request that announces the length,
 * block size, block count and MD5 digest, then one data request per block, then a check of length
 * and digest. The over request is sent only after both parts succeed. Exchange makes each request
 * a blocking write followed by a read of a fixed-size reply, and fetchMany runs independent
 * fetches on parallel threads.
 */
#include "sim/udp/SimFirmwareFetcher.h"

#include "sim/udp/SimUdpSite.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

#include <cstring>
#include <thread>

namespace kerno::sim {

namespace {

// The server's records are raw little-endian layouts.
void putLe(QByteArray &b, quint32 v, int size)
{
    for (int i = 0; i < size; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

// Builds the value from the highest byte down. Callers pass it only replies whose full size has
// already been checked.
quint32 le(const QByteArray &b, int at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

// Builds the 12-byte request header: the command, the code cut or zero-padded to 6 bytes, then
// code_enum and the resource ID, each integer as 2 little-endian bytes.
QByteArray head(quint16 command, const QByteArray &code, quint16 codeEnum, quint16 resID)
{
    QByteArray h;
    putLe(h, command, 2);
    h += code.left(6).leftJustified(6, '\0');
    putLe(h, codeEnum, 2);
    putLe(h, resID, 2);
    return h;
}

class Exchange
{
public:
    explicit Exchange(QTcpSocket &socket) : m_socket(socket) {}

    // Sends request and reads a reply of exactly size bytes; empty on time-out or close.
    QByteArray ask(const QByteArray &request, int size)
    {
        if (m_socket.write(request) != request.size())
            return {};
        QByteArray reply;
        // Loops until exactly size bytes arrive, because TCP may split a reply. Reading no more
        // than the missing count leaves the bytes of any later reply in the socket. It waits only
        // when nothing is buffered, for at most ReplyTimeoutMs each time.
        while (reply.size() < size) {
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(SimFirmwareFetcher::ReplyTimeoutMs))
                return {};
            reply += m_socket.read(size - reply.size());
        }
        return reply;
    }

private:
    QTcpSocket &m_socket;
};

// One part of the firmware (code_enum 0 or 1): announce, blocks, digest check.
bool fetchPart(Exchange &x, const QByteArray &code, quint16 codeEnum, quint16 resID, QByteArray &out, QString &error)
{
    const QByteArray rsp = x.ask(head(SimFirmwareFetcher::CodeReq, code, codeEnum, resID), 108);
    // The code answer is 108 bytes: it starts with reply command 0x6002 and has a signed status at
    // offset 12, where 0 means the server holds the firmware.
    if (rsp.size() != 108 || le(rsp, 0, 2) != 0x6002) {
        error = QStringLiteral("no answer to the code request");
        return false;
    }
    if (qint32(le(rsp, 12, 4)) != 0) {
        error = QStringLiteral("the server has no firmware %1").arg(QString::fromLatin1(code));
        return false;
    }
    const quint32 length = le(rsp, 16, 4);
    const quint32 blkSize = le(rsp, 20, 4);
    const quint32 blkTotal = le(rsp, 24, 4);
    const QByteArray digest = rsp.mid(28, 16);
    // The block count must be the rounded-up quotient: 2500 bytes in 1024-byte blocks need 3
    // blocks. A zero block size is refused before it can be used as a divisor.
    if (blkSize == 0 || blkSize > 1024 || blkTotal != (length + blkSize - 1) / blkSize) {
        error = QStringLiteral("the code answer announces %1 blocks of %2 bytes for %3 bytes").arg(blkTotal).arg(blkSize).arg(length);
        return false;
    }
    out.clear();
    out.reserve(length);
    for (quint32 blk = 0; blk < blkTotal; ++blk) {
        QByteArray req = head(SimFirmwareFetcher::DataReq, code, codeEnum, resID);
        putLe(req, blk, 4);
        // Each block answer is a fixed 1048 bytes: a 24-byte header with the status at 12, the
        // block number at 16 and the valid length at 20, followed by up to 1024 data bytes. Only
        // the first len data bytes are kept.
        const QByteArray d = x.ask(req, 1048);
        if (d.size() != 1048 || le(d, 0, 2) != 0x6004) {
            error = QStringLiteral("no answer for block %1").arg(blk);
            return false;
        }
        const quint32 len = le(d, 20, 4);
        if (qint32(le(d, 12, 4)) != 0 || le(d, 16, 4) != blk || len > 1024) {
            error = QStringLiteral("block %1 refused").arg(blk);
            return false;
        }
        out += d.mid(24, len);
    }
    // The block lengths must add up to the announced length before the MD5 of the whole part is
    // compared with the announced digest.
    if (quint32(out.size()) != length) {
        error = QStringLiteral("received %1 of %2 bytes").arg(out.size()).arg(length);
        return false;
    }
    if (QCryptographicHash::hash(out, QCryptographicHash::Md5) != digest) {
        error = QStringLiteral("the digest does not match");
        return false;
    }
    return true;
}

} // namespace

SimFetchResult SimFirmwareFetcher::fetch(const QString &host, quint16 port, const QByteArray &code, quint16 resID,
                                         const QString &localAddress)
{
    SimFetchResult r;
    QElapsedTimer timer;
    timer.start();
    QTcpSocket socket;
    // Binding before connecting makes the connection leave from that local address.
    if (!localAddress.isEmpty() && !socket.bind(QHostAddress(localAddress))) {
        r.error = QStringLiteral("cannot connect from %1: %2").arg(localAddress, socket.errorString());
        return r;
    }
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(ConnectTimeoutMs)) {
        r.error = QStringLiteral("cannot connect to %1:%2: %3").arg(host).arg(port).arg(socket.errorString());
        return r;
    }
    Exchange x(socket);
    // The description is fetched only once the image has succeeded. A failure in either part
    // leaves its message in r.error and skips the over request.
    if (!fetchPart(x, code, 0, resID, r.image, r.error) || !fetchPart(x, code, 1, resID, r.description, r.error)) {
        r.milliseconds = timer.elapsed();
        return r;
    }
    const QByteArray over = x.ask(head(OverReq, code, 0, resID), 16);
    if (over.size() != 16 || le(over, 0, 2) != 0x6006 || qint32(le(over, 12, 4)) != 0) {
        r.error = QStringLiteral("the over request was not confirmed");
    } else {
        r.ok = true;
        r.version = SimUdpSite::appVersionIn(r.description);
    }
    socket.disconnectFromHost();
    r.milliseconds = timer.elapsed();
    return r;
}

std::vector<SimFetchResult> SimFirmwareFetcher::fetchMany(const QString &host, quint16 port, const QByteArray &code,
                                                          int count, quint16 resID)
{
    std::vector<SimFetchResult> results(size_t(qMax(0, count)));
    std::vector<std::thread> threads;
    threads.reserve(results.size());
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] { results[i] = fetch(host, port, code, resID); });
    for (std::thread &t : threads)
        t.join();
    return results;
}

} // namespace kerno::sim
