// The session service against the simulated proxy: operations run one at a time in the order asked,
// each result reaches its context on the owner thread (or nowhere when the context is gone), the
// link watch, streamed commands, cancels, and teardown with work still pending.

#include "ops/TSessionService.h"
#include "ops/TUnaskedRouter.h"
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TTCPCmdTransfer.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

using namespace kerno;
using namespace kerno::sim;

namespace {

// A fresh simulated host with a generated twelve-device site is started before each test, and a
// TSessionService is driven against it through ConnectLocal, Run, RunStream and Disconnect. Each
// call names a context object, a work function that receives the session's TNetProxy, or null with
// no session, and a result callable; the tests record results in locals and poll them with QTRY_
// macros on this thread. connect and shortenLinkTimeout wrap such calls into waits that return
// once the result has arrived. Faults added to the host slow, drop or ignore frames, and the tests
// check result order, signal counts, link counts, cancellation and the destruction of a service
// that still has work.
const QByteArray kPassword = "site-pw-1";
// Device count of the generated site; the streamed scan must yield one reply per device.
constexpr int kSiteSize = 12;
// Upper bound in milliseconds for each polled wait; a wait ends as soon as its condition holds.
constexpr int kWaitMs = 20000;

// A free record of a simulated device, as a work function is given it.
std::unique_ptr<TDevice> recordOf(const SimDevice &device)
{
    // Splits the ten-character device number into the 4, 4 and 2 character parts the record
    // stores, then copies serial and IP.
    auto record = std::make_unique<TDevice>();
    record->setBD_Nbr(device.number.mid(0, 4));
    record->setRM_Nbr(device.number.mid(4, 4));
    record->setMS_Nbr(device.number.mid(8, 2));
    record->setMFG_SN(device.serial);
    record->setIP_Addr(device.ip);
    return record;
}

TSessionService::StreamStart scanStart()
{
    // Returns false without sending anything when the proxy is not connected, and true once
    // R8012_Scan has been called with the service's receiver and message ID.
    return [](TNetProxy &proxy, TTCPCmdReceiver *receiver, quint32 msgID) {
        if (!proxy.Connected())
            return false;
        proxy.R8012_Scan(receiver, msgID);
        return true;
    };
}

} // namespace

