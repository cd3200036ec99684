/*
 * Tests link files, the manager that keeps them, and the device model list, using real files in a
 * temporary folder. A link file is a small text file of Name=value lines holding model, server,
 * code and remark. The manager names each link file from its model and remark and stores it in its
 * own folder. It mirrors that set in a FileList.lmf XML list, and on load it reads the list first
 * and then scans the folder. The model list reads Lib/DevModelList.xml and falls back to two
 * built-in models when that file gives no usable names.
 */
#include "ResZipFixture.h"

#include "project/TDevModelList.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;
using namespace kerno::test;

// Data-driven QtTest class: each slot ending in _data fills a table, and the slot of the same name
// runs once per row, reading the columns with QFETCH or QTEST.
class TstDownloadLinkFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readVariants_data();
    void readVariants();
    void savedLines();
    void names();
    void isLocal();
    void managerAddUpdateDelete();
    void managerRefusesNamesOutsideFolder_data();
    void managerRefusesNamesOutsideFolder();
    void managerLoadsListThenScan();
    void modelList_data();
    void modelList();
    void modelListRoundTrip();

private:
    // Joins a bare name onto the current temporary folder, so it is only usable after init has
    // created m_dir.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    // Server and code are fixed, so the file name and list entry of the result depend only on
    // model and remark.
    static std::unique_ptr<TDownloadLinkFile> link(const QByteArray &model, const QByteArray &remark);
    // Replaced in init, which destroys the previous QTemporaryDir and with it that test's files.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstDownloadLinkFiles::init()
{
    // A new folder each time means no link file, list or model file from an earlier test can be
    // picked up.
    m_dir = std::make_unique<QTemporaryDir>();
}

std::unique_ptr<TDownloadLinkFile> TstDownloadLinkFiles::link(const QByteArray &model, const QByteArray &remark)
{
    auto file = std::make_unique<TDownloadLinkFile>();
    file->setModelType(model);
    file->setServer("192.168.1.20");
    file->setCode("ABC123");
    file->setRemark(remark);
    return file;
}

void TstDownloadLinkFiles::readVariants_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("remark");
    // Together the rows show that field names match in any letter case, lines may end in CRLF or
    // LF and come in any order, a remark is optional, and model and server are both required.
    QTest::newRow("all four") << QByteArray("Model=M1\r\nServer=10.0.0.1\r\nCode=C=1\r\nRemark=site a\r\n") << true
                              << QByteArray("site a");
    QTest::newRow("lower-case names, no remark") << QByteArray("model=M1\r\nserver=10.0.0.1\r\ncode=C=1\r\n") << true
                                                 << QByteArray();
    QTest::newRow("lf endings, other order") << QByteArray("Code=C=1\nREMARK=r\nServer=10.0.0.1\nModel=M1") << true
                                             << QByteArray("r");
    QTest::newRow("no model") << QByteArray("Server=10.0.0.1\r\nCode=C=1\r\n") << false << QByteArray();
    QTest::newRow("no server") << QByteArray("Model=M1\r\nCode=C=1\r\n") << false << QByteArray();
    QTest::newRow("empty") << QByteArray() << false << QByteArray();
}

void TstDownloadLinkFiles::readVariants()
{
    QFETCH(QByteArray, content);
    // The name is given so the test can check that FileName keeps only the bare file name and not
    // the folder.
    const QString file = path(QStringLiteral("M1.RM_Update.x.lnf"));
    QVERIFY(writeAll(file, content));
    TDownloadLinkFile link;
    QTEST(link.LoadFromFile(file), "ok");
    // For the failing rows these checks must be skipped, so a failed load is expected to leave
    // FileName empty; otherwise the "no server" row would reach the Server comparison and fail.
    if (!link.FileName().isEmpty()) {
        QCOMPARE(link.FileName(), QStringLiteral("M1.RM_Update.x.lnf"));
        QCOMPARE(link.ModelType(), QByteArray("M1"));
        QCOMPARE(link.Server(), QByteArray("10.0.0.1"));
        QCOMPARE(link.Code(), QByteArray("C=1")); // only the first "=" separates
        QTEST(link.Remark(), "remark");
    }
    // A file that cannot be opened also makes LoadFromFile return false.
    QVERIFY(!TDownloadLinkFile().LoadFromFile(path(QStringLiteral("missing.lnf"))));
}

