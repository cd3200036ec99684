// Several threads sending synchronous commands on one link at once. Placing a command replaces the
// one in flight, so a caller may get no reply, but every caller must be released promptly: by its
// reply, by the command that replaced it, or by its own reply time-out. A caller that misses its
// wake-up would sit until the transfer's safety limit (command time-out + link time-out + margin),
// far beyond the bound checked here.

#include "support_Link.h"

#include "protocol/TcpQueryMessages.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace kerno;
using namespace kerno::linktest;

namespace {

constexpr qint32 kCommandTimeout = 3000;
// Generous for a starved machine, and still well below the safety limit of a missed wake-up.
constexpr qint64 kReleaseBoundMs = kCommandTimeout + 7000;

struct CallerResult
{
    int replies = 0;
    int released = 0;
    qint64 slowestMs = 0;
};

} // namespace

class tst_LinkCallers : public QObject
{
    Q_OBJECT

private slots:
    void concurrentCallers_data();
    void concurrentCallers();
};

void tst_LinkCallers::concurrentCallers_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("commands");
    QTest::newRow("one caller") << 1 << 300;
    QTest::newRow("two callers") << 2 << 150;
    QTest::newRow("four callers") << 4 << 75;
}

void tst_LinkCallers::concurrentCallers()
{
    QFETCH(int, threads);
    QFETCH(int, commands);
    Link link;
    QVERIFY(link.up());
    const sim::SimDevice d = link.roomDevice();

    std::vector<CallerResult> results(static_cast<size_t>(threads));
    std::vector<std::thread> callers;
    std::atomic<bool> go{false};
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            CallerResult &r = results[static_cast<size_t>(t)];
            for (int i = 0; i < commands; ++i) {
                TParse_TCP_GetInfo2_S req;
                req.setDev_Nbr(d.number);
                req.setIP(d.ip);
                auto cmd = link.command(0x0B, req, 1, kCommandTimeout);
                QElapsedTimer timer;
                timer.start();
                TTCPCmd *reply = link.transfer.SyncSendCmd(*cmd);
                r.slowestMs = std::max(r.slowestMs, timer.elapsed());
                ++r.released;
                if (reply) {
                    auto *parse = dynamic_cast<TParse_TCP_GetInfo2_R *>(reply->Parse());
                    if (parse && parse->MFG_SN() == d.serial)
                        ++r.replies;
                }
            }
        });
    }
    go.store(true);
    for (std::thread &c : callers)
        c.join();

    for (const CallerResult &r : results) {
        QCOMPARE(r.released, commands);
        QVERIFY2(r.slowestMs < kReleaseBoundMs, qPrintable(QString::number(r.slowestMs)));
    }
    // A lone caller is never replaced: every command gets its reply.
    if (threads == 1)
        QCOMPARE(results.front().replies, commands);
    // The link is still sound once the callers are done.
    TParse_TCP_GetInfo2_S req;
    req.setDev_Nbr(d.number);
    req.setIP(d.ip);
    auto *r = link.askFor<TParse_TCP_GetInfo2_R>(0x0B, req);
    QVERIFY(r && r->MFG_SN() == d.serial);
    QVERIFY(!link.transfer.IsSendBusy());
}

QTEST_GUILESS_MAIN(tst_LinkCallers)
#include "tst_link_callers.moc"
