#include "common/ObjectId.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtTest>

#include <thread>
#include <vector>

using namespace kerno;

class TestObjectId : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        static const QRegularExpression pattern(QStringLiteral("^[0-9A-F]{32}$"));
        QSet<QString> seen;
        for (int i = 0; i < 1000; ++i) {
            const QString id = NewObjectID();
            QVERIFY2(pattern.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 1000);
        // The byte-string form has the same shape and draws from the same generator.
        for (int i = 0; i < 1000; ++i) {
            const QString id = QString::fromLatin1(NewObjectIDBytes());
            QVERIFY2(pattern.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 2000);
    }

    // Each thread draws from its own generator: two threads seeded alike would repeat each other's IDs.
    void uniqueAcrossThreads()
    {
        constexpr int kThreads = 8, kEach = 2000;
        std::vector<QStringList> made(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&made, t] {
                for (int i = 0; i < kEach; ++i)
                    made[size_t(t)].append(NewObjectID());
            });
        for (auto &th : threads)
            th.join();
        QSet<QString> seen;
        for (const QStringList &list : made)
            for (const QString &id : list)
                seen.insert(id);
        QCOMPARE(seen.size(), kThreads * kEach);
        // A random (version 4) GUID: Data3 starts with 4.
        QCOMPARE(made[0].first().at(12), QLatin1Char('4'));
    }

    // The digits are the GUID's fields in order: Data1, Data2, Data3, then the Data4 bytes.
    void fieldOrder()
    {
        const QUuid id(0x01234567u, 0x89ab, 0x0def, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10);
        QCOMPARE(objectIdText(id), QStringLiteral("0123456789AB0DEFFEDCBA9876543210"));
        QCOMPARE(objectIdText(QUuid(0x0000000Au, 0x000B, 0x000C, 0, 1, 2, 3, 4, 5, 6, 7)),
                 QStringLiteral("0000000A000B000C0001020304050607"));
    }
};

QTEST_GUILESS_MAIN(TestObjectId)
#include "tst_objectid.moc"
