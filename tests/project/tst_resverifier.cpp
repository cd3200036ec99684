/*
 * Tests the resource package checks: mapping of type names and IDs, parsing of firmware
 * description text, how TResVerifier classifies zip packages, the entry-name and size limits of
 * TResArchive, and choosing packages for a device model. Each test writes its zip files with the
 * fixture helpers into the temporary folder m_dir. It then calls CheckFile, opens a TResArchive or
 * calls SelectResFilesForModel, and inspects the result. After each CheckFile, ResType and the
 * firmware fields must describe only the last file checked, as verdicts and firmwareFields
 * require.
 */
#include "ResZipFixture.h"

#include "project/TResArchive.h"
#include "project/TResDescription.h"
#include "project/TResFileSelect.h"
#include "project/TResType.h"
#include "project/TResVerifier.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;
using namespace kerno::test;

// Registering TResType lets it serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(kerno::TResType)

class TstResVerifier : public QObject
{
    Q_OBJECT

private slots:
    void typeNames();
    void description_data();
    void description();
    void verdicts_data();
    void verdicts();
    void firmwareFields();
    void refusals_data();
    void refusals();
    void truncatedAndForeignFiles();
    void corruptedPayloadFailsItsCrc_data();
    void corruptedPayloadFailsItsCrc();
    void extractStaysInsideFolder();
    void extractRefusesBeyondLimit();
    void selectionForModel();

private:
    // m_dir lives as long as the test object, so every test writes into the same folder. Names
    // such as table.zip are reused, and each test writes its file before checking it.
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }
    QTemporaryDir m_dir;
};

void TstResVerifier::typeNames()
{
    QCOMPARE(ResTypeFromName("R8001"), rtR8001);
    QCOMPARE(ResTypeFromName("R8200"), rtR8200);
    // Type names are case-sensitive, and R8002 falls in the numbering yet names no type.
    QCOMPARE(ResTypeFromName("r8001"), rtUnknown);
    QCOMPARE(ResTypeFromName("unknown"), rtUnknown);
    QCOMPARE(ResTypeFromName("R8002"), rtUnknown);
    // Both cases show that the type comes from the start of the base name, whatever folders or
    // extra dot parts surround it.
    QCOMPARE(ResTypeOfFileName("R8001.9999.3.txt"), rtR8001);
    QCOMPARE(ResTypeOfFileName("/x/V1/R8017.a.txt"), rtR8017);
    QCOMPARE(ResTypeName(rtR8100), QStringLiteral("R8100"));
    QCOMPARE(ResTypeName(rtUnknown), QStringLiteral("unknown"));
    QCOMPARE(ResTypeID(rtR8014), 8014);
    // A custom type has the ID 99999, while a link file has 0.
    QCOMPARE(ResTypeID(rtCustom), 99999);
    QCOMPARE(ResTypeID(rtLinkFile), 0);
}

void TstResVerifier::description_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("json");
    QTest::addColumn<QByteArray>("devType");
    QTest::addColumn<uint>("codeSize");
    QTest::addColumn<QByteArray>("resCode");

    // The firmwareDescription helper yields a complete description whose code size is 4096, as
    // this row expects.
    QTest::newRow("complete") << firmwareDescription("KernoM1", "APP1") << true << false << QByteArray("KernoM1")
                              << 4096u << QByteArray();
    // LF line endings are accepted as well as CRLF, and Res Code is read when present but is not
    // required.
    QTest::newRow("lf endings and res code")
        << QByteArray("[App Ver]\nv2\n[Device type]\nM2\n[Code info]\nx\n[Code size]\n12\n[App Code]\nA\n[Res Code]\nRC9\n")
        << true << false << QByteArray("M2") << 12u << QByteArray("RC9");
    QTest::newRow("bom") << "\xEF\xBB\xBF" + firmwareDescription("M", "A") << true << false << QByteArray("M") << 4096u
                         << QByteArray();
    // A code size that isn't a number does not fail the parse; it gives 0.
    QTest::newRow("size not a number")
        << firmwareDescription("M", "A").replace("4096", "4k") << true << false << QByteArray("M") << 0u << QByteArray();
    // JSON content is recognised and accepted without any of the firmware fields.
    QTest::newRow("json") << QByteArray("{\r\n\"a\":1\r\n}") << true << true << QByteArray() << 0u << QByteArray();
    QTest::newRow("section missing") << firmwareDescription("M", "A").replace("[Code info]", "[Info]") << false
                                     << false << QByteArray() << 0u << QByteArray();
    // A section header on the last line, with no value after it, makes the parse fail.
    QTest::newRow("section on last line") << QByteArray("[Device type]\r\nM\r\n[Code info]\r\nx\r\n[Code size]\r\n1\r\n"
                                                        "[App Code]\r\nA\r\n[App Ver]\r\n")
                                          << false << false << QByteArray() << 0u << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << false << QByteArray() << 0u << QByteArray();
}

