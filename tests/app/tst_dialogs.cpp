/*
 * Qt Test suite that drives the Options dialog, the creation-time setup of TBaseForm and the
 * message box helpers through real widgets, mouse clicks and key clicks. Each test first creates
 * an AppHome and an AppObjects built from its options, so AppSetting() reads and writes that
 * home's settings file. Modal windows block the calling test, so whenModal must be armed before
 * the blocking call; its check then runs inside the dialog's event loop and has to close the
 * window itself. Tests that type into spin boxes wait for their window to be exposed first, so
 * focus and key events reach the widgets.
 */
#include "support_AppFixture.h"

#include "app/MessageBoxes.h"
#include "app/TBaseForm.h"
#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/dialogs/TSettingForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

using namespace kerno;
using namespace kerno::test;

namespace {

// Clears both the resource server and work area flags; every TMainForm in these tests is built
// with these options.
TMainForm::Options quietOptions()
{
    TMainForm::Options options;
    options.openResServer = false;
    options.fillWorkArea = false;
    return options;
}

// Runs check on the modal window that appears next (the dialog's exec() blocks the test).
// The polling timer belongs to the application: it is freed once it has found the window, or with
// the application when none appears.
void whenModal(std::function<void(QWidget *)> check)
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    // The timer is the connection's context, so the slot goes away with it; check is moved into
    // the lambda so it outlives whenModal's frame.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, check = std::move(check)] {
        // Polled every 10 ms; ticks before any modal window exists return without doing anything.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Stopped and scheduled for deletion before check runs, so a later tick cannot call check
        // again for the same window while check is processing events.
        timer->stop();
        timer->deleteLater();
        check(modal);
    });
    timer->start();
}

// Select-all makes the typed text replace the current value, so typing "25" over 10 gives 25 and
// not 1025; the Tab moves focus away so the spin box commits the text.
void typeInto(QSpinBox *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Tab);
}

// TBaseForm with one table directly in its layout and a second one inside a TBaseFrame, used to
// check that grid heights reach nested tables and to count ApplyLanguage calls.
class CountingForm : public TBaseForm
{
public:
    CountingForm()
    {
        auto *layout = new QVBoxLayout(this);
        table = new QTableView(this);
        frame = new TBaseFrame(this);
        auto *inner = new QVBoxLayout(frame);
        nested = new QTableView(frame);
        inner->addWidget(nested);
        layout->addWidget(table);
        layout->addWidget(frame);
    }
    void ApplyLanguage() override { ++languageCalls; }
    int languageCalls = 0;
    QTableView *table = nullptr;
    TBaseFrame *frame = nullptr;
    QTableView *nested = nullptr;
};

} // namespace

// Each private slot is one test; messageBoxes_data supplies the rows that messageBoxes runs once
// each.
class TestDialogs : public QObject
{
    Q_OBJECT

private slots:
    void optionsShowsCurrentValuesAndOkWithoutEditsChangesNothing();
    void optionsCheckBoxControlsTheInterval();
    void optionsEditsAreStoredAndSaved();
    void optionsCancelChangesNothing();
    void optionsOkAppliesGridHeightsAndTellsTheWorkspace();
    void baseFormAppliesLanguageAndGridHeightsOnCreation();
    void messageBoxes_data();
    void messageBoxes();
};

