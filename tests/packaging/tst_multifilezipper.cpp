/*
 * Tests the zipper that packs resource files into one archive and the manager that caches built
 * archives. Before each test, init makes a fresh temporary folder holding three files: two text
 * files in subfolders x and y, and one file that starts like a zip. The tests either drive the
 * zipper directly (AddFile, then Build, then GetStream) or ask the manager through GetZippStream.
 * Archives come back as bytes, and entriesOf reads them with libzip to check each entry's name,
 * content and compression method. The manager tests also check which requests reuse a cached
 * zipper and that a failed build is not kept.
 */
#include "../project/ResZipFixture.h"

#include "packaging/TMultiFileZipper.h"
#include "packaging/TMultiFileZipperManager.h"
#include "project/TResArchive.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

using namespace kerno;
using namespace kerno::test;

class TstMultiFileZipper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void oneFileTravelsUnchanged();
    void severalFilesMakeStoredArchive();
    void failures();
    void cacheReusesSameSet();
    void cacheNeverAnswersWithOtherSet();
    void failedBuildIsNotCached();

private:
    // path only works after init has set m_dir.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // Replaced in init, so every test starts from freshly written files and the previous folder is
    // removed when its QTemporaryDir is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_a, m_b, m_c;
};

namespace {

// One entry read back from an archive; method holds libzip's compression method and stays -1 until
// the entry is read.
struct StoredEntry
{
    QString name;
    QByteArray content;
    int method = -1;
};

// zip_open needs a file path, so the bytes are written to a temporary file first. If writing or
// opening fails the list comes back empty, and the size checks in the tests then fail.
QList<StoredEntry> entriesOf(const QByteArray &archiveBytes)
{
    QList<StoredEntry> result;
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("check.zip"));
    if (!writeAll(file, archiveBytes))
        return result;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return result;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        // The buffer is sized from st.size, the uncompressed size, so zip_fread fills it with the
        // entry's full content.
        StoredEntry entry{QString::fromUtf8(st.name), QByteArray(qsizetype(st.size), '\0'), st.comp_method};
        zip_file_t *f = zip_fopen_index(archive, zip_uint64_t(i), 0);
        zip_fread(f, entry.content.data(), st.size);
        zip_fclose(f);
        result.append(entry);
    }
    // The archive was opened read-only, so it is closed with zip_discard and nothing is written
    // back.
    zip_discard(archive);
    return result;
}

} // namespace

void TstMultiFileZipper::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Two folders let a later test put two files with the same name side by side.
    QDir(m_dir->path()).mkpath(QStringLiteral("x"));
    QDir(m_dir->path()).mkpath(QStringLiteral("y"));
    m_a = path(QStringLiteral("x/R8001.txt"));
    m_b = path(QStringLiteral("y/R8003.txt"));
    m_c = path(QStringLiteral("y/APP1.zip"));
    QVERIFY(writeAll(m_a, "table one\r\n"));
    QVERIFY(writeAll(m_b, QByteArray(3000, 'b')));
    // m_c already begins with a zip local header signature, and oneFileTravelsUnchanged expects it
    // back byte for byte.
    QVERIFY(writeAll(m_c, QByteArray("PK\x03\x04 pretend firmware")));
}

void TstMultiFileZipper::oneFileTravelsUnchanged()
{
    TMultiFileZipperManager manager;
    // A single file is returned as its own raw bytes, not wrapped in a new archive.
    auto stream = manager.GetZippStream(QStringList{m_c});
    QVERIFY2(stream.ok(), qPrintable(stream.error()));
    QCOMPARE(stream.value(), readAll(m_c));
}

void TstMultiFileZipper::severalFilesMakeStoredArchive()
{
    TMultiFileZipper zipper;
    std::vector<std::unique_ptr<TFileItem>> items;
    items.push_back(std::make_unique<TFileItem>(m_a));
    items.push_back(std::make_unique<TFileItem>(m_b));
    zipper.AddFile(items);
    QVERIFY(zipper.Build());
    auto stream = zipper.GetStream();
    QVERIFY(stream);
    const QList<StoredEntry> entries = entriesOf(stream.value());
    QCOMPARE(entries.size(), 2);
    // Entry names drop the folder and follow the order the files were added in.
    QCOMPARE(entries[0].name, QStringLiteral("R8001.txt"));
    QCOMPARE(entries[0].content, readAll(m_a));
    QCOMPARE(entries[0].method, ZIP_CM_STORE);
    QCOMPARE(entries[1].name, QStringLiteral("R8003.txt"));
    QCOMPARE(entries[1].content, readAll(m_b));
    QCOMPARE(entries[1].method, ZIP_CM_STORE);

    // Each request gets its own copy of the stream.
    auto again = zipper.GetStream();
    QCOMPARE(again.value(), stream.value());
}

