/*
 * Tests TProjectFileConfig and TProjectFileManager. TProjectFileConfig holds a download set: a
 * project name, a remark, firmware files, one resource file and custom resource files, and it
 * saves and loads the set as XML. TProjectFileManager keeps such sets in a ProjectFiles folder
 * under a base path, with a FileList.lmf index. Before every test, init() gives a fresh temporary
 * folder holding four small zip files that sampleConfig() points at. The manager tests first save
 * sets with SaveToFile and then read them back through LoadDefault, which reads the list and then
 * scans the folder. writeAll and readAll come from the shared fixture header.
 */
#include "ResZipFixture.h"

#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;
using namespace kerno::test;

class TstDownloadSets : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void savedForm();
    void roundTrip();
    void missingFileMakesSetInvalid();
    void malformedFiles_data();
    void malformedFiles();
    void selectionLists();
    void managerSaveAndLoad();
    void managerSkipsForeignEntries();
    void sameNameFindsFirst();
    void deleteConfig();

private:
    // Resolves a name inside this test's temporary folder. m_dir must already exist, which holds
    // because QtTest runs init() before each test slot.
    QString path(const QString &name) const { return QDir(m_dir->path()).filePath(name); }
    std::unique_ptr<TProjectFileConfig> sampleConfig();
    // Recreated for each test, so every test starts from an empty folder; the previous
    // QTemporaryDir removes its folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstDownloadSets::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The content does not matter. The files only need to exist so that sets referring to them
    // load as Valid().
    for (const char *name : {"fw1.zip", "fw2.zip", "res.zip", "cus1.zip"})
        QVERIFY(writeAll(path(QString::fromLatin1(name)), "x"));
}

// Builds two firmware entries for different models, one resource with no model and one custom
// resource for M1. The remark holds XML-special characters so that escaping gets exercised.
std::unique_ptr<TProjectFileConfig> TstDownloadSets::sampleConfig()
{
    auto config = std::make_unique<TProjectFileConfig>();
    config->setProject(QStringLiteral("Tower A"));
    config->setRemark(QStringLiteral("Stage 1 <east> & \"west\""));
    config->AddFirmware(path(QStringLiteral("fw1.zip")), "M1");
    config->AddFirmware(path(QStringLiteral("fw2.zip")), "M2");
    config->AddResource(path(QStringLiteral("res.zip")));
    config->AddCusResource(path(QStringLiteral("cus1.zip")), "M1");
    return config;
}

void TstDownloadSets::savedForm()
{
    auto config = std::make_unique<TProjectFileConfig>();
    config->setProject(QStringLiteral("P"));
    config->setRemark(QStringLiteral("R"));
    // These paths need not exist, because this test only checks the saved bytes and never calls
    // Valid().
    config->AddFirmware(QStringLiteral("/d/fw.zip"), "M1");
    config->AddResource(QStringLiteral("/d/res.zip"));
    const QString file = path(QStringLiteral("sub/P.dfg"));
    QVERIFY(config->SaveToFile(file)); // creates the folder
    QCOMPARE(config->FileName(), file);
    // The exact bytes fix the format: two-space indentation, attributes in the order shown, an
    // empty CustomResource element when there are no custom resources, and element names spelled
    // exactly as written here.
    QCOMPARE(readAll(file), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<Root FileType=\"KernoProjectDownloadFile\" Project=\"P\" Remark=\"R\">\n"
                                       "  <Firmware>\n"
                                       "    <FirmwareFile FileName=\"/d/fw.zip\" DeviceModel=\"M1\" />\n"
                                       "  </Firmware>\n"
                                       "  <Resrouce>\n"
                                       "    <ResourceFile FileName=\"/d/res.zip\" />\n"
                                       "  </Resrouce>\n"
                                       "  <CustomResource />\n"
                                       "</Root>\n"));
    // Only the set file lands in the new folder, so saving leaves no temporary or backup file
    // beside it.
    QVERIFY(QDir(path(QStringLiteral("sub"))).entryList(QDir::Files) == QStringList{QStringLiteral("P.dfg")});
}

