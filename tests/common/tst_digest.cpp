/*
 * Checks the MD5 helpers. md5() gives 16 raw bytes and md5Hex() gives lower-case hex. The stream
 * and file forms give the same digests, wrapped in a result that holds an error instead when the
 * data cannot be read. Every form is compared against the in-memory one, so only that one needs
 * known answers.
 */
#include "common/Digest.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;

class TestDigest : public QObject
{
    Q_OBJECT

private slots:
    void knownVectors_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("hex");
        // RFC 1321, appendix A.5.
        QTest::newRow("empty") << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("abc") << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        QTest::newRow("message digest") << QByteArray("message digest") << "f96b697d7cb7938d525a2f31aaf161d0";
        QTest::newRow("80 digits")
            << QByteArray("12345678901234567890123456789012345678901234567890123456789012345678901234567890")
            << "57edf4a22be3c955ac49da2e2107b67a";
    }
    void knownVectors()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, hex);
        QCOMPARE(md5Hex(input), hex);
        // The raw and hex forms must agree byte for byte.
        QCOMPARE(md5(input), QByteArray::fromHex(hex.toLatin1()));
        QCOMPARE(md5(input).size(), 16);

        // QBuffer reads the fetched bytes in place, so the streamed digest covers exactly the same
        // input.
        QBuffer buffer(&input);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const auto streamed = md5HexOfStream(buffer);
        QVERIFY(streamed.ok());
        QCOMPARE(streamed.value(), hex);
    }

    // A stream already read part-way is digested from its start, across many chunks.
    void streamFromStart()
    {
        // Seventeen bytes past a round size, so the data does not end on a whole KiB.
        QByteArray data(300 * 1024 + 17, Qt::Uninitialized);
        for (qsizetype i = 0; i < data.size(); ++i)
            data[i] = char((i * 31 + 7) & 0xFF);
        QBuffer buffer(&data);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        buffer.seek(1000);
        const auto raw = md5OfStream(buffer);
        QVERIFY(raw.ok());
        // The result matches the digest of the whole buffer, not of what lay past position 1000,
        // so the stream is rewound before reading.
        QCOMPARE(raw.value(), md5(data));
        // The digest reads the device to its end and leaves it there.
        QVERIFY(buffer.atEnd());
    }

    void streamNotOpen()
    {
        QBuffer buffer;
        // A device that was never opened yields an error, not the digest of no data.
        const auto raw = md5OfStream(buffer);
        QVERIFY(!raw.ok());
        QVERIFY(!raw.error().isEmpty());
    }

    void file()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("firmware.bin"));
        QByteArray data;
        for (int i = 0; i < 100000; ++i)
            data.append(char(i % 251));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(data), data.size());
        }
        const auto raw = md5OfFile(path);
        QVERIFY(raw.ok());
        QCOMPARE(raw.value(), md5(data));
        const auto hex = md5HexOfFile(path);
        QVERIFY(hex.ok());
        QCOMPARE(hex.value(), md5Hex(data));

        const QString empty = dir.filePath(QStringLiteral("empty.bin"));
        {
            QFile f(empty);
            // Opening for writing and then closing creates a zero-length file.
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The same hex as the empty row of knownVectors.
        QCOMPARE(md5HexOfFile(empty).value(), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    }

    // An unreadable file must not pass for an empty one: its digest would match any empty file.
    void fileThatCannotBeRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString missing = dir.filePath(QStringLiteral("missing.bin"));
        const auto raw = md5OfFile(missing);
        QVERIFY(!raw.ok());
        // The error text names the path that failed.
        QVERIFY(raw.error().contains(missing));
        QVERIFY(!md5HexOfFile(missing).ok());
        // A folder cannot be read as a file either.
        QVERIFY(!md5OfFile(dir.path()).ok());
    }
};

QTEST_GUILESS_MAIN(TestDigest)
#include "tst_digest.moc"
