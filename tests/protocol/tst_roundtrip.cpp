// The retransmission time-out of the UDP transport: what an unknown peer is given, how measurements
// move it, the floor, the doubling after expiries and the ceiling; and the per-device table.
#include "protocol/RoundTripEstimator.h"
#include "protocol/UdpPeerTimers.h"

#include <QtTest>

using namespace kerno;
using namespace std::chrono;

class TstRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    // Timeouts in microseconds after a series of samples (milliseconds) and expiries, at a
    // ceiling of 1500 ms.
    void timeout_data()
    {
        QTest::addColumn<QList<int>>("samplesMs"); // -1: an expiry
        QTest::addColumn<qint64>("expectedUs");
        QTest::newRow("unknown: the ceiling") << QList<int>{} << qint64(1500000);
        QTest::newRow("unknown, expired: still the ceiling") << QList<int>{-1, -1} << qint64(1500000);
        // 20 ms: smoothed 20, deviation 10 -> 20 + 40.
        QTest::newRow("one sample") << QList<int>{20} << qint64(60000);
        // A LAN's fraction of a millisecond never goes below the floor.
        QTest::newRow("floor") << QList<int>{0, 0, 0, 0} << qint64(RoundTripEstimator::MinTimeout.count());
        QTest::newRow("doubled per expiry") << QList<int>{20, -1, -1} << qint64(240000);
        QTest::newRow("capped at the ceiling") << QList<int>{20, -1, -1, -1, -1, -1, -1} << qint64(1500000);
        QTest::newRow("a fresh sample ends the doubling") << QList<int>{20, -1, -1, 20} << qint64(20000 + 4 * 7500);
        // Smoothed 20 + (100-20)/8 = 30; deviation (3*10 + 80)/4 = 27.5.
        QTest::newRow("a slow answer widens it") << QList<int>{20, 100} << qint64(30000 + 4 * 27500);
        QTest::newRow("a peer slower than the ceiling") << QList<int>{3000} << qint64(1500000);
    }

    void timeout()
    {
        QFETCH(QList<int>, samplesMs);
        QFETCH(qint64, expectedUs);
        RoundTripEstimator e;
        for (int s : samplesMs) {
            if (s < 0)
                e.expired();
            else
                e.sample(milliseconds(s));
        }
        QCOMPARE(qint64(e.timeout(milliseconds(1500)).count()), expectedUs);
    }

    // Steady round trips draw the time-out down to what they need, however far off it started.
    void converges()
    {
        RoundTripEstimator e;
        e.sample(milliseconds(900));
        for (int i = 0; i < 100; ++i)
            e.sample(milliseconds(8));
        QVERIFY(e.timeout(milliseconds(1500)) < milliseconds(10));
        QVERIFY(e.timeout(milliseconds(1500)) >= RoundTripEstimator::MinTimeout);
        // A caller's own shorter limit wins.
        QCOMPARE(e.timeout(milliseconds(2)), duration_cast<microseconds>(milliseconds(2)));
    }

    // Devices are measured apart, and so are a device's kinds of request.
    void peersAndKinds()
    {
        UdpPeerTimers t;
        const auto ceiling = duration_cast<microseconds>(milliseconds(1500));
        const quint16 block = UdpPeerTimers::kindOf(0x30, 0x02);
        const quint16 end = UdpPeerTimers::kindOf(0x30, 0x03);
        t.ackSample(1, milliseconds(1));
        t.resultSample(1, block, milliseconds(1));
        QCOMPARE(t.ackTimeout(1, ceiling), RoundTripEstimator::MinTimeout);
        QCOMPARE(t.ackTimeout(2, ceiling), ceiling);
        QCOMPARE(t.resultTimeout(1, block, ceiling), RoundTripEstimator::MinTimeout);
        // A kind not measured yet goes by the device's acknowledgements, doubled by its own expiries;
        // on a device not measured at all it is the ceiling.
        QCOMPARE(t.resultTimeout(1, end, ceiling), RoundTripEstimator::MinTimeout);
        t.resultExpired(1, end);
        QCOMPARE(t.resultTimeout(1, end, ceiling), 2 * RoundTripEstimator::MinTimeout);
        QCOMPARE(t.ackTimeout(1, ceiling), RoundTripEstimator::MinTimeout);
        QCOMPARE(t.resultTimeout(2, end, ceiling), ceiling);
        t.ackExpired(1);
        QCOMPARE(t.ackTimeout(1, ceiling), 2 * RoundTripEstimator::MinTimeout);
        t.resultExpired(1, block);
        QCOMPARE(t.resultTimeout(1, block, ceiling), 2 * RoundTripEstimator::MinTimeout);
        // An end measured slow keeps its own, longer time-out.
        t.resultSample(1, end, milliseconds(40));
        QCOMPARE(t.resultTimeout(1, end, ceiling), microseconds(40000 + 4 * 20000));
        t.ackExpired(3); // never measured: nothing to double
        QCOMPARE(t.ackTimeout(3, ceiling), ceiling);
        QVERIFY(t.ackEstimator(1));
        QVERIFY(!t.ackEstimator(3));
    }
};

QTEST_GUILESS_MAIN(TstRoundTrip)
#include "tst_roundtrip.moc"
