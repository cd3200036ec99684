// The download set and link file dialogs driven as an installer drives them: clicks and keys on the
// real widgets, real files in a temporary data folder, the file chooser typed into.
#include "support_AppFixture.h"
#include "support_ModalDriver.h"

#include "app/TMainForm.h"
#include "app/dialogs/TCusResourceFileSelForm.h"
#include "app/dialogs/TDownloadLinkFileForm.h"
#include "app/dialogs/TDownloadLinkFileManagerForm.h"
#include "app/dialogs/TDownloadLinkFileSelectForm.h"
#include "app/dialogs/TFTPTestForm.h"
#include "app/dialogs/TFirmwareSelectForm.h"
#include "app/dialogs/TModelLinkFileAssignForm.h"
#include "app/dialogs/TProjectDownloadFileManagementForm.h"
#include "app/dialogs/TProjectDownloadFileSelectForm.h"
#include "app/dialogs/TProjectFileSelectForm.h"
#include "app/dialogs/ButtonCellDelegate.h"
#include "app/models/DownloadSetModels.h"
#include "project/DownloadSetRules.h"
#include "project/TDevModelList.h"
#include "project/TDevice.h"
#include "project/TDownloadLinkFile.h"
#include "project/TDownloadLinkFileManager.h"
#include "project/TProjectFileConfig.h"
#include "project/TProjectFileManager.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace kerno;
using namespace kerno::test;

namespace {

// Collects the display text of every row in one column, top to bottom, so a grid's visible order
// can be compared as a list; a model with no rows gives an empty list.
QStringList column(const QAbstractItemModel *model, int col)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, col).data().toString();
    return out;
}

// Reads each horizontal header label in column order, as the grid shows them.
QStringList headers(const QAbstractItemModel *model)
{
    QStringList out;
    for (int col = 0; col < model->columnCount(); ++col)
        out << model->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

// Looks only at column 0, where the checkable models keep their check box; any state other than
// Qt::Checked, including partial or no check data, counts as unchecked.
bool isChecked(const QAbstractItemModel *model, int row)
{
    return model->index(row, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
}

// Toggles a row's check box from the keyboard, as a user would with the row focused.
void toggleWithSpace(QTableView *grid, int row)
{
    // Focus comes first so the key press goes through the view's own key handling, as it would for
    // a user.
    grid->setFocus();
    // Column 0 is made current because that cell carries the check box in the checkable grids;
    // Space toggles the current cell.
    grid->setCurrentIndex(grid->model()->index(row, 0));
    QTest::keyClick(grid->viewport(), Qt::Key_Space);
}

// Clicks a row's check box with the mouse.
void clickCheckBox(QTableView *grid, int row)
{
    // The style option copies what the view would use to paint this cell, so the style can report
    // where it draws the check indicator.
    const QModelIndex index = grid->model()->index(row, 0);
    QStyleOptionViewItem option;
    option.initFrom(grid->viewport());
    option.rect = grid->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator;
    // The current check state is copied in, so the style sees the same item it painted.
    option.checkState = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    const QRect box = grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, grid);
    // Clicking the centre of the indicator rectangle, and not the centre of the cell, makes the
    // click land on the box itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box.center());
}

// QTest clicks at the widget's centre when no position is given.
void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Clears the field with select-all and Backspace, then types each character, so maxLength and
// validators act as they would on real typing; with empty text the field is simply left empty.
void typeText(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

// The default column 1 is used so that in a grid with a check column the row becomes current
// without toggling its box; grids without a check column pass 0.
void focusRow(QTableView *grid, int row, int col = 1)
{
    grid->setFocus();
    grid->setCurrentIndex(grid->model()->index(row, col));
}

} // namespace

// QtTest runs init() before every test function and every data row, so each test starts with an
// empty temporary folder and fresh managers.
class TestDownloadSetDialogs : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void modelsKeepTheirContract();
    void projectManagementListsInOrderAndEnablesButtons();
    void projectAddThroughEditorAndChoosers();
    void projectEditorChecks_data();
    void projectEditorChecks();
    void projectEditAndDeleteChecked();
    void projectSelectNeedsARowAndReachesManagement();
    void linkFileAddWithDefaultsAndLimits();
    void linkFileEditKeepsOrMovesTheRow();
    void linkFileDeleteAsksFirst();
    void linkFileSelectMode();
    void linkFileSelectListsOneModel();
    void modelAssignmentNeedsEveryModel();
    void firmwareAndCustomChoosers_data();
    void firmwareAndCustomChoosers();
    void mainMenuOpensTheManagersAndFtpTest();

private:
    // Writes a small placeholder file under the temporary folder and returns its full path.
    QString writeZip(const QString &name) const;
    // Stores a download set with one firmware entry and returns it, or nullptr when storing fails.
    TProjectFileConfig *addSet(const QString &project, const QString &remark);

    // Members are destroyed in reverse order, so the model list and both managers go before the
    // temporary folder that holds their files is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Both managers are rooted at the same temporary path, so project sets and link files live
    // side by side.
    std::unique_ptr<TProjectFileManager> m_projects;
    std::unique_ptr<TDownloadLinkFileManager> m_links;
    std::unique_ptr<TDevModelList> m_models;
};

// A new QTemporaryDir replaces the previous one, which removes the old folder and its files.
void TestDownloadSetDialogs::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failed QVERIFY here fails the test that follows.
    QVERIFY(m_dir->isValid());
    m_projects = std::make_unique<TProjectFileManager>(m_dir->path());
    m_links = std::make_unique<TDownloadLinkFileManager>(m_dir->path());
    m_models = std::make_unique<TDevModelList>();
}

