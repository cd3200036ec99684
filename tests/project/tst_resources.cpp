/*
 * Tests how TResources builds its catalogue of resource versions, first from an XML Resources node
 * and then from a folder on disk. The load tests check attribute parsing, back links to owners,
 * dates with and without a time part, and how many versions survive a failed load. The scan tests
 * check which sub-folders count as versions. They also check how a later scan reconciles with a
 * loaded catalogue: known versions keep their loaded attributes, vanished files and folders are
 * dropped, and new table files are added. Each test builds its own XML or files, so the tests
 * share no state.
 */
#include "ResZipFixture.h"

#include "project/TResources.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <pugixml.hpp>

using namespace kerno;
using namespace kerno::test;

class TstResources : public QObject
{
    Q_OBJECT

private slots:
    void loadFromNode();
    void loadFailures_data();
    void loadFailures();
    void scanAddsCountingFoldersOnly();
    void scanReconciles();
};

namespace {

// The returned node borrows from doc, so doc must outlive it. The result of load_string is not
// checked; if parsing fails, the node returned is null.
pugi::xml_node parse(pugi::xml_document &doc, const char *xml)
{
    doc.load_string(xml);
    return doc.child("Resources");
}

// Parent folders are made first because every path names a version sub-folder of an empty
// temporary directory. A failed QVERIFY here returns only from touch, so the caller carries on but
// the test is still marked failed.
void touch(const QString &fileName)
{
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QVERIFY(writeAll(fileName, "table"));
}

} // namespace

void TstResources::loadFromNode()
{
    pugi::xml_document doc;
    // The date-only FileTime and VerTime values check that a missing time part reads as midnight.
    // R8099 is no known type, yet it must load as rtUnknown instead of failing the load.
    const pugi::xml_node node = parse(doc, R"(<Resources LastResVersion="7">
        <version Version="V1" FolderName="V1" VerTime="2023-04-05 06:07:08">
          <ResFile ResType="R8001" FileName="R8001.a.txt" FileTime="2023-04-05"/>
          <ResFile ResType="R8099" FileName="R8099.b.txt" FileTime="2023-04-05 00:00:01"/>
        </version>
        <version Version="V2" FolderName="V2b" VerTime="2024-01-01"/>
      </Resources>)");
    TResources resources;
    auto loaded = resources.LoadFromNode(node);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
    QCOMPARE(resources.LastResVersion(), 7);
    QCOMPARE(resources.VersionList().size(), size_t(2));
    const TResVersion &v1 = *resources.VersionList()[0];
    QCOMPARE(v1.Version(), QStringLiteral("V1"));
    QCOMPARE(v1.VerTime(), QDateTime(QDate(2023, 4, 5), QTime(6, 7, 8)));
    // Each version must point back to the TResources that loaded it, as each file does to its
    // version.
    QCOMPARE(v1.Owner(), &resources);
    QCOMPARE(v1.ResFileList().size(), size_t(2));
    QCOMPARE(v1.ResFileList()[0]->ResType(), rtR8001);
    QCOMPARE(v1.ResFileList()[0]->FileTime(), QDateTime(QDate(2023, 4, 5), QTime(0, 0)));
    QCOMPARE(v1.ResFileList()[0]->Owner(), &v1);
    QCOMPARE(v1.ResFileList()[1]->ResType(), rtUnknown);
    // FolderName is kept apart from Version: version V2 lives in folder V2b.
    QCOMPARE(resources.VersionList()[1]->FolderName(), QStringLiteral("V2b"));
    QVERIFY(resources.VersionList()[1]->ResFileList().empty());
}

void TstResources::loadFailures_data()
{
    QTest::addColumn<QByteArray>("xml");
    // versionsKept is how many versions remain in the list after the failed load. It shows that
    // loading stops where it fails and keeps what it had read before.
    QTest::addColumn<int>("versionsKept");
    QTest::newRow("no LastResVersion") << QByteArray("<Resources/>") << 0;
    QTest::newRow("LastResVersion not a number") << QByteArray("<Resources LastResVersion='x1'/>") << 0;
    QTest::newRow("version without FolderName")
        << QByteArray("<Resources LastResVersion='1'><version Version='V1' VerTime='2023-01-01'/></Resources>") << 0;
    QTest::newRow("unreadable time")
        << QByteArray("<Resources LastResVersion='1'><version Version='V1' FolderName='V1' VerTime='yesterday'/>"
                      "</Resources>")
        << 0;
    // The version is complete when its ResFile fails, so it stays in the list and the expected
    // count is 1.
    QTest::newRow("file without FileTime keeps what was read")
        << QByteArray("<Resources LastResVersion='1'><version Version='V1' FolderName='V1' VerTime='2023-01-01'>"
                      "<ResFile ResType='R8001' FileName='R8001.txt'/></version></Resources>")
        << 1;
}

