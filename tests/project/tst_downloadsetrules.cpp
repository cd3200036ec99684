// The rules behind the download set and link file dialogs: list order, the checks of "Save" with
// their messages, and saving that leaves memory and disk as they were when it fails.
#include "project/DownloadSetRules.h"
#include "project/TDevice.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;

namespace {

// Builds a set with only project and remark filled in; it has no file name until something saves
// it.
std::unique_ptr<TProjectFileConfig> config(const QString &project, const QString &remark)
{
    auto c = std::make_unique<TProjectFileConfig>();
    c->setProject(project);
    c->setRemark(remark);
    return c;
}

// Builds a link file from all four fields without writing it anywhere.
std::unique_ptr<TDownloadLinkFile> link(const QByteArray &model, const QByteArray &server, const QByteArray &code,
                                        const QByteArray &remark)
{
    auto l = std::make_unique<TDownloadLinkFile>();
    l->setModelType(model);
    l->setServer(server);
    l->setCode(code);
    l->setRemark(remark);
    return l;
}

// Turns each set into "Project/Remark" so a whole order can be compared as one string list.
QStringList projectRemarks(const QList<TProjectFileConfig *> &list)
{
    QStringList out;
    for (const TProjectFileConfig *c : list)
        out << c->Project() + QLatin1Char('/') + c->Remark();
    return out;
}

// Lists the .lnf files actually on disk, sorted by name, so tests see what a store left behind.
QStringList linkFilesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.lnf")}, QDir::Files, QDir::Name);
}

} // namespace

// Tests the helper functions behind the set and link file dialogs against real managers in a
// temporary folder.
class TstDownloadSetRules : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void projectOrderIsOrdinalTextAndInsertKeepsAdditionOrder();
    void linkFileOrderAndEmptyRemarkInsert_data();
    void linkFileOrderAndEmptyRemarkInsert();
    void linkFilesOfOneModelByDisplayName();
    void distinctModelsIgnoreCase();
    void projectChecks_data();
    void projectChecks();
    void newProjectSetIsWrittenUnderATimestampAndAdded();
    void editedProjectSetKeepsItsFileAndOwnNameIsNoDuplicate();
    void projectSetThatCannotBeWrittenStaysAsItWas();
    void twoNewSetsInOneMillisecondGetTwoFiles();
    void defaultRemark();
    void linkChecks_data();
    void linkChecks();
    void newLinkFileIsTrimmedWrittenAndListed();
    void editedLinkFileMovesToItsNewName();
    void linkRemarkThatMakesNoFileNameChangesNothing_data();
    void linkRemarkThatMakesNoFileNameChangesNothing();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TProjectFileManager> m_projects;
    std::unique_ptr<TDownloadLinkFileManager> m_links;
    QString m_firmware; // an existing file to list in sets
};

void TstDownloadSetRules::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Both managers work on the same temporary root.
    m_projects = std::make_unique<TProjectFileManager>(m_dir->path());
    m_links = std::make_unique<TDownloadLinkFileManager>(m_dir->path());
    m_firmware = m_dir->filePath(QStringLiteral("IM-V2.zip"));
    QFile f(m_firmware);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Two bytes are enough; the tests only need a file that exists.
    f.write("PK");
}

void TstDownloadSetRules::projectOrderIsOrdinalTextAndInsertKeepsAdditionOrder()
{
    // Five sets are added, with "Tower/2" added twice, at indices 0 and 4.
    for (const auto &[p, r] : {std::pair{"Tower", "2"}, {"Tower", "10"}, {"tower", "1"}, {"Annex", "x"}, {"Tower", "2"}})
        m_projects->AddConfig(config(QString::fromLatin1(p), QString::fromLatin1(r)));
    // The sort orders by project, then by remark, comparing raw characters. "10" comes before "2"
    // because '1' is less than '2', and "Tower" before "tower" because 'T' is less than 't'.
    const QList<TProjectFileConfig *> sorted = sortedProjectConfigs(*m_projects);
    // Remarks ending in numbers sort as text; upper case before lower case.
    QCOMPARE(projectRemarks(sorted), (QStringList{"Annex/x", "Tower/10", "Tower/2", "Tower/2", "tower/1"}));
    // The two equal entries keep the order in which they were added.
    QCOMPARE(sorted.at(2), m_projects->Configs().at(0).get());
    QCOMPARE(sorted.at(3), m_projects->Configs().at(4).get());

    // Insert positions are computed against the rows as they are shown, sorted.
    const QList<const TProjectFileConfig *> rows(sorted.begin(), sorted.end());
    // "Tower/2" goes after both equal rows, giving 4. "Tower/1" goes before "Tower/10" because it
    // is a prefix, giving 1. "A" sorts before "Annex", giving 0, and "zz" sorts after "tower",
    // giving 5.
    QCOMPARE(projectConfigInsertPos(rows, *config("Tower", "2")), 4);
    QCOMPARE(projectConfigInsertPos(rows, *config("Tower", "1")), 1);
    QCOMPARE(projectConfigInsertPos(rows, *config("A", "z")), 0);
    QCOMPARE(projectConfigInsertPos(rows, *config("zz", "")), 5);
}