// Saving writes Model, Server, Code and Remark in that fixed order with CRLF endings, and leaves
// out any field that is empty, as the remark and then the server show.
void TstDownloadLinkFiles::savedLines()
{
    auto file = link("M1", "site-a");
    const QString name = path(QStringLiteral("one.lnf"));
    QVERIFY(file->SaveToFile(name));
    QCOMPARE(readAll(name), QByteArray("Model=M1\r\nServer=192.168.1.20\r\nCode=ABC123\r\nRemark=site-a\r\n"));
    // After saving, FileName is the bare name of the written file.
    QCOMPARE(file->FileName(), QStringLiteral("one.lnf"));

    file->setRemark({});
    QVERIFY(file->SaveToFile(name));
    QCOMPARE(readAll(name), QByteArray("Model=M1\r\nServer=192.168.1.20\r\nCode=ABC123\r\n"));

    file->setServer({});
    QVERIFY(file->SaveToFile(name));
    QCOMPARE(readAll(name), QByteArray("Model=M1\r\nCode=ABC123\r\n"));
    QVERIFY(!TDownloadLinkFile().LoadFromFile(name)); // without a server it no longer counts
}

void TstDownloadLinkFiles::names()
{
    // The link file name is the model, ".RM_Update.", the remark and ".lnf"; a hyphen in the
    // remark is kept as it is.
    QCOMPARE(TDownloadLinkFileManager::GetLinkFileName("M1", "A"), QStringLiteral("M1.RM_Update.A.lnf"));
    QCOMPARE(TDownloadLinkFileManager::GetLinkFileName("M1", "site-a"), QStringLiteral("M1.RM_Update.site-a.lnf"));
    auto file = link("M1", "A");
    QVERIFY(file->SaveToFile(path(QStringLiteral("M1.RM_Update.A.lnf"))));
    // The display name is the file name without its ".lnf" suffix.
    QCOMPARE(file->GetDisplayName(), QStringLiteral("M1.RM_Update.A"));
}

void TstDownloadLinkFiles::isLocal()
{
    auto file = link("M1", "A");
    file->setServer("127.0.0.1");
    QVERIFY(!file->isLocal());
    file->setServer("203.0.113.254"); // documentation range, never a local address
    QVERIFY(!file->isLocal());
}

void TstDownloadLinkFiles::managerAddUpdateDelete()
{
    TDownloadLinkFileManager manager(m_dir->path());
    // Folder() lies below the root given to the constructor; later tests rely on that by putting a
    // file in the root and expecting it to be outside the folder.
    const QDir folder(manager.Folder());
    auto added = manager.AddLinkFile(link("M1", "A"));
    QVERIFY2(added.ok(), qPrintable(added.error()));
    QCOMPARE(added.value()->FileName(), QStringLiteral("M1.RM_Update.A.lnf"));
    // The lookup ignores letter case, including the suffix.
    QVERIFY(manager.IsLinkFileExists(QStringLiteral("m1.rm_update.a.LNF")));
    QVERIFY(!manager.IsLinkFileExists(QStringLiteral("M1.RM_Update.B.lnf")));
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("FileList.lmf"))));

    added.value()->setRemark("B");
    // A new remark gives a new name, so the update renames the file on disk, leaves only the new
    // .lnf behind and rewrites the list entry.
    QVERIFY(manager.UpdateFile(added.value()));
    QCOMPARE(folder.entryList({QStringLiteral("*.lnf")}, QDir::Files),
             QStringList{QStringLiteral("M1.RM_Update.B.lnf")});
    QCOMPARE(added.value()->FileName(), QStringLiteral("M1.RM_Update.B.lnf"));
    QVERIFY(readAll(folder.filePath(QStringLiteral("FileList.lmf")))
                .contains("<File FileName=\"M1.RM_Update.B.lnf\" Model=\"M1\" Server=\"192.168.1.20\" Code=\"ABC123\" />"));

    // Deleting removes the object from FileList, its file from disk and its entry from the list
    // file.
    QVERIFY(manager.DeleteFile(added.value()));
    QVERIFY(manager.FileList().empty());
    QVERIFY(folder.entryList({QStringLiteral("*.lnf")}, QDir::Files).isEmpty());
    QVERIFY(!readAll(folder.filePath(QStringLiteral("FileList.lmf"))).contains("<File "));
}

