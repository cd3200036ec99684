#include "common/Address.h"

#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QtTest>

using namespace kerno;

class TestAddress : public QObject
{
    Q_OBJECT

private slots:
    void isValid_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("plain") << "192.168.1.10" << true;
        // Blanks are dropped before the check, but normalizeIPv4 rejects a blank inside (see the
        // "blank inside" row of normalize_data).
        QTest::newRow("blanks removed") << " 192.168. 1.10 " << true;
        QTest::newRow("zero address") << "0.0.0.0" << true;
        // The broadcast address is invalid here, and normalizeIPv4 uses it as its failure result.
        QTest::newRow("broadcast") << "255.255.255.255" << false;
        QTest::newRow("broadcast with blanks") << "255.255. 255.255" << false;
        QTest::newRow("three parts") << "1.2.3" << false;
        QTest::newRow("five parts") << "1.2.3.4.5" << false;
        QTest::newRow("part too big") << "256.0.0.1" << false;
        QTest::newRow("empty part") << "1..2.3" << false;
        QTest::newRow("trailing dot") << "1.2.3.4." << false;
        QTest::newRow("letters") << "a.b.c.d" << false;
        QTest::newRow("hex") << "0x1.2.3.4" << false;
        // Leading zeros are accepted and do not make a part octal.
        QTest::newRow("padded parts") << "192.168.001.010" << true;
        QTest::newRow("sign") << "+1.2.3.4" << false;
        QTest::newRow("huge part") << "1.2.3.99999999999999" << false;
        QTest::newRow("empty") << "" << false;
    }
    void isValid()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(isValidIPv4(text), expected);
    }

    void normalize_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("leading zeros") << QByteArray("192.168.01.010") << QByteArray("192.168.1.10");
        QTest::newRow("two leading zeros") << QByteArray("192.168.001.010") << QByteArray("192.168.1.10");
        QTest::newRow("zero parts stay") << QByteArray("10.0.0.1") << QByteArray("10.0.0.1");
        QTest::newRow("zero at the end stays") << QByteArray("1.2.3.0") << QByteArray("1.2.3.0");
        QTest::newRow("all zero parts") << QByteArray("192.168.0.0") << QByteArray("192.168.0.0");
        QTest::newRow("padded zero parts") << QByteArray("192.168.000.001") << QByteArray("192.168.0.1");
        QTest::newRow("double zero at end") << QByteArray("1.2.3.00") << QByteArray("1.2.3.0");
        // The first part has no dot before it; its zeros are read as decimal, not octal.
        QTest::newRow("first part") << QByteArray("010.001.002.003") << QByteArray("10.1.2.3");
        // Two passes leave "08" of "0008", which still reads as decimal 8.
        QTest::newRow("three leading zeros") << QByteArray("192.168.0008.1") << QByteArray("192.168.8.1");
        // "00010" reads as decimal 10, not octal 8.
        QTest::newRow("octal-looking") << QByteArray("192.168.1.00010") << QByteArray("192.168.1.10");
        QTest::newRow("long zero run") << QByteArray("1.2.3.0000004") << QByteArray("1.2.3.4");
        QTest::newRow("clean") << QByteArray("172.16.5.200") << QByteArray("172.16.5.200");
        QTest::newRow("garbage") << QByteArray("not an address") << QByteArray("255.255.255.255");
        QTest::newRow("empty") << QByteArray() << QByteArray("255.255.255.255");
        QTest::newRow("three parts") << QByteArray("192.168.1") << QByteArray("255.255.255.255");
        QTest::newRow("part too big") << QByteArray("192.168.1.256") << QByteArray("255.255.255.255");
        QTest::newRow("blank inside") << QByteArray("192.168. 1.1") << QByteArray("255.255.255.255");
    }
    void normalize()
    {
        QFETCH(QByteArray, received);
        QFETCH(QByteArray, expected);
        QCOMPARE(normalizeIPv4(received), expected);
        // The QString overload must give the same result as the QByteArray one.
        QCOMPARE(normalizeIPv4(QString::fromLatin1(received)), QString::fromLatin1(expected));
    }

    void bigEndian()
    {
        QCOMPARE(uint32ToBytes(0x0A0B0C0Du), QByteArray::fromHex("0a0b0c0d"));
        QCOMPARE(uint32ToBytes(0xFF000001u), QByteArray::fromHex("ff000001"));
        QCOMPARE(bytesToUint32(QByteArray::fromHex("ff000001")), 0xFF000001u);
        // Offset 2 skips "aabb" and reads the four bytes 80 00 00 02 as big-endian.
        QCOMPARE(bytesToUint32(QByteArray::fromHex("aabb80000002"), 2), 0x80000002u);
        for (quint32 v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x12345678u})
            QCOMPARE(bytesToUint32(uint32ToBytes(v)), v);
        // Fewer than four bytes left to read gives 0, both here and with the offset on the next
        // line.
        QCOMPARE(bytesToUint32(QByteArray::fromHex("010203")), 0u);
        QCOMPARE(bytesToUint32(QByteArray::fromHex("01020304"), 1), 0u);
    }

    void computerNameIsShort()
    {
        const QString name = computerName();
        QVERIFY(name.size() <= 30);
        // The name is the host name cut to its first 30 characters.
        QCOMPARE(name, QSysInfo::machineHostName().left(30));
    }

    void localAddresses()
    {
        const QStringList addresses = localIPv4Addresses();
        // Every address in the list must parse as dotted IPv4.
        for (const QString &a : addresses)
            QVERIFY2(parseIPv4(a).has_value(), qPrintable(a));
        bool loopbackUp = false;
        for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
            if (!iface.flags().testFlag(QNetworkInterface::IsUp))
                continue;
            for (const QNetworkAddressEntry &e : iface.addressEntries())
                loopbackUp |= e.ip() == QHostAddress(QHostAddress::LocalHost);
        }
        if (loopbackUp)
            QVERIFY(addresses.contains(QStringLiteral("127.0.0.1")));
    }
};

QTEST_GUILESS_MAIN(TestAddress)
#include "tst_address.moc"