// An empty remark is placed before any row with the same model, server and code, even an equal one
// with an empty remark. A non-empty remark is placed after the rows that equal it.
void TstDownloadSetRules::linkFileOrderAndEmptyRemarkInsert_data()
{
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("remark");
    QTest::addColumn<int>("position");
    // Rows: M1 s1 c1 "", M1 s1 c1 "A", M1 s1 c2 "A", M1 s2 c1 "".
    QTest::newRow("no remark goes before equal rows") << QByteArray("s1") << QByteArray("c1") << QByteArray() << 0;
    // "A" passes row 1 ("", A) and stops before the c2 row, giving 2. "B" also sorts after "A", so
    // it lands at 2 as well.
    QTest::newRow("equal key goes after") << QByteArray("s1") << QByteArray("c1") << QByteArray("A") << 2;
    QTest::newRow("between remarks") << QByteArray("s1") << QByteArray("c1") << QByteArray("B") << 2;
    QTest::newRow("next code") << QByteArray("s1") << QByteArray("c2") << QByteArray() << 2;
    // Server s2 with remark "Z" follows the s2 row with the empty remark, giving the end position
    // 4.
    QTest::newRow("last server") << QByteArray("s2") << QByteArray("c1") << QByteArray("Z") << 4;
}

void TstDownloadSetRules::linkFileOrderAndEmptyRemarkInsert()
{
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, remark);
    QFETCH(int, position);
    // The rows are built in reverse order so the sort has to move every one of them.
    std::vector<std::unique_ptr<TDownloadLinkFile>> owned;
    owned.push_back(link("M1", "s2", "c1", ""));
    owned.push_back(link("M1", "s1", "c2", "A"));
    owned.push_back(link("M1", "s1", "c1", "A"));
    owned.push_back(link("M1", "s1", "c1", ""));
    QList<const TDownloadLinkFile *> rows;
    for (const auto &l : owned)
        rows << l.get();
    // linkFileLess orders by server, then code, then remark, with the empty remark first. So row 0
    // is "s1 c1" with no remark and row 2 is the c2 row.
    std::stable_sort(rows.begin(), rows.end(), [](auto *a, auto *b) { return linkFileLess(*a, *b); });
    QCOMPARE(rows.at(0)->Remark(), QByteArray());
    QCOMPARE(rows.at(2)->Code(), QByteArray("c2"));
    QCOMPARE(linkFileInsertPos(rows, *link("M1", server, code, remark)), position);
}

// "m1" and "M2" are left out, so the model must match in letter case as well. The two M1 files
// come back ordered by display name.
void TstDownloadSetRules::linkFilesOfOneModelByDisplayName()
{
    QVERIFY(m_links->AddLinkFile(link("M1", "s", "c", "beta")).ok());
    QVERIFY(m_links->AddLinkFile(link("M2", "s", "c", "alpha")).ok());
    QVERIFY(m_links->AddLinkFile(link("M1", "s", "c", "Alpha")).ok());
    QVERIFY(m_links->AddLinkFile(link("m1", "s", "c", "aaa")).ok());
    const QList<TDownloadLinkFile *> list = linkFilesOfModel(*m_links, "M1");
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0)->GetDisplayName(), QStringLiteral("M1.RM_Update.Alpha"));
    QCOMPARE(list.at(1)->GetDisplayName(), QStringLiteral("M1.RM_Update.beta"));
    QVERIFY(linkFilesOfModel(*m_links, "M3").isEmpty());
}