void TstDownloadLinkFiles::managerRefusesNamesOutsideFolder_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<QByteArray>("remark");
    // Each row puts a path separator or a colon into the model or the remark, so the generated
    // file name would leave the folder or be no valid name.
    QTest::newRow("slash in remark") << QByteArray("M1") << QByteArray("x/../../../evil");
    QTest::newRow("backslash in model") << QByteArray("..\\M1") << QByteArray("A");
    QTest::newRow("colon") << QByteArray("M1") << QByteArray("a:b");
}

void TstDownloadLinkFiles::managerRefusesNamesOutsideFolder()
{
    QFETCH(QByteArray, model);
    QFETCH(QByteArray, remark);
    TDownloadLinkFileManager manager(m_dir->path());
    auto added = manager.AddLinkFile(link(model, remark));
    QVERIFY(!added);
    QVERIFY2(added.error().contains(QLatin1String("not a valid file name")), qPrintable(added.error()));
    QVERIFY(manager.FileList().empty());
    // Nothing at all appears under the root, not even the manager's folder or its list file.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    // The same holds when an existing link file is edited into such a name; the old file stays.
    auto kept = manager.AddLinkFile(link("M1", "A"));
    QVERIFY(kept);
    kept.value()->setRemark("../x");
    // The update is refused, and the file under the old name is still there.
    QVERIFY(!manager.UpdateFile(kept.value()));
    QVERIFY(QFileInfo::exists(QDir(manager.Folder()).filePath(QStringLiteral("M1.RM_Update.A.lnf"))));
}

// Two files come from the list, Extra.lnf only from the scan, and NoModel.lnf is skipped because
// it has no model, which gives 3 entries. Outside.lnf lies in the root, beside the folder, and is
// never scanned.
void TstDownloadLinkFiles::managerLoadsListThenScan()
{
    TDownloadLinkFileManager writer(m_dir->path());
    QVERIFY(writer.AddLinkFile(link("M2", "z")));
    QVERIFY(writer.AddLinkFile(link("M1", "a")));
    const QDir folder(writer.Folder());
    QVERIFY(writeAll(folder.filePath(QStringLiteral("Extra.lnf")), "Model=M3\r\nServer=s\r\nCode=c\r\n"));
    QVERIFY(writeAll(folder.filePath(QStringLiteral("NoModel.lnf")), "Server=s\r\nCode=c\r\n"));
    QVERIFY(writeAll(path(QStringLiteral("Outside.lnf")), "Model=M9\r\nServer=s\r\nCode=c\r\n"));

    TDownloadLinkFileManager reader(m_dir->path());
    reader.LoadDefault();
    QCOMPARE(reader.FileList().size(), size_t(3));
    // The list held M2 before M1 because they were added in that order, and the loaded order
    // follows the list, not the names.
    QCOMPARE(reader.FileList()[0]->FileName(), QStringLiteral("M2.RM_Update.z.lnf")); // list order first
    QCOMPARE(reader.FileList()[1]->FileName(), QStringLiteral("M1.RM_Update.a.lnf"));
    QCOMPARE(reader.FileList()[2]->ModelType(), QByteArray("M3"));
    // After loading, FileName is the full path of the list file that was read.
    QCOMPARE(reader.FileName(), folder.filePath(QStringLiteral("FileList.lmf")));

    // A damaged list still lets the scan find every link file.
    QVERIFY(writeAll(folder.filePath(QStringLiteral("FileList.lmf")), "<Root FileType='Kerno-DownloadLinkFiles'><Fil"));
    TDownloadLinkFileManager scanned(m_dir->path());
    scanned.LoadDefault();
    QCOMPARE(scanned.FileList().size(), size_t(3));
    QCOMPARE(scanned.FileList()[0]->ModelType(), QByteArray("M3")); // "Extra.lnf" sorts first

    // A list entry that climbs out of the folder is not followed.
    QVERIFY(writeAll(folder.filePath(QStringLiteral("FileList.lmf")),
                     "<Root FileType='Kerno-DownloadLinkFiles'><FilesNode><File FileName='../Outside.lnf'/>"
                     "</FilesNode></Root>"));
    // The only list entry points to ../Outside.lnf and is dropped. The scan still finds the same
    // three files, and the M9 file outside the folder never appears.
    TDownloadLinkFileManager guarded(m_dir->path());
    guarded.LoadDefault();
    QCOMPARE(guarded.FileList().size(), size_t(3));
    for (const auto &file : guarded.FileList())
        QVERIFY(file->ModelType() != "M9");
}