void TstMultiFileZipper::failures()
{
    // With no files, Build fails, and GetStream fails with its own message because nothing was
    // ever built.
    TMultiFileZipper empty;
    auto none = empty.Build();
    QVERIFY(!none);
    QCOMPARE(none.error(), QStringLiteral("None resource file to zip"));
    auto invalid = empty.GetStream();
    QVERIFY(!invalid);
    QCOMPARE(invalid.error(), QStringLiteral("Invalid Zip stream"));

    // Two files of the same name in different folders cannot share the archive.
    const QString twin = path(QStringLiteral("y/R8001.txt"));
    QVERIFY(writeAll(twin, "other table"));
    TMultiFileZipper twins;
    // twin has the same base name as m_a, so the second copy into the temporary path fails and the
    // error names twin.
    twins.AddFile(QStringList{m_a, twin});
    auto clash = twins.Build();
    QVERIFY(!clash);
    QCOMPARE(clash.error(), QStringLiteral("Can't copy file %1 to temporary path").arg(twin));

    TMultiFileZipper missing;
    missing.AddFile(QStringList{m_a, path(QStringLiteral("gone.txt"))});
    auto gone = missing.Build();
    QVERIFY(!gone);
    QCOMPARE(gone.error(), QStringLiteral("Can't copy file %1 to temporary path").arg(path(QStringLiteral("gone.txt"))));
}

void TstMultiFileZipper::cacheReusesSameSet()
{
    TMultiFileZipperManager manager;
    // After first is built, m_a is rewritten on disk. Asking for the same set in the other order
    // still returns the first bytes, and only one zipper exists.
    auto first = manager.GetZippStream(QStringList{m_a, m_b});
    QVERIFY(first);
    // The cache answers without reading the files again.
    QVERIFY(writeAll(m_a, "changed on disk"));
    auto second = manager.GetZippStream(QStringList{m_b, m_a});
    QVERIFY(second);
    QCOMPARE(second.value(), first.value());
    QCOMPARE(manager.ZipperList().size(), size_t(1));
}

void TstMultiFileZipper::cacheNeverAnswersWithOtherSet()
{
    // A cached archive of A, B and C must not answer a request for A and B, nor a one-file request
    // that must travel unchanged.
    TMultiFileZipperManager manager;
    // The A, B and C set is built first. The A and B request must then build its own two-entry
    // archive, and the one-file request must return m_a's raw bytes, which leaves three zippers.
    QVERIFY(manager.GetZippStream(QStringList{m_a, m_b, m_c}));
    auto two = manager.GetZippStream(QStringList{m_a, m_b});
    QVERIFY(two);
    const QList<StoredEntry> entries = entriesOf(two.value());
    QCOMPARE(entries.size(), 2);
    auto one = manager.GetZippStream(QStringList{m_a});
    QVERIFY(one);
    QCOMPARE(one.value(), readAll(m_a));
    QCOMPARE(manager.ZipperList().size(), size_t(3));
}

void TstMultiFileZipper::failedBuildIsNotCached()
{
    TMultiFileZipperManager manager;
    const QStringList files{m_a, path(QStringLiteral("later.txt"))};
    // later.txt does not exist yet, so the build fails and nothing is cached; once the file is
    // written, the same list builds a two-entry archive.
    QVERIFY(!manager.GetZippStream(files));
    QVERIFY(manager.ZipperList().empty());
    QVERIFY(writeAll(files[1], "now here"));
    auto built = manager.GetZippStream(files);
    QVERIFY2(built.ok(), qPrintable(built.error()));
    QCOMPARE(entriesOf(built.value()).size(), 2);
}

QTEST_GUILESS_MAIN(TstMultiFileZipper)
#include "tst_multifilezipper.moc"