// Models are compared without regard to case. The first spelling seen is kept in first-seen order,
// and an empty model counts as a value of its own.
void TstDownloadSetRules::distinctModelsIgnoreCase()
{
    std::vector<std::unique_ptr<TDevice>> devices;
    for (const char *model : {"KernoM2", "KernoM1", "kernom2", "", "KERNOM1", "KernoM3"}) {
        devices.push_back(std::make_unique<TDevice>());
        devices.back()->setDeviceModel(model);
    }
    std::vector<const TDevice *> view;
    for (const auto &d : devices)
        view.push_back(d.get());
    QCOMPARE(distinctDeviceModels(view), (QList<QByteArray>{"KernoM2", "KernoM1", "", "KernoM3"}));
}

// The checks run in this order: project, remark, duplicate, then content. Project and remark are
// trimmed before testing. The duplicate test trims the stored sets too and respects letter case. A
// set needs firmware or a non-blank package.
void TstDownloadSetRules::projectChecks_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("withFirmware");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("message");
    QTest::newRow("no project") << "" << "r" << true << "" << "Please input project name";
    QTest::newRow("blank project") << "   " << "r" << true << "" << "Please input project name";
    // With everything missing, only the project message appears, so the first failing check wins.
    QTest::newRow("no remark first checked after project") << "" << "" << false << "" << "Please input project name";
    QTest::newRow("no remark") << "Site" << " " << true << "" << "Please input Project Remark";
    QTest::newRow("duplicate") << "Tower" << "V1" << true << "" << "This project and remark is duplicated";
    QTest::newRow("duplicate after trimming") << " Tower " << "V1  " << true << "" << "This project and remark is duplicated";
    QTest::newRow("duplicate of a set stored with blanks") << "Old" << "R" << true << "" << "This project and remark is duplicated";
    QTest::newRow("other remark") << "Tower" << "V2" << true << "" << "";
    QTest::newRow("case differs") << "tower" << "V1" << true << "" << "";
    QTest::newRow("nothing to download") << "Site" << "r" << false << "" << "You must select at least one project file!";
    QTest::newRow("blank package") << "Site" << "r" << false << "  " << "You must select at least one project file!";
    QTest::newRow("package only") << "Site" << "r" << false << "/data/res.zip" << "";
}

void TstDownloadSetRules::projectChecks()
{
    QFETCH(QString, project);
    QFETCH(QString, remark);
    QFETCH(bool, withFirmware);
    QFETCH(QString, package);
    QFETCH(QString, message);
    m_projects->AddConfig(config(QStringLiteral("Tower"), QStringLiteral("V1")));
    // This set is stored with surrounding blanks, and the draft "Old"/"R" must still count as its
    // duplicate.
    m_projects->AddConfig(config(QStringLiteral(" Old"), QStringLiteral("R ")));
    ProjectConfigDraft draft;
    draft.project = project;
    draft.remark = remark;
    if (withFirmware)
        draft.firmware.push_back({m_firmware, "KernoM1"});
    draft.package = package;
    // Passing nullptr means a new set, so no stored set is exempt from the duplicate check.
    const Result<void> checked = checkProjectConfig(*m_projects, nullptr, draft);
    QCOMPARE(checked.ok(), message.isEmpty());
    // On success the error text is empty.
    QCOMPARE(checked.error(), message);
}

