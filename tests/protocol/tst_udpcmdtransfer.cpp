// The LAN UDP transport on real sockets: the tool side on 127.0.0.1, simulated devices on 127.0.0.2 and
// 127.0.0.3 with the same port, each written here with its own frame code.
#include "common/Address.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmd.h"
#include "protocol/TUDPCmdTransfer.h"
#include "protocol/TUDPCmdTransferManager.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace kerno;
using std::chrono::milliseconds;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The device's own reading of the frame.
struct DevFrame
{
    quint8 trans = 0;
    quint8 code = 0;
    quint8 sub = 0;
    quint16 id = 0;
    QByteArray address;
    QByteArray body;
};

QByteArray devFrame(quint8 trans, quint8 code, quint8 sub, quint16 id, const QByteArray &body,
                    const QByteArray &address = hex("7F000001"))
{
    const int length = body.size() + 13;
    QByteArray f;
    f += char(0xA1);
    f += char(trans);
    f += char(length % 256);
    f += char((length / 256 + 0x5A) % 256);
    f += address;
    f += char(code);
    f += char(sub);
    f += char(id / 256);
    f += char(id % 256);
    f += body;
    int sum = 0;
    for (int i = 8; i < f.size(); ++i)
        sum += quint8(f[i]);
    f += char(sum % 256);
    return f;
}

DevFrame devParse(const QByteArray &f)
{
    DevFrame d;
    d.trans = quint8(f[1]);
    d.address = f.mid(4, 4);
    d.code = quint8(f[8]);
    d.sub = quint8(f[9]);
    d.id = quint16(quint8(f[10]) * 256 + quint8(f[11]));
    d.body = f.mid(12, f.size() - 13);
    return d;
}

// A simulated device: a socket on addr:port (SO_REUSEADDR, as real simulated devices set it) and a
// thread that records every datagram and lets the test's behaviour answer it.
class DevicePeer
{
public:
    using Behaviour = std::function<void(DevicePeer &, const QByteArray &, int index)>;

    DevicePeer(const char *address, quint16 port, quint16 toolPort, Behaviour behaviour)
        : m_toolPort(toolPort), m_behaviour(std::move(behaviour))
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        m_bound = ::bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0;
        m_thread = std::thread([this] { run(); });
    }

    ~DevicePeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

    bool bound() const { return m_bound; }

    void sendToTool(const QByteArray &datagram, const char *toolAddress = "127.0.0.1")
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(m_toolPort);
        ::inet_pton(AF_INET, toolAddress, &sa.sin_addr);
        ::sendto(m_fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    }

    // Waits until at least count datagrams arrived.
    bool waitFor(int count, int timeoutMs = 3000)
    {
        std::unique_lock guard(m_lock);
        return m_cond.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                               [&] { return m_received.size() >= count; });
    }

    QList<QByteArray> received()
    {
        std::lock_guard guard(m_lock);
        return m_received;
    }

    // The sender's port of each datagram received.
    QList<quint16> fromPorts()
    {
        std::lock_guard guard(m_lock);
        return m_fromPorts;
    }

private:
    void run()
    {
        char buffer[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
            if (n < 0)
                continue;
            const QByteArray datagram(buffer, n);
            int index;
            {
                std::lock_guard guard(m_lock);
                m_received.append(datagram);
                m_fromPorts.append(ntohs(from.sin_port));
                index = m_received.size() - 1;
            }
            m_cond.notify_all();
            if (m_behaviour)
                m_behaviour(*this, datagram, index);
        }
    }

    int m_fd = -1;
    bool m_bound = false;
    quint16 m_toolPort;
    Behaviour m_behaviour;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_cond;
    QList<QByteArray> m_received;
    QList<quint16> m_fromPorts;
    std::thread m_thread;
};

// Behaviours. A request is anything that is not B5 A1 / B7 A1.
bool isRequest(const DevFrame &d)
{
    return !((d.code == 0xB5 || d.code == 0xB7) && d.sub == 0xA1);
}

void ack(DevicePeer &peer, const DevFrame &d)
{
    peer.sendToTool(devFrame(d.trans, 0xB5, 0xA1, d.id, {}));
}

void result(DevicePeer &peer, const DevFrame &d, const QByteArray &body, quint8 subDelta = 0x80)
{
    peer.sendToTool(devFrame(d.trans, d.code, quint8(d.sub + subDelta), d.id, body));
}

