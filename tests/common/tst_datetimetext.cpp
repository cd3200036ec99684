/*
 * Checks the fixed text form for date-times. dateTimeText() writes "yyyy-MM-dd HH:mm:ss", or the
 * date alone at exact midnight. parseDateTimeText() reads both forms back into a result that holds
 * either a value or a non-empty error. timestampDigits() gives a 17-digit stamp that includes
 * milliseconds. Both writers must ignore the default locale, and writing a value then reading it
 * back must return the same value.
 */
#include "common/DateTimeText.h"

#include <QLocale>
#include <QtTest>

using namespace kerno;

class TestDateTimeText : public QObject
{
    Q_OBJECT

private slots:
    void write_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)) << "2024-03-09 14:05:07";
        // Only exact midnight writes the date alone; the reader turns that back into 00:00:00.
        QTest::newRow("midnight") << QDateTime(QDate(2024, 12, 31), QTime(0, 0)) << "2024-12-31";
        QTest::newRow("one second past") << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 1))
                                         << "2024-01-01 00:00:01";
        // Only exactly midnight drops the time; milliseconds are not written otherwise.
        QTest::newRow("half a second past") << QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 500))
                                            << "2024-01-01 00:00:00";
        QTest::newRow("millis dropped") << QDateTime(QDate(2024, 1, 1), QTime(23, 59, 59, 999))
                                        << "2024-01-01 23:59:59";
        // An invalid date-time writes empty text instead of failing.
        QTest::newRow("invalid") << QDateTime() << "";
    }
    void write()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, expected);
        QCOMPARE(dateTimeText(value), expected);
    }

    void writeIgnoresLocale()
    {
        const QLocale saved;
        // A locale that writes its own digits, so a formatter following the default locale would
        // produce non-ASCII digits here.
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        const QString text = dateTimeText(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7)));
        const QString stamp = timestampDigits(QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7, 8)));
        // The default is restored before comparing, since a failing QCOMPARE returns and would
        // leave the locale set for later tests.
        QLocale::setDefault(saved);
        QCOMPARE(text, QStringLiteral("2024-03-09 14:05:07"));
        // Year, month, day, hour, minute and second, then three-digit milliseconds: 8 ms gives the
        // trailing 008.
        QCOMPARE(stamp, QStringLiteral("20240309140507008"));
    }

    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("full") << "2024-03-09 14:05:07" << true << QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7));
        QTest::newRow("date alone is midnight") << "2024-12-31" << true
                                                << QDateTime(QDate(2024, 12, 31), QTime(0, 0));
        QTest::newRow("blanks around") << "  2024-03-09 14:05:07 " << true
                                       << QDateTime(QDate(2024, 3, 9), QTime(14, 5, 7));
        QTest::newRow("one-digit fields") << "2024-3-9 4:05:07" << true
                                          << QDateTime(QDate(2024, 3, 9), QTime(4, 5, 7));
        QTest::newRow("empty") << "" << false << QDateTime();
        QTest::newRow("no such day") << "2023-02-29" << false << QDateTime();
        // Hours run from 0 to 23; 24:00:00 is rejected, not rolled over to the next day.
        QTest::newRow("no such hour") << "2024-03-09 24:00:00" << false << QDateTime();
        QTest::newRow("other order") << "09/03/2024 14:05:07" << false << QDateTime();
        // Once a time is given, its seconds are required.
        QTest::newRow("no seconds") << "2024-03-09 14:05" << false << QDateTime();
        // Text after the seconds fails the read, even though a full date-time comes before it.
        QTest::newRow("trailing junk") << "2024-03-09 14:05:07x" << false << QDateTime();
    }
    void read()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QDateTime, expected);
        // The result either succeeds with a value or fails with a message; value() is read only on
        // success.
        const auto result = parseDateTimeText(text);
        QCOMPARE(result.ok(), ok);
        if (ok)
            QCOMPARE(result.value(), expected);
        else
            QVERIFY(!result.error().isEmpty());
    }

    void roundTrip()
    {
        // Covers both written forms: a full time, and an exact midnight that is written as a date
        // alone.
        for (const QDateTime &value : {QDateTime(QDate(1999, 1, 2), QTime(3, 4, 5)),
                                       QDateTime(QDate(2030, 6, 15), QTime(0, 0))}) {
            const auto back = parseDateTimeText(dateTimeText(value));
            QVERIFY(back.ok());
            QCOMPARE(back.value(), value);
        }
    }

    void timestamp()
    {
        QCOMPARE(timestampDigits(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6))),
                 QStringLiteral("20240102030405006"));
        const QString now = timestampDigits();
        // Seventeen digits: 4 for the year, 2 each for five fields, 3 for milliseconds.
        QCOMPARE(now.size(), 17);
        // The year is read after the stamp, so a run that crosses New Year may find the stamp one
        // year behind.
        QVERIFY(now.startsWith(QString::number(QDate::currentDate().year())) || now.startsWith(QString::number(QDate::currentDate().year() - 1)));
    }
};

QTEST_GUILESS_MAIN(TestDateTimeText)
#include "tst_datetimetext.moc"