void TstDownloadSets::roundTrip()
{
    auto config = sampleConfig();
    const QString file = path(QStringLiteral("a.dfg"));
    QVERIFY(config->SaveToFile(file));

    TProjectFileConfig read;
    QVERIFY(read.LoadFromFile(file));
    // Valid() holds because every referenced zip still exists in the temporary folder.
    QVERIFY(read.Valid());
    QCOMPARE(read.Project(), config->Project());
    QCOMPARE(read.Remark(), config->Remark());
    QCOMPARE(read.FileName(), file);
    // Firmware order survives the round trip: index 1 is still the second one added, fw2 for M2.
    QCOMPARE(read.FirmwareList().size(), size_t(2));
    QCOMPARE(read.FirmwareList()[1]->FileName(), path(QStringLiteral("fw2.zip")));
    QCOMPARE(read.FirmwareList()[1]->DeviceModel(), QByteArray("M2"));
    QVERIFY(read.ResourceItem());
    QCOMPARE(read.ResourceItem()->FileName(), path(QStringLiteral("res.zip")));
    // The plain resource is saved without a DeviceModel and reads back with an empty model.
    QVERIFY(read.ResourceItem()->DeviceModel().isEmpty());
    QCOMPARE(read.CusResourceList().size(), size_t(1));
    QCOMPARE(read.CusResourceList()[0]->DeviceModel(), QByteArray("M1"));

    // Clear() drops all items but keeps the file name, so the following Save() can rewrite the
    // same path without being given one.
    read.Clear();
    QVERIFY(read.FirmwareList().empty() && !read.ResourceItem() && read.CusResourceList().empty());
    QVERIFY(read.Save());
    TProjectFileConfig empty;
    QVERIFY(empty.LoadFromFile(file));
    QVERIFY(!empty.ResourceItem());
    // A set with no items still counts as valid, because there is no referenced file that could be
    // missing.
    QVERIFY(empty.Valid());
}

void TstDownloadSets::missingFileMakesSetInvalid()
{
    auto config = sampleConfig();
    const QString file = path(QStringLiteral("a.dfg"));
    QVERIFY(config->SaveToFile(file));
    // Removing a referenced file does not stop the load; it only makes Valid() false.
    QVERIFY(QFile::remove(path(QStringLiteral("res.zip"))));
    TProjectFileConfig read;
    QVERIFY(read.LoadFromFile(file));
    QVERIFY(!read.Valid());
}

void TstDownloadSets::malformedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    // Every row must make LoadFromFile fail: broken XML, a wrong root element, a missing or
    // foreign FileType, a missing Project attribute, or an item without a DeviceModel.
    QTest::newRow("not xml") << QByteArray("<Root FileType=");
    QTest::newRow("no root") << QByteArray("<Other FileType='KernoProjectDownloadFile' Project='' Remark=''/>");
    QTest::newRow("no file type") << QByteArray("<Root Project='' Remark=''/>");
    // Kerno-ProjectFiles is the type the manager's own list file uses, so a list file is not
    // accepted as a set.
    QTest::newRow("foreign file type") << QByteArray("<Root FileType='Kerno-ProjectFiles' Project='' Remark=''/>");
    QTest::newRow("no project") << QByteArray("<Root FileType='KernoProjectDownloadFile' Remark=''/>");
    QTest::newRow("item without model")
        << QByteArray("<Root FileType='KernoProjectDownloadFile' Project='' Remark=''>"
                      "<Firmware><FirmwareFile FileName='/a'/></Firmware></Root>");
}

void TstDownloadSets::malformedFiles()
{
    QFETCH(QByteArray, content);
    const QString file = path(QStringLiteral("bad.dfg"));
    QVERIFY(writeAll(file, content));
    TProjectFileConfig config;
    QVERIFY(!config.LoadFromFile(file));
    // A failed load leaves no partly read items behind.
    QVERIFY(config.FirmwareList().empty());
}

