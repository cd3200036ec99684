// The one router of unasked commands: each kind to its subscribers in priority order, the first that
// takes it keeps it, the rest to the fallback (the workspace), subscribers leave with their context.

#include "ops/TUnaskedRouter.h"
#include "protocol/TTCPCmd.h"

#include <QTest>

#include <memory>
#include <thread>

using namespace kerno;

namespace {

std::unique_ptr<TTCPCmd> unasked(quint8 code, quint8 sub)
{
    auto cmd = std::make_unique<TTCPCmd>();
    cmd->setCmdCode(code);
    cmd->setSubCode(sub);
    return cmd;
}

} // namespace

Q_DECLARE_METATYPE(kerno::TUnaskedKind)

class TestUnaskedRouter : public QObject
{
    Q_OBJECT

private slots:
    void kinds_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("sub");
        QTest::addColumn<TUnaskedKind>("kind");
        QTest::newRow("shell report") << 0x04 << 0x05 << TUnaskedKind::ukShellReport;
        QTest::newRow("tip") << 0xA0 << 0x2D << TUnaskedKind::ukTip;
        QTest::newRow("number programming") << 0xA0 << 0x2B << TUnaskedKind::ukDevNbrProg;
        QTest::newRow("resource request") << 0x04 << 0x04 << TUnaskedKind::ukResDownloadReq;
        QTest::newRow("IP change") << 0x04 << 0x01 << TUnaskedKind::ukIPChange;
        QTest::newRow("reboot") << 0x04 << 0x02 << TUnaskedKind::ukReboot;
        QTest::newRow("upgrade report") << 0x04 << 0x03 << TUnaskedKind::ukUpgradeReport;
        QTest::newRow("anything else") << 0x04 << 0x09 << TUnaskedKind::ukOther;
    }

    void kinds()
    {
        QFETCH(int, code);
        QFETCH(int, sub);
        QFETCH(TUnaskedKind, kind);
        QCOMPARE(TUnaskedRouter::kindOf(*unasked(quint8(code), quint8(sub))), kind);
    }

    // Reboot reports go to the wait dialog, the multi-device dialog and the download panel in that
    // order, whatever the order they subscribed in; the first that takes one keeps it.
    void priorityOrder()
    {
        TUnaskedRouter router;
        QStringList calls;
        std::unique_ptr<TTCPCmd> kept;
        QObject panel, multi, wait;
        router.subscribe(TUnaskedKind::ukReboot, &panel, TUnaskedRouter::PrioPanel, [&](std::unique_ptr<TTCPCmd> &cmd) {
            calls << "panel";
            kept = std::move(cmd);
            return true;
        });
        router.subscribe(TUnaskedKind::ukReboot, &multi, TUnaskedRouter::PrioMultiDialog, [&](std::unique_ptr<TTCPCmd> &) {
            calls << "multi";
            return false;
        });
        router.subscribe(TUnaskedKind::ukReboot, &wait, TUnaskedRouter::PrioWaitDialog, [&](std::unique_ptr<TTCPCmd> &) {
            calls << "wait";
            return false;
        });
        int fallback = 0;
        router.setFallback(this, [&](std::unique_ptr<TTCPCmd> &) { return ++fallback, true; });
        auto report = unasked(0x04, 0x02);
        TTCPCmd *raw = report.get();
        router.route(std::move(report));
        QCOMPARE(calls, (QStringList{"wait", "multi", "panel"}));
        QCOMPARE(kept.get(), raw);
        QCOMPARE(fallback, 0);

        // The wait dialog closes: the next report skips it; a taker that declines passes it on.
        calls.clear();
        {
            QObject closing;
            router.subscribe(TUnaskedKind::ukReboot, &closing, TUnaskedRouter::PrioWaitDialog,
                             [&](std::unique_ptr<TTCPCmd> &) { return calls << "closing", true; });
        }
        router.route(unasked(0x04, 0x02));
        QCOMPARE(calls, (QStringList{"wait", "multi", "panel"}));
        QCOMPARE(router.subscriberCount(TUnaskedKind::ukReboot), 3);
    }

    // Nobody subscribed, or every subscriber declined: the fallback gets it. Without a fallback it
    // is freed.
    void fallback()
    {
        TUnaskedRouter router;
        QList<TUnaskedKind> toWorkspace;
        auto workspace = std::make_unique<QObject>();
        router.setFallback(workspace.get(), [&](std::unique_ptr<TTCPCmd> &cmd) {
            toWorkspace << TUnaskedRouter::kindOf(*cmd);
            return true;
        });
        QObject dialog;
        int declined = 0;
        router.subscribe(TUnaskedKind::ukUpgradeReport, &dialog, TUnaskedRouter::PrioSingleDialog,
                         [&](std::unique_ptr<TTCPCmd> &) { return ++declined, false; });
        // A shell report with no shell window open is kept for the workspace.
        router.route(unasked(0x04, 0x05));
        router.route(unasked(0x04, 0x03));
        router.route(unasked(0xA0, 0x2D));
        QCOMPARE(toWorkspace, (QList<TUnaskedKind>{TUnaskedKind::ukShellReport, TUnaskedKind::ukUpgradeReport,
                                                   TUnaskedKind::ukTip}));
        QCOMPARE(declined, 1);
        workspace.reset();
        router.route(unasked(0x04, 0x05)); // freed, nobody called
        QCOMPARE(toWorkspace.size(), 3);
    }

    // A handler may subscribe and unsubscribe (open and close a dialog) while the router calls it.
    void handlersChangeTheList()
    {
        TUnaskedRouter router;
        QStringList calls;
        QObject a, b;
        int idB = 0;
        router.subscribe(TUnaskedKind::ukTip, &a, 10, [&](std::unique_ptr<TTCPCmd> &) {
            calls << "a";
            router.unsubscribe(idB);
            router.subscribe(TUnaskedKind::ukTip, &a, 5, [&](std::unique_ptr<TTCPCmd> &) { return calls << "new", true; });
            return false;
        });
        idB = router.subscribe(TUnaskedKind::ukTip, &b, 20, [&](std::unique_ptr<TTCPCmd> &) { return calls << "b", true; });
        router.route(unasked(0xA0, 0x2D));
        QCOMPARE(calls, QStringList{"a"});
        calls.clear();
        router.route(unasked(0xA0, 0x2D));
        QCOMPARE(calls, QStringList{"new"});
    }

    // post() from another thread: the commands arrive on the router's thread, in order.
    void postFromAnotherThread()
    {
        TUnaskedRouter router;
        QList<int> subs;
        bool onOwnThread = true;
        router.setFallback(this, [&](std::unique_ptr<TTCPCmd> &cmd) {
            onOwnThread = onOwnThread && QThread::currentThread() == thread();
            subs << cmd->SubCode();
            return true;
        });
        std::thread worker([&] {
            for (quint8 sub = 1; sub <= 5; ++sub)
                router.post(unasked(0x04, sub));
        });
        worker.join();
        QVERIFY(subs.isEmpty());
        QTRY_COMPARE(subs.size(), 5);
        QCOMPARE(subs, (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(onOwnThread);
    }
};

QTEST_GUILESS_MAIN(TestUnaskedRouter)
#include "tst_unaskedrouter.moc"