void TstResVerifier::description()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, ok);
    auto parsed = TResDescription::parse(content);
    QCOMPARE(parsed.ok(), ok);
    // A failed parse must always give a non-empty error text.
    if (!ok) {
        QVERIFY(!parsed.error().isEmpty());
        return;
    }
    QTEST(parsed->IsJSON, "json");
    QTEST(parsed->DevType, "devType");
    QTEST(uint(parsed->CodeSize), "codeSize");
    QTEST(parsed->ResCode, "resCode");
}

void TstResVerifier::verdicts_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<TResType>("type");

    const QByteArray desc = firmwareDescription("KernoM1", "APP1");
    const QByteArray payload(5000, 'p');
    // A package of table files is reported as rtR8000, not as the type of any one table it holds.
    QTest::newRow("table package") << QList<ZipEntry>{{"R8001.9999.3.TXT", "t"}, {"R8003.txt", "u"}} << true << rtR8000;
    QTest::newRow("lower-case table is no table")
        << QList<ZipEntry>{{"r8001.9999.3.txt", "t"}} << false << rtUnknown;
    // The Customerized/ folder decides the verdict even though a firmware pair comes before it.
    QTest::newRow("custom folder stops the walk")
        << QList<ZipEntry>{{"APP1.txt", desc}, {"APP1.zip", payload}, {"Customerized/", {}}, {"Customerized/a.png", "x"}}
        << true << rtR8100;
    QTest::newRow("firmware") << QList<ZipEntry>{{"APP1.txt", desc}, {"APP1.zip", payload}} << true << rtR8200;
    QTest::newRow("firmware package without extension")
        << QList<ZipEntry>{{"APP1.txt", desc}, {"APP1", payload}} << true << rtR8200;
    QTest::newRow("firmware in a sub-folder")
        << QList<ZipEntry>{{"fw/", {}}, {"fw/APP1.txt", desc}, {"fw/APP1.zip", payload}} << true << rtR8200;
    QTest::newRow("app code names another package")
        << QList<ZipEntry>{{"APP1.txt", firmwareDescription("KernoM1", "APP2")}, {"APP1.zip", payload}} << false
        << rtUnknown;
    QTest::newRow("description of another package")
        << QList<ZipEntry>{{"APP1.txt", desc}, {"APP2.zip", payload}} << false << rtUnknown;
    // These two rows mark the size bound: a description file of 1000 bytes is no longer taken as a
    // description, while 999 bytes still is.
    QTest::newRow("description of 1000 bytes is content")
        << QList<ZipEntry>{{"APP1.txt", desc + QByteArray(1000 - desc.size(), ' ')}, {"APP1.zip", payload}} << false
        << rtUnknown;
    QTest::newRow("description of 999 bytes")
        << QList<ZipEntry>{{"APP1.txt", desc + QByteArray(999 - desc.size(), ' ')}, {"APP1.zip", payload}} << true
        << rtR8200;
    // A JSON description beside its package gives rtCustom instead of a firmware verdict.
    QTest::newRow("json description") << QList<ZipEntry>{{"PKG.txt", "{\r\n}"}, {"PKG.zip", payload}} << true << rtCustom;
    QTest::newRow("only a description") << QList<ZipEntry>{{"APP1.txt", desc}} << false << rtUnknown;
    QTest::newRow("only a package") << QList<ZipEntry>{{"APP1.zip", payload}} << false << rtUnknown;
    QTest::newRow("incomplete description")
        << QList<ZipEntry>{{"APP1.txt", "[Device type]\r\nKernoM1\r\n"}, {"APP1.zip", payload}} << false << rtUnknown;
    QTest::newRow("empty archive") << QList<ZipEntry>{} << false << rtUnknown;
}