void TstDownloadSets::selectionLists()
{
    auto config = sampleConfig();
    // GetSelList puts firmware first, then the resource, then custom resources, each with the type
    // and ID compared below. The resource, which has no model, is reported under the model ALL.
    TResFileSelectList all = config->GetSelList();
    QCOMPARE(all.size(), size_t(4));
    QCOMPARE(all[0]->ResType(), rtR8200);
    QCOMPARE(all[0]->ResID(), 8200);
    QCOMPARE(all[0]->ModelType(), QByteArray("M1"));
    QCOMPARE(all[1]->ModelType(), QByteArray("M2"));
    QCOMPARE(all[2]->ResType(), rtR8000);
    QCOMPARE(all[2]->ResID(), 8000);
    QCOMPARE(all[2]->ModelType(), QByteArray("ALL"));
    QCOMPARE(all[3]->ResType(), rtR8100);
    QCOMPARE(all[3]->ResID(), 8100);

    // Filtering by M1 keeps fw1, res (model ALL) and cus1, so three items with cus1 last.
    TResFileSelectList m1 = config->GetSelListByModel("M1");
    QCOMPARE(m1.size(), size_t(3));
    QCOMPARE(m1[0]->ResFileName(), path(QStringLiteral("fw1.zip")));
    QCOMPARE(m1[2]->ResFileName(), path(QStringLiteral("cus1.zip")));

    // Model matching is case-sensitive: m1 matches no firmware and no custom resource, which
    // leaves only the ALL resource.
    TResFileSelectList other = config->GetSelListByModel("m1");
    QCOMPARE(other.size(), size_t(1));
    QCOMPARE(other[0]->ModelType(), QByteArray("ALL"));
}

void TstDownloadSets::managerSaveAndLoad()
{
    TProjectFileManager manager(m_dir->path());
    // DefPath is the ProjectFiles subfolder and ends in a slash, so file names are appended to it
    // directly.
    QCOMPARE(manager.DefPath(), path(QStringLiteral("ProjectFiles/")));
    manager.LoadDefault(); // no folder yet: nothing happens
    QVERIFY(manager.Configs().empty());

    auto first = sampleConfig();
    // b.dfg is added first and a.dfg second, so the list order differs from the alphabetical file
    // order.
    QVERIFY(first->SaveToFile(manager.DefPath() + QStringLiteral("b.dfg")));
    manager.AddConfig(std::move(first));
    auto second = sampleConfig();
    second->setProject(QStringLiteral("Tower B"));
    QVERIFY(second->SaveToFile(manager.DefPath() + QStringLiteral("a.dfg")));
    manager.AddConfig(std::move(second));
    QVERIFY(manager.SaveDefault());
    // The list escapes the opening angle bracket, the ampersand and the quotes but leaves the
    // closing bracket as is, and it stores the file name relative to DefPath.
    QVERIFY(readAll(manager.DefPath() + QStringLiteral("FileList.lmf"))
                .contains("<File Project=\"Tower A\" Remark=\"Stage 1 &lt;east> &amp; &quot;west&quot;\" "
                          "FileName=\"b.dfg\" />"));

    // A set not in the list is found by the folder scan, after the listed ones.
    auto third = sampleConfig();
    third->setProject(QStringLiteral("Tower C"));
    // By name, 0.dfg sorts before both listed files, yet it is expected last because listed sets
    // come first.
    QVERIFY(third->SaveToFile(manager.DefPath() + QStringLiteral("0.dfg")));

    TProjectFileManager reread(m_dir->path());
    reread.LoadDefault();
    QCOMPARE(reread.Configs().size(), size_t(3));
    QCOMPARE(reread.Configs()[0]->Project(), QStringLiteral("Tower A")); // list order, not file order
    QCOMPARE(reread.Configs()[1]->Project(), QStringLiteral("Tower B"));
    QCOMPARE(reread.Configs()[2]->Project(), QStringLiteral("Tower C"));
    // After LoadDefault, the manager's own file name is the list it read.
    QCOMPARE(reread.FileName(), manager.DefPath() + QStringLiteral("FileList.lmf"));
}