// Creates any folders named in the relative name first, so nested names such as a firmware
// subfolder work.
QString TestDownloadSetDialogs::writeZip(const QString &name) const
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // Four fixed bytes are written; if the file cannot be opened nothing is written, yet the path
    // is still returned.
    if (f.open(QIODevice::WriteOnly))
        f.write("PK\x05\x06", 4);
    return path;
}

TProjectFileConfig *TestDownloadSetDialogs::addSet(const QString &project, const QString &remark)
{
    ProjectConfigDraft draft;
    draft.project = project;
    draft.remark = remark;
    draft.firmware = {{writeZip(QStringLiteral("fw.zip")), "KernoM1"}};
    auto stored = storeProjectConfig(*m_projects, nullptr, draft);
    return stored ? stored.value() : nullptr;
}

// QAbstractItemModelTester watches each model through every change below and reports broken index,
// row or signal rules as QtTest failures.
void TestDownloadSetDialogs::modelsKeepTheirContract()
{
    // Remarks are stored out of order so the models must sort them themselves.
    for (const char *r : {"2", "10", "1"})
        QVERIFY(addSet(QStringLiteral("Tower"), QString::fromLatin1(r)));
    // Both the checkable and the plain variant of the list model are run through the same steps.
    for (bool checkable : {true, false}) {
        ProjectConfigListModel model(*m_projects, checkable);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The checkable variant adds one column for the check box.
        QCOMPARE(model.columnCount(), checkable ? 3 : 2);
        // Setting a check succeeds only when the model is checkable; the plain model must refuse
        // it.
        QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole) == checkable);
        // A set is added to the manager behind the model's back, and insertSorted must find its
        // place: the new project sorts first, so it lands at row 0.
        QVERIFY(addSet(QStringLiteral("Annex"), QStringLiteral("a")));
        QCOMPARE(model.insertSorted(m_projects->Configs().back().get()), 0);
        model.removeConfig(model.configAt(2));
        model.refill();
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(model.checkedConfigs().isEmpty());
        // Deletes everything past the first three stored sets so the second pass starts from the
        // same three.
        while (m_projects->Configs().size() > 3)
            QVERIFY(m_projects->DeleteConfig(m_projects->Configs().back().get()).ok());
    }

    // The items model takes a single header label; three files are added and the first and third
    // checked, so removeChecked reports 2 and only the middle one stays.
    ProjectFileItemsModel items(QStringLiteral("Firmware"));
    QAbstractItemModelTester itemsTester(&items, QAbstractItemModelTester::FailureReportingMode::QtTest);
    items.append({QStringLiteral("/a/x.zip"), "KernoM1"});
    items.append({QStringLiteral("/a/y.zip"), "KernoM2"});
    items.append({QStringLiteral("/a/z.zip"), "KernoM1"});
    QVERIFY(items.setData(items.index(0, 0), Qt::Checked, Qt::CheckStateRole));
    QVERIFY(items.setData(items.index(2, 0), Qt::Checked, Qt::CheckStateRole));
    QCOMPARE(items.removeChecked(), 2);
    // The file column shows just the file name, without its folder.
    QCOMPARE(column(&items, ProjectFileItemsModel::ColumnFile), QStringList{"y.zip"});

    LinkFileListModel links(*m_links);
    QAbstractItemModelTester linksTester(&links, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Adds a link file and inserts it, then rewrites the same object with a different model, so
    // placeAgain must move it; it sorts first and returns row 0.
    auto added = storeLinkFile(*m_links, nullptr, {"M1", "s", "c", "A"});
    QVERIFY(added.ok());
    links.insertSorted(added.value());
    QVERIFY(storeLinkFile(*m_links, added.value(), {"M0", "s", "c", "A"}).ok());
    QCOMPARE(links.placeAgain(added.value()), 0);
    // Removal and a full refill are exercised so the tester sees both row removal and a reset.
    links.removeLinkFile(added.value());
    links.refill();

    // The select model lists only link files of the given model; the file just moved to that model
    // is its one row.
    LinkFileSelectModel select(*m_links, "M0");
    QAbstractItemModelTester selectTester(&select, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(select.rowCount(), 1);

    // With two model rows and only row 1 given a link file, row 0 is the first one left without
    // one.
    ModelLinkAssignModel assign({"KernoM1", "KernoM2"});
    QAbstractItemModelTester assignTester(&assign, QAbstractItemModelTester::FailureReportingMode::QtTest);
    assign.setLinkFile(1, added.value());
    QCOMPARE(assign.firstUnassigned(), 0);
}

void TestDownloadSetDialogs::projectManagementListsInOrderAndEnablesButtons()
{
    {
        // With no sets there is no row to edit or delete, so both buttons start disabled; the
        // scope closes this form before any sets exist.
        TProjectDownloadFileManagementForm empty(*m_projects);
        QVERIFY(!empty.editButton()->isEnabled());
        QVERIFY(!empty.deleteButton()->isEnabled());
    }
    // Three sets are stored, two of them under the same project with remarks that sort differently
    // as text than as numbers.
    for (const auto &[p, r] : {std::pair{"Tower", "2"}, {"Tower", "10"}, {"Annex", "x"}})
        QVERIFY(addSet(QString::fromLatin1(p), QString::fromLatin1(r)));
    TProjectDownloadFileManagementForm form(*m_projects);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Project Download File Management"));
    QAbstractItemModel *model = form.grid()->model();
    QCOMPARE(headers(model), (QStringList{"Selected", "Project", "Remark"}));
    // A remark ending in 10 sorts before one ending in 2.
    QCOMPARE(column(model, 1), (QStringList{"Annex", "Tower", "Tower"}));
    // Within the same project the remark column follows the same text order.
    QCOMPARE(column(model, 2), (QStringList{"x", "10", "2"}));
    for (int row = 0; row < 3; ++row)
        QVERIFY(!isChecked(model, row));
    // Edit works on the current row and needs no check, while Delete stays off until a row is
    // checked.
    QVERIFY(form.editButton()->isEnabled());
    QVERIFY(!form.deleteButton()->isEnabled());

    // Checking a row enables Delete and unchecking it disables it again, so the button follows the
    // count of checked rows.
    toggleWithSpace(form.grid(), 1);
    QVERIFY(isChecked(model, 1));
    QVERIFY(form.deleteButton()->isEnabled());
    toggleWithSpace(form.grid(), 1);
    QVERIFY(!form.deleteButton()->isEnabled());
    // The mouse path to the check box must work as well as the keyboard path.
    clickCheckBox(form.grid(), 2);
    QVERIFY(isChecked(model, 2));
    QVERIFY(form.deleteButton()->isEnabled());
}

// Drives the whole add flow: management opens the editor, the editor opens both choosers, and each
// file dialog is answered in advance.
void TestDownloadSetDialogs::projectAddThroughEditorAndChoosers()
{
    QVERIFY(addSet(QStringLiteral("Annex"), QStringLiteral("1")));
    QVERIFY(addSet(QStringLiteral("Tower"), QStringLiteral("1")));
    const QString firmware = writeZip(QStringLiteral("firmware/IM-V2.3.zip"));
    const QString custom = writeZip(QStringLiteral("custom/ring-tones.zip"));
    // Three distinct files, each in its own subfolder, so each stored path can be told apart
    // later.
    const QString package = writeZip(QStringLiteral("res/site-res.zip"));

    TProjectDownloadFileManagementForm form(*m_projects);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // whenModal has to be set up before the click that opens the dialog, because exec() blocks;
    // the handler then runs inside the dialog's own event loop.
    auto editorSeen = whenModal<TProjectFileSelectForm>([&](TProjectFileSelectForm *editor) {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Project Files Download Management"));
        QCOMPARE(headers(editor->firmwareGrid()->model()), (QStringList{"Selected", "Firmware", "Model"}));
        QCOMPARE(headers(editor->customGrid()->model()), (QStringList{"Selected", "Resource Name", "Model"}));
        typeText(editor->projectEdit(), QStringLiteral("Mall"));
        typeText(editor->remarkEdit(), QStringLiteral("phase 1"));

        // The handler for the firmware chooser is nested here so it is waiting before the editor's
        // add button is clicked.
        whenModal<TFirmwareSelectForm>([&](TFirmwareSelectForm *fw) {
            fw->modelChooser()->setFocus();
            QTest::keyClick(fw->modelChooser(), Qt::Key_Down);
            // The file dialog answer is queued before the browse click that opens it.
            chooseFileInNextDialog(firmware);
            click(fw->browseButton());
            click(fw->okButton());
        });
        click(editor->firmwareAddButton());
        whenModal<TCusResourceFileSelForm>([&](TCusResourceFileSelForm *cus) {
            chooseFileInNextDialog(custom);
            click(cus->browseButton());
            click(cus->okButton());
        });
        click(editor->customAddButton());
        // The package is chosen straight from the editor, with no chooser dialog in between.
        chooseFileInNextDialog(package);
        click(editor->packageBrowseButton());
        QCOMPARE(editor->packageEdit()->text(), package);
        QCOMPARE(column(editor->firmwareGrid()->model(), 1), QStringList{"IM-V2.3.zip"});
        QCOMPARE(column(editor->firmwareGrid()->model(), 2), QStringList{"KernoM2"});
        // The custom resource chooser was left untouched, so it keeps its default first model.
        QCOMPARE(column(editor->customGrid()->model(), 2), QStringList{"KernoM1"});
        click(editor->saveButton());
    });
    click(form.addButton());
    // handled proves the handler ran, so the checks inside it were really made.
    QVERIFY(editorSeen->handled);

    QAbstractItemModel *model = form.grid()->model();
    // The new project sorts between the two stored ones, and the current row follows it to row 1.
    QCOMPARE(column(model, 1), (QStringList{"Annex", "Mall", "Tower"}));
    QCOMPARE(form.grid()->currentIndex().row(), 1);
    TProjectFileConfig *mall = m_projects->FindConfigByName(QStringLiteral("Mall"), QStringLiteral("phase 1"));
    QVERIFY(mall);
    // The new set is written to its own file, which holds the firmware, custom resource and
    // package paths and the chosen model.
    QVERIFY(QFileInfo::exists(mall->FileName()));
    QCOMPARE(mall->FirmwareList().front()->FileName(), firmware);
    QCOMPARE(mall->FirmwareList().front()->DeviceModel(), QByteArray("KernoM2"));
    QCOMPARE(mall->CusResourceList().front()->FileName(), custom);
    QCOMPARE(mall->ResourceItem()->FileName(), package);

    // The list file names the new set: a fresh manager finds it through the list.
    TProjectFileManager reread(m_dir->path());
    // The list file lives in the manager's default path; a manager built from scratch finds the
    // new set only if that list was rewritten.
    reread.LoadFromFile(QDir(m_projects->DefPath()).filePath(QStringLiteral("FileList.lmf")));
    QVERIFY(reread.FindConfigByName(QStringLiteral("Mall"), QStringLiteral("phase 1")));
}

// Each row gives the project, the remark, whether a package stays chosen, and the expected error
// text; an empty message means the save must succeed.
void TestDownloadSetDialogs::projectEditorChecks_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("withPackage");
    QTest::addColumn<QString>("message");
    QTest::newRow("no project") << "" << "r" << true << "Please input project name";
    QTest::newRow("no remark") << "P" << "" << true << "Please input Project Remark";
    QTest::newRow("duplicate") << "Tower" << "1" << true << "This project and remark is duplicated";
    QTest::newRow("no file") << "P" << "r" << false << "You must select at least one project file!";
    // A package alone counts as a project file, so this row saves.
    QTest::newRow("package only") << "P" << "r" << true << "";
}