void TstResVerifier::verdicts()
{
    QFETCH(QList<ZipEntry>, entries);
    const QString file = path(QStringLiteral("verdict.zip"));
    QVERIFY(writeZip(file, entries));
    TResVerifier verifier;
    // CheckFile's return value and ResType are compared with the row in that order, so a wrong
    // verdict reports which of the two differs.
    QTEST(verifier.CheckFile(file), "ok");
    QTEST(verifier.ResType(), "type");
    if (verifier.ResType() != rtR8200)
        QVERIFY(verifier.DevType().isEmpty()); // firmware fields belong to a firmware verdict only
}

void TstResVerifier::firmwareFields()
{
    const QString file = path(QStringLiteral("fw.zip"));
    // The third argument sets the App Ver read back below.
    QVERIFY(writeZip(file, {{"APP1.txt", firmwareDescription("KernoM2", "APP1", "2.0.7")}, {"APP1.zip", "payload"}}));
    TResVerifier verifier;
    QVERIFY(verifier.CheckFile(file));
    QCOMPARE(verifier.ResType(), rtR8200);
    QCOMPARE(verifier.DevType(), QByteArray("KernoM2"));
    QCOMPARE(verifier.CodeInfo(), QByteArray("main board"));
    QCOMPARE(verifier.CodeSize(), 4096u);
    QCOMPARE(verifier.AppCode(), QByteArray("APP1"));
    QCOMPARE(verifier.AppVer(), QByteArray("2.0.7"));
    // A firmware package sets no Model.
    QVERIFY(verifier.Model().isEmpty());

    // Checked again against a table package, the verifier forgets the firmware it saw.
    const QString table = path(QStringLiteral("table.zip"));
    QVERIFY(writeZip(table, {{"R8001.txt", "t"}}));
    QVERIFY(verifier.CheckFile(table));
    QCOMPARE(verifier.ResType(), rtR8000);
    QVERIFY(verifier.DevType().isEmpty());
    QVERIFY(verifier.AppCode().isEmpty());
}

void TstResVerifier::refusals_data()
{
    // Each name would lead out of an extraction folder. One such entry must fail the whole check
    // with a distinct error, even when the rest of the package would be valid firmware.
    QTest::addColumn<QByteArray>("badName");
    QTest::newRow("parent folder") << QByteArray("../APP1.zip");
    QTest::newRow("parent folder inside") << QByteArray("fw/../../APP1.zip");
    QTest::newRow("absolute") << QByteArray("/tmp/APP1.zip");
    QTest::newRow("backslash") << QByteArray("..\\APP1.zip");
    QTest::newRow("drive letter") << QByteArray("C:/APP1.zip");
}

void TstResVerifier::refusals()
{
    QFETCH(QByteArray, badName);
    const QString file = path(QStringLiteral("evil.zip"));
    QVERIFY(writeZip(file, {{"APP1.txt", firmwareDescription("M", "APP1")}, {badName, "payload"}}));
    TResVerifier verifier;
    QVERIFY(!verifier.CheckFile(file));
    QCOMPARE(verifier.ResType(), rtUnknown);
    QVERIFY2(verifier.ErrorText().contains(QLatin1String("unsafe entry name")), qPrintable(verifier.ErrorText()));
}