void TstDownloadSets::managerSkipsForeignEntries()
{
    TProjectFileManager manager(m_dir->path());
    QVERIFY(QDir().mkpath(manager.DefPath()));
    auto outside = sampleConfig();
    QVERIFY(outside->SaveToFile(path(QStringLiteral("outside.dfg"))));
    auto inside = sampleConfig();
    QVERIFY(inside->SaveToFile(manager.DefPath() + QStringLiteral("in.dfg")));
    // A broken set file in the folder is expected to be skipped by the scan rather than abort the
    // load.
    QVERIFY(writeAll(manager.DefPath() + QStringLiteral("broken.dfg"), "<Root"));
    // missing.dfg names no existing file, and ../outside.dfg resolves to a path outside DefPath.
    QVERIFY(writeAll(manager.DefPath() + QStringLiteral("FileList.lmf"),
                     "<Root FileType='Kerno-ProjectFiles'><FilesNode>"
                     "<File FileName='missing.dfg'/><File FileName='../outside.dfg'/></FilesNode></Root>"));
    manager.LoadDefault();
    // The entry that climbs out of the folder ends the list; the scan still finds the set inside.
    QCOMPARE(manager.Configs().size(), size_t(1));
    // The stored file name is normalized, so it is compared against QDir::cleanPath of the joined
    // path.
    QCOMPARE(manager.Configs()[0]->FileName(), QDir::cleanPath(manager.DefPath() + QStringLiteral("in.dfg")));

    // A list of another kind loads nothing and scans nothing.
    TProjectFileManager foreign(m_dir->path());
    // other.lmf declares another list type, so even its valid-looking entry is ignored.
    QVERIFY(writeAll(path(QStringLiteral("other.lmf")), "<Root FileType='Kerno-DownloadLinkFiles'><FilesNode>"
                                                         "<File FileName='outside.dfg'/></FilesNode></Root>"));
    foreign.LoadFromFile(path(QStringLiteral("other.lmf")));
    QVERIFY(foreign.Configs().empty());
}

void TstDownloadSets::sameNameFindsFirst()
{
    TProjectFileManager manager(m_dir->path());
    // Both files hold the same project and remark, so only their order in Configs tells them
    // apart.
    QVERIFY(sampleConfig()->SaveToFile(manager.DefPath() + QStringLiteral("1.dfg")));
    QVERIFY(sampleConfig()->SaveToFile(manager.DefPath() + QStringLiteral("2.dfg")));
    manager.LoadDefault();
    QCOMPARE(manager.Configs().size(), size_t(2));
    const TProjectFileConfig *found =
        manager.FindConfigByName(QStringLiteral("Tower A"), QStringLiteral("Stage 1 <east> & \"west\""));
    // FindConfigByName returns the first match in Configs order.
    QCOMPARE(found, manager.Configs()[0].get());
    // Project names are compared case-sensitively, so a lower-case name finds nothing and gives
    // null.
    QVERIFY(!manager.FindConfigByName(QStringLiteral("tower a"), QStringLiteral("Stage 1 <east> & \"west\"")));
}

void TstDownloadSets::deleteConfig()
{
    TProjectFileManager manager(m_dir->path());
    QVERIFY(sampleConfig()->SaveToFile(manager.DefPath() + QStringLiteral("1.dfg")));
    manager.LoadDefault();
    QCOMPARE(manager.Configs().size(), size_t(1));
    // Deleting removes the set both from Configs and from disk.
    QVERIFY(manager.DeleteConfig(manager.Configs()[0].get()));
    QVERIFY(manager.Configs().empty());
    QVERIFY(!QFileInfo::exists(manager.DefPath() + QStringLiteral("1.dfg")));
    TProjectFileConfig stranger;
    // A configuration the manager does not hold is refused, and nothing is deleted.
    QVERIFY(!manager.DeleteConfig(&stranger));
}

QTEST_GUILESS_MAIN(TstDownloadSets)
#include "tst_downloadsets.moc"