void TestDownloadSetDialogs::projectEditorChecks()
{
    QFETCH(QString, project);
    QFETCH(QString, remark);
    QFETCH(bool, withPackage);
    QFETCH(QString, message);
    // The stored set is the one the duplicate row collides with.
    QVERIFY(addSet(QStringLiteral("Tower"), QStringLiteral("1")));
    const QString package = writeZip(QStringLiteral("res.zip"));

    TProjectFileSelectForm editor(*m_projects, nullptr);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    typeText(editor.projectEdit(), project);
    typeText(editor.remarkEdit(), remark);
    // A package chosen and cleared again leaves none.
    chooseFileInNextDialog(package);
    click(editor.packageBrowseButton());
    QCOMPARE(editor.packageEdit()->text(), package);
    if (!withPackage)
        click(editor.packageClearButton());
    // answerNextBox records the title, text and icon of the next message box and answers it, so
    // the test can check a box it never sees on screen.
    auto box = answerNextBox();
    click(editor.saveButton());
    // On success no box appears, the dialog is accepted, a second set exists and it keeps the
    // package.
    if (message.isEmpty()) {
        QVERIFY(!box->seen);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(m_projects->Configs().size(), size_t(2));
        QVERIFY(editor.Config()->ResourceItem());
        return;
    }
    // QTRY_VERIFY keeps polling until the box has been recorded or a timeout passes.
    QTRY_VERIFY(box->seen);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, message);
    QCOMPARE(box->icon, QMessageBox::Critical);
    // A refused save leaves the editor open, the manager with its one set, and exactly one .dfg
    // file on disk.
    QVERIFY(editor.isVisible());
    QCOMPARE(m_projects->Configs().size(), size_t(1));
    QCOMPARE(QDir(m_projects->DefPath()).entryList({QStringLiteral("*.dfg")}).size(), 1);
}