// Storing a new set trims project, remark and package. It writes the set under DefPath, names the
// file from the given time, adds the set to the manager, and keeps firmware and custom entries
// with their models.
void TstDownloadSetRules::newProjectSetIsWrittenUnderATimestampAndAdded()
{
    ProjectConfigDraft draft;
    draft.project = QStringLiteral("  Tower A ");
    draft.remark = QStringLiteral(" phase 1");
    draft.firmware = {{m_firmware, "KernoM1"}, {m_firmware, "KernoM2"}};
    draft.custom = {{m_firmware, "KernoM2"}};
    draft.package = QStringLiteral("  ") + m_firmware + QStringLiteral(" ");
    const QDateTime now(QDate(2024, 3, 5), QTime(7, 8, 9, 45));
    const auto stored = storeProjectConfig(*m_projects, nullptr, draft, now);
    QVERIFY2(stored.ok(), qPrintable(stored.error()));
    TProjectFileConfig *c = stored.value();
    QCOMPARE(m_projects->Configs().size(), size_t(1));
    QCOMPARE(m_projects->Configs().front().get(), c);
    // The name is the time as year, month, day, hour, minute, second and milliseconds. Here
    // 2024-03-05 07:08:09.045 becomes 20240305070809045.
    QCOMPARE(c->FileName(), QDir(m_projects->DefPath()).filePath(QStringLiteral("20240305070809045.dfg")));
    QCOMPARE(c->Project(), QStringLiteral("Tower A"));
    QCOMPARE(c->Remark(), QStringLiteral("phase 1"));
    QVERIFY(c->Valid());

    TProjectFileConfig reread;
    QVERIFY(reread.LoadFromFile(c->FileName()));
    QCOMPARE(reread.Project(), QStringLiteral("Tower A"));
    QCOMPARE(reread.FirmwareList().size(), size_t(2));
    QCOMPARE(reread.FirmwareList().at(1)->DeviceModel(), QByteArray("KernoM2"));
    QCOMPARE(reread.CusResourceList().size(), size_t(1));
    // A non-blank package becomes the resource item, with its file name trimmed.
    QVERIFY(reread.ResourceItem());
    QCOMPARE(reread.ResourceItem()->FileName(), m_firmware);
}

// Saving an existing set passes it as the second argument. Its own project and remark are then no
// duplicate, its file name stays, and its lists are replaced by the draft's.
void TstDownloadSetRules::editedProjectSetKeepsItsFileAndOwnNameIsNoDuplicate()
{
    ProjectConfigDraft draft;
    draft.project = QStringLiteral("Tower");
    draft.remark = QStringLiteral("V1");
    draft.firmware = {{m_firmware, "KernoM1"}};
    auto first = storeProjectConfig(*m_projects, nullptr, draft);
    QVERIFY(first.ok());
    TProjectFileConfig *c = first.value();
    const QString file = c->FileName();

    // Saved again under its own name and remark: not a duplicate of itself.
    draft.firmware.clear();
    draft.custom = {{m_firmware, "KernoM2"}};
    auto again = storeProjectConfig(*m_projects, c, draft);
    QVERIFY2(again.ok(), qPrintable(again.error()));
    QCOMPARE(again.value(), c);
    QCOMPARE(c->FileName(), file);
    QCOMPARE(m_projects->Configs().size(), size_t(1));
    QVERIFY(c->FirmwareList().empty());
    QCOMPARE(c->CusResourceList().size(), size_t(1));
    TProjectFileConfig reread;
    QVERIFY(reread.LoadFromFile(file));
    QVERIFY(reread.FirmwareList().empty());
    QCOMPARE(reread.CusResourceList().size(), size_t(1));
}

// The set is first written under a folder, and then that folder is replaced by a plain file so
// writing there fails.
void TstDownloadSetRules::projectSetThatCannotBeWrittenStaysAsItWas()
{
    const QString folder = m_dir->filePath(QStringLiteral("sets"));
    QVERIFY(QDir().mkpath(folder));
    auto written = config(QStringLiteral("Annex"), QStringLiteral("A"));
    written->AddFirmware(m_firmware, "KernoM1");
    QVERIFY(written->SaveToFile(folder + QStringLiteral("/annex.dfg")).ok());
    TProjectFileConfig *annex = m_projects->AddConfig(std::move(written));
    // Its folder is replaced by a plain file: the set can no longer be written there.
    QVERIFY(QDir(folder).removeRecursively());
    QFile block(folder);
    QVERIFY(block.open(QIODevice::WriteOnly));
    block.close();

    ProjectConfigDraft draft;
    draft.project = QStringLiteral("Annex");
    draft.remark = QStringLiteral("B");
    draft.package = m_firmware;
    // The store fails, and the set in memory still has remark "A", one firmware entry and no
    // resource item; none of the draft is applied.
    const auto stored = storeProjectConfig(*m_projects, annex, draft);
    QVERIFY(!stored.ok());
    QVERIFY(!stored.error().isEmpty());
    QCOMPARE(annex->Remark(), QStringLiteral("A"));
    QCOMPARE(annex->FirmwareList().size(), size_t(1));
    QVERIFY(!annex->ResourceItem());
}

