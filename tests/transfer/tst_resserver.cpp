// The resource server over real TCP on 127.0.0.1, with a device-side client that encodes the
// firmware requests itself.
#include "common/Digest.h"
#include "transfer/TFWManager.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QScopeGuard>

#include <atomic>
#include <thread>

using namespace kerno;

namespace {

QByteArray pattern(qsizetype size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] = char(x >> 16);
    }
    return bytes;
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The device's side of the wire: Tfs_cmd_head is command (LE16), six code bytes, code_enum (LE16),
// resid (LE16); the data request adds the block number (LE32).
QByteArray head(quint16 command, const QByteArray &code, quint16 codeEnum, quint16 resid)
{
    QByteArray bytes(12, '\0');
    qToLittleEndian(command, bytes.data());
    std::memcpy(bytes.data() + 2, code.constData(), size_t(qMin<qsizetype>(6, code.size())));
    qToLittleEndian(codeEnum, bytes.data() + 8);
    qToLittleEndian(resid, bytes.data() + 10);
    return bytes;
}
QByteArray codeReq(const QByteArray &code, quint16 codeEnum = 0, quint16 resid = 8200)
{
    return head(0x6001, code, codeEnum, resid);
}
QByteArray dataReq(const QByteArray &code, quint32 block, quint16 codeEnum = 0, quint16 resid = 8200)
{
    QByteArray bytes = head(0x6003, code, codeEnum, resid);
    bytes.resize(16);
    qToLittleEndian(block, bytes.data() + 12);
    return bytes;
}
QByteArray overReq(const QByteArray &code, quint16 codeEnum = 0, quint16 resid = 8200)
{
    return head(0x6005, code, codeEnum, resid);
}

quint16 u16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
quint32 u32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
qint32 i32(const QByteArray &b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }

struct CodeResponse
{
    quint16 command = 0;
    QByteArray code;
    quint16 codeEnum = 0;
    quint16 resid = 0;
    qint32 result = 0;
    quint32 length = 0;
    quint32 blkSize = 0;
    quint32 blkTotal = 0;
    QByteArray md5;
    QByteArray name;
    QByteArray body; // bytes 12 to the end
};

CodeResponse decodeCode(const QByteArray &b)
{
    CodeResponse r;
    r.command = u16(b, 0);
    r.code = b.mid(2, 6);
    r.codeEnum = u16(b, 8);
    r.resid = u16(b, 10);
    r.result = i32(b, 12);
    r.length = u32(b, 16);
    r.blkSize = u32(b, 20);
    r.blkTotal = u32(b, 24);
    r.md5 = b.mid(28, 16);
    r.name = b.mid(44, 64);
    r.name.truncate(r.name.indexOf('\0') < 0 ? 64 : r.name.indexOf('\0'));
    r.body = b.mid(12);
    return r;
}

// A blocking client socket with a receive time-out, so a broken server fails a test instead of
// hanging it.
class Client
{
public:
    Client() = default;
    ~Client() { close(); }
    Client(const Client &) = delete;
    Client &operator=(const Client &) = delete;