void TestDownloadSetDialogs::projectEditAndDeleteChecked()
{
    TProjectFileConfig *tower = addSet(QStringLiteral("Tower"), QStringLiteral("1"));
    TProjectFileConfig *annex = addSet(QStringLiteral("Annex"), QStringLiteral("1"));
    TProjectFileConfig *mall = addSet(QStringLiteral("Mall"), QStringLiteral("1"));
    QVERIFY(tower && annex && mall);
    // The file name is kept so the same file can be reread after the set is renamed.
    const QString towerFile = tower->FileName();

    TProjectDownloadFileManagementForm form(*m_projects);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Sorted by project, the three sets appear in alphabetical order, which puts this one last, at
    // row 2.
    focusRow(form.grid(), 2); // Tower
    whenModal<TProjectFileSelectForm>([&](TProjectFileSelectForm *editor) {
        QCOMPARE(editor->projectEdit()->text(), QStringLiteral("Tower"));
        QCOMPARE(editor->firmwareGrid()->model()->rowCount(), 1);
        typeText(editor->projectEdit(), QStringLiteral("Arcade"));
        // Delete needs a checked row, and asks nothing.
        QVERIFY(!editor->firmwareDeleteButton()->isEnabled());
        toggleWithSpace(editor->firmwareGrid(), 0);
        QVERIFY(editor->firmwareDeleteButton()->isEnabled());
        click(editor->firmwareDeleteButton());
        QCOMPARE(editor->firmwareGrid()->model()->rowCount(), 0);
        // A package is added because a set whose only firmware was removed would otherwise have no
        // project file and be refused on save.
        chooseFileInNextDialog(writeZip(QStringLiteral("pkg.zip")));
        click(editor->packageBrowseButton());
        click(editor->saveButton());
    });
    // Edit acts on the current row set by focusRow.
    click(form.editButton());
    QAbstractItemModel *model = form.grid()->model();
    // The renamed set sorts between the other two, and the current row follows it.
    QCOMPARE(column(model, 1), (QStringList{"Annex", "Arcade", "Mall"}));
    QCOMPARE(form.grid()->currentIndex().row(), 1);
    TProjectFileConfig reread;
    // Rereading the original file shows the rename and the removed firmware went into the same
    // file, not a new one.
    QVERIFY(reread.LoadFromFile(towerFile));
    QCOMPARE(reread.Project(), QStringLiteral("Arcade"));
    QVERIFY(reread.FirmwareList().empty());

    // Two checked rows go at once, with no question.
    toggleWithSpace(form.grid(), 0);
    toggleWithSpace(form.grid(), 2);
    const QString annexFile = annex->FileName();
    const QString mallFile = mall->FileName();
    // No is queued as the answer, so if a question did appear the delete would be declined and the
    // later checks would fail.
    auto box = answerNextBox(QMessageBox::No);
    click(form.deleteButton());
    // The short wait gives any queued box time to show before checking that none did.
    QTest::qWait(50);
    QVERIFY(!box->seen);
    QCOMPARE(column(model, 1), QStringList{"Arcade"});
    QVERIFY(!QFileInfo::exists(annexFile));
    QVERIFY(!QFileInfo::exists(mallFile));
    QVERIFY(QFileInfo::exists(towerFile));
    // With no checked rows left, Delete is disabled again, and a fresh manager reading the list
    // file finds only the remaining set.
    QVERIFY(!form.deleteButton()->isEnabled());
    TProjectFileManager again(m_dir->path());
    again.LoadFromFile(QDir(m_projects->DefPath()).filePath(QStringLiteral("FileList.lmf")));
    QCOMPARE(again.Configs().size(), size_t(1));
}