void TstResVerifier::truncatedAndForeignFiles()
{
    const QString good = path(QStringLiteral("good.zip"));
    QVERIFY(writeZip(good, {{"APP1.txt", firmwareDescription("M", "APP1")}, {"APP1.zip", QByteArray(4000, 'z')}}));
    const QByteArray bytes = readAll(good);

    const QString truncated = path(QStringLiteral("truncated.zip"));
    // Half of the file is written; the test requires that the cut file cannot be opened as a
    // package at all.
    QVERIFY(writeAll(truncated, bytes.left(bytes.size() / 2)));
    TResVerifier verifier;
    QVERIFY(!verifier.CheckFile(truncated));
    QVERIFY2(verifier.ErrorText().contains(QLatin1String("Can't open package")), qPrintable(verifier.ErrorText()));

    const QString text = path(QStringLiteral("plain.zip"));
    QVERIFY(writeAll(text, "not a zip at all"));
    QVERIFY(!TResVerifier().CheckFile(text));
    // A file that does not exist also fails the check.
    QVERIFY(!TResVerifier().CheckFile(path(QStringLiteral("missing.zip"))));
}

// One changed byte of a stored entry must trip its CRC check whatever the kind of package: the check
// used to be made for firmware packages only, and a damaged table or custom package was accepted.
void TstResVerifier::corruptedPayloadFailsItsCrc_data()
{
    QTest::addColumn<QList<ZipEntry>>("entries");
    QTest::addColumn<TResType>("type");
    // The marker gives the test a byte sequence it can find in the written zip file. The third
    // ZipEntry field is set on every damaged entry.
    const QByteArray marked = QByteArray("DAMAGE-HERE-") + QByteArray(2000, 'f');
    QTest::newRow("firmware image")
        << QList<ZipEntry>{{"APP1.txt", firmwareDescription("M", "APP1")}, {"APP1.zip", marked, true}} << rtR8200;
    QTest::newRow("table of a table package")
        << QList<ZipEntry>{{"R8001.9999.3.TXT", "t"}, {"R8003.txt", marked, true}} << rtR8000;
    QTest::newRow("file of a custom package")
        << QList<ZipEntry>{{"Customerized/", {}}, {"Customerized/a.png", marked, true}} << rtR8100;
    QTest::newRow("package described in JSON")
        << QList<ZipEntry>{{"PKG.txt", "{\r\n}"}, {"PKG.zip", marked, true}} << rtCustom;
    QTest::newRow("entry beside a firmware")
        << QList<ZipEntry>{{"APP1.txt", firmwareDescription("M", "APP1")}, {"APP1.zip", "image"}, {"extra.bin", marked, true}}
        << rtR8200;
}

void TstResVerifier::corruptedPayloadFailsItsCrc()
{
    QFETCH(QList<ZipEntry>, entries);
    QFETCH(TResType, type);
    const QString file = path(QStringLiteral("crc.zip"));
    QVERIFY(writeZip(file, entries));
    // The intact file is checked first, so the later failure can only come from the changed byte.
    TResVerifier intact;
    QVERIFY2(intact.CheckFile(file), qPrintable(intact.ErrorText()));
    QCOMPARE(intact.ResType(), type);

    QByteArray bytes = readAll(file);
    // at is above zero because the zip's entry header comes before any stored data.
    const qsizetype at = bytes.indexOf("DAMAGE-HERE-");
    QVERIFY(at > 0);
    // at + 3 is the second A of DAMAGE, which becomes X. The length stays the same, so the zip
    // structure still reads and only the entry's CRC no longer matches.
    bytes[at + 3] = 'X';
    QVERIFY(writeAll(file, bytes));
    TResVerifier verifier;
    QVERIFY(!verifier.CheckFile(file));
    QVERIFY2(verifier.ErrorText().contains(QLatin1String("Damaged entry")), qPrintable(verifier.ErrorText()));
}

