// Transfer-level faults made by the simulated proxy on a real loopback connection: torn frames,
// bad checksums, lost and late replies, a link closed in the middle of a command, and a peer that
// stops answering heartbeats. After every fault that leaves the link up, the next command must work.

#include "support_Link.h"

#include "protocol/TcpControlMessages.h"
#include "protocol/TcpQueryMessages.h"

#include <QElapsedTimer>
#include <QtTest>

#include <functional>

using namespace kerno;
using namespace kerno::linktest;

using Scenario = std::function<void(Link &)>;
Q_DECLARE_METATYPE(Scenario)

namespace {

constexpr qint32 kHeartbeatTimer = 100;
// The heartbeat cases watch the link time-out itself: short, so that they run quickly, but several
// heartbeat periods long, so that one late answer on a starved machine does not break the link.
constexpr qint32 kHeartbeatTimeout = 1000;
// The fault cases are about replies, not about the link time-out. Some leave the link silent for a
// while (a reply held back 500 ms, a link closed under a command, which ends by the link time-out),
// so they get a time-out that a starved simulator thread cannot beat.
constexpr qint32 kFaultLinkTimeout = 2500;

std::unique_ptr<TParse_TCP_GetInfo2_S> infoRequest(const sim::SimDevice &d)
{
    auto req = std::make_unique<TParse_TCP_GetInfo2_S>();
    req->setDev_Nbr(d.number);
    req->setIP(d.ip);
    return req;
}

// One information request with its own reply time-out; checks the reply is about d.
bool infoWorks(Link &l, const sim::SimDevice &d, qint32 timeout = 3000)
{
    auto req = infoRequest(d);
    auto *r = l.askFor<TParse_TCP_GetInfo2_R>(0x0B, *req, timeout);
    return r && r->Succ() && r->MFG_SN() == d.serial;
}

bool waitForState(Link &l, TTCPCmdTransferState state, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (l.transfer.State() == state)
            return true;
        QThread::msleep(10);
    }
    return l.transfer.State() == state;
}

} // namespace

class tst_LinkFaults : public QObject
{
    Q_OBJECT

private slots:
    void faults_data();
    void faults();
    void heartbeats_data();
    void heartbeats();
};

void tst_LinkFaults::faults_data()
{
    QTest::addColumn<Scenario>("scenario");

    QTest::newRow("reply written one byte at a time") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        // A byte a millisecond takes longer than this fixture's short link time-out on a starved
        // machine, and partial frames are no sign of life: give the link the ordinary time-out here.
        l.transfer.setHeartbeatTimeout(30000);
        l.sim.setChunkedWrites(1, 1);
        QVERIFY(infoWorks(l, d, 10000));
        l.sim.clearFaults();
        l.transfer.setHeartbeatTimeout(kFaultLinkTimeout);
    });
    QTest::newRow("stream written one byte at a time") << Scenario([](Link &l) {
        l.sim.setChunkedWrites(1, 0);
        TParse_TCP_R8012_S scan;
        const StreamResult r = l.stream(0x06, scan);
        QVERIFY(r.ended);
        QCOMPARE(r.dataCount(), l.onlineCount());
        l.sim.clearFaults();
    });
    QTest::newRow("corrupted checksum: time-out, then the next command works") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        l.sim.addFault(sim::SimFault::corrupt(0x0B));
        auto req = infoRequest(d);
        auto cmd = l.command(0x0B, *req, 1, 300);
        QVERIFY(!l.transfer.SyncSendCmd(*cmd));
        QCOMPARE(cmd->SendState(), tssTimeout);
        QVERIFY(infoWorks(l, d));
    });
    QTest::newRow("corrupted first reply of a stream: the stream times out") << Scenario([](Link &l) {
        l.sim.addFault(sim::SimFault::corrupt(0x06));
        TParse_TCP_R8012_S scan;
        const StreamResult r = l.stream(0x06, scan, -1, 400);
        QVERIFY(r.completed);
        QVERIFY(!r.ended);
        QVERIFY(r.dataCount() < l.onlineCount());
        QVERIFY(!l.transfer.IsSendBusy());
        QVERIFY(infoWorks(l, l.roomDevice()));
    });
    QTest::newRow("dropped reply: time-out, then the next command works") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        l.sim.addFault(sim::SimFault::drop(0x0C));
        TParse_TCP_Ring_S ring;
        ring.setDev_Nbr(d.number);
        ring.setIP(d.ip);
        ring.setMFG_SN(d.serial);
        ring.setMsg(QStringLiteral("lost"));
        auto cmd = l.command(0x0C, ring, 1, 300);
        QVERIFY(!l.transfer.SyncSendCmd(*cmd));
        QCOMPARE(cmd->SendState(), tssTimeout);
        auto *again = l.askFor<TParse_TCP_Ring_R>(0x0C, ring);
        QVERIFY(again);
        QCOMPARE(again->RetStatus(), QByteArray("Succ"));
    });
    QTest::newRow("late reply is not taken for the next command") << Scenario([](Link &l) {
        const sim::SimDevice late = l.roomDevice(0);
        const sim::SimDevice next = l.roomDevice(1);
        l.sim.addFault(sim::SimFault::delay(500, 0x0B));
        auto req = infoRequest(late);
        auto cmd = l.command(0x0B, *req, 1, 200);
        QVERIFY(!l.transfer.SyncSendCmd(*cmd));
        // Sent while the late reply is still on its way; it must get its own answer.
        auto nextReq = infoRequest(next);
        auto *r = l.askFor<TParse_TCP_GetInfo2_R>(0x0B, *nextReq, 2000);
        QVERIFY(r);
        QCOMPARE(r->MFG_SN(), next.serial);
        QVERIFY(infoWorks(l, late));
    });
    QTest::newRow("link closed in the middle of a reply") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        l.sim.addFault(sim::SimFault::close(0x0B, 12));
        auto req = infoRequest(d);
        auto cmd = l.command(0x0B, *req, 1, 5000);
        QVERIFY(!l.transfer.SyncSendCmd(*cmd));
        QVERIFY(waitForState(l, ttsNetBreak, 15000));
        QVERIFY(!l.transfer.SyncSendCmd(*l.command(0x0B, *req)));

        // A new transfer (as the session makes one per connection) reaches the proxy again.
        TLocalTCPCmdTransfer fresh;
        fresh.setDestIP("127.0.0.1");
        fresh.setDestPort(l.sim.port());
        QVERIFY(fresh.Connect());
        auto login = l.command(0x02, packLoginBody(QStringLiteral("again"), QString::fromLatin1(kAccount),
                                                   QString::fromLatin1(kPassword)));
        QVERIFY(fresh.SyncSendCmd(*login));
        auto retry = l.command(0x0B, *req);
        TTCPCmd *reply = fresh.SyncSendCmd(*retry);
        QVERIFY(reply);
        auto *info = dynamic_cast<TParse_TCP_GetInfo2_R *>(reply->Parse());
        QVERIFY(info);
        QCOMPARE(info->MFG_SN(), d.serial);
        fresh.Disconnect();
    });
}