// Both sets get the same timestamp, yet they must end up in separate files, with the second not
// overwriting the first.
void TstDownloadSetRules::twoNewSetsInOneMillisecondGetTwoFiles()
{
    const QDateTime now(QDate(2024, 1, 1), QTime(0, 0, 0, 0));
    ProjectConfigDraft draft;
    draft.project = QStringLiteral("A");
    draft.remark = QStringLiteral("1");
    draft.package = m_firmware;
    auto first = storeProjectConfig(*m_projects, nullptr, draft, now);
    draft.remark = QStringLiteral("2");
    auto second = storeProjectConfig(*m_projects, nullptr, draft, now);
    QVERIFY(first.ok() && second.ok());
    QVERIFY(first.value()->FileName() != second.value()->FileName());
    TProjectFileConfig reread;
    QVERIFY(reread.LoadFromFile(first.value()->FileName()));
    QCOMPARE(reread.Remark(), QStringLiteral("1"));
}

// The default remark is "V1." followed by the date as yyyyMMdd.
void TstDownloadSetRules::defaultRemark()
{
    QCOMPARE(defaultLinkFileRemark(QDate(2024, 3, 5)), QByteArray("V1.20240305"));
    QCOMPARE(defaultLinkFileRemark(QDate(2031, 12, 31)), QByteArray("V1.20311231"));
}

// The checks run in this order: server, code, then name. Server and code are trimmed before
// testing. The name is compared after trimming and without regard to case. When editing, the
// file's own name in any case is allowed, while another file's name is refused.
void TstDownloadSetRules::linkChecks_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<QByteArray>("server");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<QByteArray>("remark");
    QTest::addColumn<QString>("message");
    const QString exists = QStringLiteral("This file alread exists,please change remark value!");
    QTest::newRow("no server") << false << QByteArray("  ") << QByteArray("C1") << QByteArray("B") << "Please input server!";
    QTest::newRow("no code") << false << QByteArray("10.0.0.1") << QByteArray(" ") << QByteArray("B") << "Please input code!";
    QTest::newRow("new with a taken name") << false << QByteArray("s") << QByteArray("c") << QByteArray("A") << exists;
    QTest::newRow("taken in another case") << false << QByteArray("s") << QByteArray("c") << QByteArray("a") << exists;
    QTest::newRow("taken after trimming") << false << QByteArray("s") << QByteArray("c") << QByteArray(" A ") << exists;
    QTest::newRow("new with a free name") << false << QByteArray("s") << QByteArray("c") << QByteArray("C") << "";
    // Server and code do not affect the name, so changing them while keeping remark "A" passes.
    QTest::newRow("edit keeping its name") << true << QByteArray("s2") << QByteArray("c2") << QByteArray("A") << "";
    QTest::newRow("edit to its name in another case") << true << QByteArray("s") << QByteArray("c") << QByteArray("a") << "";
    QTest::newRow("edit to another file's name") << true << QByteArray("s") << QByteArray("c") << QByteArray("B") << exists;
}

void TstDownloadSetRules::linkChecks()
{
    QFETCH(bool, editing);
    QFETCH(QByteArray, server);
    QFETCH(QByteArray, code);
    QFETCH(QByteArray, remark);
    QFETCH(QString, message);
    auto a = m_links->AddLinkFile(link("M1", "s", "c", "A"));
    QVERIFY(a.ok());
    QVERIFY(m_links->AddLinkFile(link("M1", "s", "c", "B")).ok());
    // The draft fields are model, server, code and remark, in that order. Passing nullptr checks a
    // new file, and the stored "A" is passed when editing.
    const Result<void> checked = checkLinkFile(*m_links, editing ? a.value() : nullptr, {"M1", server, code, remark});
    QCOMPARE(checked.error(), message);
    QCOMPARE(checked.ok(), message.isEmpty());
}