void TstResVerifier::extractStaysInsideFolder()
{
    const QString file = path(QStringLiteral("extract.zip"));
    QVERIFY(writeZip(file, {{"fw/", {}}, {"fw/APP1.zip", "inner"}}));
    TResArchive archive;
    QVERIFY(archive.open(file));
    QCOMPARE(archive.entries().size(), size_t(2));
    QTemporaryDir target;
    // Extracting a folder entry fails.
    QVERIFY(!archive.extractTo(archive.entries()[0], target.path())); // a folder is no file
    auto written = archive.extractTo(archive.entries()[1], target.path());
    QVERIFY2(written.ok(), qPrintable(written.error()));
    // The file lands directly in the target as APP1.zip, without its fw folder, and nothing else
    // is created there.
    QCOMPARE(written.value(), QDir(target.path()).filePath(QStringLiteral("APP1.zip")));
    QCOMPARE(readAll(written.value()), QByteArray("inner"));
    QCOMPARE(QDir(target.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList{QStringLiteral("APP1.zip")});

    // Only a whole .. path component is unsafe; dots inside a name, as in ..b or c.., are allowed.
    QVERIFY(!TResArchive::isSafeEntryName(QStringLiteral("a/../../b")));
    QVERIFY(TResArchive::isSafeEntryName(QStringLiteral("a/..b/c..")));
}

void TstResVerifier::extractRefusesBeyondLimit()
{
    const QString file = path(QStringLiteral("big.zip"));
    QVERIFY(writeZip(file, {{"APP1.zip", QByteArray(100000, '\0')}}));
    TResArchive archive;
    QVERIFY(archive.open(file));
    QTemporaryDir target;
    // The 100000-byte entry exceeds the 50000 limit, so extraction fails with this message and
    // leaves nothing in the target.
    auto refused = archive.extractTo(archive.entries()[0], target.path(), 50000);
    QVERIFY(!refused);
    QVERIFY2(refused.error().contains(QLatin1String("exceed the limit")), qPrintable(refused.error()));
    QVERIFY(QDir(target.path()).isEmpty()); // nothing half-written is left
    // The read limit is inclusive: 99999 refuses the 100000-byte entry, and 100000 reads it whole.
    QVERIFY(!archive.read(archive.entries()[0], 99999));
    QCOMPARE(archive.read(archive.entries()[0], 100000)->size(), qsizetype(100000));
}

void TstResVerifier::selectionForModel()
{
    const QString table = path(QStringLiteral("table.zip"));
    const QString fwM1 = path(QStringLiteral("fw-m1.zip"));
    const QString fwM2 = path(QStringLiteral("fw-m2.zip"));
    const QString custom = path(QStringLiteral("custom.zip"));
    const QString json = path(QStringLiteral("json.zip"));
    QVERIFY(writeZip(table, {{"R8001.txt", "t"}}));
    QVERIFY(writeFirmwarePackage(fwM1, "APP1", "M1", "one"));
    QVERIFY(writeFirmwarePackage(fwM2, "APP2", "M2", "two"));
    QVERIFY(writeZip(custom, {{"Customerized/", {}}}));
    QVERIFY(writeZip(json, {{"J.txt", "{"}, {"J.zip", "j"}}));
    // gone.zip is never written, so selection must skip a missing file.
    const QStringList all{table, path(QStringLiteral("gone.zip")), fwM1, fwM2, custom, json};

    // For M1 the table, the M1 firmware and the JSON package are kept, in their order in all. The
    // M2 firmware and the custom package are left out.
    TResFileSelectList forM1 = SelectResFilesForModel("M1", all);
    QCOMPARE(forM1.size(), size_t(3));
    QCOMPARE(forM1[0]->ResFileName(), table);
    QCOMPARE(forM1[0]->ResType(), rtR8000);
    QCOMPARE(forM1[0]->ResID(), 8000);
    // ModelType is the model that was asked for, even for a table package that names no device.
    QCOMPARE(forM1[0]->ModelType(), QByteArray("M1"));
    QCOMPARE(forM1[1]->ResFileName(), fwM1);
    QCOMPARE(forM1[1]->ResID(), 8200);
    QCOMPARE(forM1[2]->ResType(), rtCustom);
    QCOMPARE(forM1[2]->ResID(), 99999);

    // A custom resource package carries no device type, so only an empty model takes it.
    TResFileSelectList forNone = SelectResFilesForModel(QByteArray(), all);
    QCOMPARE(forNone.size(), size_t(3));
    QCOMPARE(forNone[1]->ResFileName(), custom);
    // The custom package is listed here as the second entry, with the ID 8100.
    QCOMPARE(forNone[1]->ResID(), 8100);
}

QTEST_GUILESS_MAIN(TstResVerifier)
#include "tst_resverifier.moc"
