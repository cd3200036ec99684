/*
 * Drives TLocalTCPCmdTransfer over a local TCP connection against a ScriptedPeer that the test
 * thread plays by hand. Link bundles a message queue, the peer and the transfer. open connects and
 * accepts, and syncSend runs the blocking SyncSendCmd on another thread so the test can read the
 * request frame, write replies in chosen chunks and then collect the result. Asynchronous commands
 * report through the TCmdMessageQueue, which the tests wait on. initTestCase registers the test
 * reply and notification classes in the process-wide ParseManager before any slot runs. The slots
 * cover failed connects, cutting of the byte stream, picking unasked frames, heartbeats and link
 * time-outs, the reply modes, joining of packets, cancelling, replacing, disconnecting, idle
 * processor use and the trace log.
 */
#include "ScriptedPeer.h"

#include "protocol/FrameMatch.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TLocalTCPCmdTransfer.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"

#include "common/TraceLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <future>
#include <memory>

#include <sys/resource.h>

using namespace kerno;

namespace {

// Replies built by replyFrame carry code 0x82 with this sub-code, which initTestCase registers as
// TR 82 70, so they parse as TTestReply.
constexpr quint8 kTestSub = 0x70; // a sub-code no real message uses
// The ID carried by the request in the framing cases; only a reply with this ID answers it.
constexpr quint16 kTestID = 0x1234;

// Test-only reply class, registered under TR 82 70. A body starting with "bad" fails to parse.
class TTestReply : public TParse<TTestReply>
{
public:
    // The "bad" prefix lets a case produce a parse failure on purpose.
    bool DoParse() override { return !CmdData().startsWith("bad"); }
};

// Test-only relayed notification, registered under PT A0 2D.
class TTestTip : public TParse<TTestTip>
{
public:
    bool DoParse() override { return !CmdData().startsWith("bad"); }
};

// With the defaults this gives code 0x82, sub-code kTestSub and response ID 0; a nonzero rspID
// marks one of several replies.
QByteArray replyFrame(quint16 id, const QByteArray &body, quint16 rspID = 0, quint8 sub = kTestSub)
{
    return encodeFrame(0x82, sub, id, body, rspID);
}

// Wraps an inner body, a two-byte code followed by the payload, in a 03 01 frame with command ID
// 0; the transfer unwraps this form into a notification.
QByteArray relayedFrame(const QByteArray &inner)
{
    return encodeFrame(0x03, 0x01, 0, inner);
}

// XOR with the nonzero mask 0x5A always changes byte 9, the last of the ten header bytes. The body
// starts at offset 10, as reply.mid(10) in framing_data shows.
QByteArray withBadChecksum(QByteArray frame)
{
    frame[9] = static_cast<char>(frame[9] ^ 0x5A);
    return frame;
}

// Overwrites header bytes 6 and 7 in big-endian order: a length of 9 gives 0x00 0x09.
QByteArray withLength(QByteArray frame, quint16 length)
{
    frame[6] = static_cast<char>(length >> 8);
    frame[7] = static_cast<char>(length & 0xFF);
    return frame;
}

// Builds a request with code 0x02 that wants a reply. mode goes to setMultiReturn and defaults to
// 1, and the default time-out of 2000 ms suits replies that are sent promptly.
std::unique_ptr<TTCPCmd> makeCmd(quint16 id, const QByteArray &body = "{}", qint32 timeout = 2000,
                                 qint32 mode = 1, quint8 sub = kTestSub)
{
    auto cmd = std::make_unique<TTCPCmd>();
    cmd->setCmdCode(0x02);
    cmd->setSubCode(sub);
    cmd->setCmdID(id);
    cmd->setCmdData(body);
    cmd->setWantReturn(true);
    cmd->setTimeOut(timeout);
    cmd->setMultiReturn(mode);
    return cmd;
}

// Reads bytes 2 and 3 in big-endian order. Each byte is cast to quint8 first so that a byte above
// 0x7F is not sign-extended: 0x12, 0x34 gives 0x1234.
quint16 frameID(const QByteArray &frame)
{
    return static_cast<quint16>((static_cast<quint8>(frame[2]) << 8) | static_cast<quint8>(frame[3]));
}

// User plus system time of the whole process in milliseconds: 2 s + 300000 µs of user time and 1 s
// + 200000 µs of system time give 3000 + 500 = 3500.
qint64 processCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// A transfer connected to a scripted peer.
struct Link
{
    // Members are destroyed in reverse order, so transfer goes first, and peer and queue still
    // exist while its worker shuts down.
    TCmdMessageQueue queue; // receiver of asynchronous commands; outlives the transfer's worker
    ScriptedPeer peer;
    TLocalTCPCmdTransfer transfer;

    // The heartbeat interval and link time-out, both in ms, are set before Connect. accept runs
    // only when Connect succeeded, so false means that either step failed.
    bool open(qint32 heartbeatTimer = 5000, qint32 heartbeatTimeout = 30000)
    {
        transfer.setHeartbeatTimer(heartbeatTimer);
        transfer.setHeartbeatTimeout(heartbeatTimeout);
        transfer.setDestIP("127.0.0.1");
        transfer.setDestPort(peer.port());
        return transfer.Connect() && peer.accept();
    }