// Storing trims server, code and remark before building the file name and writing the file. A
// fresh manager reading the same root then finds it.
void TstDownloadSetRules::newLinkFileIsTrimmedWrittenAndListed()
{
    auto stored = storeLinkFile(*m_links, nullptr, {"KernoM1", " 10.0.0.5 ", " 123456 ", " V1.20240305 "});
    QVERIFY2(stored.ok(), qPrintable(stored.error()));
    TDownloadLinkFile *l = stored.value();
    QCOMPARE(l->Server(), QByteArray("10.0.0.5"));
    QCOMPARE(l->Code(), QByteArray("123456"));
    QCOMPARE(l->FileName(), QStringLiteral("KernoM1.RM_Update.V1.20240305.lnf"));
    QCOMPARE(linkFilesIn(m_links->Folder()), QStringList{l->FileName()});
    TDownloadLinkFileManager reread(m_dir->path());
    reread.LoadDefault();
    QCOMPARE(reread.FileList().size(), size_t(1));
    QCOMPARE(reread.FileList().front()->Remark(), QByteArray("V1.20240305"));
}

void TstDownloadSetRules::editedLinkFileMovesToItsNewName()
{
    // Later edits pass this object, so each store changes it in place rather than adding a new
    // one.
    TDownloadLinkFile *l = storeLinkFile(*m_links, nullptr, {"M1", "s", "c", "A"}).value();
    // Server and code only: the same file.
    QVERIFY(storeLinkFile(*m_links, l, {"M1", "s9", "c9", "A"}).ok());
    QCOMPARE(linkFilesIn(m_links->Folder()), QStringList{"M1.RM_Update.A.lnf"});
    // A new remark: only the new file is left.
    QVERIFY(storeLinkFile(*m_links, l, {"M1", "s9", "c9", "B"}).ok());
    QCOMPARE(linkFilesIn(m_links->Folder()), QStringList{"M1.RM_Update.B.lnf"});
    QCOMPARE(l->FileName(), QStringLiteral("M1.RM_Update.B.lnf"));
    // A remark in another case names the same file: allowed, and still one file.
    QVERIFY(storeLinkFile(*m_links, l, {"M1", "s9", "c9", "b"}).ok());
    QCOMPARE(linkFilesIn(m_links->Folder()), QStringList{"M1.RM_Update.b.lnf"});
    QCOMPARE(m_links->FileList().size(), size_t(1));
}

void TstDownloadSetRules::linkRemarkThatMakesNoFileNameChangesNothing_data()
{
    QTest::addColumn<QByteArray>("remark");
    // Each row is a remark holding a character that cannot appear in a file name, or one that
    // would move the file out of the folder.
    QTest::newRow("slash") << QByteArray("site/a");
    QTest::newRow("back slash") << QByteArray("..\\..\\x");
    QTest::newRow("colon") << QByteArray("a:b");
    QTest::newRow("question mark") << QByteArray("why?");
    QTest::newRow("star") << QByteArray("v*");
}

void TstDownloadSetRules::linkRemarkThatMakesNoFileNameChangesNothing()
{
    QFETCH(QByteArray, remark);
    // A new link file with such a remark is refused, and nothing is listed or written.
    QVERIFY(!storeLinkFile(*m_links, nullptr, {"M1", "s", "c", remark}).ok());
    QVERIFY(m_links->FileList().empty());
    QVERIFY(linkFilesIn(m_links->Folder()).isEmpty());

    TDownloadLinkFile *l = storeLinkFile(*m_links, nullptr, {"M1", "s", "c", "A"}).value();
    // Editing into such a remark is refused as a whole. The new server and code are not applied,
    // either in memory or in the file on disk, which still holds server "s".
    const auto edited = storeLinkFile(*m_links, l, {"M1", "new-server", "new-code", remark});
    QVERIFY(!edited.ok());
    QVERIFY(edited.error().contains(QStringLiteral("not a valid file name")));
    QCOMPARE(l->Remark(), QByteArray("A"));
    QCOMPARE(l->Server(), QByteArray("s"));
    QCOMPARE(linkFilesIn(m_links->Folder()), QStringList{"M1.RM_Update.A.lnf"});
    TDownloadLinkFile onDisk;
    QVERIFY(onDisk.LoadFromFile(QDir(m_links->Folder()).filePath(QStringLiteral("M1.RM_Update.A.lnf"))));
    QCOMPARE(onDisk.Server(), QByteArray("s"));
}

QTEST_GUILESS_MAIN(TstDownloadSetRules)
#include "tst_downloadsetrules.moc"
