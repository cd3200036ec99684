/*
 * Checks small conversions. toBytes() and toText() convert between QString and the local 8-bit
 * encoding. zeroPadded() pads to a minimum digit width, and hexDump() writes upper-case hex. The
 * ASCII-digit check and the integer parser each come in a QString and a QByteArray overload, and
 * both overloads must give the same answer.
 */
#include "common/Numbers.h"
#include "common/Text.h"

#include <QtTest>

using namespace kerno;

class TestNumbers : public QObject
{
    Q_OBJECT

private slots:
    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ascii") << QStringLiteral("Door 1");
        QTest::newRow("accents") << QStringLiteral("Z\u00fcrich \u00e9t\u00e9");
        QTest::newRow("empty") << QString();
        // The length is given so the string keeps its embedded NUL; the round trip must not cut
        // the text there.
        QTest::newRow("embedded nul") << QString::fromLatin1("a\0b", 3);
    }
    void textRoundTrip()
    {
        QFETCH(QString, text);
        const QByteArray bytes = toBytes(text);
        QCOMPARE(toText(bytes), text);
        // The helper must agree with the platform's own idea of the local 8-bit code page.
        QCOMPARE(bytes, text.toLocal8Bit());
        QCOMPARE(toText(bytes), QString::fromLocal8Bit(bytes));
    }

    void zeroPadded_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padded") << qint64(7) << 4 << "0007";
        QTest::newRow("exact") << qint64(1234) << 4 << "1234";
        // The width is a minimum: longer numbers are never cut.
        QTest::newRow("longer not cut") << qint64(123456) << 4 << "123456";
        QTest::newRow("zero") << qint64(0) << 3 << "000";
        QTest::newRow("width 0") << qint64(42) << 0 << "42";
        // The sign goes before the zeros and does not count toward the width, so -5 at width 3
        // gives a minus and three digits.
        QTest::newRow("negative") << qint64(-5) << 3 << "-005";
        // The smallest qint64 has no positive counterpart in qint64, yet its digits still come out
        // whole.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << 2
                                  << "-9223372036854775808";
    }
    void zeroPadded()
    {
        QFETCH(qint64, value);
        QFETCH(int, width);
        QFETCH(QString, expected);
        QCOMPARE(kerno::zeroPadded(value, width), expected);
    }

    void hexDump()
    {
        // Upper-case hex, two digits per byte, no separators.
        QCOMPARE(kerno::hexDump(QByteArray::fromHex("00a10fffb5")), QStringLiteral("00A10FFFB5"));
        // Empty input gives empty text.
        QCOMPARE(kerno::hexDump(QByteArray()), QString());
    }

    void digitsOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        // Empty text counts as all digits, since nothing in it breaks the rule.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("digits") << "0123456789" << true;
        QTest::newRow("blank") << "12 3" << false;
        QTest::newRow("sign") << "-12" << false;
        QTest::newRow("letter") << "12a" << false;
        // Other scripts' digits are not device-number digits.
        QTest::newRow("arabic-indic") << QStringLiteral("\u0661\u0662") << false;
    }
    void digitsOnly()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(isDigitsOnly(text), expected);
        // The byte overload gets its input through toBytes, so it sees the same characters in the
        // local encoding.
        QCOMPARE(isDigitsOnly(toBytes(text)), expected);
    }

    void intOrDefault_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "42" << 42;
        // Blanks and tabs around the number are trimmed; inside it they make the text invalid, as
        // the inner blank row shows.
        QTest::newRow("trimmed") << "  42 \t" << 42;
        QTest::newRow("negative") << "-7" << -7;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("empty") << "" << 10;
        QTest::newRow("blank") << "   " << 10;
        QTest::newRow("text") << "ten" << 10;
        QTest::newRow("trailing junk") << "12x" << 10;
        QTest::newRow("inner blank") << "1 2" << 10;
        // Eleven digits exceed int, so the default comes back instead of a truncated value.
        QTest::newRow("overflow") << "99999999999" << 10;
    }
    void intOrDefault()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // 10 is the fallback, so every invalid row expects 10.
        QCOMPARE(kerno::intOrDefault(text, 10), expected);
        QCOMPARE(kerno::intOrDefault(toBytes(text), 10), expected);
    }
};

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