    // From source (a local address) when given, as another host of the site would connect.
    bool connectTo(quint16 port, const char *source = nullptr)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            if (::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
                return false;
        }
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        timeval tv{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Closes at once with a reset, as a device that loses power mid-transfer looks to the server.
    void abort()
    {
        linger lg{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        close();
    }
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }
    // Other send and receive time-outs (seconds without progress).
    void setTimeouts(int seconds)
    {
        timeval tv{seconds, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    bool send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }
    // Exactly size bytes, or what came before the time-out or the server's close.
    QByteArray read(qsizetype size)
    {
        QByteArray bytes(size, '\0');
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::recv(m_fd, bytes.data() + done, size_t(size - done), 0);
            if (n <= 0)
                break;
            done += n;
        }
        bytes.truncate(done);
        return bytes;
    }
    // The server closed the connection within ms (a read gives end of stream or a reset).
    bool closedWithin(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return false;
        char c;
        return ::recv(m_fd, &c, 1, MSG_DONTWAIT) <= 0;
    }
    // Nothing at all arrives within ms, and the connection is still open.
    bool quietFor(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// Fetches a whole image the way a device does; empty on any failure.
QByteArray fetch(Client &client, const QByteArray &code, quint16 codeEnum = 0)
{
    if (!client.send(codeReq(code, codeEnum)))
        return {};
    const CodeResponse rsp = decodeCode(client.read(108));
    if (rsp.command != 0x6002 || rsp.result != 0)
        return {};
    QByteArray image;
    for (quint32 block = 0; block < rsp.blkTotal; ++block) {
        if (!client.send(dataReq(code, block, codeEnum)))
            return {};
        const QByteArray d = client.read(1048);
        if (d.size() != 1048 || u16(d, 0) != 0x6004 || i32(d, 12) != 0 || u32(d, 16) != block)
            return {};
        image += d.mid(24, u32(d, 20));
    }
    if (md5(image) != rsp.md5)
        return {};
    return image;
}

} // namespace

class TestResServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_storePath = m_dir.path() + "/FWFile";
        m_small = pattern(2500, 1);
        m_large = pattern(300 * 1024 + 17, 2);
        addFirmware("123456", m_small, "small text");
        addFirmware("654321", m_large, "large text");
        addFirmware("111111", pattern(10, 3), QByteArray());
        QVERIFY(QFile::remove(m_storePath + "/111111/111111.txt"));
        // Firmware-like folders beside the store, which no request may reach.
        QVERIFY(QDir().mkpath(m_dir.path() + "/999999"));
        QVERIFY(writeFile(m_dir.path() + "/999999/999999", "outside"));
        QVERIFY(writeFile(m_dir.path() + "/999999/999999.txt", "outside"));
    }

    void init()
    {
        m_manager = std::make_unique<TFWManager>();
        m_manager->ScanPath(m_storePath);
        m_server = std::make_unique<TResServer>();
        m_server->setPort(0);
        m_server->setBindAddress(QHostAddress(QHostAddress::LocalHost));
        m_server->setWorkClass(TResServerDLWorker::workClass(*m_manager));
        // Far beyond what any case takes even on a starved machine (clients connected at the start of
        // a case may only send their first request much later); the idle case sets its own limit.
        m_server->setIdleTimeout(60000);
        // Every client of these cases connects from 127.0.0.1; the limit cases set their own.
        m_server->setMaxConnectionsPerPeer(1000);
        QVERIFY(m_server->Open());
        QVERIFY(m_server->Port() != 0);
        QVERIFY(m_server->Running());
        QCOMPARE(m_server->workThreadCount(), 5);
    }

    void cleanup()
    {
        m_server.reset();
        m_manager.reset();
    }

    void defaults()
    {
        TResServer server;
        QCOMPARE(server.Port(), quint16(8849));
        QCOMPARE(server.IdleTimeout(), quint64(120000));
        QVERIFY(!server.Running());
        QCOMPARE(server.MaxConnections(), 800);
        QCOMPARE(server.MaxConnectionsPerPeer(), 16);
        QCOMPARE(server.MaxWorkThreads(), 40);
        server.setMaxConnections(50);
        QCOMPARE(server.MaxWorkThreads(), 5); // never below the five of the start
    }

    void secondServerOnTheSamePortFails()
    {
        TResServer other;
        other.setPort(m_server->Port());
        other.setBindAddress(QHostAddress(QHostAddress::LocalHost));
        other.setWorkClass(TResServerDLWorker::workClass(*m_manager));
        QVERIFY(!other.Open());
        QVERIFY(!other.Running());
    }