    // A std::async future waits in its destructor, so a test that leaves early still waits until
    // this call returns.
    std::future<TTCPCmd *> syncSend(TTCPCmd &cmd)
    {
        return std::async(std::launch::async, [this, &cmd] { return transfer.SyncSendCmd(cmd); });
    }
};

// True when the future becomes ready within ms milliseconds; after that, get() does not block.
bool ready(std::future<TTCPCmd *> &future, int ms)
{
    return future.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    // The transfer parses incoming frames against this registry, so both keys must be in place
    // before any frame arrives.
    void initTestCase()
    {
        ParseManager().AddParseClass<TTestReply>(QStringLiteral("TR"), QByteArray::fromHex("8270"));
        ParseManager().AddParseClass<TTestTip>(QStringLiteral("PT"), QByteArray::fromHex("A02D"));
    }

    void connectFailures()
    {
        // Listening on port 0 picks a free port. The server closes at the end of the block, so
        // nothing listens there any more and Connect is refused.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        TLocalTCPCmdTransfer refused;
        refused.setDestIP("127.0.0.1");
        refused.setDestPort(closedPort);
        QVERIFY(!refused.Connect());
        QVERIFY(!refused.Connected());
        // A long command time-out, so that returning at once stands out even on a starved machine.
        auto cmd = makeCmd(1, "{}", 60000);
        QElapsedTimer timer;
        timer.start();
        // A transfer that never connected returns null without waiting out the 60 s time-out, and
        // it also refuses asynchronous commands.
        QCOMPARE(refused.SyncSendCmd(*cmd), nullptr);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!refused.AsyncSendCmd(makeCmd(2)));

        TLocalTCPCmdTransfer badAddress;
        badAddress.setDestIP("not.an.address");
        badAddress.setDestPort(closedPort);
        // A host string that is not an address also fails Connect.
        QVERIFY(!badAddress.Connect());

        Link link;
        QVERIFY(link.open());
        // A second Connect on an open link fails and leaves the link working.
        QVERIFY(!link.transfer.Connect()); // already connected
        QCOMPARE(link.transfer.State(), ttsWorking);
    }

    // How the incoming byte stream is cut: each case writes the chunks (one write each, each read by
    // the tool on its own) while a request with ID 0x1234 waits (time-out 600 ms where it is to run
    // out, otherwise long enough for a starved machine).
    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QByteArray>("expectBody"); // empty: the request times out
        QTest::addColumn<int>("expectUnasked");