void TestDownloadSetDialogs::projectSelectNeedsARowAndReachesManagement()
{
    TProjectDownloadFileSelectForm form(*m_projects);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Select Project File"));
    QCOMPARE(headers(form.grid()->model()), (QStringList{"Project", "Remark"}));
    // With an empty list there is nothing to pick, so OK shows a message and the dialog stays
    // open.
    auto box = answerNextBox();
    click(form.okButton());
    QVERIFY(box->seen);
    QCOMPARE(box->text, QStringLiteral("Please select project download file"));
    QVERIFY(form.isVisible());

    // Sets made meanwhile (in the management window) are listed once it closes.
    QVERIFY(addSet(QStringLiteral("Tower"), QStringLiteral("1")));
    QVERIFY(addSet(QStringLiteral("Annex"), QStringLiteral("1")));

    // Management deletes a set; the list follows.
    whenModal<TProjectDownloadFileManagementForm>([](TProjectDownloadFileManagementForm *management) {
        QCOMPARE(management->grid()->model()->rowCount(), 2);
        toggleWithSpace(management->grid(), 0);
        click(management->deleteButton());
        click(management->closeButton());
    });
    click(form.managementButton());
    // After management closes the select list is rebuilt and shows only the remaining set.
    QCOMPARE(column(form.grid()->model(), 0), QStringList{"Tower"});

    // Column 0 is used because this grid has no check column.
    focusRow(form.grid(), 0, 0);
    click(form.okButton());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.SelectedConfig()->Project(), QStringLiteral("Tower"));
}

