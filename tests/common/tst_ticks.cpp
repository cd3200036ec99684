/*
 * Checks the tick helpers: elapsedTicks() on 32-bit counts that may wrap, elapsedTicks64() on
 * 64-bit counts, and whether tickCount() and tickCount64() read the same clock.
 */
#include "common/Ticks.h"

#include <QtTest>

using namespace kerno;

class TestTicks : public QObject
{
    Q_OBJECT

private slots:
    void elapsed32_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("now");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("same") << 5u << 5u << 0u;
        QTest::newRow("forward") << 1000u << 1250u << 250u;
        QTest::newRow("to the top") << 0u << 0xFFFFFFFFu << 0xFFFFFFFFu;
        // The counter wrapped: the rule counts 0xFFFFFFFF - start + now.
        QTest::newRow("wrapped") << 0xFFFFFF00u << 0x10u << 0xFFu + 0x10u;
        QTest::newRow("wrapped at top") << 0xFFFFFFFFu << 0u << 0u;
        // By the wrap rule, 0xFFFFFFFF - 100 + 99 gives 0xFFFFFFFE.
        QTest::newRow("wrapped to start-1") << 100u << 99u << 0xFFFFFFFEu;
    }
    void elapsed32()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, now);
        QFETCH(quint32, expected);
        QCOMPARE(elapsedTicks(start, now), expected);
    }

    void elapsed64()
    {
        QCOMPARE(elapsedTicks64(1000, 1250), quint64(250));
        // No wrap in 64 bits: 10 ticks up to the boundary plus 16 past it gives 26.
        QCOMPARE(elapsedTicks64(0x1'0000'0000ull - 10, 0x1'0000'0010ull), quint64(26));
        // A 64-bit reading that is behind its start counts as no time passed.
        QCOMPARE(elapsedTicks64(500, 100), quint64(0));
    }

    void countersMoveTogether()
    {
        const quint64 start64 = tickCount64();
        const quint32 start32 = tickCount();
        // The 32-bit count is the low half of the 64-bit one, read up to two ticks later.
        QVERIFY(quint32(start64) == start32 || quint32(start64 + 1) == start32
                || quint32(start64 + 2) == start32);
        QTest::qSleep(20);
        QVERIFY(elapsedTicks64(start64) >= 15);
        QVERIFY(elapsedTicks(start32) >= 15);
        // Catches a negative difference, which would show up as a huge unsigned value.
        QVERIFY(elapsedTicks(start32) < 60000);
    }
};

QTEST_GUILESS_MAIN(TestTicks)
#include "tst_ticks.moc"