// With no settings file present, the dialog shows the defaults: auto scan on, interval 10, both
// grid heights 30.
void TestDialogs::optionsShowsCurrentValuesAndOkWithoutEditsChangesNothing()
{
    AppHome home;
    AppObjects objects(home.options());
    TSettingForm form(AppSetting());
    QCOMPARE(form.windowTitle(), QStringLiteral("Options"));
    QCOMPARE(form.pages()->tabText(0), QStringLiteral("Auto Scan"));
    QCOMPARE(form.pages()->tabText(1), QStringLiteral("Grid"));
    // The leading spaces are part of the checkbox text and are compared literally.
    QCOMPARE(form.enableAutoScan()->text(), QStringLiteral("      Enable AutoScan"));
    QCOMPARE(form.scanInterval()->minimum(), 1);
    QCOMPARE(form.scanInterval()->maximum(), 30);
    QCOMPARE(form.headerHeight()->minimum(), 25);
    QCOMPARE(form.headerHeight()->maximum(), 30);
    QCOMPARE(form.rowHeight()->minimum(), 25);
    QCOMPARE(form.rowHeight()->maximum(), 30);
    QCOMPARE(form.okButton()->text(), QStringLiteral("OK"));
    QCOMPARE(form.cancelButton()->text(), QStringLiteral("Cancel"));
    QVERIFY(form.enableAutoScan()->isChecked());
    QCOMPARE(form.scanInterval()->value(), 10);
    QCOMPARE(form.headerHeight()->value(), 30);
    QCOMPARE(form.rowHeight()->value(), 30);

    form.show();
    QTest::mouseClick(form.okButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(AppSetting().EnableAutoScan(), true);
    QCOMPARE(AppSetting().AutoScanInterval(), 10);
    QCOMPARE(AppSetting().GridHeaderHeight(), 30);
    QCOMPARE(AppSetting().GridRowHeight(), 30);
    // OK saves even when nothing was edited, unlike Cancel, which leaves no file behind.
    QVERIFY(QFileInfo::exists(home.settingsFile()));
}

void TestDialogs::optionsCheckBoxControlsTheInterval()
{
    AppHome home;
    // Written before AppObjects is created, so the settings load with auto scan off and interval
    // 12.
    home.writeFile(QStringLiteral("Kerno-Device.cfg"),
                   R"(<Settings FileType="Kerno-Setting"><AutoScan EnableAutoScan="0" AutoScanInterval="12"/></Settings>)");
    AppObjects objects(home.options());
    TSettingForm form(AppSetting());
    form.show();
    QVERIFY(!form.enableAutoScan()->isChecked());
    QVERIFY(!form.scanInterval()->isEnabled());
    // The interval spin box is enabled only while the checkbox is checked; toggling it leaves the
    // value at 12.
    QTest::mouseClick(form.enableAutoScan(), Qt::LeftButton);
    QVERIFY(form.scanInterval()->isEnabled());
    QTest::mouseClick(form.enableAutoScan(), Qt::LeftButton);
    QVERIFY(!form.scanInterval()->isEnabled());
    QCOMPARE(form.scanInterval()->value(), 12);
}

void TestDialogs::optionsEditsAreStoredAndSaved()
{
    AppHome home;
    AppObjects objects(home.options());
    TSettingForm form(AppSetting());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Auto scan starts checked, so the first click unchecks it and the second re-checks it,
    // enabling the interval box for typing.
    QTest::mouseClick(form.enableAutoScan(), Qt::LeftButton);
    QTest::mouseClick(form.enableAutoScan(), Qt::LeftButton);
    typeInto(form.scanInterval(), QStringLiteral("25"));
    // Switch to the Grid page so its spin boxes are visible before keys are sent to them.
    form.pages()->setCurrentIndex(1);
    typeInto(form.headerHeight(), QStringLiteral("26"));
    typeInto(form.rowHeight(), QStringLiteral("27"));
    QTest::mouseClick(form.enableAutoScan(), Qt::LeftButton); // off again: the interval stays as typed
    QTest::mouseClick(form.okButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(AppSetting().EnableAutoScan(), false);
    QCOMPARE(AppSetting().AutoScanInterval(), 25);
    QCOMPARE(AppSetting().GridHeaderHeight(), 26);
    QCOMPARE(AppSetting().GridRowHeight(), 27);

    // A fresh TSetting reads the file, proving the values were written out and not only held in
    // memory.
    TSetting reread(home.settingsFile(), nullptr);
    QCOMPARE(reread.EnableAutoScan(), false);
    QCOMPARE(reread.AutoScanInterval(), 25);
    QCOMPARE(reread.GridHeaderHeight(), 26);
    QCOMPARE(reread.GridRowHeight(), 27);
}

void TestDialogs::optionsCancelChangesNothing()
{
    AppHome home;
    AppObjects objects(home.options());
    TSettingForm form(AppSetting());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Edits made before Cancel leave the defaults in place, and no settings file is created.
    QTest::mouseClick(form.enableAutoScan(), Qt::LeftButton);
    typeInto(form.scanInterval(), QStringLiteral("3"));
    QTest::mouseClick(form.cancelButton(), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(AppSetting().EnableAutoScan(), true);
    QCOMPARE(AppSetting().AutoScanInterval(), 10);
    QVERIFY(!QFileInfo::exists(home.settingsFile()));
}

void TestDialogs::optionsOkAppliesGridHeightsAndTellsTheWorkspace()
{
    AppHome home;
    AppObjects objects(home.options());
    // Attaching the workspace already applies the default heights, which is why its grid header
    // starts at 30.
    TMainForm main(objects, quietOptions());
    auto log = std::make_shared<RecordingWorkspace::Log>();
    auto workspace = std::make_unique<RecordingWorkspace>(log);
    auto *layout = new QVBoxLayout(workspace.get());
    auto *grid = new QTableView(workspace.get());
    layout->addWidget(grid);
    main.AttachManagementFrame(std::move(workspace));
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QCOMPARE(grid->horizontalHeader()->height(), 30);

    // Armed before DoOptions because DoOptions blocks inside the dialog; the check edits the Grid
    // page and accepts.
    whenModal([](QWidget *modal) {
        auto *form = qobject_cast<TSettingForm *>(modal);
        QVERIFY(form);
        form->pages()->setCurrentIndex(1);
        typeInto(form->headerHeight(), QStringLiteral("25"));
        typeInto(form->rowHeight(), QStringLiteral("26"));
        QTest::mouseClick(form->okButton(), Qt::LeftButton);
    });
    main.DoOptions();
    // OK notifies the workspace exactly once, and the new heights, 25 for the header and 26 for
    // rows, reach the grid that already exists.
    QCOMPARE(log->calls, QStringList{"SettingChanged"});
    QCOMPARE(AppSetting().GridHeaderHeight(), 25);
    QCOMPARE(grid->horizontalHeader()->height(), 25);
    QCOMPARE(grid->verticalHeader()->defaultSectionSize(), 26);

    // Cancel: the workspace hears nothing.
    whenModal([](QWidget *modal) {
        QTest::mouseClick(qobject_cast<TSettingForm *>(modal)->cancelButton(), Qt::LeftButton);
    });
    main.DoOptions();
    // The log still holds the single entry from the first, accepted run.
    QCOMPARE(log->calls, QStringList{"SettingChanged"});
}

void TestDialogs::baseFormAppliesLanguageAndGridHeightsOnCreation()
{
    AppHome home;
    // Header 27 and row 25 differ from the defaults, so the checks below show the values come from
    // this file.
    home.writeFile(QStringLiteral("Kerno-Device.cfg"),
                   R"(<Settings FileType="Kerno-Setting"><Grid HeaderHeight="27" RowHeight="25"/></Settings>)");
    AppObjects objects(home.options());
    CountingForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // ApplyLanguage runs once; hiding and showing the form again does not repeat it.
    QCOMPARE(form.languageCalls, 1);
    QCOMPARE(form.table->horizontalHeader()->height(), 27);
    QCOMPARE(form.table->verticalHeader()->defaultSectionSize(), 25);
    // The table inside the TBaseFrame gets the same heights as the direct child.
    QCOMPARE(form.nested->horizontalHeader()->height(), 27);
    QCOMPARE(form.nested->verticalHeader()->defaultSectionSize(), 25);
    form.hide();
    form.show();
    QCOMPARE(form.languageCalls, 1);
}

// kind selects the helper: 0 ShowErrorAndAbort, 1 ShowError, 2 ShowInfo, 3 AskConfirm. press is
// the button clicked and answer the expected result, which only AskConfirm can set to true.
void TestDialogs::messageBoxes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("answer");
    const int ok = QMessageBox::Ok;
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    QTest::newRow("ShowErrorAndAbort") << 0 << "Error" << int(QMessageBox::Critical) << ok << ok << false;
    QTest::newRow("ShowError") << 1 << "Error" << int(QMessageBox::Critical) << ok << ok << false;
    // ShowInfo is expected to show an empty caption and no icon.
    QTest::newRow("ShowInfo") << 2 << "" << int(QMessageBox::NoIcon) << ok << ok << false;
    QTest::newRow("AskConfirm yes") << 3 << "Confirm" << int(QMessageBox::Question) << yesNo
                                    << int(QMessageBox::Yes) << true;
    QTest::newRow("AskConfirm no") << 3 << "Confirm" << int(QMessageBox::Question) << yesNo
                                   << int(QMessageBox::No) << false;
}

void TestDialogs::messageBoxes()
{
    // caption, icon and buttons are not fetched here; QTEST reads them from the current row.
    QFETCH(int, kind);
    QFETCH(int, press);
    QFETCH(bool, answer);
    AppHome home;
    AppObjects objects(home.options());
    TMainForm main(objects, quietOptions());
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    QString seenCaption;
    QString seenText;
    // -1 values fail the comparisons if no message box was ever seen.
    int seenIcon = -1;
    int seenButtons = -1;
    QWidget *seenOwner = nullptr;
    // Captured by reference; the lambda runs while the helper is still blocking, before these
    // locals go out of scope.
    whenModal([&](QWidget *modal) {
        auto *box = qobject_cast<QMessageBox *>(modal);
        QVERIFY(box);
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenIcon = int(box->icon());
        seenButtons = int(box->standardButtons());
        seenOwner = box->parentWidget();
        // press is turned back into a standard button, and clicking it closes the box and lets the
        // helper return.
        QTest::mouseClick(box->button(QMessageBox::StandardButton(press)), Qt::LeftButton);
    });
    const QString text = QStringLiteral("Device 0001 0002(01) did not answer");
    bool result = false;
    switch (kind) {
    case 0: ShowErrorAndAbort(text); break;
    case 1: ShowError(text); break;
    case 2: ShowInfo(text); break;
    default: result = AskConfirm(text); break;
    }
    QTEST(seenCaption, "caption");
    QTEST(seenIcon, "icon");
    QTEST(seenButtons, "buttons");
    QCOMPARE(seenText, text);
    // Each helper is expected to parent its box to the shown main form.
    QCOMPARE(seenOwner, static_cast<QWidget *>(&main));
    QCOMPARE(result, answer);
}

// QTEST_MAIN creates the QApplication that whenModal uses as the timer's parent.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