void TestDownloadSetDialogs::linkFileAddWithDefaultsAndLimits()
{
    // The model list is loaded from a file written by a lambda that is called on the spot and
    // returns its path.
    QVERIFY(m_models->LoadFromFile([this] {
        const QString path = m_dir->filePath(QStringLiteral("DevModelList.xml"));
        QFile f(path);
        // The open result is not checked; a failed write shows up as a failed load.
        f.open(QIODevice::WriteOnly);
        f.write("<Root><Model name=\"KernoM7\"/><Model name=\"KernoM1\"/><Model name=\"KernoM3\"/></Root>");
        return path;
    }()));
    TDownloadLinkFileManagerForm form(*m_links, *m_models);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Resource Link File Management"));
    QCOMPARE(headers(form.grid()->model()), (QStringList{"Selected", "Model", "Server", "Code", "Remark"}));
    // Outside select mode the Select button is hidden, and Edit is off until a row exists.
    QVERIFY(!form.selectButton()->isVisible());
    QVERIFY(!form.editButton()->isEnabled());

    auto firstTry = whenModal<TDownloadLinkFileForm>([&](TDownloadLinkFileForm *editor) {
        QCOMPARE(editor->windowTitle(), QStringLiteral("Resource Link File"));
        QStringList models;
        for (int i = 0; i < editor->modelChooser()->count(); ++i)
            models << editor->modelChooser()->itemText(i);
        // The chooser keeps the models in file order rather than sorting them.
        QCOMPARE(models, (QStringList{"KernoM7", "KernoM1", "KernoM3"}));
        // A new link file's remark defaults to a version prefix followed by today's date.
        QCOMPARE(editor->remarkEdit()->text(),
                 QStringLiteral("V1.") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
        // Typing past the limits truncates: the server field keeps 50 characters, code and remark
        // 30 each.
        typeText(editor->serverEdit(), QString(60, QLatin1Char('s')));
        QCOMPARE(editor->serverEdit()->text().size(), 50);
        typeText(editor->codeEdit(), QString(40, QLatin1Char('9')));
        QCOMPARE(editor->codeEdit()->text().size(), 30);
        typeText(editor->remarkEdit(), QString(40, QLatin1Char('r')));
        QCOMPARE(editor->remarkEdit()->text().size(), 30);

        // A server of only spaces counts as empty.
        typeText(editor->serverEdit(), QStringLiteral("  "));
        auto box = answerNextBox();
        click(editor->saveButton());
        QVERIFY(box->seen);
        QCOMPARE(box->text, QStringLiteral("Please input server!"));
        typeText(editor->serverEdit(), QStringLiteral("10.0.0.5"));
        typeText(editor->codeEdit(), QString());
        box = answerNextBox();
        click(editor->saveButton());
        QCOMPARE(box->text, QStringLiteral("Please input code!"));
        // A remark that makes no file name is refused with a message, and nothing is written.
        typeText(editor->codeEdit(), QStringLiteral("123456"));
        typeText(editor->remarkEdit(), QStringLiteral("site/a"));
        box = answerNextBox();
        click(editor->saveButton());
        QVERIFY(box->text.contains(QStringLiteral("not a valid file name")));
        QVERIFY(editor->isVisible());
        // After each refusal the editor stays open and no link file has been created.
        QVERIFY(m_links->FileList().empty());

        editor->modelChooser()->setCurrentIndex(2);
        typeText(editor->remarkEdit(), QStringLiteral("site-a"));
        click(editor->saveButton());
    });
    click(form.addButton());
    QVERIFY(firstTry->handled);
    // Only the last save stored anything, so one file exists.
    QCOMPARE(m_links->FileList().size(), size_t(1));
    QVERIFY(QFileInfo::exists(QDir(m_links->Folder()).filePath(QStringLiteral("KernoM3.RM_Update.site-a.lnf"))));
    QCOMPARE(column(form.grid()->model(), 1), QStringList{"KernoM3"});
    // The new row becomes current, which also enables Edit.
    QCOMPARE(form.grid()->currentIndex().row(), 0);
    QVERIFY(form.editButton()->isEnabled());

    // A second one sorts before it.
    whenModal<TDownloadLinkFileForm>([&](TDownloadLinkFileForm *editor) {
        // The second model sorts before the third, so the new row goes above the first one; its
        // remark keeps the date default.
        editor->modelChooser()->setCurrentIndex(1);
        typeText(editor->serverEdit(), QStringLiteral("10.0.0.9"));
        typeText(editor->codeEdit(), QStringLiteral("777"));
        click(editor->saveButton());
    });
    click(form.addButton());
    QCOMPARE(column(form.grid()->model(), 1), (QStringList{"KernoM1", "KernoM3"}));
}

void TestDownloadSetDialogs::linkFileEditKeepsOrMovesTheRow()
{
    // Three link files of one model differ only by server and remark, giving remarks A, B, C in
    // order.
    for (const auto &[server, remark] : {std::pair{"10.0.0.1", "A"}, {"10.0.0.2", "B"}, {"10.0.0.3", "C"}})
        QVERIFY(storeLinkFile(*m_links, nullptr, {"KernoM1", server, "c", remark}).ok());
    TDownloadLinkFileManagerForm form(*m_links, *m_models);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAbstractItemModel *model = form.grid()->model();
    QCOMPARE(column(model, 4), (QStringList{"A", "B", "C"}));

    // Only the server changes: the row stays where it is, though its new server sorts last.
    focusRow(form.grid(), 0);
    whenModal<TDownloadLinkFileForm>([](TDownloadLinkFileForm *editor) {
        QCOMPARE(editor->serverEdit()->text(), QStringLiteral("10.0.0.1"));
        QCOMPARE(editor->remarkEdit()->text(), QStringLiteral("A"));
        typeText(editor->serverEdit(), QStringLiteral("10.0.0.9"));
        click(editor->saveButton());
    });
    click(form.editButton());
    QCOMPARE(column(model, 2), (QStringList{"10.0.0.9", "10.0.0.2", "10.0.0.3"}));
    QCOMPARE(form.grid()->currentIndex().row(), 0);

    // A remark that names another link file of the model is refused.
    focusRow(form.grid(), 1);
    // A shared_ptr is captured so the copy of the box recorded inside the handler is still
    // readable after the dialog has closed.
    auto refused = std::make_shared<SeenBox>();
    whenModal<TDownloadLinkFileForm>([refused](TDownloadLinkFileForm *editor) {
        typeText(editor->remarkEdit(), QStringLiteral("C"));
        auto box = answerNextBox();
        click(editor->saveButton());
        *refused = *box;
        // Cancel closes the editor after the refusal, so no change is stored.
        click(editor->cancelButton());
    });
    click(form.editButton());
    QCOMPARE(refused->text, QStringLiteral("This file alread exists,please change remark value!"));
    QCOMPARE(column(model, 4), (QStringList{"A", "B", "C"}));

    // A new remark places the row again in order, and leaves one file.
    focusRow(form.grid(), 0);
    whenModal<TDownloadLinkFileForm>([](TDownloadLinkFileForm *editor) {
        typeText(editor->remarkEdit(), QStringLiteral("D"));
        click(editor->saveButton());
    });
    click(form.editButton());
    // The row renamed from A to D moves to the end and stays current; the file named after A is
    // gone, leaving three files sorted by name.
    QCOMPARE(column(model, 4), (QStringList{"B", "C", "D"}));
    QCOMPARE(form.grid()->currentIndex().row(), 2);
    QCOMPARE(QDir(m_links->Folder()).entryList({QStringLiteral("*.lnf")}, QDir::Files, QDir::Name),
             (QStringList{"KernoM1.RM_Update.B.lnf", "KernoM1.RM_Update.C.lnf", "KernoM1.RM_Update.D.lnf"}));

    // A server longer than the editor lets one type (written by another tool) survives an edit of
    // the code.
    const QByteArray longServer(60, 'h');
    // Row 0 now holds remark B; storing through the existing object rewrites it with a
    // 60-character server that the editor would not let anyone type.
    TDownloadLinkFile *first = form.model()->linkFileAt(0);
    QVERIFY(storeLinkFile(*m_links, first, {first->ModelType(), longServer, first->Code(), first->Remark()}).ok());
    focusRow(form.grid(), 0);
    whenModal<TDownloadLinkFileForm>([](TDownloadLinkFileForm *editor) {
        // The editor shows the full stored server, so the length limit applies to typing only, and
        // saving a code change writes the long server back unchanged.
        QCOMPARE(editor->serverEdit()->text().size(), 60);
        typeText(editor->codeEdit(), QStringLiteral("c2"));
        click(editor->saveButton());
    });
    click(form.editButton());
    QCOMPARE(first->Server(), longServer);
    QCOMPARE(first->Code(), QByteArray("c2"));
}

void TestDownloadSetDialogs::linkFileDeleteAsksFirst()
{
    QVERIFY(storeLinkFile(*m_links, nullptr, {"KernoM1", "s", "c", "A"}).ok());
    QVERIFY(storeLinkFile(*m_links, nullptr, {"KernoM1", "s", "c", "B"}).ok());
    TDownloadLinkFileManagerForm form(*m_links, *m_models);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Here Delete needs only a current row, not a check box, unlike the project management grid.
    QVERIFY(!form.deleteButton()->isEnabled());
    focusRow(form.grid(), 0);
    QVERIFY(form.deleteButton()->isEnabled());

    // Answering No leaves both rows; the second click with Yes removes the current row and its
    // file.
    auto box = answerNextBox(QMessageBox::No);
    click(form.deleteButton());
    QCOMPARE(box->title, QStringLiteral("Confirm"));
    QCOMPARE(box->text, QStringLiteral("Do you want delete this link file?"));
    QCOMPARE(form.grid()->model()->rowCount(), 2);

    box = answerNextBox(QMessageBox::Yes);
    click(form.deleteButton());
    QVERIFY(box->seen);
    QCOMPARE(column(form.grid()->model(), 4), QStringList{"B"});
    QCOMPARE(m_links->FileList().size(), size_t(1));
    QVERIFY(!QFileInfo::exists(QDir(m_links->Folder()).filePath(QStringLiteral("KernoM1.RM_Update.A.lnf"))));
}

void TestDownloadSetDialogs::linkFileSelectMode()
{
    QVERIFY(storeLinkFile(*m_links, nullptr, {"KernoM1", "s", "c", "A"}).ok());
    TDownloadLinkFileManagerForm form(*m_links, *m_models);
    // Select mode must be set before showing; it makes the Select button visible.
    form.setSelectMode(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.selectButton()->isVisible());
    auto box = answerNextBox();
    // Select without a current row shows a message and keeps the dialog open.
    click(form.selectButton());
    QCOMPARE(box->text, QStringLiteral("Please select one link file"));
    QVERIFY(form.isVisible());
    focusRow(form.grid(), 0);
    click(form.selectButton());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.SelectedLinkFile()->Remark(), QByteArray("A"));
}