void tst_LinkFaults::faults()
{
    QFETCH(Scenario, scenario);
    Link link;
    link.transfer.setHeartbeatTimer(kHeartbeatTimer);
    link.transfer.setHeartbeatTimeout(kFaultLinkTimeout);
    QVERIFY(link.up());
    scenario(link);
}

void tst_LinkFaults::heartbeats_data()
{
    QTest::addColumn<Scenario>("scenario");

    QTest::newRow("answered heartbeats keep an idle link up") << Scenario([](Link &l) {
        QTest::qWait(3 * kHeartbeatTimeout);
        QCOMPARE(l.transfer.State(), ttsWorking);
        QVERIFY(l.sim.stats().heartbeats >= 5);
        QVERIFY(infoWorks(l, l.roomDevice()));
    });
    QTest::newRow("ignored heartbeats break an idle link") << Scenario([](Link &l) {
        l.sim.setIgnoreHeartbeats(true);
        QVERIFY(waitForState(l, ttsNetBreak, 10 * kHeartbeatTimeout));
        QVERIFY(l.transfer.Connected());
        auto req = infoRequest(l.roomDevice());
        QVERIFY(!l.transfer.SyncSendCmd(*l.command(0x0B, *req)));
    });
    QTest::newRow("silence during a long command breaks the link first") << Scenario([](Link &l) {
        l.sim.setIgnoreHeartbeats(true);
        l.sim.addFault(sim::SimFault::drop(0x0B));
        auto req = infoRequest(l.roomDevice());
        auto cmd = l.command(0x0B, *req, 1, 60000);
        QElapsedTimer waited;
        waited.start();
        QVERIFY(!l.transfer.SyncSendCmd(*cmd));
        // Released by the link time-out, not by the command's own minute.
        QVERIFY2(waited.elapsed() < 20000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(l.transfer.State(), ttsNetBreak);
        QCOMPARE(cmd->SendState(), tssTimeout);
    });
    QTest::newRow("a stream in flight ends with a time-out notice on a break") << Scenario([](Link &l) {
        l.sim.setIgnoreHeartbeats(true);
        l.sim.addFault(sim::SimFault::drop(0x06));
        TParse_TCP_R8012_S scan;
        const StreamResult r = l.stream(0x06, scan, -1, 60000);
        QVERIFY(r.completed);
        QVERIFY(!r.ended);
        QCOMPARE(l.transfer.State(), ttsNetBreak);
    });
}

void tst_LinkFaults::heartbeats()
{
    QFETCH(Scenario, scenario);
    Link link;
    link.transfer.setHeartbeatTimer(kHeartbeatTimer);
    link.transfer.setHeartbeatTimeout(kHeartbeatTimeout);
    QVERIFY(link.up());
    scenario(link);
}

QTEST_GUILESS_MAIN(tst_LinkFaults)
#include "tst_link_faults.moc"