void TstResources::loadFailures()
{
    QFETCH(QByteArray, xml);
    pugi::xml_document doc;
    TResources resources;
    auto loaded = resources.LoadFromNode(parse(doc, xml.constData()));
    QVERIFY(!loaded);
    QVERIFY(!loaded.error().isEmpty());
    QTEST(int(resources.VersionList().size()), "versionsKept");
}

void TstResources::scanAddsCountingFoldersOnly()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    // Of these folders only V1 should become a version: V3 holds no table-named file, V4's only
    // table name has no type, W1 is not named like a version, and the loose file lies outside any
    // folder.
    touch(root.filePath("V3/readme.txt"));
    touch(root.filePath("V4/R8002.x.txt"));  // no such type
    touch(root.filePath("V1/R8001.x.txt"));
    touch(root.filePath("V1/R8014.y.txt"));
    touch(root.filePath("V1/notes.txt"));
    touch(root.filePath("W1/R8001.x.txt"));  // not a version folder
    touch(root.filePath("R8001.loose.txt")); // not in a version folder
    // A known modification time on one file lets the test show that a scanned file's FileTime
    // comes from the disk.
    const QDateTime stamp(QDate(2022, 2, 3), QTime(4, 5, 6));
    {
        // The block closes the QFile before the scan reads the folder.
        QFile file(root.filePath("V1/R8001.x.txt"));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    TResources resources;
    resources.ScanFromFolder(dir.path());
    QCOMPARE(resources.VersionList().size(), size_t(1));
    const TResVersion &v1 = *resources.VersionList()[0];
    QCOMPARE(v1.Version(), QStringLiteral("V1"));
    QCOMPARE(v1.FolderName(), QStringLiteral("V1"));
    // notes.txt is left out, and the two table files come in the order R8001, then R8014.
    QCOMPARE(v1.ResFileList().size(), size_t(2));
    QCOMPARE(v1.ResFileList()[0]->FileName(), QStringLiteral("R8001.x.txt"));
    QCOMPARE(v1.ResFileList()[0]->ResType(), rtR8001);
    QCOMPARE(v1.ResFileList()[0]->FileTime(), stamp);
    QCOMPARE(v1.ResFileList()[1]->ResType(), rtR8014);
}

void TstResources::scanReconciles()
{
    QTemporaryDir dir;
    const QDir root(dir.path());
    touch(root.filePath("V1/R8001.a.txt"));
    touch(root.filePath("V2/R8003.b.txt"));

    // The catalogue read with the project knows V1 (with a file since removed) and V9 (gone).
    pugi::xml_document doc;
    TResources resources;
    // The loaded version is called first but lives in folder V1, so the scan must match known
    // versions by folder name.
    QVERIFY(resources.LoadFromNode(parse(doc, R"(<Resources LastResVersion="9">
        <version Version="first" FolderName="V1" VerTime="2023-01-01">
          <ResFile ResType="R8001" FileName="R8001.a.txt" FileTime="2023-01-01"/>
          <ResFile ResType="R8009" FileName="R8009.old.txt" FileTime="2023-01-01"/>
        </version>
        <version Version="V9" FolderName="V9" VerTime="2023-01-01"/>
      </Resources>)")));
    resources.ScanFromFolder(dir.path());

    QCOMPARE(resources.VersionList().size(), size_t(2));
    const TResVersion &v1 = *resources.VersionList()[0];
    QCOMPARE(v1.Version(), QStringLiteral("first")); // a known version keeps what the project says
    QCOMPARE(v1.ResFileList().size(), size_t(1));
    QCOMPARE(v1.ResFileList()[0]->FileName(), QStringLiteral("R8001.a.txt"));
    // The file that still exists keeps its loaded FileTime, not the time the file got on disk.
    QCOMPARE(v1.ResFileList()[0]->FileTime(), QDateTime(QDate(2023, 1, 1), QTime(0, 0)));
    const TResVersion &v2 = *resources.VersionList()[1];
    QCOMPARE(v2.FolderName(), QStringLiteral("V2"));
    QCOMPARE(v2.ResFileList().size(), size_t(1));
    QCOMPARE(v2.ResFileList()[0]->ResType(), rtR8003);

    // A folder that loses its last table file stops being a version.
    QVERIFY(QFile::remove(root.filePath("V2/R8003.b.txt")));
    touch(root.filePath("V1/R8010.c.txt"));
    // The second scan runs on the same object, so it reconciles against the result of the first
    // scan.
    resources.ScanFromFolder(dir.path());
    QCOMPARE(resources.VersionList().size(), size_t(1));
    QCOMPARE(resources.VersionList()[0]->ResFileList().size(), size_t(2));
    QCOMPARE(resources.VersionList()[0]->ResFileList()[1]->FileName(), QStringLiteral("R8010.c.txt"));
}

QTEST_GUILESS_MAIN(TstResources)
#include "tst_resources.moc"