void TestDownloadSetDialogs::linkFileSelectListsOneModel()
{
    // Two link files belong to the model that is listed below and one to another model, which must
    // not appear.
    for (const auto &[model, remark] : {std::pair{"KernoM1", "beta"}, {"KernoM2", "alpha"}, {"KernoM1", "Alpha"}})
        QVERIFY(storeLinkFile(*m_links, nullptr, {model, "s", "c", remark}).ok());
    {
        // A model without link files: nothing to take.
        TDownloadLinkFileSelectForm none(*m_links, "KernoM3");
        none.show();
        QVERIFY(QTest::qWaitForWindowExposed(&none));
        auto box = answerNextBox();
        click(none.okButton());
        QCOMPARE(box->text, QStringLiteral("Please select one file"));
        QVERIFY(none.isVisible());
    }
    TDownloadLinkFileSelectForm form(*m_links, "KernoM1");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Select Link Files"));
    QCOMPARE(headers(form.grid()->model()), QStringList{"File"});
    // Rows show the file name without its extension, and only the chosen model's files are listed.
    QCOMPARE(column(form.grid()->model(), 0), (QStringList{"KernoM1.RM_Update.Alpha", "KernoM1.RM_Update.beta"}));

    const QRect second = form.grid()->visualRect(form.grid()->model()->index(1, 0));
    // A single click makes the second row current, and the double click on it accepts the dialog
    // with that file.
    QTest::mouseClick(form.grid()->viewport(), Qt::LeftButton, {}, second.center());
    QTest::mouseDClick(form.grid()->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.SelectedLinkFile()->Remark(), QByteArray("beta"));
}

void TestDownloadSetDialogs::modelAssignmentNeedsEveryModel()
{
    QVERIFY(storeLinkFile(*m_links, nullptr, {"KernoM2", "s", "c", "two"}).ok());
    QVERIFY(storeLinkFile(*m_links, nullptr, {"KernoM1", "s", "c", "one"}).ok());
    std::vector<std::unique_ptr<TDevice>> devices;
    // The third device's model differs from the first only in letter case; the grid lists two
    // rows, so that duplicate adds no row, and rows follow first appearance.
    for (const char *model : {"KernoM2", "KernoM1", "kernom2"}) {
        devices.push_back(std::make_unique<TDevice>());
        devices.back()->setDeviceModel(model);
    }
    // The form gets plain pointers; the devices vector keeps the devices alive for as long as the
    // form is used.
    std::vector<const TDevice *> view;
    for (const auto &d : devices)
        view.push_back(d.get());

    TModelLinkFileAssignForm form(*m_links, view);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Select Download Files"));
    QAbstractItemModel *model = form.grid()->model();
    QCOMPARE(headers(model), (QStringList{"Model", "File"}));
    QCOMPARE(column(model, 0), (QStringList{"KernoM2", "KernoM1"}));
    // No model has a link file assigned at first, so the File column is empty.
    QCOMPARE(column(model, 1), (QStringList{"", ""}));

    auto box = answerNextBox();
    // OK checks the rows in order and names the first model that still lacks a file.
    click(form.okButton());
    QCOMPARE(box->text, QStringLiteral("Please select file for model:KernoM2"));

    // The cell's button opens the model's link files.
    whenModal<TDownloadLinkFileSelectForm>([](TDownloadLinkFileSelectForm *select) {
        QCOMPARE(column(select->grid()->model(), 0), QStringList{"KernoM2.RM_Update.two"});
        focusRow(select->grid(), 0, 0);
        click(select->okButton());
    });
    // buttonRect gives the button's area inside the cell; clicking its centre opens the select
    // form for that row's model, which lists only that model's file.
    const QRect cell = form.grid()->visualRect(model->index(0, 1));
    QTest::mouseClick(form.grid()->viewport(), Qt::LeftButton, {}, ButtonCellDelegate::buttonRect(cell).center());
    QCOMPARE(column(model, 1), (QStringList{"KernoM2.RM_Update.two", ""}));

    box = answerNextBox();
    click(form.okButton());
    QCOMPARE(box->text, QStringLiteral("Please select file for model:KernoM1"));

    // Enter on the focused row does the same as its button.
    whenModal<TDownloadLinkFileSelectForm>([](TDownloadLinkFileSelectForm *select) {
        focusRow(select->grid(), 0, 0);
        click(select->okButton());
    });
    form.grid()->setFocus();
    // The File column cell is made current, since that is the cell whose button Return stands in
    // for.
    form.grid()->setCurrentIndex(model->index(1, 1));
    QTest::keyClick(form.grid()->viewport(), Qt::Key_Return);
    QCOMPARE(column(model, 1), (QStringList{"KernoM2.RM_Update.two", "KernoM1.RM_Update.one"}));

    click(form.okButton());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The chosen link files come back in row order, one per listed model.
    const QList<TDownloadLinkFile *> chosen = form.LinkFiles();
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(chosen.at(0)->ModelType(), QByteArray("KernoM2"));
    QCOMPARE(chosen.at(1)->ModelType(), QByteArray("KernoM1"));
}

