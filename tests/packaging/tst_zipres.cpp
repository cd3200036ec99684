/*
 * Tests TZipRes, which loads a resource package zip and works out what kind of package it is. Each
 * case writes a package with writeZip, calls LoadRes, and then checks the result, the resource
 * type and the extracted stream. A firmware package pairs a .txt description with a .zip of the
 * same base name, and the stream is that inner zip's bytes. Table and custom packages load with an
 * empty stream. Other tests read the description fields back, check that a failed reload clears
 * the earlier state, and check that unsafe entry names, a damaged entry and a truncated file are
 * all refused.
 */
#include "../project/ResZipFixture.h"

#include "packaging/TZipRes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;
using namespace kerno::test;

Q_DECLARE_METATYPE(kerno::TResType)

class TstZipRes : public QObject
{
    Q_OBJECT

private slots:
    void loadRes_data();
    void loadRes();
    void firmwareFields();
    void refusals_data();
    void refusals();
    void damagedPackage();

private:
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QTemporaryDir m_dir;
};

void TstZipRes::loadRes_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<TResType>("type");
    QTest::addColumn<QByteArray>("stream");

    // The inner .zip content; on a firmware load it comes back unchanged as ResStream.
    const QByteArray payload = "inner firmware package";
    QTest::newRow("firmware") << QList<ZipEntry>{{"APP1.txt", firmwareDescription("M1", "APP1")}, {"APP1.zip", payload}}
                              << true << rtR8200 << payload;
    // The description names APP2 while the files are named APP1: LoadRes still succeeds and keeps
    // the stream, but the type is rtUnknown.
    QTest::newRow("app code differs: loaded, type unknown")
        << QList<ZipEntry>{{"APP1.txt", firmwareDescription("M1", "APP2")}, {"APP1.zip", payload}} << true << rtUnknown
        << payload;
    QTest::newRow("table package") << QList<ZipEntry>{{"R8001.txt", "t"}} << true << rtR8000 << QByteArray();
    // A single "Customerized/" folder entry is enough for rtR8100.
    QTest::newRow("custom package") << QList<ZipEntry>{{"Customerized/", {}}} << true << rtR8100 << QByteArray();
    // The inner package has to carry the .zip extension; a bare APP1 next to APP1.txt is refused.
    QTest::newRow("package without extension is not taken")
        << QList<ZipEntry>{{"APP1.txt", firmwareDescription("M1", "APP1")}, {"APP1", payload}} << false << rtUnknown
        << QByteArray();
    // A description is only recognised in the bracketed-section text layout, so a JSON body fails.
    QTest::newRow("json description is not recognised")
        << QList<ZipEntry>{{"APP1.txt", "{\r\n}"}, {"APP1.zip", payload}} << false << rtUnknown << QByteArray();
    QTest::newRow("names differ")
        << QList<ZipEntry>{{"APP1.txt", firmwareDescription("M1", "APP1")}, {"APP2.zip", payload}} << false << rtUnknown
        << QByteArray();
    // A description holding only the [App Code] section is refused.
    QTest::newRow("incomplete description")
        << QList<ZipEntry>{{"APP1.txt", "[App Code]\r\nAPP1\r\n"}, {"APP1.zip", payload}} << false << rtUnknown
        << QByteArray();
}

void TstZipRes::loadRes()
{
    QFETCH(QList<ZipEntry>, entries);
    const QString file = path(QStringLiteral("pkg.zip"));
    QVERIFY(writeZip(file, entries));
    TZipRes res;
    // QTEST compares against the column of the current data row with that name.
    QTEST(res.LoadRes(file), "ok");
    QTEST(res.ResType(), "type");
    QTEST(res.ResStream(), "stream");
}

void TstZipRes::firmwareFields()
{
    const QString file = path(QStringLiteral("fw.zip"));
    // The extra [Res Code] section is appended to the description and read back through ResCode.
    const QByteArray desc = firmwareDescription("KernoM2", "APP7", "3.1", "[Res Code]\r\nRC-42\r\n");
    QVERIFY(writeZip(file, {{"APP7.txt", desc}, {"APP7.zip", "payload"}}));
    TZipRes res;
    QVERIFY(res.LoadRes(file));
    QCOMPARE(res.ResType(), rtR8200);
    QCOMPARE(res.DevType(), QByteArray("KernoM2"));
    QCOMPARE(res.AppCode(), QByteArray("APP7"));
    QCOMPARE(res.AppVer(), QByteArray("3.1"));
    QCOMPARE(res.ResCode(), QByteArray("RC-42"));
    QCOMPARE(res.CodeSize(), 4096u);
    QCOMPARE(res.DescStr(), desc);

    // Loading another file resets what the first one left.
    QVERIFY(!res.LoadRes(path(QStringLiteral("missing.zip"))));
    QVERIFY(res.ResStream().isEmpty());
    QCOMPARE(res.ResType(), rtUnknown);
}

void TstZipRes::refusals_data()
{
    QTest::addColumn<QByteArray>("badName");
    // Each name would place the entry outside the package folder or uses a Windows path separator.
    QTest::newRow("parent folder") << QByteArray("../APP1.zip");
    QTest::newRow("absolute") << QByteArray("/APP1.zip");
    QTest::newRow("backslash") << QByteArray("fw\\APP1.zip");
}

void TstZipRes::refusals()
{
    QFETCH(QByteArray, badName);
    const QString file = path(QStringLiteral("evil.zip"));
    QVERIFY(writeZip(file, {{"APP1.txt", firmwareDescription("M", "APP1")}, {badName, "payload"}}));
    TZipRes res;
    QVERIFY(!res.LoadRes(file));
    QVERIFY(res.ResStream().isEmpty());
    // The refusal must explain itself in ErrorText, not only return false.
    QVERIFY2(res.ErrorText().contains(QLatin1String("unsafe entry name")), qPrintable(res.ErrorText()));
}

void TstZipRes::damagedPackage()
{
    const QByteArray payload = QByteArray("FIRMWARE-IMAGE-") + QByteArray(500, 'f');
    const QString file = path(QStringLiteral("crc.zip"));
    QVERIFY(writeZip(file, {{"APP1.txt", firmwareDescription("M", "APP1")}, {"APP1.zip", payload, true}}));
    QByteArray bytes = readAll(file);
    // Changes one byte inside the payload's marker text as it sits in the file, so the entry's
    // content no longer matches its stored checksum.
    bytes[bytes.indexOf("FIRMWARE-IMAGE-") + 2] = '#';
    QVERIFY(writeAll(file, bytes));
    TZipRes res;
    QVERIFY(!res.LoadRes(file));
    QVERIFY(res.ResStream().isEmpty());
    QVERIFY2(res.ErrorText().contains(QLatin1String("Damaged entry")), qPrintable(res.ErrorText()));

    const QString truncated = path(QStringLiteral("short.zip"));
    // Cutting the last 30 bytes removes the zip end record, which is at least 22 bytes long, so
    // the archive cannot be read.
    QVERIFY(writeAll(truncated, bytes.left(bytes.size() - 30)));
    QVERIFY(!res.LoadRes(truncated));
}

QTEST_GUILESS_MAIN(TstZipRes)
#include "tst_zipres.moc"