DevicePeer::Behaviour ackAndResult(QByteArray body)
{
    return [body](DevicePeer &peer, const QByteArray &datagram, int) {
        const DevFrame d = devParse(datagram);
        if (!isRequest(d))
            return;
        ack(peer, d);
        result(peer, d, body);
    };
}

// CheckSynCmdReturn and PickCmd hand out each outcome once, so they are polled here rather than with
// QTRY_*, which evaluates its expression once more at the end.
TCmdStatus pollStatus(TBaseUDPCmdTransfer &transfer, TUDPCmd &cmd, TCmdStatus wanted, int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    TCmdStatus status = transfer.CheckSynCmdReturn(cmd);
    while (status != wanted && timer.elapsed() < timeoutMs) {
        QThread::msleep(5);
        status = transfer.CheckSynCmdReturn(cmd);
    }
    return status;
}

std::unique_ptr<TUDPCmd> pollPick(TBaseUDPCmdTransfer &transfer, int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<TUDPCmd> cmd = transfer.PickCmd();
    while (!cmd && timer.elapsed() < timeoutMs) {
        QThread::msleep(5);
        cmd = transfer.PickCmd();
    }
    return cmd;
}

} // namespace

class TstUdpCmdTransfer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TUDPCmdTransfer> m_tool;
    quint16 m_port = 0;

    // The default time-outs are for exchanges that succeed: long enough that a starved machine never
    // sends a request twice or gives up on a result that is on its way.
    std::unique_ptr<TUDPCmd> request(quint16 id, bool wantReturn, int replyTimeOut = 3000, int timeOut = 5000)
    {
        auto cmd = std::make_unique<TUDPCmd>();
        cmd->setCmdCode(0x31);
        cmd->setSubCode(0x05);
        cmd->setCmdID(id);
        cmd->setCmdData(hex("0122B8"));
        cmd->setWantReturn(wantReturn);
        cmd->setReplyTimeOut(replyTimeOut);
        cmd->setTimeOut(timeOut);
        return cmd;
    }