class TestSessionService : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHost> m_sim;

    // Unlike a bare local target, this one also sets the proxy serial, which connectsAndDescribes
    // compares with proxyMFG_SN.
    TLocalTarget target() const
    {
        TLocalTarget t;
        t.IP = "127.0.0.1";
        t.Port = m_sim->port();
        t.BD_RM_MS_Nbr = m_sim->site().proxy()->number;
        t.MFG_SN = m_sim->site().proxy()->serial;
        t.Account = "admin";
        t.Password = kPassword;
        return t;
    }

    // Connects service and waits for the outcome.
    bool connect(TSessionService &service)
    {
        // outcome stays empty until the result callable runs; qWaitFor spins the event loop that
        // delivers it here, and success needs both an ok outcome and isConnected.
        std::optional<TConnectOutcome> outcome;
        service.ConnectLocal(target(), this, [&](const TConnectOutcome &o) { outcome = o; });
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, kWaitMs))
            return false;
        return outcome->ok() && service.isConnected();
    }

    // Shortens the link time-out of the session's transfer (a work function, on the service thread).
    void shortenLinkTimeout(TSessionService &service, int ms)
    {
        // Heartbeats go out at a quarter of the time-out, so 1500 ms gives a 375 ms interval; the
        // wait below returns only once the result callable has set done on this thread.
        bool done = false;
        service.Run(this, [ms](TNetProxy *proxy) {
            proxy->Transfer()->setHeartbeatTimer(ms / 4);
            proxy->Transfer()->setHeartbeatTimeout(ms);
        }, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
    }

private slots:
    void initTestCase() { RegisterTCPParseClasses(ParseManager()); }

    void init()
    {
        SimConfig config;
        config.port = 0;
        config.password = kPassword;
        // Port 0 lets the system pick; target() reads the chosen port back.
        m_sim = std::make_unique<SimHost>(config, SimSiteGenerator::generate(kSiteSize, 11));
        QVERIFY(m_sim->start().ok());
    }

    void cleanup() { m_sim.reset(); }

    void connectsAndDescribes()
    {
        TSessionService service;
        QSignalSpy connected(&service, &TSessionService::connected);
        QSignalSpy pending(&service, &TSessionService::pendingChanged);
        QVERIFY(!service.isConnected());
        QVERIFY(connect(service));
        QCOMPARE(connected.count(), 1);
        const TLocalTarget t = target();
        // The description is the proxy number joined to the target IP by a hyphen.
        QCOMPARE(service.description(), QString::fromLatin1(t.BD_RM_MS_Nbr + "-127.0.0.1"));
        QCOMPARE(service.connectType(), pctLocal);
        QCOMPARE(service.proxyMFG_SN(), t.MFG_SN);
        QCOMPARE(service.proxyBD_RM_MS_Nbr(), t.BD_RM_MS_Nbr);
        // The busy count went up for the attempt and back to nothing.
        QTRY_COMPARE(service.pendingCount(), 0);
        // The count rose to 1 for the connect attempt and fell back to 0, so at least two signals,
        // the first carrying 1 and the last 0.
        QVERIFY(pending.count() >= 2);
        QCOMPARE(pending.first().first().toInt(), 1);
        QCOMPARE(pending.last().first().toInt(), 0);

        QSignalSpy disconnected(&service, &TSessionService::disconnected);
        service.Disconnect();
        // isConnected is already false when Disconnect returns, while the disconnected signal is
        // polled for since it can arrive later.
        QVERIFY(!service.isConnected());
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, kWaitMs);
        QVERIFY(service.description().isEmpty());
        // With no session, work gets no proxy and fails its own way.
        bool sawNull = false;
        // The work function reports whether it received a null proxy, and the result callable gets
        // that bool.
        service.Run(this, [](TNetProxy *proxy) { return proxy == nullptr; }, [&](bool isNull) { sawNull = isNull; });
        QTRY_VERIFY_WITH_TIMEOUT(sawNull, kWaitMs);
    }

    // Ending one session by its serial never undoes a connect asked in between.
    void disconnectOneSession()
    {
        TSessionService service;
        QVERIFY(connect(service));
        // Serial of the first session; it is non-zero while a session exists and 0 once none does.
        const quint64 first = service.sessionSerial();
        QVERIFY(first != 0);
        std::optional<TConnectOutcome> outcome;
        // A new connect is asked before disconnecting by the old serial, so Disconnect(first) must
        // end only the first session.
        service.ConnectLocal(target(), this, [&](const TConnectOutcome &o) { outcome = o; });
        service.Disconnect(first);
        bool after = false;
        // Queued after both requests, this result shows the state once the connect and the
        // disconnect have been handled.
        service.Run(this, [](TNetProxy *proxy) { return proxy && proxy->Connected(); }, [&](bool up) { after = up; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value() && after, kWaitMs);
        QVERIFY(service.isConnected());
        QVERIFY(service.sessionSerial() != first);
        // One link at the host means the first session's link was closed and only the new one
        // remains.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->linkCount(), 1, kWaitMs);
        service.Disconnect(service.sessionSerial());
        QVERIFY(!service.isConnected());
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->linkCount(), 0, kWaitMs);
        QCOMPARE(service.sessionSerial(), quint64(0));
    }

    void failedConnectReportsItsCause()
    {
        TSessionService service;
        QSignalSpy connected(&service, &TSessionService::connected);
        TLocalTarget t = target();
        // A wrong password makes the host refuse the login; the service passes on the sequence's
        // cause and sentence and never emits connected.
        t.Password = "wrong";
        std::optional<TConnectOutcome> outcome;
        service.ConnectLocal(t, this, [&](const TConnectOutcome &o) { outcome = o; });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), kWaitMs);
        QCOMPARE(outcome->cause, TConnectCause::ccLoginRefused);
        QCOMPARE(outcome->text, connectCauseText(TConnectCause::ccLoginRefused, t));
        QVERIFY(!service.isConnected());
        QCOMPARE(connected.count(), 0);
    }

    // Operations asked back to back complete in the order asked, each with its own device's answer:
    // none replaces another in flight.
    void backToBackInOrder()
    {
        TSessionService service;
        QVERIFY(connect(service));
        const SimSite site = m_sim->site();
        QList<int> order;
        QList<QByteArray> numbers;
        const int count = int(site.devices().size());
        for (int i = 0; i < count; ++i) {
            auto device = recordOf(site.devices().at(i));
            // Each work function owns its record by move and hands it back on a successful load,
            // so the result callable gets the loaded record or null.
            service.Run(
                this,
                [device = std::move(device)](TNetProxy *proxy) mutable -> std::unique_ptr<TDevice> {
                    if (!proxy->LoadDeviceInfoByMFG_SN(*device))
                        return nullptr;
                    return std::move(device);
                },
                [&order, &numbers, i](std::unique_ptr<TDevice> device) {
                    // order records each result's index as it arrives; numbers records the device
                    // number, or an empty array for a failed load.
                    order << i;
                    numbers << (device ? device->BD_RM_MSStr() : QByteArray());
                });
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), count, kWaitMs);
        // Index i arriving in position i, with the number of device i, shows that no result
        // crossed or replaced another.
        for (int i = 0; i < count; ++i) {
            QCOMPARE(order.at(i), i);
            QCOMPARE(numbers.at(i), site.devices().at(i).number);
        }
        QTRY_COMPARE(service.pendingCount(), 0);
    }

    // A second operation asked while the first waits for a slow device starts only after the first
    // has its answer; both succeed.
    void secondOperationWaits()
    {
        TSessionService service;
        QVERIFY(connect(service));
        const SimSite site = m_sim->site();
        // A 1500 ms delay fault holds the ring in flight while the second operation is queued
        // behind it.
        m_sim->addFault(SimFault::delay(1500, 0x0C));
        std::atomic<bool> ringDone{false};
        std::atomic<bool> startedAfterRing{false};
        QList<QString> results;
        auto ringDevice = recordOf(site.devices().at(1));
        service.Run(
            this,
            [&ringDone, device = std::move(ringDevice)](TNetProxy *proxy) {
                const bool ok = proxy->RingDevice(*device, QStringLiteral("slow"));
                // Set on the service thread after the ring returns; the second work function reads
                // it to show that it started later.
                ringDone = true;
                return ok;
            },
            [&](bool ok) { results << QStringLiteral("ring %1").arg(ok); });
        auto infoDevice = recordOf(site.devices().at(2));
        service.Run(
            this,
            [&, device = std::move(infoDevice)](TNetProxy *proxy) {
                startedAfterRing = ringDone.load();
                return proxy->LoadDeviceInfoByMFG_SN(*device);
            },
            [&](bool ok) { results << QStringLiteral("info %1").arg(ok); });
        // Both operations are still pending right after being asked.
        QCOMPARE(service.pendingCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, kWaitMs);
        // arg(ok) prints the bool as 1 or 0, so these strings mean both operations succeeded, ring
        // first.
        QCOMPARE(results, (QList<QString>{"ring 1", "info 1"}));
        QVERIFY(startedAfterRing.load());
        // The host recorded the ring text on the first device, so the delayed ring did reach it.
        QCOMPARE(m_sim->device(site.devices().at(1).serial)->rings.value(0), QStringLiteral("slow"));
    }

    // The link drops with operations queued: linkBroken once, and every operation still ends, each
    // with its failure, in the order asked.
    void linkDropWithQueuedOperations()
    {
        TSessionService service;
        // A short watch interval lets the broken link be noticed soon after the 1500 ms heartbeat
        // time-out set next.
        service.setLinkWatchInterval(20);
        QVERIFY(connect(service));
        shortenLinkTimeout(service, 1500);
        QSignalSpy broken(&service, &TSessionService::linkBroken);
        // With heartbeats ignored and the drop fault added next, nothing is answered, so the link
        // times out and every queued command fails.
        m_sim->setIgnoreHeartbeats(true);
        m_sim->addFault(SimFault::drop(-1, -1));
        const SimSite site = m_sim->site();
        QList<QString> results;
        for (int i = 0; i < 4; ++i) {
            auto device = recordOf(site.devices().at(i));
            service.Run(
                this, [device = std::move(device)](TNetProxy *proxy) { return proxy->RingDevice(*device, "x"); },
                [&results, i](bool ok) { results << QStringLiteral("ring%1 %2").arg(i).arg(ok); });
        }
        int notices = 0;
        bool streamEnded = false;
        bool streamReply = true;
        // Queued between the rings and the last Run, the stream must end on the broken link with
        // one completion notice that carries no reply.
        service.RunStream(this, scanStart(), [&](TCmdNotice notice) {
            ++notices;
            streamEnded = notice.completion;
            streamReply = notice.retCmd != nullptr;
        });
        service.Run(this, [](TNetProxy *proxy) { return proxy->Connected(); },
                    [&results](bool up) { results << QStringLiteral("last %1").arg(up); });
        // 60 s leaves room for the heartbeat time-out and for each failing operation to end in
        // turn.
        QTRY_VERIFY_WITH_TIMEOUT(results.size() == 5 && streamEnded, 60000);
        QCOMPARE(results, (QList<QString>{"ring0 0", "ring1 0", "ring2 0", "ring3 0", "last 0"}));
        QCOMPARE(notices, 1);
        QVERIFY(!streamReply);
        QCOMPARE(broken.count(), 1);
        QVERIFY(!service.isConnected());
        // Recounting after 300 ms shows linkBroken is not emitted again for the same drop.
        QTest::qWait(300);
        QCOMPARE(broken.count(), 1);
    }

    void streamedScanDeliversInOrder()
    {
        TSessionService service;
        QVERIFY(connect(service));
        QList<QByteArray> serials;
        int completions = 0;
        bool lastWasCompletion = false;
        service.RunStream(this, scanStart(), [&](TCmdNotice notice) {
            // Notices are delivered on the context's thread, here the test thread.
            QVERIFY(QThread::currentThread() == thread());
            // Only a notice with a parsed reply and non-empty data counts as a device; completions
            // are counted separately.
            if (notice.retCmd && notice.retCmd->Parse() && !notice.retCmd->CmdData().isEmpty()) {
                const auto *reply = static_cast<const TParse_TCP_R8012_R *>(notice.retCmd->Parse());
                serials << reply->ToDevice()->MFG_SN();
            }
            completions += notice.completion;
            lastWasCompletion = notice.completion;
        });
        bool after = false;
        // Queued after the stream, this result sees completions equal to 1 only if the whole
        // stream ended first.
        service.Run(this, [](TNetProxy *proxy) { return proxy->Connected(); }, [&](bool) {
            // The next operation's result comes after the whole stream.
            after = completions == 1;
        });
        QTRY_VERIFY_WITH_TIMEOUT(after, kWaitMs);
        QVERIFY(lastWasCompletion);
        QCOMPARE(serials.size(), qsizetype(kSiteSize));
    }

    // A cancelled stream stops on the link (no more notices), a queued operation is skipped, and the
    // link serves the next operation.
    void cancel()
    {
        TSessionService service;
        QVERIFY(connect(service));
        // Chunked writes slow the scan replies so the stream is still running when it is
        // cancelled.
        m_sim->setChunkedWrites(400, 100);
        auto streamCancel = std::make_shared<TOpCancel>();
        auto queuedCancel = std::make_shared<TOpCancel>();
        int notices = 0;
        service.RunStream(this, scanStart(), [&](TCmdNotice) { ++notices; }, streamCancel);
        bool skippedRan = false;
        // Cancelled before it reaches the front of the queue, this operation must never run its
        // work, and its result callable fails the test if called.
        service.Run(this, [&skippedRan](TNetProxy *) { skippedRan = true; }, [] { QFAIL("skipped"); }, queuedCancel);
        queuedCancel->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(notices >= 1, kWaitMs);
        streamCancel->cancel();
        // Notices counted at cancel time; none may arrive after it.
        const int seen = notices;
        // Clearing the faults lets the next operation get a normal answer on the same link.
        m_sim->clearFaults();
        bool answered = false;
        auto device = recordOf(m_sim->site().devices().at(3));
        service.Run(this, [device = std::move(device)](TNetProxy *proxy) { return proxy->LoadDeviceInfoByMFG_SN(*device); },
                    [&](bool ok) { answered = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(answered, kWaitMs);
        QCOMPARE(notices, seen);
        QVERIFY(!skippedRan);
        // The host counts exactly one cancel, the one sent for the stream.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->stats().cancels, quint64(1), kWaitMs);
    }

    // A result whose context is gone is dropped, and a context on another thread gets its call there.
    void contexts()
    {
        TSessionService service;
        auto dialog = std::make_unique<QObject>();
        bool called = false;
        // The 50 ms sleep keeps the work running while dialog is destroyed, so its result finds
        // the context gone and is dropped.
        service.Run(dialog.get(), [](TNetProxy *) { QThread::msleep(50); return 1; }, [&](int) { called = true; });
        dialog.reset();
        bool later = false;
        // Results arrive in order, so once this one is in, the earlier one would have been called
        // already if it were delivered.
        service.Run(this, [](TNetProxy *) { return 2; }, [&](int v) { later = v == 2; });
        QTRY_VERIFY_WITH_TIMEOUT(later, kWaitMs);
        QVERIFY(!called);

        QThread other;
        QObject onOther;
        onOther.moveToThread(&other);
        other.start();
        std::atomic<QThread *> ranOn{nullptr};
        // The result callable runs on other's thread because onOther lives there; ranOn is atomic
        // since that thread writes it.
        service.Run(&onOther, [](TNetProxy *) { return 0; }, [&](int) { ranOn = QThread::currentThread(); });
        QTRY_VERIFY_WITH_TIMEOUT(ranOn.load() != nullptr, kWaitMs);
        QCOMPARE(ranOn.load(), &other);
        // other is stopped and joined before it and onOther leave scope.
        other.quit();
        other.wait();
    }

    // Teardown with an operation in flight and more queued: no crash, no late call, every queued
    // callable freed, and the command in flight (a backup the device never answers, 60 s time-out)
    // is released rather than waited for.
    void teardownWhilePending()
    {
        // Every callable captures token; after the local copy is reset, watch expires only once
        // the service has freed all of them.
        auto token = std::make_shared<int>(0);
        std::weak_ptr<int> watch = token;
        int calls = 0;
        std::atomic<bool> inFlight{false};
        QElapsedTimer clock;
        {
            TSessionService service;
            QVERIFY(connect(service));
            // The drop fault leaves the backup unanswered, so it is still in flight when service
            // is destroyed.
            m_sim->addFault(SimFault::drop(0x17, -1));
            const SimSite site = m_sim->site();
            auto backupDevice = std::shared_ptr<TDevice>(recordOf(site.devices().at(1)));
            service.RunStream(
                this,
                [token, &inFlight, backupDevice](TNetProxy &proxy, TTCPCmdReceiver *receiver, quint32 msgID) {
                    // inFlight becomes true on the service thread once the backup has been sent;
                    // teardown waits for that.
                    inFlight = proxy.ASyncBackup(*backupDevice, 2, receiver, msgID);
                    return inFlight.load();
                },
                [token, &calls](TCmdNotice) { ++calls; });
            for (int i = 0; i < 3; ++i) {
                auto device = recordOf(site.devices().at(i));
                service.Run(
                    this,
                    [token, device = std::move(device)](TNetProxy *proxy) { return proxy->RingDevice(*device, "late"); },
                    [token, &calls](bool) { ++calls; });
            }
            token.reset();
            QTRY_VERIFY_WITH_TIMEOUT(inFlight.load(), kWaitMs);
            // The clock times the destructor at the closing brace, which must not wait out the
            // backup's time-out.
            clock.start();
        }
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        // The pause gives any late result a chance to run before calls is checked.
        QTest::qWait(200);
        QCOMPARE(calls, 0);
        QVERIFY(watch.expired());
    }

    // Commands the proxy sends on its own reach the router's subscribers through the transfer.
    void unaskedCommandsReachTheRouter()
    {
        TSessionService service;
        QVERIFY(connect(service));
        const QByteArray serial = m_sim->site().devices().at(2).serial;
        QList<TUnaskedKind> seen;
        QObject shellWindow;
        // The shell report has a subscriber; the tip and reboot report have none and reach the
        // fallback, which sorts them with kindOf.
        service.router().subscribe(TUnaskedKind::ukShellReport, &shellWindow, 0, [&](std::unique_ptr<TTCPCmd> &) {
            seen << TUnaskedKind::ukShellReport;
            return true;
        });
        service.router().setFallback(this, [&](std::unique_ptr<TTCPCmd> &cmd) {
            seen << TUnaskedRouter::kindOf(*cmd);
            return true;
        });
        QVERIFY(m_sim->sendShellReport(serial, "out"));
        QVERIFY(m_sim->sendTip(serial));
        QVERIFY(m_sim->sendRebootReport(serial));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 3, kWaitMs);
        // They arrive in the order the host sent them.
        QCOMPARE(seen, (QList<TUnaskedKind>{TUnaskedKind::ukShellReport, TUnaskedKind::ukTip, TUnaskedKind::ukReboot}));
    }
};

QTEST_GUILESS_MAIN(TestSessionService)
#include "tst_sessionservice.moc"