    void fetchImage_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<int>("codeEnum");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("binary") << QByteArray("123456") << 0 << m_small << QByteArray("123456");
        QTest::newRow("text companion") << QByteArray("123456") << 1 << QByteArray("small text")
                                        << QByteArray("123456.txt");
        QTest::newRow("numbered name") << QByteArray("123456") << 3 << m_small << QByteArray("123456.3");
        QTest::newRow("large") << QByteArray("654321") << 0 << m_large << QByteArray("654321");
        QTest::newRow("large, high enum") << QByteArray("654321") << 65535 << m_large
                                          << QByteArray("654321.65535");
    }

    void fetchImage()
    {
        QFETCH(QByteArray, code);
        QFETCH(int, codeEnum);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, name);
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        QVERIFY(client.send(codeReq(code, quint16(codeEnum), 4321)));
        const CodeResponse rsp = decodeCode(client.read(108));
        QCOMPARE(rsp.command, quint16(0x6002));
        QCOMPARE(rsp.code, code);
        QCOMPARE(rsp.codeEnum, quint16(codeEnum));
        QCOMPARE(rsp.resid, quint16(4321));
        QCOMPARE(rsp.result, 0);
        QCOMPARE(rsp.length, quint32(expected.size()));
        QCOMPARE(rsp.blkSize, 1024u);
        QCOMPARE(rsp.blkTotal, quint32((expected.size() + 1023) / 1024));
        QCOMPARE(rsp.md5, md5(expected));
        QCOMPARE(rsp.name, name);

        QByteArray image;
        for (quint32 block = 0; block <= rsp.blkTotal; ++block) {
            QVERIFY(client.send(dataReq(code, block, quint16(codeEnum), 4321)));
            const QByteArray d = client.read(1048);
            QCOMPARE(d.size(), 1048);
            QCOMPARE(u16(d, 0), quint16(0x6004));
            QCOMPARE(d.mid(2, 10), codeReq(code, quint16(codeEnum), 4321).mid(2, 10));
            QCOMPARE(i32(d, 12), 0);
            QCOMPARE(u32(d, 16), block);
            const quint32 len = u32(d, 20);
            QCOMPARE(len, quint32(std::clamp<qsizetype>(expected.size() - qsizetype(block) * 1024, 0, 1024)));
            // Unused bytes of the block are zero.
            QCOMPARE(d.mid(24 + len), QByteArray(1024 - len, '\0'));
            image += d.mid(24, len);
        }
        QCOMPARE(image.size(), expected.size());
        QVERIFY(image == expected);
        QCOMPARE(md5(image), rsp.md5);

        QVERIFY(client.send(overReq(code, quint16(codeEnum))));
        const QByteArray over = client.read(16);
        QCOMPARE(over.size(), 16);
        QCOMPARE(u16(over, 0), quint16(0x6006));
        QCOMPARE(i32(over, 12), 0);
        // The firmware stays held after the over request, until the connection ends.
        QCOMPARE(m_manager->refCount(code), 1);
        client.close();
        QTRY_COMPARE(m_manager->refCount(code), 0);
    }

    void smallImageBlockLengths()
    {
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        QVERIFY(client.send(codeReq("123456")));
        QCOMPARE(decodeCode(client.read(108)).blkTotal, 3u);
        const quint32 lengths[] = {1024, 1024, 452, 0};
        for (quint32 block = 0; block < 4; ++block) {
            QVERIFY(client.send(dataReq("123456", block)));
            QCOMPARE(u32(client.read(1048), 20), lengths[block]);
        }
    }

    // Codes that are not firmware of the store, including ones that try to name a path.
    void refusedCodes_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("unknown") << QByteArray("777777");
        QTest::newRow("no text companion") << QByteArray("111111");
        QTest::newRow("outside the store") << QByteArray("999999");
        QTest::newRow("parent") << QByteArray("../999");
        QTest::newRow("parent twice") << QByteArray("../../");
        QTest::newRow("backslash parent") << QByteArray("..\\999");
        QTest::newRow("absolute") << QByteArray("/etc/p");
        QTest::newRow("letters") << QByteArray("12345A");
        QTest::newRow("nul") << QByteArray("12345\0", 6);
        QTest::newRow("blank") << QByteArray("12345 ");
        QTest::newRow("high bytes") << QByteArray("\xB1\xB2\xB3\xB4\xB5\xB6");
    }

    void refusedCodes()
    {
        QFETCH(QByteArray, code);
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        QVERIFY(client.send(codeReq(code, 0, 77)));
        const QByteArray raw = client.read(108);
        QCOMPARE(raw.size(), 108);
        const CodeResponse rsp = decodeCode(raw);
        QCOMPARE(rsp.command, quint16(0x6002));
        QCOMPARE(rsp.code, code);
        QCOMPARE(rsp.resid, quint16(77));
        QCOMPARE(rsp.result, -1);
        // Every other field of the body is zero.
        QCOMPARE(rsp.body.mid(4), QByteArray(92, '\0'));

        QVERIFY(client.send(dataReq(code, 0)));
        const QByteArray d = client.read(1048);
        QCOMPARE(i32(d, 12), -1);
        QCOMPARE(d.mid(16), QByteArray(1032, '\0'));
        QVERIFY(client.send(overReq(code)));
        QCOMPARE(i32(client.read(16), 12), -1);

        // The connection still serves a valid code afterwards.
        QCOMPARE(fetch(client, "123456"), m_small);
    }

    void switchingCodesReleasesTheFirst()
    {
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        QCOMPARE(fetch(client, "123456"), m_small);
        QCOMPARE(m_manager->refCount("123456"), 1);
        QCOMPARE(fetch(client, "654321"), m_large);
        QCOMPARE(m_manager->refCount("123456"), 0);
        QCOMPARE(m_manager->refCount("654321"), 1);
        // A failed code leaves nothing held: data requests are refused.
        QVERIFY(client.send(codeReq("000000")));
        QCOMPARE(decodeCode(client.read(108)).result, -1);
        QCOMPARE(m_manager->refCount("654321"), 0);
    }

    void twoConnectionsShareOneLoad()
    {
        Client a;
        Client b;
        QVERIFY(a.connectTo(m_server->Port()));
        QVERIFY(b.connectTo(m_server->Port()));
        QCOMPARE(fetch(a, "123456"), m_small);
        QCOMPARE(fetch(b, "123456"), m_small);
        QCOMPARE(m_manager->refCount("123456"), 2);
        a.close();
        QTRY_COMPARE(m_manager->refCount("123456"), 1);
        b.close();
        QTRY_COMPARE(m_manager->refCount("123456"), 0);
    }

    // A request split at any byte, with pauses so the server sees the pieces in separate reads.
    void requestsSplitAtEveryByte()
    {
        const QByteArray stream = codeReq("123456") + dataReq("123456", 2) + overReq("123456");
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        for (int cut = 1; cut < stream.size(); ++cut) {
            QVERIFY(client.send(stream.left(cut)));
            QThread::msleep(2);
            QVERIFY(client.send(stream.mid(cut)));
            const CodeResponse code = decodeCode(client.read(108));
            QCOMPARE(code.command, quint16(0x6002));
            QCOMPARE(code.result, 0);
            const QByteArray data = client.read(1048);
            QCOMPARE(u16(data, 0), quint16(0x6004));
            QCOMPARE(u32(data, 16), 2u);
            QVERIFY(data.mid(24, 452) == m_small.mid(2048));
            const QByteArray over = client.read(16);
            QCOMPARE(u16(over, 0), quint16(0x6006));
            QCOMPARE(i32(over, 12), 0);
        }
    }

    void oneByteAtATime()
    {
        const QByteArray stream = codeReq("123456") + dataReq("123456", 1);
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        for (char c : stream) {
            QVERIFY(client.send(QByteArray(1, c)));
            QThread::msleep(1);
        }
        QCOMPARE(decodeCode(client.read(108)).result, 0);
        QVERIFY(client.read(1048).mid(24) == m_small.mid(1024, 1024));
    }

    // Every request of a whole fetch in one write; all are answered, in order.
    void allRequestsInOneWrite()
    {
        const quint32 blocks = quint32((m_large.size() + 1023) / 1024);
        QByteArray stream = codeReq("654321");
        for (quint32 block = 0; block < blocks; ++block)
            stream += dataReq("654321", block);
        stream += overReq("654321");
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        // Written from another thread: the server may not read more until its answers are taken.
        std::jthread writer([&] { client.send(stream); });
        QCOMPARE(decodeCode(client.read(108)).blkTotal, blocks);
        QByteArray image;
        for (quint32 block = 0; block < blocks; ++block) {
            const QByteArray d = client.read(1048);
            QCOMPARE(u32(d, 16), block);
            image += d.mid(24, u32(d, 20));
        }
        writer.join();
        QVERIFY(image == m_large);
        QCOMPARE(u16(client.read(16), 0), quint16(0x6006));
    }

    // Unknown command numbers are skipped as bare headers; requests after them are answered.
    void unknownCommandsAreSkipped()
    {
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        QVERIFY(client.send(head(0x6002, "123456", 0, 0) + head(0x1234, "abcdef", 0, 0) + codeReq("123456")));
        const CodeResponse rsp = decodeCode(client.read(108));
        QCOMPARE(rsp.command, quint16(0x6002));
        QCOMPARE(rsp.result, 0);
        QVERIFY(client.quietFor(50));
    }

    void garbageDoesNotDisturbOthers()
    {
        Client garbage;
        Client half;
        QVERIFY(garbage.connectTo(m_server->Port()));
        QVERIFY(half.connectTo(m_server->Port()));
        QVERIFY(garbage.send(pattern(100000, 9)));
        QVERIFY(half.send(dataReq("123456", 0).left(13)));
        Client good;
        QVERIFY(good.connectTo(m_server->Port()));
        QCOMPARE(fetch(good, "654321"), m_large);
        QVERIFY(m_server->Running());
    }

    void peersThatVanish()
    {
        {
            // Half a request, then gone.
            Client client;
            QVERIFY(client.connectTo(m_server->Port()));
            QVERIFY(client.send(codeReq("123456").left(7)));
        }
        {
            // Gone in the middle of a block, with many answers still unread.
            Client client;
            QVERIFY(client.connectTo(m_server->Port()));
            QVERIFY(client.send(codeReq("654321")));
            QCOMPARE(decodeCode(client.read(108)).result, 0);
            QByteArray many;
            for (int i = 0; i < 300; ++i)
                many += dataReq("654321", quint32(i));
            QVERIFY(client.send(many));
            QCOMPARE(client.read(500).size(), 500);
            client.abort();
        }
        QTRY_COMPARE(m_manager->refCount("654321"), 0);
        QTRY_COMPARE(sum(m_server->clientCounts()), 0);
        Client good;
        QVERIFY(good.connectTo(m_server->Port()));
        QCOMPARE(fetch(good, "654321"), m_large);
    }

    // A device that closes its side still gets the answers to what it sent, and its connection
    // ends at once rather than at the idle limit.
    void peerCloseEndsTheConnectionAtOnce()
    {
        Client client;
        QVERIFY(client.connectTo(m_server->Port()));
        QVERIFY(client.send(codeReq("123456") + dataReq("123456", 0)));
        client.shutdownWrite();
        QCOMPARE(decodeCode(client.read(108)).result, 0);
        QCOMPARE(client.read(1048).size(), 1048);
        QVERIFY(client.closedWithin(2000));
        QTRY_COMPARE_WITH_TIMEOUT(m_manager->refCount("123456"), 0, 10000);
    }

    // A device that sends requests and reads nothing fills its own socket; the server keeps serving
    // the others on the same thread, and the slow device loses nothing once it reads.
    void slowReaderDoesNotBlockOthers()
    {
        // While its answers wait, the server reads no more requests from the slow reader, so the idle
        // limit runs from its last request read, and serving the others first can take a long while
        // on a starved machine. This case is not about the idle limit: the default one.
        m_server->Close();
        m_server->setIdleTimeout(TResServer::DefaultIdleTimeout);
        QVERIFY(m_server->Open());
        // One thread per connection pair: fill the first thread with the slow reader and the others.
        Client slow;
        QVERIFY(slow.connectTo(m_server->Port()));
        // Its requests wait in the socket until it reads, that is until the others are served, which
        // takes seconds on a starved machine: the client's usual 5 s without progress would end the
        // send half-way, and the reads would then wait for answers to requests never sent.
        slow.setTimeouts(120);
        std::vector<std::unique_ptr<Client>> others;
        for (int i = 0; i < 9; ++i) {
            others.push_back(std::make_unique<Client>());
            QVERIFY(others.back()->connectTo(m_server->Port()));
        }
        QTRY_COMPARE(sum(m_server->clientCounts()), 10);

        const int requests = 8000; // about 8 MB of answers, far beyond the socket buffers
        QByteArray stream = codeReq("654321");
        for (int i = 0; i < requests; ++i)
            stream += dataReq("654321", quint32(i % 301));
        std::atomic<bool> sent{false};
        std::jthread writer([&] { sent = slow.send(stream); });
        QThread::msleep(200);

        for (auto &client : others)
            QCOMPARE(fetch(*client, "654321"), m_large);

        QCOMPARE(decodeCode(slow.read(108)).result, 0);
        for (int i = 0; i < requests; ++i) {
            const QByteArray d = slow.read(1048);
            QCOMPARE(d.size(), 1048);
            const quint32 block = quint32(i % 301);
            QCOMPARE(u32(d, 16), block);
            QVERIFY(d.mid(24, u32(d, 20)) == m_large.mid(qsizetype(block) * 1024, 1024));
        }
        writer.join();
        QVERIFY(sent);
    }

    void silentClientTimesOut()
    {
        m_server->Close();
        m_server->setIdleTimeout(1000);
        QVERIFY(m_server->Open());
        Client silent;
        QVERIFY(silent.connectTo(m_server->Port()));
        Client chatty;
        QVERIFY(chatty.connectTo(m_server->Port()));
        QElapsedTimer timer;
        timer.start();
        // The chatty one sends a request every 150 ms, well inside the limit even on a starved
        // machine, and stays open.
        for (int i = 0; i < 10; ++i) {
            QVERIFY(chatty.send(codeReq("123456")));
            QCOMPARE(decodeCode(chatty.read(108)).result, 0);
            QThread::msleep(150);
        }
        QVERIFY(silent.closedWithin(3000));
        QVERIFY(timer.elapsed() >= 950);
        QCOMPARE(fetch(chatty, "123456"), m_small);
        QVERIFY(chatty.closedWithin(3000));
    }

    void thirtyClientsAtOnce()
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 30; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->Port()));
        }
        QTRY_COMPARE(sum(m_server->clientCounts()), 30);
        // The least busy thread takes each new connection: six each.
        QCOMPARE(m_server->clientCounts(), (QList<int>{6, 6, 6, 6, 6}));

        std::vector<QByteArray> results(clients.size());
        std::vector<std::jthread> threads;
        for (size_t i = 0; i < clients.size(); ++i)
            threads.emplace_back([&, i] { results[i] = fetch(*clients[i], i % 2 ? "654321" : "123456"); });
        for (auto &t : threads)
            t.join();
        for (size_t i = 0; i < clients.size(); ++i)
            QVERIFY2(results[i] == (i % 2 ? m_large : m_small), qPrintable(QString::number(i)));
        QCOMPARE(m_manager->refCount("654321"), 15);
    }

    void newThreadWhenAllAreFull()
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 100; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->Port()));
        }
        QTRY_COMPARE(sum(m_server->clientCounts()), 100);
        QCOMPARE(m_server->workThreadCount(), 5);
        Client extra;
        QVERIFY(extra.connectTo(m_server->Port()));
        QTRY_COMPARE(m_server->workThreadCount(), 6);
        QCOMPARE(m_server->clientCounts().last(), 1);
        QCOMPARE(fetch(extra, "123456"), m_small);
        // The least busy thread keeps taking new connections, the new one included.
        clients.front()->close();
        QTRY_COMPARE(sum(m_server->clientCounts()), 100);
        QCOMPARE(m_server->clientCounts().first(), 19);
        Client another;
        QVERIFY(another.connectTo(m_server->Port()));
        QTRY_COMPARE(sum(m_server->clientCounts()), 101);
        QCOMPARE(m_server->clientCounts(), (QList<int>{19, 20, 20, 20, 20, 2}));
    }

    // Any host of the site's network could take the server down: a new thread per 20 connections
    // without bound, no limit per peer, until the descriptors ran out and a real device's fetch
    // failed. Here the process may hold 600 descriptors; a host (127.0.0.2) opens 400 connections
    // that each send half a request and wait. The server keeps only its share of them, and a device
    // at another address still fetches its firmware.
    void floodFromOnePeerLeavesRoomForOthers()
    {
        m_server->Close();
        m_server->setMaxConnectionsPerPeer(8);
        QVERIFY(m_server->Open());
        rlimit old{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &old) == 0);
        rlimit tight = old;
        tight.rlim_cur = std::min<rlim_t>(old.rlim_cur, 600);
        QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
        const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &old); });

        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < 400; ++i) {
            auto client = std::make_unique<Client>();
            if (!client->connectTo(m_server->Port(), "127.0.0.2"))
                break;
            client->send(codeReq("123456").left(5));
            flood.push_back(std::move(client));
        }
        QCOMPARE(int(flood.size()), 400);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->connectionCountOf(QHostAddress(QStringLiteral("127.0.0.2"))), 8, 20000);
        QCOMPARE(m_server->workThreadCount(), 5);
        // The connections beyond the peer's share were closed at once, not left to the idle limit.
        QTRY_COMPARE_WITH_TIMEOUT(closedCount(flood), 392, 20000);

        Client device;
        QVERIFY(device.connectTo(m_server->Port(), "127.0.0.1"));
        QCOMPARE(fetch(device, "654321"), m_large);
        QCOMPARE(m_server->connectionCountOf(QHostAddress(QStringLiteral("127.0.0.2"))), 8);
    }

    // The total is bounded too, and so the number of work threads: beyond the limit a connection is
    // closed at once; once connections end, new ones are served again.
    void totalLimitBoundsConnectionsAndThreads()
    {
        m_server->Close();
        m_server->setMaxConnections(50);
        QVERIFY(m_server->Open());
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 60; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->Port()));
        }
        QTRY_COMPARE(m_server->connectionCount(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(closedCount(clients), 10, 20000);
        QCOMPARE(m_server->workThreadCount(), 5);
        QCOMPARE(sum(m_server->clientCounts()), 50);

        clients.clear();
        QTRY_COMPARE(m_server->connectionCount(), 0);
        Client again;
        QVERIFY(again.connectTo(m_server->Port()));
        QCOMPARE(fetch(again, "123456"), m_small);
    }

    // Threads started for a busy moment used to stay for ever; beyond the first five they end once
    // they have been idle for the limit.
    void extraThreadsEndWhenIdle()
    {
        m_server->Close();
        m_server->setThreadIdleTimeout(300);
        QVERIFY(m_server->Open());
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 130; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->Port()));
        }
        QTRY_COMPARE(sum(m_server->clientCounts()), 130);
        QCOMPARE(m_server->workThreadCount(), 7);
        // Busy threads stay, however long.
        QTest::qWait(600);
        QCOMPARE(m_server->workThreadCount(), 7);
        clients.clear();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->workThreadCount(), 5, 20000);
        QCOMPARE(sum(m_server->clientCounts()), 0);
        // And the server grows again when it must.
        for (int i = 0; i < 101; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->Port()));
        }
        QTRY_COMPARE(m_server->workThreadCount(), 6);
        QCOMPARE(fetch(*clients.back(), "123456"), m_small);
    }

    void closeWhileClientsAreConnected()
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 12; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_server->Port()));
        }
        QCOMPARE(fetch(*clients[0], "654321"), m_large);
        // One mid-stream with unread answers, one with half a request.
        QByteArray many;
        for (int i = 0; i < 2000; ++i)
            many += dataReq("654321", quint32(i % 100));
        QVERIFY(clients[1]->send(codeReq("654321") + many));
        QVERIFY(clients[2]->send(codeReq("123456").left(5)));
        QTRY_COMPARE(sum(m_server->clientCounts()), 12);

        QElapsedTimer timer;
        timer.start();
        m_server->Close();
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!m_server->Running());
        QCOMPARE(m_server->workThreadCount(), 0);
        QCOMPARE(m_manager->refCount("654321"), 0);
        for (size_t i = 2; i < clients.size(); ++i)
            QVERIFY(clients[i]->closedWithin(1000));
        Client late;
        QVERIFY(!late.connectTo(m_server->Port()));

        // The server opens again on the same port.
        QVERIFY(m_server->Open());
        Client again;
        QVERIFY(again.connectTo(m_server->Port()));
        QCOMPARE(fetch(again, "123456"), m_small);
    }

private:
    static int closedCount(std::vector<std::unique_ptr<Client>> &clients)
    {
        int closed = 0;
        for (auto &client : clients)
            closed += client->closedWithin(0) ? 1 : 0;
        return closed;
    }

    static int sum(const QList<int> &counts)
    {
        int total = 0;
        for (int c : counts)
            total += c;
        return total;
    }

    void addFirmware(const QString &code, const QByteArray &image, const QByteArray &text)
    {
        QVERIFY(QDir().mkpath(m_storePath + '/' + code));
        QVERIFY(writeFile(m_storePath + '/' + code + '/' + code, image));
        QVERIFY(writeFile(m_storePath + '/' + code + '/' + code + ".txt", text));
    }

    QTemporaryDir m_dir;
    QString m_storePath;
    QByteArray m_small;
    QByteArray m_large;
    std::unique_ptr<TFWManager> m_manager;
    std::unique_ptr<TResServer> m_server;
};

QTEST_GUILESS_MAIN(TestResServer)
#include "tst_resserver.moc"