void TestDownloadSetDialogs::firmwareAndCustomChoosers_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::newRow("Select Firmware") << true;
    QTest::newRow("Select Custom Resource File") << false;
}

void TestDownloadSetDialogs::firmwareAndCustomChoosers()
{
    QFETCH(bool, firmware);
    // Both choosers are held through their shared base class; the widget pointers are taken before
    // the move, and moving a unique_ptr leaves the form where it is, so they stay valid.
    std::unique_ptr<TBaseForm> form;
    QComboBox *models = nullptr;
    QLineEdit *file = nullptr;
    QToolButton *browse = nullptr;
    QPushButton *ok = nullptr;
    if (firmware) {
        auto f = std::make_unique<TFirmwareSelectForm>();
        models = f->modelChooser();
        file = f->fileField();
        browse = f->browseButton();
        ok = f->okButton();
        form = std::move(f);
    } else {
        auto f = std::make_unique<TCusResourceFileSelForm>();
        models = f->modelChooser();
        file = f->fileField();
        browse = f->browseButton();
        ok = f->okButton();
        form = std::move(f);
    }
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(form->windowTitle(), QString::fromLatin1(QTest::currentDataTag()));
    // Both choosers offer the same two models with the first one preselected.
    QCOMPARE(models->count(), 2);
    QCOMPARE(models->itemText(0), QStringLiteral("KernoM1"));
    QCOMPARE(models->itemText(1), QStringLiteral("KernoM2"));
    QCOMPARE(models->currentIndex(), 0);
    // The file field is read-only, so a path can only come through the browse button.
    QVERIFY(file->isReadOnly());

    auto box = answerNextBox();
    click(ok);
    // Both forms use the same message when no file is chosen.
    QCOMPARE(box->text, QStringLiteral("Please select firmware file"));
    QVERIFY(form->isVisible());

    // A path longer than 50 characters is kept whole: it is the file the download set will name.
    const QString path = writeZip(QStringLiteral("a-rather-long-folder-name-for-firmware/and-another-level/IM-V2.3.1.zip"));
    QVERIFY(path.size() > 50);
    chooseFileInNextDialog(path);
    click(browse);
    QCOMPARE(file->text(), path);
    // The second model is picked before OK, so the accepted form must report it along with the
    // full path.
    models->setCurrentIndex(1);
    click(ok);
    QCOMPARE(form->result(), int(QDialog::Accepted));
    if (firmware) {
        auto *f = static_cast<TFirmwareSelectForm *>(form.get());
        QCOMPARE(f->GetFirmwareFileName(), path);
        QCOMPARE(f->GetModelType(), QByteArray("KernoM2"));
    } else {
        auto *f = static_cast<TCusResourceFileSelForm *>(form.get());
        QCOMPARE(f->GetResourceFileName(), path);
        QCOMPARE(f->GetModelType(), QByteArray("KernoM2"));
    }
}

void TestDownloadSetDialogs::mainMenuOpensTheManagersAndFtpTest()
{
    // AppHome gives the main window its own home folder, and the ini written there supplies the
    // FTP test defaults.
    AppHome home;
    home.writeFile(QStringLiteral("ConnectDefaults.ini"),
                   "[FtpTest]\nServer=ftp.example.net:2121\nUser=installer\nPassword=never-shown\n");
    AppObjects objects(home.options());
    TMainForm::Options options;
    // Both options are switched off; the test uses only the menu actions.
    options.openResServer = false;
    options.fillWorkArea = false;
    TMainForm main(objects, options);
    main.show();

    // Actions are looked up by their object name.
    auto action = [&main](const char *name) { return main.findChild<QAction *>(QLatin1String(name)); };
    // Each manager handler checks the title and closes the window, so trigger() returns and
    // handled can be checked.
    auto links = whenModal<TDownloadLinkFileManagerForm>([](TDownloadLinkFileManagerForm *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Resource Link File Management"));
        click(form->closeButton());
    });
    action("actLinkFiles")->trigger();
    QVERIFY(links->handled);

    auto sets = whenModal<TProjectDownloadFileManagementForm>([](TProjectDownloadFileManagementForm *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Project Download File Management"));
        click(form->closeButton());
    });
    action("actProjectFiles")->trigger();
    QVERIFY(sets->handled);

    auto ftp = whenModal<TFTPTestForm>([](TFTPTestForm *form) {
        QCOMPARE(form->windowTitle(), QStringLiteral("Test FTP Upload"));
        QCOMPARE(form->serverEdit()->text(), QStringLiteral("ftp.example.net:2121"));
        QCOMPARE(form->userEdit()->text(), QStringLiteral("installer"));
        // The password from the defaults is not put into the field, and the field masks what is
        // typed.
        QCOMPARE(form->passwordEdit()->text(), QString());
        QCOMPARE(form->passwordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(form->ftpFileEdit()->text(), QStringLiteral("987100"));
        // reject() closes the dialog without running a test.
        form->reject();
    });
    action("actFtpTest")->trigger();
    QVERIFY(ftp->handled);
}

// QTEST_MAIN provides main() and the application object; the .moc include is needed because a
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestDownloadSetDialogs)
#include "tst_downloadsetdialogs.moc"