private slots:
    void init()
    {
        m_tool = std::make_unique<TUDPCmdTransfer>();
        m_tool->setLocalAddress("127.0.0.1");
        m_tool->setLocalPort(0);
        QVERIFY(m_tool->Start());
        QVERIFY(m_tool->Running());
        m_port = quint16(m_tool->LocalPort());
        QVERIFY(m_port != 0);
        m_tool->setRemotePort(m_port);
    }

    void cleanup()
    {
        m_tool.reset();
    }

    void sendWithResult()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, ackAndResult(hex("0122B800")));
        QVERIFY(device.bound());
        auto cmd = request(4711, true);
        QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QVERIFY(cmd->SendSucc());
        QVERIFY(cmd->ExecSucc());
        QVERIFY(cmd->ReturnCmd());
        QCOMPARE(cmd->ReturnCmd()->SubCode(), quint8(0x85));
        QCOMPARE(cmd->ReturnCmd()->CmdData(), hex("0122B800"));
        QCOMPARE(cmd->ReturnCmd()->FromIP(), QByteArray("127.0.0.2"));

        // The device saw the request addressed to itself, then the tool's receipt of the result.
        QVERIFY(device.waitFor(2));
        const auto got = device.received();
        const DevFrame req = devParse(got[0]);
        QCOMPARE(req.trans, quint8(0xF1));
        QCOMPARE(req.address, hex("7F000002"));
        QCOMPARE(req.id, quint16(4711));
        QCOMPARE(req.body, hex("0122B8"));
        QCOMPARE(got[1], devFrame(0xF1, 0xB5, 0xA1, 4711, {}, hex("7F000002")));
        QVERIFY(!m_tool->PickCmd());
    }

    void ackWithoutResultWanted()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int) {
            ack(peer, devParse(datagram));
        });
        auto cmd = request(7, false);
        QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QVERIFY(cmd->SendSucc());
        QVERIFY(!cmd->ReturnCmd());
    }

    // The device misses the first datagram: the second, identical one gets through.
    void retryAfterDrop()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int index) {
            const DevFrame d = devParse(datagram);
            if (index == 0 || !isRequest(d))
                return;
            ack(peer, d);
            result(peer, d, hex("00"));
        });
        auto cmd = request(100, true, 150);
        QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QVERIFY(cmd->ReturnCmd());
        const auto got = device.received();
        QVERIFY(got.size() >= 2);
        QCOMPARE(got[0], got[1]);
    }

    void noAcknowledgement()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, {});
        auto cmd = request(200, true, 100);
        QVERIFY(!m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QVERIFY(!cmd->SendSucc());
        QVERIFY(device.waitFor(3));
        QCOMPARE(device.received().size(), 3);
    }

    void acknowledgedButNoResult()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int) {
            ack(peer, devParse(datagram));
        });
        // A generous wait for the acknowledgement: on a starved machine a short one would run out
        // before the acknowledgement is handled and send the request again.
        auto cmd = request(300, true, 5000, 200);
        QVERIFY(!m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QVERIFY(cmd->SendSucc());
        QVERIFY(!cmd->ExecSucc());
        QCOMPARE(device.received().size(), 1); // acknowledged at once: no second send
    }

    void endFrame_data()
    {
        QTest::addColumn<bool>("ackFirst");
        QTest::addColumn<bool>("outcome");
        // Closed before the receipt: the exchange counts as done, without a result.
        QTest::newRow("end instead of ack") << false << true;
        // Closed after the receipt instead of the result: no result, a failure.
        QTest::newRow("end after ack") << true << false;
    }

    void endFrame()
    {
        QFETCH(bool, ackFirst);
        QFETCH(bool, outcome);
        DevicePeer device("127.0.0.2", m_port, m_port, [ackFirst](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (ackFirst) {
                ack(peer, d);
                QThread::msleep(30);
            }
            peer.sendToTool(devFrame(0x01, 0xB7, 0xA1, d.id, {}));
        });
        auto cmd = request(400, true, 5000, 5000);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"), outcome);
        QVERIFY(timer.elapsed() < 4500); // ended by the frame, not by a time-out
        QVERIFY(!cmd->ReturnCmd());
    }

    void invalidDatagram_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("endFrameExpected");
        const QByteArray good = devFrame(0xF1, 0x30, 0x13, 0x0102, hex("22B800"));
        QByteArray noOffset = good;
        noOffset[3] = char(quint8(noOffset[3]) - 0x5A);
        QTest::newRow("no 0x5A offset") << noOffset << true;
        QByteArray badSum = good;
        badSum[badSum.size() - 1] = char(quint8(badSum.back()) + 1);
        QTest::newRow("checksum") << badSum << true;
        QByteArray badStart = good;
        badStart[0] = '\xA0';
        QTest::newRow("start byte") << badStart << true;
        QTest::newRow("12 bytes") << good.left(12) << true;
        QTest::newRow("11 bytes") << good.left(11) << false;
        QTest::newRow("one byte") << QByteArray(1, '\xA1') << false;
    }

    // A corrupt datagram is answered with an end frame and changes nothing else.
    void invalidDatagram()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, endFrameExpected);
        DevicePeer device("127.0.0.2", m_port, m_port, {});
        auto pending = request(0x0102, true, 5000, 5000);
        QVERIFY(m_tool->SynSendCmd(0xF1, *pending, m_port, "127.0.0.2"));
        QVERIFY(device.waitFor(1));

        device.sendToTool(datagram);
        // A valid frame afterwards shows when the bad one has been dealt with.
        device.sendToTool(devFrame(0xF1, 0x30, 0x13, 0x0999, hex("22B800")));
        QVERIFY(device.waitFor(endFrameExpected ? 3 : 2));
        QTest::qWait(50);
        const auto got = device.received();
        if (endFrameExpected) {
            QCOMPARE(got.size(), 3);
            QCOMPARE(got[1], devFrame(0x01, 0xB7, 0xA1, 0x0102, {}, hex("7F000002")));
        } else {
            QCOMPARE(got.size(), 2);
        }
        QCOMPARE(devParse(got.back()).code, quint8(0xB5));
        QCOMPARE(m_tool->CheckSynCmdReturn(*pending), csSendWait);
        // The valid frame is acknowledged before it is filed as unasked.
        auto unasked = pollPick(*m_tool);
        QVERIFY(unasked);
        QCOMPARE(unasked->CmdID(), quint16(0x0999));
        QVERIFY(!m_tool->PickCmd());
        m_tool->ForgetSynCmd(*pending);
    }

    void unaskedCommand()
    {
        DevicePeer device("127.0.0.3", m_port, m_port, {});
        device.sendToTool(devFrame(0xF1, 0x30, 0x13, 500, hex("22B800")));
        QVERIFY(device.waitFor(1));
        QCOMPARE(device.received().at(0), devFrame(0xF1, 0xB5, 0xA1, 500, {}, hex("7F000003")));
        std::unique_ptr<TUDPCmd> cmd = pollPick(*m_tool);
        QVERIFY(cmd);
        QCOMPARE(cmd->FromIP(), QByteArray("127.0.0.3"));
        QCOMPARE(cmd->TransCode(), quint8(0xF1));
        QCOMPARE(cmd->CmdCode(), quint8(0x30));
        QCOMPARE(cmd->SubCode(), quint8(0x13));
        QCOMPARE(cmd->CmdData(), hex("22B800"));
    }

    // A result whose sub-code is not the request's + 0x80 is no result.
    void wrongSubCodeIsUnasked()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d))
                return;
            ack(peer, d);
            result(peer, d, hex("01"), 0x81);
        });
        auto cmd = request(600, true, 300, 300);
        QVERIFY(!m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        auto unasked = pollPick(*m_tool);
        QVERIFY(unasked);
        QCOMPARE(unasked->SubCode(), quint8(0x86));
    }

    void synSendWithResult()
    {
        std::atomic<bool> sendResult{false};
        DevicePeer device("127.0.0.2", m_port, m_port, [&](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d))
                return;
            ack(peer, d);
            while (!sendResult)
                QThread::msleep(5);
            result(peer, d, hex("AA"));
        });
        auto cmd = request(700, true, 2000, 5000);
        QVERIFY(m_tool->SynSendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        // Acknowledged: the entry moved on, nothing else yet (the device holds the result back).
        // The device records the request before it acknowledges it, so the tool may still be
        // handling the acknowledgement: wait for the entry to move.
        QTRY_VERIFY(device.received().size() == 1);
        QCOMPARE(pollStatus(*m_tool, *cmd, csRetWait), csRetWait);
        QVERIFY(cmd->SendSucc());
        QCOMPARE(device.received().size(), 1);
        sendResult = true;
        QCOMPARE(pollStatus(*m_tool, *cmd, csReturend), csReturend);
        QVERIFY(cmd->ExecSucc());
        QVERIFY(cmd->ReturnCmd());
        QCOMPARE(cmd->ReturnCmd()->CmdData(), hex("AA"));
    }

    void synSendEndFrame()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int) {
            peer.sendToTool(devFrame(0x01, 0xB7, 0xA1, devParse(datagram).id, {}));
        });
        auto cmd = request(701, true, 2000, 5000);
        QVERIFY(m_tool->SynSendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QCOMPARE(pollStatus(*m_tool, *cmd, csReturend), csReturend);
        QVERIFY(!cmd->ReturnCmd());
    }

    void synSendTimeouts_data()
    {
        QTest::addColumn<bool>("deviceAcks");
        QTest::addColumn<int>("status");
        QTest::newRow("no ack") << false << int(csReplyTimeout);
        QTest::newRow("ack, no result") << true << int(csExecTimeOut);
    }

    void synSendTimeouts()
    {
        QFETCH(bool, deviceAcks);
        QFETCH(int, status);
        DevicePeer device("127.0.0.2", m_port, m_port, [deviceAcks](DevicePeer &peer, const QByteArray &datagram, int) {
            if (deviceAcks)
                ack(peer, devParse(datagram));
        });
        // Long enough that a starved machine still looks before the first time-out runs out.
        auto cmd = request(702, true, 600, 1200);
        QVERIFY(m_tool->SynSendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        if (deviceAcks)
            QCOMPARE(pollStatus(*m_tool, *cmd, csRetWait), csRetWait);
        else
            QCOMPARE(m_tool->CheckSynCmdReturn(*cmd), csSendWait);
        QCOMPARE(int(pollStatus(*m_tool, *cmd, TCmdStatus(status))), status);
        // Reported once; the entry is gone.
        QCOMPARE(m_tool->CheckSynCmdReturn(*cmd), csRetWait);
    }

    // The notice of a non-blocking send: what the device did, the statuses noticed, and what
    // CheckSynCmdReturn says from inside the notice (it must not find the transport's lock held).
    void synSendNotice_data()
    {
        QTest::addColumn<int>("behaviour");
        QTest::addColumn<QList<int>>("noticed");
        QTest::newRow("ack and result") << 0 << QList<int>{csRetWait, csReturend};
        QTest::newRow("end frame") << 1 << QList<int>{csReturend};
        QTest::newRow("ack only") << 2 << QList<int>{csRetWait};
        QTest::newRow("silent: time-outs are not noticed") << 3 << QList<int>{};
    }

    void synSendNotice()
    {
        QFETCH(int, behaviour);
        QFETCH(QList<int>, noticed);
        DevicePeer device("127.0.0.2", m_port, m_port, [behaviour](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d) || behaviour == 3)
                return;
            if (behaviour == 1) {
                peer.sendToTool(devFrame(0x01, 0xB7, 0xA1, d.id, {}));
                return;
            }
            ack(peer, d);
            if (behaviour == 0)
                result(peer, d, hex("AA"));
        });
        // The check inside the notice ends an entry whose time-out has run out, so the time-outs
        // leave a starved machine room to deliver the acknowledgement and the result first.
        auto cmd = request(704, true, 600, 1200);
        std::mutex lock;
        QList<int> statuses; // noticed, then what the check said inside the notice
        std::condition_variable changed;
        const TSynCmdNotice notice = [&](TCmdStatus status) {
            const TCmdStatus checked = m_tool->CheckSynCmdReturn(*cmd);
            // Told under the lock: the test may end (and the variable go) once it sees the statuses.
            std::lock_guard guard(lock);
            statuses << int(status) << int(checked);
            changed.notify_all();
        };
        QVERIFY(m_tool->SynCmdNotices());
        QVERIFY(m_tool->SynSendCmd(0xF1, *cmd, m_port, "127.0.0.2", notice));
        QList<int> expected;
        for (int status : noticed)
            expected << status << status; // the state is in place when the notice comes
        {
            std::unique_lock guard(lock);
            changed.wait_for(guard, std::chrono::seconds(3), [&] { return statuses.size() >= expected.size(); });
        }
        QTest::qWait(1300); // past both time-outs: nothing more may be noticed
        std::lock_guard guard(lock);
        QCOMPARE(statuses, expected);
        if (behaviour == 0)
            QCOMPARE(cmd->ReturnCmd()->CmdData(), hex("AA"));
    }

    // Non-blocking and blocking sends go out from the transport's own bound port, where the answers
    // arrive; no socket per send.
    void sendsFromOwnPort()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, ackAndResult(hex("00")));
        auto first = request(705, true);
        QVERIFY(m_tool->SynSendCmd(0xF1, *first, m_port, "127.0.0.2"));
        QCOMPARE(pollStatus(*m_tool, *first, csReturend), csReturend);
        auto second = request(706, true);
        QVERIFY(m_tool->SendCmd(0xF1, *second, m_port, "127.0.0.2"));
        const auto got = device.received();
        const auto ports = device.fromPorts();
        QList<quint16> requestPorts;
        for (int i = 0; i < got.size(); ++i)
            if (isRequest(devParse(got[i])))
                requestPorts << ports[i];
        QCOMPARE(requestPorts, (QList<quint16>{m_port, m_port}));
    }

    // Results that come after the caller gave up match nothing and are kept as unasked commands;
    // nobody may pick them, so the list keeps only the newest MaxUnaskedCmds.
    void lateResultsDoNotAccumulate()
    {
        DevicePeer device("127.0.0.2", m_port, m_port, nullptr);
        const int count = int(TUDPCmdTransfer::MaxUnaskedCmds) + 20;
        constexpr int Batch = 50; // within the sockets' default buffers
        std::vector<std::unique_ptr<TUDPCmd>> cmds;
        for (int i = 0; i < count; ++i) {
            cmds.push_back(request(quint16(1000 + i), true, 1500, 5000));
            QVERIFY(m_tool->SynSendCmd(0xF1, *cmds.back(), m_port, "127.0.0.2"));
            if ((i + 1) % Batch == 0 || i + 1 == count)
                QVERIFY(device.waitFor(i + 1));
        }
        for (auto &cmd : cmds)
            m_tool->ForgetSynCmd(*cmd);
        cmds.clear();
        const QList<QByteArray> requests = device.received();
        for (int i = 0; i < count; ++i) {
            const DevFrame d = devParse(requests[i]);
            ack(device, d);
            result(device, d, hex("00"));
            // Each result is acknowledged by the tool once handled.
            if ((i + 1) % Batch == 0 || i + 1 == count)
                QVERIFY(device.waitFor(count + i + 1));
        }
        // The acknowledgement leaves before the result is filed, so the last one may still be on
        // its way into the list.
        QTRY_COMPARE(m_tool->droppedUnasked(), quint64(20));
        QCOMPARE(m_tool->unaskedCount(), TUDPCmdTransfer::MaxUnaskedCmds);
        auto oldest = m_tool->PickCmd();
        QVERIFY(oldest);
        QCOMPARE(oldest->CmdID(), quint16(1000 + 20));
        std::unique_ptr<TUDPCmd> newest;
        while (auto next = m_tool->PickCmd())
            newest = std::move(next);
        QVERIFY(newest);
        QCOMPARE(newest->CmdID(), quint16(1000 + count - 1));
    }

    // A negative time-out has already expired.
    void synSendNegativeTimeout()
    {
        auto cmd = request(703, true, -1, 5000);
        QVERIFY(m_tool->SynSendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QCOMPARE(m_tool->CheckSynCmdReturn(*cmd), csReplyTimeout);
    }

    // Two devices answer commands carrying the same ID; each answer reaches its own command.
    void twoDevicesSameID()
    {
        DevicePeer first("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d))
                return;
            QThread::msleep(100); // answers last
            ack(peer, d);
            result(peer, d, "two");
        });
        DevicePeer second("127.0.0.3", m_port, m_port, ackAndResult("three"));
        auto a = request(800, true, 1000, 1000);
        auto b = request(800, true, 1000, 1000);
        bool okA = false;
        std::thread other([&] { okA = m_tool->SendCmd(0xF1, *a, m_port, "127.0.0.2"); });
        const bool okB = m_tool->SendCmd(0xF1, *b, m_port, "127.0.0.3");
        other.join();
        QVERIFY(okA);
        QVERIFY(okB);
        QCOMPARE(a->ReturnCmd()->CmdData(), QByteArray("two"));
        QCOMPARE(b->ReturnCmd()->CmdData(), QByteArray("three"));
    }

    // Traffic lines: direction, peer address, a blank, two upper-case hex digits per byte.
    void traceLines()
    {
        QTemporaryDir dir;
        QVERIFY(OpenLogFile(dir.filePath("trace.log")).ok());
        SetTraceEnabled(true);
        DevicePeer device("127.0.0.2", m_port, m_port, [](DevicePeer &peer, const QByteArray &datagram, int index) {
            if (index == 0)
                ack(peer, devParse(datagram));
        });
        // Acknowledged: a generous wait keeps a late acknowledgement from adding a failed wait line.
        auto cmd = request(0x0ABC, false, 5000);
        QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        auto silent = request(0x0ABD, false, 50);
        QVERIFY(!m_tool->SendCmd(0xF1, *silent, m_port, "127.0.0.2"));
        SetTraceEnabled(false);
        CloseLogFile();

        QFile file(dir.filePath("trace.log"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        const QByteArray sent = "  UDP S:127.0.0.2 " + cmd->GetCmdStr(0xF1, "127.0.0.2").toHex().toUpper() + "\r\n";
        const QByteArray acked = "  UDP R:127.0.0.2 " + devFrame(0xF1, 0xB5, 0xA1, 0x0ABC, {}).toHex().toUpper() + "\r\n";
        QVERIFY2(log.contains(sent), log.constData());
        QVERIFY2(log.contains(acked), log.constData());
        QCOMPARE(log.count("  Wait first reply failed\r\n"), 3);
    }

    // Once a device's round trip is known, a lost request goes again after about that round trip,
    // not after the command's whole ReplyTimeOut; the same datagram under the same ID.
    void resendAtMeasuredTimeOut()
    {
        std::atomic<int> requests{0};
        QElapsedTimer sinceLost;
        std::atomic<qint64> resentAfterMs{-1};
        QByteArray lost, resent; // read once the exchange is over
        DevicePeer device("127.0.0.2", m_port, m_port, [&](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d))
                return;
            const int n = ++requests;
            if (n == 21) { // the 21st request is lost
                lost = datagram;
                sinceLost.start();
                return;
            }
            if (n == 22) {
                resent = datagram;
                resentAfterMs = sinceLost.elapsed();
            }
            ack(peer, d);
            result(peer, d, hex("00"));
        });
        for (int i = 0; i < 20; ++i) {
            auto cmd = request(quint16(1100 + i), true, 3000, 5000);
            QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        }
        const auto measured = m_tool->ackTimeoutOf("127.0.0.2", milliseconds(3000));
        QVERIFY(measured);
        QVERIFY(*measured < milliseconds(3000));
        auto cmd = request(1200, true, 3000, 5000);
        QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QCOMPARE(requests.load(), 22);
        // Far below the 3000 ms the command allows, even on a starved machine.
        QVERIFY2(resentAfterMs.load() >= 0 && resentAfterMs.load() < 1500, qPrintable(QString::number(resentAfterMs.load())));
        QCOMPARE(resent, lost);
    }

    // A device that acknowledged a request but whose result was lost: a repeatable request is sent
    // again and the result of the second send completes the exchange; any other waits out TimeOut.
    void lostResult_data()
    {
        QTest::addColumn<bool>("repeatable");
        QTest::newRow("repeatable: asked again") << true;
        QTest::newRow("not repeatable: waits, fails") << false;
    }

    void lostResult()
    {
        QFETCH(bool, repeatable);
        std::atomic<int> requests{0};
        DevicePeer device("127.0.0.2", m_port, m_port, [&](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d))
                return;
            ack(peer, d);
            if (++requests != 1)
                result(peer, d, hex("0122B800"));
        });
        auto cmd = request(1300, true, 300, 1500);
        cmd->setRepeatable(repeatable);
        QCOMPARE(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"), repeatable);
        QVERIFY(cmd->SendSucc());
        if (repeatable) {
            QCOMPARE(cmd->ReturnCmd()->CmdData(), hex("0122B800"));
            QVERIFY(requests.load() >= 2);
            const QList<QByteArray> got = device.received();
            QCOMPARE(got.at(1), got.at(0)); // the same datagram, the same ID
        } else {
            QCOMPARE(requests.load(), 1);
        }
        QTest::qWait(50);
        QVERIFY(!m_tool->PickCmd());
    }

    // The same for non-blocking sends, which the receiving thread sends again: a lost request, a
    // lost result, and a result that overtakes its acknowledgement (it answers the command all the
    // same).
    void synSendRecovers_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("request lost") << 0;
        QTest::newRow("result lost") << 1;
        QTest::newRow("result before acknowledgement") << 2;
        QTest::newRow("result doubled") << 3;
    }

    void synSendRecovers()
    {
        QFETCH(int, fault);
        std::atomic<int> requests{-5};
        DevicePeer device("127.0.0.2", m_port, m_port, [&](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d))
                return;
            const bool first = ++requests == 1;
            if (requests <= 0) { // measuring
                ack(peer, d);
                result(peer, d, hex("00"));
                return;
            }
            if (fault == 0 && first)
                return;
            if (fault == 2 && first) {
                result(peer, d, hex("AA"));
                ack(peer, d);
                return;
            }
            ack(peer, d);
            if (fault != 1 || !first)
                result(peer, d, hex("AA"));
            if (fault == 3 && first)
                result(peer, d, hex("AA"));
        });
        // A request is sent again within its ReplyTimeOut only once the device's round trip is
        // known (before, the first wait is the whole ReplyTimeOut).
        for (int i = 0; i < 5; ++i) {
            auto measuring = request(quint16(1390 + i), true);
            QVERIFY(m_tool->SendCmd(0xF1, *measuring, m_port, "127.0.0.2"));
        }
        // Long enough for a starved machine.
        auto cmd = request(1400, true, 1500, 3000);
        cmd->setRepeatable(true);
        QVERIFY(m_tool->SynSendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QCOMPARE(pollStatus(*m_tool, *cmd, csReturend, 5000), csReturend);
        QVERIFY(cmd->ExecSucc());
        QCOMPARE(cmd->ReturnCmd()->CmdData(), hex("AA"));
        QCOMPARE(requests.load() > 1, fault == 0 || fault == 1);
        // A result that came twice is no unasked command.
        QTest::qWait(50);
        QVERIFY(!m_tool->PickCmd());
    }

    // A device that stays silent still fails at the command's time-outs, whatever was measured
    // before: it is never reported answered.
    void silentAfterMeasuring()
    {
        std::atomic<bool> silent{false};
        DevicePeer device("127.0.0.2", m_port, m_port, [&](DevicePeer &peer, const QByteArray &datagram, int) {
            const DevFrame d = devParse(datagram);
            if (!isRequest(d) || silent)
                return;
            ack(peer, d);
            result(peer, d, hex("00"));
        });
        for (int i = 0; i < 10; ++i) {
            auto cmd = request(quint16(1500 + i), true);
            QVERIFY(m_tool->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        }
        silent = true;
        auto blocking = request(1510, true, 200, 1000);
        blocking->setRepeatable(true);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!m_tool->SendCmd(0xF1, *blocking, m_port, "127.0.0.2"));
        QVERIFY(timer.elapsed() >= 3 * 200 - 20); // the design's three sends' worth, not less
        QVERIFY(!blocking->SendSucc());

        auto async = request(1511, true, 200, 1000);
        async->setRepeatable(true);
        QVERIFY(m_tool->SynSendCmd(0xF1, *async, m_port, "127.0.0.2"));
        QCOMPARE(pollStatus(*m_tool, *async, csReplyTimeout), csReplyTimeout);
        QVERIFY(!async->ExecSucc());
    }

    void badDestination()
    {
        auto cmd = request(900, false);
        QVERIFY(!m_tool->SendCmd(0xF1, *cmd, m_port, "no.such.address"));
        QVERIFY(!m_tool->SynSendCmd(0xF1, *cmd, m_port, "no.such.address"));
    }

    void stopAndRestart()
    {
        m_tool->Stop();
        QVERIFY(!m_tool->Running());
        QVERIFY(m_tool->Start());
        QVERIFY(m_tool->Running());
        QCOMPARE(m_tool->LocalPort(), int(m_port));
    }

    // The tool binds the port on all addresses next to a device bound to 127.0.0.2 on the same port:
    // datagrams for the device reach the device, the rest reach the tool.
    void managerWildcardNextToDevice()
    {
        m_tool.reset();
        TUDPCmdTransferManager manager;
        DevicePeer device("127.0.0.2", m_port, m_port, ackAndResult("ok"));
        QVERIFY(device.bound());
        TBaseUDPCmdTransfer *transfer = manager.GetTransfer(m_port);
        QVERIFY(transfer);
        QVERIFY(transfer->Running());
        QCOMPARE(manager.GetTransfer(m_port), transfer);
        QCOMPARE(manager.count(), 1);
        auto cmd = request(901, true);
        QVERIFY(transfer->SendCmd(0xF1, *cmd, m_port, "127.0.0.2"));
        QCOMPARE(cmd->ReturnCmd()->CmdData(), QByteArray("ok"));
        manager.Clear();
        QCOMPARE(manager.count(), 0);
    }

    void managerPortTaken()
    {
        // A socket without SO_REUSEADDR holds the tool's port.
        const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::bind(blocker, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
        socklen_t len = sizeof sa;
        ::getsockname(blocker, reinterpret_cast<sockaddr *>(&sa), &len);
        TUDPCmdTransferManager manager;
        QVERIFY(!manager.GetTransfer(ntohs(sa.sin_port)));
        QCOMPARE(manager.count(), 0);
        ::close(blocker);
    }

    void managerClearKeepsWithoutConnection()
    {
        m_tool.reset();
        TUDPCmdTransferManager manager;
        bool connected = false;
        manager.setProxyLink({[&] { return connected; }, [] { return false; }, {}, {}});
        QVERIFY(manager.GetTransfer(m_port));
        manager.Clear();
        QCOMPARE(manager.count(), 1);
        connected = true;
        manager.Clear();
        QCOMPARE(manager.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TstUdpCmdTransfer)
#include "tst_udpcmdtransfer.moc"