        // reply.mid(10) is the body after the ten-byte header, which is what the waiting caller is
        // expected to see.
        const QByteArray reply = replyFrame(kTestID, R"({"ok":1})");
        const QByteArray tip = relayedFrame(QByteArray::fromHex("A02D") + R"({"tip":1})");
        QTest::newRow("whole reply") << QList<QByteArray>{reply} << reply.mid(10) << 0;
        QTest::newRow("split in header") << QList<QByteArray>{reply.left(7), reply.mid(7)}
                                         << reply.mid(10) << 0;
        QTest::newRow("split in body") << QList<QByteArray>{reply.left(13), reply.mid(13)}
                                       << reply.mid(10) << 0;
        QTest::newRow("byte by byte") << [&] {
            QList<QByteArray> bytes;
            for (char c : reply)
                bytes.append(QByteArray(1, c));
            return bytes;
        }() << reply.mid(10) << 0;
        // A frame that shares a read with the reply is still cut out, and the relayed notification
        // is kept as one unasked frame.
        QTest::newRow("notification and reply in one write") << QList<QByteArray>{tip + reply}
                                                             << reply.mid(10) << 1;
        QTest::newRow("reply and notification in one write") << QList<QByteArray>{reply + tip}
                                                             << reply.mid(10) << 1;
        // A heartbeat answer (82 01) in front of the real reply is consumed; it is neither taken
        // as the reply nor kept as unasked.
        QTest::newRow("heartbeat reply then reply")
            << QList<QByteArray>{encodeFrame(0x82, 0x01, 7, {}) + reply} << reply.mid(10) << 0;
        // A bad frame drops every buffered byte, the valid reply behind it included.
        QTest::newRow("bad checksum then reply, one write")
            << QList<QByteArray>{withBadChecksum(tip) + reply} << QByteArray() << 0;
        // Written separately, the bad frame takes only its own read with it, and the reply in the
        // next write answers the request.
        QTest::newRow("bad checksum, reply in the next write")
            << QList<QByteArray>{withBadChecksum(tip), reply} << reply.mid(10) << 0;
        // Both length values make the frame bad, and the buffer is dropped as it is for a bad
        // checksum, so the request times out.
        QTest::newRow("length field 0") << QList<QByteArray>{withLength(tip, 0) + reply}
                                        << QByteArray() << 0;
        QTest::newRow("length field 9") << QList<QByteArray>{withLength(tip, 9) + reply}
                                        << QByteArray() << 0;
        // 0x82 is above 0x80, so a reply to someone else is not kept as unasked either.
        QTest::newRow("foreign command ID") << QList<QByteArray>{replyFrame(kTestID + 1, "{}")}
                                            << QByteArray() << 0;
        // The reply for the other ID is skipped and the reply behind it in the same write still
        // answers.
        QTest::newRow("foreign ID, then the reply")
            << QList<QByteArray>{replyFrame(kTestID + 1, "{}") + reply} << reply.mid(10) << 0;
        // The same ID with sub-code 0x71 does not match the request, so the request times out.
        QTest::newRow("other sub-code") << QList<QByteArray>{replyFrame(kTestID, "{}", 0, 0x71)}
                                        << QByteArray() << 0;
        // A reply that fails to parse still answers the request.
        QTest::newRow("unparsable reply") << QList<QByteArray>{replyFrame(kTestID, "bad json")}
                                          << QByteArray("bad json") << 0;
    }

    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QByteArray, expectBody);
        QFETCH(int, expectUnasked);

        Link link;
        QVERIFY(link.open());
        // 600 ms where the request is expected to time out keeps the case short; otherwise 10 s.
        auto cmd = makeCmd(kTestID, "{}", expectBody.isEmpty() ? 600 : 10000);
        auto result = link.syncSend(*cmd);
        // Reading the request first ensures the command is already waiting before any reply bytes
        // are written.
        const QByteArray request = link.peer.readFrame();
        QCOMPARE(request, cmd->CmdStr());
        for (const QByteArray &chunk : chunks) {
            link.peer.send(chunk);
            // With several chunks, each one is read by the transfer before the next is written, so
            // every chunk is a separate read.
            if (chunks.size() > 1)
                QVERIFY(link.peer.waitToolRead());
        }
        // 15 s covers both the 600 ms time-out and a slow machine.
        QVERIFY(ready(result, 15000));
        TTCPCmd *reply = result.get();
        if (expectBody.isEmpty()) {
            QCOMPARE(reply, nullptr);
            QCOMPARE(cmd->SendState(), tssTimeout);
        } else {
            QVERIFY(reply);
            // The returned pointer is the command's ReturnCmd, so the command owns the reply.
            QCOMPARE(reply, cmd->ReturnCmd());
            QCOMPARE(cmd->SendState(), tssReturn);
            QCOMPARE(reply->CmdData(), expectBody);
            QCOMPARE(reply->CmdID(), kTestID);
            QVERIFY(reply->Parse());
            QCOMPARE(reply->Parse()->parseClass(), parseClassOf<TTestReply>());
        }
        // A frame behind the reply in the same read is handled after the caller has been released.
        QTRY_COMPARE_WITH_TIMEOUT(link.transfer.ProxyCmdCount(), expectUnasked, 5000);
        QVERIFY(!link.transfer.IsSendBusy());

        // The link keeps working for the next command whatever came before.
        auto next = makeCmd(kTestID + 2);
        auto nextResult = link.syncSend(*next);
        QCOMPARE(link.peer.readFrame(), next->CmdStr());
        link.peer.send(replyFrame(kTestID + 2, "{}"));
        QVERIFY(ready(nextResult, 3000));
        QVERIFY(nextResult.get());
    }

    void unaskedFramesArePicked()
    {
        Link link;
        QVERIFY(link.open());
        link.peer.send(relayedFrame(QByteArray::fromHex("A02D") + R"({"tip":1})")
                       + relayedFrame(QByteArray::fromHex("0401")) // too short to unwrap: kept as 03 01
                       + encodeFrame(0x05, 0x09, 3, "x")           // no class: kept unparsed
                       + encodeFrame(0x90, 0x01, 4, "y")           // above 0x80: discarded
                       + relayedFrame(QByteArray::fromHex("A02D") + "bad") // fails to parse: dropped
                       + relayedFrame(QByteArray::fromHex("A02D") + R"({"tip":2})"));
        // The 90 01 frame is discarded and the failing tip is dropped, which leaves four of the
        // six frames.
        QTRY_COMPARE(link.transfer.ProxyCmdCount(), 4);

        // Picks the oldest kept frame whose code is A0 2D, passing over the older 03 01 frame.
        auto tip = link.transfer.PickSPProxyCmd(QByteArray::fromHex("A02D"));
        QVERIFY(tip);
        QCOMPARE(tip->CmdData(), QByteArray(R"({"tip":1})"));
        QVERIFY(tip->Parse());
        QCOMPARE(tip->Parse()->parseClass(), parseClassOf<TTestTip>());

        int ref = 0x05;
        // The filter receives each kept command along with the opaque pointer. The first match,
        // the 05 09 frame, is removed and returned.
        auto byFilter = link.transfer.PickProxyCmdByFilterFunc(&ref, [](const TTCPCmd &c, void *r) {
            return c.CmdCode() == *static_cast<int *>(r);
        });
        QVERIFY(byFilter);
        QCOMPARE(byFilter->SubCode(), quint8(0x09));
        QCOMPARE(byFilter->Parse(), nullptr);

        // What remains comes out in arrival order: the 03 01 frame that was too short to unwrap,
        // then the second tip. After that the list is empty.
        auto oldest = link.transfer.PickProxyCmd();
        QVERIFY(oldest);
        QCOMPARE(oldest->CmdCodeStr(), QByteArray::fromHex("0301"));
        auto last = link.transfer.PickProxyCmd();
        QVERIFY(last);
        QCOMPARE(last->CmdData(), QByteArray(R"({"tip":2})"));
        QCOMPARE(link.transfer.PickProxyCmd(), nullptr);
        QCOMPARE(link.transfer.PickSPProxyCmd(QByteArray::fromHex("A02D")), nullptr);
    }

    // Frames that arrive while a command waits count as signs of life: without that the link
    // time-out (1 s) would break the link before the reply comes at 2 s. The frames come every
    // 200 ms, so a starved machine has most of the time-out to spare between two of them.
    void notificationWhileWaitingKeepsLinkAlive()
    {
        Link link;
        // Heartbeat every 100 ms, link time-out 1000 ms, command time-out 6000 ms.
        QVERIFY(link.open(100, 1000));
        auto cmd = makeCmd(kTestID, "{}", 6000);
        auto result = link.syncSend(*cmd);
        QVERIFY(!link.peer.readFrame().isEmpty());
        // Ten tips 200 ms apart take two seconds in all, twice the link time-out, before the reply
        // is sent.
        for (int i = 0; i < 10; ++i) {
            link.peer.send(relayedFrame(QByteArray::fromHex("A02D") + R"({"n":1})"));
            QThread::msleep(200);
        }
        link.peer.send(replyFrame(kTestID, "{}"));
        QVERIFY(ready(result, 3000));
        QVERIFY(result.get());
        QCOMPARE(link.transfer.State(), ttsWorking);
        // Every tip is kept as an unasked frame, ten in all.
        QCOMPARE(link.transfer.ProxyCmdCount(), 10);
        QVERIFY(link.peer.heartbeats().isEmpty()); // none while the command waited
    }

    void heartbeatsThenNetBreak()
    {
        Link link;
        // Heartbeats every 100 ms, read for 900 ms: at least three even when the worker is starved
        // for a while, all before the unanswered ones break the link at 1.5 s.
        QVERIFY(link.open(100, 1500));
        // Collects every frame for 900 ms without answering any of them.
        const QList<QByteArray> frames = link.peer.readFramesFor(900);
        QVERIFY2(frames.size() >= 3, qPrintable(QString::number(frames.size())));
        for (int i = 0; i < frames.size(); ++i) {
            // Each frame is a heartbeat for its own ID, and the ID of each heartbeat is one more
            // than the previous one.
            QCOMPARE(frames[i], heartbeatFrame(frameID(frames[i])));
            if (i > 0)
                QCOMPARE(frameID(frames[i]), quint16(frameID(frames[i - 1]) + 1));
        }
        // Waits up to 10 s for the unanswered heartbeats to break the link.
        QTRY_COMPARE_WITH_TIMEOUT(link.transfer.State(), ttsNetBreak, 10000);
        // The broken state leaves the socket connected until Disconnect.
        QVERIFY(link.transfer.Connected());
        // Nothing is processed any more, so nothing may wait for it (a minute's time-out: returning
        // at once stands out even on a starved machine).
        auto cmd = makeCmd(1, "{}", 60000);
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(link.transfer.SyncSendCmd(*cmd), nullptr);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!link.transfer.AsyncSendCmd(makeCmd(2)));
        // Disconnect closes the socket, but the state stays ttsNetBreak.
        link.transfer.Disconnect();
        QVERIFY(!link.transfer.Connected());
        QCOMPARE(link.transfer.State(), ttsNetBreak);
    }

    void answeredHeartbeatsKeepLink()
    {
        Link link;
        // Three link time-outs long; a heartbeat comes every 100 ms, so one answered late on a
        // starved machine still leaves most of the time-out.
        QVERIFY(link.open(100, 1000));
        QElapsedTimer timer;
        timer.start();
        int answered = 0;
        while (timer.elapsed() < 3000) {
            // Waits up to 300 ms for the next heartbeat; an empty result just loops until 3 s have
            // passed.
            const QByteArray hb = link.peer.readFrame(300, true);
            if (hb.isEmpty())
                continue;
            // Answers with 82 01 under the heartbeat's own ID.
            link.peer.send(encodeFrame(0x82, 0x01, frameID(hb), {}));
            ++answered;
        }
        // At a 100 ms interval, 3 s leaves room for far more than five; five answered shows that
        // the exchange kept going.
        QVERIFY(answered >= 5);
        QCOMPARE(link.transfer.State(), ttsWorking);
    }

    // The placing thread sends its command itself while the worker reads: a reply that comes back
    // at once is still matched, heartbeats that fall due at the moment a command is placed never
    // split or follow a command frame, and none goes out while a command waits for its reply.
    void fastRepliesBesideHeartbeats_data()
    {
        QTest::addColumn<bool>("async");
        QTest::newRow("synchronous") << false;
        QTest::newRow("asynchronous") << true;
    }

    void fastRepliesBesideHeartbeats()
    {
        QFETCH(bool, async);
        constexpr int kCount = 300;
        constexpr quint16 kFirstID = 1000;
        Link link;
        // A 5 ms heartbeat interval makes heartbeats fall due all the time, while the 30 s link
        // time-out stays out of play.
        QVERIFY(link.open(5, 30000));
        // Every tenth command waits a little, so that heartbeats fall due while commands are placed.
        const auto pause = [](int i) {
            if (i % 10 == 0)
                QThread::msleep(7);
        };
        std::atomic<int> wrongReplies{0};
        std::atomic<bool> stopSender{false};
        std::future<void> sender;
        // A failed check leaves the loop early; the sender must not go on placing commands.
        struct StopOnExit
        {
            std::atomic<bool> &flag;
            // Declared after sender, so it is destroyed first. The flag is therefore set before
            // the future's destructor waits for the sender, which would otherwise go on through up
            // to 300 commands of 3 s each.
            ~StopOnExit() { flag.store(true); }
        } stopOnExit{stopSender};
        if (!async) {
            // In synchronous mode a second thread places the commands one by one; in asynchronous
            // mode this thread places each command itself before reading it.
            sender = std::async(std::launch::async, [&] {
                for (int i = 0; i < kCount && !stopSender.load(); ++i) {
                    pause(i);
                    auto cmd = makeCmd(quint16(kFirstID + i), "{}", 3000);
                    const TTCPCmd *reply = link.transfer.SyncSendCmd(*cmd);
                    if (!reply || reply->CmdData() != "r" + QByteArray::number(i))
                        ++wrongReplies;
                }
            });
        }
        for (int i = 0; i < kCount; ++i) {
            const auto id = quint16(kFirstID + i);
            if (async) {
                pause(i);
                auto cmd = makeCmd(id, "{}", 3000);
                cmd->setMsgHandle(&link.queue);
                cmd->setMsgID(1025);
                QVERIFY(link.transfer.AsyncSendCmd(std::move(cmd)));
            }
            // The next frame read must equal the command rebuilt from the same ID and default
            // body.
            QCOMPARE(link.peer.readFrame(3000), makeCmd(id)->CmdStr());
            // On odd rounds, while the command waits for its reply, an 8 ms read finds nothing and
            // no heartbeat is added, so none went out during the wait.
            if (i % 2) {
                const qsizetype before = link.peer.heartbeats().size();
                QVERIFY(link.peer.readFrame(8, true).isEmpty());
                QCOMPARE(link.peer.heartbeats().size(), before);
            }
            // The body "r" plus the round number ties each reply to its command: round 7 answers
            // with "r7".
            link.peer.send(replyFrame(id, "r" + QByteArray::number(i)));
            if (async) {
                // Each asynchronous command produces one completion notice that carries its reply.
                auto message = link.queue.waitMessage(2000);
                QVERIFY(message && message->retCmd);
                QCOMPARE(message->retCmd->CmdData(), "r" + QByteArray::number(i));
                QVERIFY(message->completion);
            }
        }
        if (!async) {
            // The sender must finish all 300 commands within 5 s of the last reply, and each must
            // get its own body.
            QVERIFY(sender.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
            QCOMPARE(wrongReplies.load(), 0);
        }
        QVERIFY(!link.peer.heartbeats().isEmpty());
        // Every heartbeat recorded must be a whole heartbeat frame for its own ID.
        for (const QByteArray &hb : link.peer.heartbeats())
            QCOMPARE(hb, heartbeatFrame(frameID(hb)));
        QCOMPARE(link.transfer.State(), ttsWorking);
        QVERIFY(!link.transfer.IsSendBusy());
    }

    // A command with a long time-out and a silent peer: no heartbeat goes out, and the link
    // time-out settles the waiting caller long before the command's own time-out.
    void silentPeerBreaksLinkBeforeCommandTimeout()
    {
        Link link;
        // Heartbeat 100 ms, link time-out 800 ms, command time-out 10 s.
        QVERIFY(link.open(100, 800));
        auto cmd = makeCmd(kTestID, "{}", 10000);
        QElapsedTimer timer;
        timer.start();
        auto result = link.syncSend(*cmd);
        // For 600 ms only the command frame arrives, so no heartbeat goes out while the command
        // waits.
        const QList<QByteArray> frames = link.peer.readFramesFor(600);
        QCOMPARE(frames.size(), 1);
        QCOMPARE(frames.first(), cmd->CmdStr());
        // The link time-out releases the caller well within 3 s, marking the command timed out and
        // the link broken.
        QVERIFY(ready(result, 3000));
        QCOMPARE(result.get(), nullptr);
        QVERIFY(timer.elapsed() < 3000);
        QCOMPARE(cmd->SendState(), tssTimeout);
        QCOMPARE(link.transfer.State(), ttsNetBreak);
    }

    // A late reply to a timed-out request must not be taken for the next request's reply.
    void replyTimeoutThenNextCommand()
    {
        Link link;
        QVERIFY(link.open());
        auto first = makeCmd(100, "{}", 300);
        QElapsedTimer timer;
        timer.start();
        auto r1 = link.syncSend(*first);
        QVERIFY(!link.peer.readFrame().isEmpty());
        QVERIFY(ready(r1, 3000));
        QCOMPARE(r1.get(), nullptr);
        // 290 instead of 300 allows for timer granularity while still showing that the full
        // time-out was waited.
        QVERIFY(timer.elapsed() >= 290);
        QCOMPARE(first->SendState(), tssTimeout);

        auto second = makeCmd(101);
        auto r2 = link.syncSend(*second);
        QVERIFY(!link.peer.readFrame().isEmpty());
        // The late reply to ID 100 comes first in the same write. Matching by ID passes over it,
        // so the result is "right".
        link.peer.send(replyFrame(100, "late") + replyFrame(101, "right"));
        QVERIFY(ready(r2, 3000));
        TTCPCmd *reply = r2.get();
        QVERIFY(reply);
        QCOMPARE(reply->CmdData(), QByteArray("right"));
    }

    void commandIDWraps()
    {
        Link link;
        QVERIFY(link.open());
        // From 65534 the next IDs are 65535 and then 0, the 16-bit wrap.
        link.transfer.setLastCmdID(65534);
        for (quint16 expected : {quint16(65535), quint16(0)}) {
            auto cmd = makeCmd(link.transfer.NextCmdID());
            QCOMPARE(cmd->CmdID(), expected);
            auto result = link.syncSend(*cmd);
            const QByteArray request = link.peer.readFrame();
            QCOMPARE(frameID(request), expected);
            link.peer.send(replyFrame(expected, "{}"));
            QVERIFY(ready(result, 3000));
            QVERIFY(result.get());
        }
    }

    void oversizeBodyFailsTheSend()
    {
        Link link;
        QVERIFY(link.open());
        auto big = makeCmd(1, QByteArray(kMaxFrameBody + 1, 'x'));
        // One byte over kMaxFrameBody fails the synchronous send with tssError.
        QCOMPARE(link.transfer.SyncSendCmd(*big), nullptr);
        QCOMPARE(big->SendState(), tssError);

        auto asyncBig = makeCmd(2, QByteArray(kMaxFrameBody + 1, 'x'));
        asyncBig->setMsgHandle(&link.queue);
        asyncBig->setMsgID(1125);
        // AsyncSendCmd still accepts the command. The failure arrives as a completion notice that
        // hands back the command in tssError, with no reply.
        QVERIFY(link.transfer.AsyncSendCmd(std::move(asyncBig)));
        auto message = link.queue.waitMessage(2000);
        QVERIFY(message);
        QVERIFY(message->completion);
        QVERIFY(message->cmd);
        QCOMPARE(message->cmd->SendState(), tssError);
        QVERIFY(!message->retCmd);

        // Nothing reached the wire, and the link still works.
        auto ok = makeCmd(3, QByteArray(kMaxFrameBody, 'y'));
        auto result = link.syncSend(*ok);
        // A body of exactly kMaxFrameBody bytes is accepted, and it is the first frame the peer
        // reads.
        QCOMPARE(link.peer.readFrame(), ok->CmdStr());
        link.peer.send(replyFrame(3, "{}"));
        QVERIFY(ready(result, 3000));
        QVERIFY(result.get());
    }

    void commandWithoutReplyCompletesOnSend()
    {
        Link link;
        QVERIFY(link.open());
        auto cmd = makeCmd(5);
        // A command that wants no reply is completed by the send itself: the call returns null and
        // the state is tssReturn.
        cmd->setWantReturn(false);
        QCOMPARE(link.transfer.SyncSendCmd(*cmd), nullptr);
        QCOMPARE(cmd->SendState(), tssReturn);
        QCOMPARE(link.peer.readFrame(), cmd->CmdStr());
        QVERIFY(!link.transfer.IsSendBusy());
    }

    // Mode -1 with a receiver: every reply restarts the time-out (300 ms, replies every 200 ms),
    // the frame with response ID 0 completes and hands the request over.
    void asyncStream()
    {
        Link link;
        QVERIFY(link.open());
        // Mode -1 with a 300 ms time-out and replies every 200 ms: only the restart on each reply
        // keeps the command alive across the 800 ms.
        auto cmd = makeCmd(kTestID, "{}", 300, -1);
        cmd->setMsgHandle(&link.queue);
        cmd->setMsgID(1025);
        QVERIFY(link.transfer.AsyncSendCmd(std::move(cmd)));
        QVERIFY(!link.peer.readFrame().isEmpty());
        for (quint16 rsp : {1, 2, 3, 0}) {
            QThread::msleep(200);
            link.peer.send(replyFrame(kTestID, "dev" + QByteArray::number(rsp), rsp));
        }
        // Notices arrive in reply order. Response IDs 1, 2 and 3 are data notices without the
        // command; 0 completes and hands back the command in tssReturn.
        for (quint16 rsp : {1, 2, 3, 0}) {
            auto message = link.queue.waitMessage(2000);
            QVERIFY(message);
            QCOMPARE(message->msgID, quint32(1025));
            QCOMPARE(message->cmdID, kTestID);
            QVERIFY(message->retCmd);
            QCOMPARE(message->retCmd->RspID(), qint32(rsp));
            QCOMPARE(message->retCmd->CmdData(), "dev" + QByteArray::number(rsp));
            QCOMPARE(message->completion, rsp == 0);
            QCOMPARE(bool(message->cmd), rsp == 0);
            if (rsp == 0)
                QCOMPARE(message->cmd->SendState(), tssReturn);
        }
        QVERIFY(!link.transfer.IsSendBusy());
    }

    void asyncStreamTimesOut()
    {
        Link link;
        QVERIFY(link.open());
        // Mode 0: one data reply, then silence. After 300 ms a completion notice hands back the
        // command in tssTimeout, with no reply.
        auto cmd = makeCmd(kTestID, "{}", 300, 0);
        cmd->setMsgHandle(&link.queue);
        QVERIFY(link.transfer.AsyncSendCmd(std::move(cmd)));
        QVERIFY(!link.peer.readFrame().isEmpty());
        link.peer.send(replyFrame(kTestID, "dev", 1));
        auto data = link.queue.waitMessage(2000);
        QVERIFY(data && data->retCmd && !data->completion);
        auto end = link.queue.waitMessage(2000);
        QVERIFY(end);
        QVERIFY(end->completion);
        QVERIFY(!end->retCmd);
        QVERIFY(end->cmd);
        QCOMPARE(end->cmd->SendState(), tssTimeout);
        QVERIFY(!link.transfer.IsSendBusy());
    }

    void cancelStream()
    {
        Link link;
        QVERIFY(link.open());
        auto cmd = makeCmd(kTestID, "{}", 5000, -1);
        // Taken before the command is moved into the transfer, which owns it from then on.
        const QByteArray cancelFrame = cmd->CancelCmdStr();
        cmd->setMsgHandle(&link.queue);
        QVERIFY(link.transfer.AsyncSendCmd(std::move(cmd)));
        QVERIFY(!link.peer.readFrame().isEmpty());
        link.peer.send(replyFrame(kTestID, "dev", 1));
        QVERIFY(link.queue.waitMessage(2000));
        // Cancelling sends the cancel frame, frees the transfer for the next command and posts no
        // notice.
        link.transfer.CancelCurrentCmd();
        QCOMPARE(link.peer.readFrame(), cancelFrame);
        QCOMPARE(cancelFrame, QByteArray::fromHex("027000000000000A0000"));
        QTRY_VERIFY(!link.transfer.IsSendBusy());
        QVERIFY(!link.queue.waitMessage(300)); // no notice for a cancelled command

        auto next = makeCmd(9);
        auto result = link.syncSend(*next);
        QCOMPARE(link.peer.readFrame(), next->CmdStr());
        link.peer.send(replyFrame(9, "{}"));
        QVERIFY(ready(result, 3000));
        QVERIFY(result.get());
    }

    void cancelIgnoredInModeOne()
    {
        Link link;
        QVERIFY(link.open());
        auto cmd = makeCmd(kTestID, "{}", 3000, 1);
        auto result = link.syncSend(*cmd);
        QVERIFY(!link.peer.readFrame().isEmpty());
        // In mode 1 cancelling sends nothing, and the synchronous caller still gets its reply.
        link.transfer.CancelCurrentCmd();
        QVERIFY(link.peer.readFramesFor(200).isEmpty());
        link.peer.send(replyFrame(kTestID, "{}"));
        QVERIFY(ready(result, 3000));
        QVERIFY(result.get());
    }

    void modeTwo_data()
    {
        // Mode 2 rows: two nonzero response IDs end the wait with a cancel frame, and a response
        // ID of 0 ends it without one. A single nonzero reply followed by silence times out at 400
        // ms and keeps the one reply it collected.
        QTest::addColumn<QList<quint16>>("rspIDs");
        QTest::addColumn<int>("collected");
        QTest::addColumn<bool>("cancelSent");
        QTest::addColumn<int>("state");
        QTest::newRow("two of more") << QList<quint16>{1, 1} << 2 << true << int(tssReturn);
        QTest::newRow("last first") << QList<quint16>{0} << 1 << false << int(tssReturn);
        QTest::newRow("one then last") << QList<quint16>{1, 0} << 2 << false << int(tssReturn);
        QTest::newRow("one then silence") << QList<quint16>{1} << 1 << false << int(tssTimeout);
    }

    void modeTwo()
    {
        QFETCH(QList<quint16>, rspIDs);
        QFETCH(int, collected);
        QFETCH(bool, cancelSent);
        QFETCH(int, state);
        Link link;
        QVERIFY(link.open());
        auto cmd = makeCmd(kTestID, "{}", 400, 2);
        auto result = link.syncSend(*cmd);
        QVERIFY(!link.peer.readFrame().isEmpty());
        for (quint16 rsp : rspIDs)
            link.peer.send(replyFrame(kTestID, "r", rsp));
        QVERIFY(ready(result, 3000));
        QCOMPARE(result.get(), nullptr); // mode 2 replies stay in the collected list
        QCOMPARE(int(cmd->SendState()), state);
        QCOMPARE(cmd->MultiReturnCount(), collected);
        // Waits 200 ms for a cancel frame; when none is expected, the empty read compares unequal.
        const QByteArray cancel = link.peer.readFrame(200);
        QCOMPARE(cancel == cmd->CancelCmdStr(), cancelSent);
    }

    void multiPacket_data()
    {
        QTest::addColumn<QList<QByteArray>>("packs"); // n, t, piece
        QTest::addColumn<QByteArray>("joined");       // empty: times out
        // Each body starts with one byte for the packet number and one for the total, then the
        // piece: pack(2, 3, "[1,2") is 0x02 0x03 followed by "[1,2".
        const auto pack = [](int n, int t, const QByteArray &piece) {
            return QByteArray(1, char(n)) + QByteArray(1, char(t)) + piece;
        };
        QTest::newRow("three in order")
            << QList<QByteArray>{pack(1, 3, "{\"a\":"), pack(2, 3, "[1,2"), pack(3, 3, "]}")}
            << QByteArray(R"({"a":[1,2]})");
        QTest::newRow("one pack") << QList<QByteArray>{pack(1, 1, "{}")} << QByteArray("{}");
        // With packet 2 missing, or packet 1 never sent, nothing is joined and the 500 ms time-out
        // ends the command.
        QTest::newRow("gap") << QList<QByteArray>{pack(1, 3, "a"), pack(3, 3, "c")} << QByteArray();
        QTest::newRow("starts at two") << QList<QByteArray>{pack(2, 2, "b")} << QByteArray();
    }

    void multiPacket()
    {
        QFETCH(QList<QByteArray>, packs);
        QFETCH(QByteArray, joined);
        Link link;
        QVERIFY(link.open());
        auto cmd = makeCmd(kTestID, "{}", 500, 1);
        // Multi type 1 makes the transfer join the pieces into one reply, which then parses as
        // TTestReply.
        cmd->setMultiType(1);
        cmd->setMsgHandle(&link.queue);
        QVERIFY(link.transfer.AsyncSendCmd(std::move(cmd)));
        QVERIFY(!link.peer.readFrame().isEmpty());
        for (const QByteArray &body : packs)
            link.peer.send(replyFrame(kTestID, body, 1));
        auto message = link.queue.waitMessage(3000);
        QVERIFY(message);
        QVERIFY(message->completion);
        QVERIFY(message->cmd);
        if (joined.isEmpty()) {
            QVERIFY(!message->retCmd);
            QCOMPARE(message->cmd->SendState(), tssTimeout);
        } else {
            QVERIFY(message->retCmd);
            QCOMPARE(message->retCmd->CmdData(), joined);
            QVERIFY(message->retCmd->Parse());
            QCOMPARE(message->retCmd->Parse()->parseClass(), parseClassOf<TTestReply>());
            QCOMPARE(message->cmd->SendState(), tssReturn);
        }
        // Only one notice per command: nothing follows the completion.
        QVERIFY(!link.queue.waitMessage(200));
        QVERIFY(!link.transfer.IsSendBusy());
    }

    // An asynchronous command placed over a waiting synchronous one replaces it; the synchronous
    // caller must come back at once, without a reply.
    void placingReplacesWaitingCommand()
    {
        Link link;
        QVERIFY(link.open());
        auto first = makeCmd(1, "{}", 10000);
        auto result = link.syncSend(*first);
        QVERIFY(!link.peer.readFrame().isEmpty());
        auto second = makeCmd(2, "{}", 2000);
        second->setMsgHandle(&link.queue);
        // Placing the asynchronous command releases the waiting synchronous caller within 1 s
        // instead of after its 10 s time-out, and the frame with ID 2 goes out.
        QVERIFY(link.transfer.AsyncSendCmd(std::move(second)));
        QVERIFY(ready(result, 1000));
        QCOMPARE(result.get(), nullptr);
        QCOMPARE(frameID(link.peer.readFrame()), quint16(2));
        // The reply to the replaced ID 1 is not matched; the notice carries only the reply to ID
        // 2.
        link.peer.send(replyFrame(1, "old") + replyFrame(2, "new"));
        auto message = link.queue.waitMessage(2000);
        QVERIFY(message && message->retCmd);
        QCOMPARE(message->retCmd->CmdData(), QByteArray("new"));
        QVERIFY(message->completion);
    }

    void disconnectReleasesWaitingCaller()
    {
        Link link;
        QVERIFY(link.open());
        auto cmd = makeCmd(1, "{}", 10000);
        auto result = link.syncSend(*cmd);
        QVERIFY(!link.peer.readFrame().isEmpty());
        // Disconnect releases the caller within 1 s instead of after the 10 s time-out, with null
        // and tssTimeout.
        link.transfer.Disconnect();
        QVERIFY(ready(result, 1000));
        QCOMPARE(result.get(), nullptr);
        QCOMPARE(cmd->SendState(), tssTimeout);
        QVERIFY(!link.transfer.Connected());

        // An asynchronous command in flight is freed without a notice.
        Link second;
        QVERIFY(second.open());
        auto stream = makeCmd(2, "{}", 10000, -1);
        stream->setMsgHandle(&second.queue);
        QVERIFY(second.transfer.AsyncSendCmd(std::move(stream)));
        QVERIFY(!second.peer.readFrame().isEmpty());
        second.transfer.Disconnect();
        // Checked as soon as Disconnect returns: no notice was posted.
        QCOMPARE(second.queue.count(), 0);
    }

    // The worker sleeps between events: an idle link, and a link whose peer has closed (a closed
    // socket reads as always ready), cost next to no processor time.
    void idleLinkDoesNotSpin()
    {
        Link link;
        // Heartbeat 100 ms, link time-out 2 s. Answering the heartbeats keeps the link working
        // through about 2.4 s of reads.
        QVERIFY(link.open(100, 2000));
        qint64 before = processCpuMs();
        for (int i = 0; i < 8; ++i) {
            const QByteArray hb = link.peer.readFrame(300, true);
            if (!hb.isEmpty())
                link.peer.send(encodeFrame(0x82, 0x01, frameID(hb), {}));
        }
        QThread::msleep(100);
        qint64 spent = processCpuMs() - before;
        // Under 300 ms of processor time over at most about 2.5 s of a link that is idle apart
        // from heartbeats.
        QVERIFY2(spent < 300, qPrintable(QString::number(spent)));

        // After the peer closes, 800 ms must again cost under 300 ms, and the link later reports
        // ttsNetBreak.
        link.peer.closeClient();
        before = processCpuMs();
        QThread::msleep(800);
        spent = processCpuMs() - before;
        QVERIFY2(spent < 300, qPrintable(QString::number(spent)));
        QTRY_COMPARE_WITH_TIMEOUT(link.transfer.State(), ttsNetBreak, 10000);
    }

    void traceLog()
    {
        QTemporaryDir dir;
        const QString logName = dir.filePath(QStringLiteral("trace.log"));
        // The log goes to a file in a temporary directory, which is removed when the test ends.
        QVERIFY(OpenLogFile(logName).ok());
        SetTraceEnabled(true);
        const QByteArray secret = "{\"password\":\"hunter2\"}";
        {
            Link link;
            QVERIFY(link.open());
            // Sub-code 0x02 and ID 0x4242; the log checks below require that this body never
            // appears in the log.
            auto login = makeCmd(0x4242, secret, 2000, 1, 0x02);
            auto result = link.syncSend(*login);
            QCOMPARE(link.peer.readFrame(), login->CmdStr());
            link.peer.send(encodeFrame(0x82, 0x02, 0x4242, R"({"ok":1})"));
            QVERIFY(ready(result, 3000));

            auto cmd = makeCmd(7, "{}", 300);
            auto r2 = link.syncSend(*cmd);
            QVERIFY(!link.peer.readFrame().isEmpty());
            // Sends the first 12 bytes of a reply: more than the ten-byte header but not the whole
            // frame. It cannot be cut yet, so r2 times out after 300 ms.
            link.peer.send(replyFrame(7, R"({"x":1})").left(12)); // incomplete
            QVERIFY(link.peer.waitToolRead());
            QVERIFY(ready(r2, 3000));
            // Eleven 0x01 bytes after those 12 make 23 buffered bytes that form a bad frame, and
            // the log reports cutting 23 bytes.
            link.peer.send(QByteArray(11, '\x01')); // with the 12 bytes before: a bad frame
            QVERIFY(link.peer.waitToolRead()); // separate reads, so the bad frame takes nothing else with it
            // Code 0x90 is above 0x80, so the frame is logged as discarded.
            link.peer.send(encodeFrame(0x90, 0x01, 1, "z"));
            QVERIFY(link.peer.waitToolRead());
            link.peer.send(relayedFrame(QByteArray::fromHex("A02D") + "{}"));
            QTRY_COMPARE(link.transfer.ProxyCmdCount(), 1);
            link.transfer.Disconnect();
        }
        SetTraceEnabled(false);
        CloseLogFile();

        QFile file(logName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromLatin1(file.readAll());
        // Only the ten-byte header of that frame, in upper-case hex, may follow "TCP S:". Neither
        // the hex of the body nor even its first six bytes may appear.
        const QString loginHeader = QString::fromLatin1(
            encodeFrame(0x02, 0x02, 0x4242, secret).left(10).toHex().toUpper());
        QVERIFY(log.contains(QStringLiteral("  TCP S:") + loginHeader + QStringLiteral("\r\n")));
        QVERIFY(!log.contains(QString::fromLatin1(secret.toHex().toUpper())));
        QVERIFY(!log.contains(QString::fromLatin1(secret.left(6).toHex().toUpper())));
        // The received reply, its cut, the incomplete reply, the discarded frame and the relayed
        // notification each leave their own line, as do the timing totals of the worker and the
        // transfer.
        QVERIFY(log.contains(QStringLiteral("  TCP R:8202")));
        QVERIFY(log.contains(QStringLiteral("  Cut Cmd Str:8202")));
        QVERIFY(log.contains(QStringLiteral("  Unable cut R:827000070000")));
        QVERIFY(log.contains(QStringLiteral("  Cut receive head 23 byte\r\n")));
        QVERIFY(log.contains(QStringLiteral("  Discard Cmd Str:9001")));
        QVERIFY(log.contains(QStringLiteral("  Proxy Cmd Received\r\n")));
        QVERIFY(log.contains(QStringLiteral("  TTCPThread TotalTime:")));
        QVERIFY(log.contains(QStringLiteral("  TTCPThread MaxLoop:")));
        QVERIFY(log.contains(QStringLiteral("  TTCPCmdTransfer TotalTime:")));
        QVERIFY(log.contains(QStringLiteral("  TTCPCmdTransfer MaxLoop:")));
    }
};

QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