void TstDownloadLinkFiles::modelList_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("models");
    const QList<QByteArray> builtIn{"KernoM1", "KernoM2"};
    // The builtIn models are the result whenever the file is missing, has no children, cannot be
    // parsed, or has any child without a name. That holds even when other children carry names, as
    // the last row shows.
    QTest::newRow("no file") << QString() << QByteArray() << builtIn;
    QTest::newRow("root without children") << QStringLiteral("Lib") << QByteArray("<Root/>") << builtIn;
    QTest::newRow("unreadable") << QStringLiteral("Lib") << QByteArray("<Root><M name='x'") << builtIn;
    QTest::newRow("three models")
        << QStringLiteral("Lib")
        << QByteArray("<Root><Model name='ZX-3'/><!-- old --><Model name='AB-1'/><Other name='CD-2'/></Root>")
        << QList<QByteArray>{"ZX-3", "AB-1", "CD-2"};
    // A folder named "lib" is found just as "Lib" is.
    QTest::newRow("lower-case folder") << QStringLiteral("lib") << QByteArray("<Root><Model name='Q'/></Root>")
                                       << QList<QByteArray>{"Q"};
    QTest::newRow("child without name") << QStringLiteral("Lib") << QByteArray("<Root><Model name='Q'/><Model/></Root>")
                                        << builtIn;
}

void TstDownloadLinkFiles::modelList()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, content);
    // An empty folder column means no model file is written.
    if (!folder.isEmpty()) {
        QVERIFY(QDir(m_dir->path()).mkpath(folder));
        QVERIFY(writeAll(path(folder + QStringLiteral("/DevModelList.xml")), content));
    }
    TDevModelList list;
    list.LoadDefault(m_dir->path());
    QTEST(list.Models(), "models");
}

// A new list holds the built-in models. Saving to a path under a Lib folder that does not exist
// yet succeeds, and writes an XML declaration and two-space indented Model elements.
void TstDownloadLinkFiles::modelListRoundTrip()
{
    TDevModelList list;
    const QString file = path(QStringLiteral("Lib/DevModelList.xml"));
    QVERIFY(list.SaveToFile(file));
    QCOMPARE(readAll(file), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n"
                                       "  <Model name=\"KernoM1\" />\n  <Model name=\"KernoM2\" />\n</Root>\n"));
    TDevModelList read;
    QVERIFY(read.LoadFromFile(file));
    QCOMPARE(read.Models(), TDevModelList::builtInModels());
}

QTEST_GUILESS_MAIN(TstDownloadLinkFiles)
#include "tst_downloadlinkfiles.moc"
