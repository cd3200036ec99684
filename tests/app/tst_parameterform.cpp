// The parameter dialog and the parameter test window against kerno-sim through the session service:
// every kind of row, rows filling while the window stays live, Cancel, writes on edit with the
// device's echo, refused and unanswered writes, restore one and all, a table fetched from the
// device, and a session that is gone.
#include "support_ModalDriver.h"
#include "support_ParamFixtures.h"

#include "app/dialogs/TDeviceParameterForm.h"
#include "app/dialogs/TDeviceParameterTestForm.h"
#include "app/models/DeviceParameterEditor.h"
#include "app/models/ParamGridModel.h"
#include "i18n/TResLanguageManager.h"
#include "ops/TSessionService.h"
#include "params/ParamEditRules.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmdTransfer.h"
#include "protocol/TcpRegistration.h"
#include "sim/lib/SimFault.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/udp/SimUdpSite.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TFileTransceiver.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>
#include <optional>

using namespace kerno;
using namespace kerno::sim;
using namespace kerno::test;

namespace {

// Password the simulator is given in init and the one connect sends; the connect only succeeds
// when the two match.
const QByteArray kPassword = "site-pw";
// Upper bound in milliseconds for each wait on the simulator, the window or a signal.
constexpr int kWaitMs = 30000;

// Number of requests with sub-code 0x08 that the simulator has counted, or zero if it has seen
// none; the edit tests read it before and after an edit to prove that exactly one such request
// went out.
quint64 writes(const SimHost &sim)
{
    const SimStats stats = sim.stats();
    const auto it = stats.bySubCode.find(0x08);
    return it == stats.bySubCode.end() ? 0 : it->second;
}

// Linear search of the model's flat row list for the row whose item carries the given parameter
// ID; rows with a null item are skipped, and -1 comes back when nothing matches, which callers
// pass on unchecked.
int rowOf(const ParamGridModel *model, const QByteArray &id)
{
    for (int row = 0; row < int(model->rows().size()); ++row) {
        const ParamSessionRow &r = model->rows()[size_t(row)];
        if (r.item && r.item->ParamID() == id)
            return row;
    }
    return -1;
}

QString shown(const TDeviceParameterForm &form, const QByteArray &id)
{
    // Text the model shows in the value cell of the parameter's row; an unknown ID gives row -1,
    // which reaches shownText as is.
    return form.editor()->model()->shownText(rowOf(form.editor()->model(), id));
}

void focusValue(TDeviceParameterForm &form, const QByteArray &id)
{
    ParamGridModel *model = form.editor()->model();
    // The grid takes the focus first, so that a later F2 press and the focus-driven range label
    // and restore button all act on this row.
    form.grid()->setFocus();
    form.grid()->setCurrentIndex(model->indexOfRow(rowOf(model, id), ParamGridModel::ColumnValue));
}

// Opens the value editor of a row with F2 and returns it.
template <class Editor>
Editor *openEditor(TDeviceParameterForm &form, const QByteArray &id)
{
    focusValue(form, id);
    QTest::keyClick(form.grid(), Qt::Key_F2);
    // After F2 the open editor holds the focus; qobject_cast yields null when it is not of the
    // asked type, which each caller checks with QVERIFY.
    return qobject_cast<Editor *>(QApplication::focusWidget());
}

} // namespace

// Qt Test fixture: init and cleanup run around each test function, so each one gets a fresh
// simulator, a parameter library in a new temporary directory and a connected session service.
class TestParameterForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadShowsEveryKindOfRow();
    void rowsFillWhileTheWindowStaysLive();
    void cancelStopsReading();
    void writesOnEdit_data();
    void writesOnEdit();
    void refusedAndUnansweredWrites();
    void restoreOneAndAll();
    void tableFetchedFromTheDevice_data();
    void tableFetchedFromTheDevice();
    void noSession();
    void parameterTestForm();

private:
    std::unique_ptr<TDeviceParameterForm> openForm(TSessionService &service);
    bool connect(TSessionService &service);
    bool waitLoaded(TDeviceParameterForm &form);
    QByteArray simValue(const QByteArray &id) const;
    void keep(QWidget &widget, const QString &name);
    void useLargeTable(int params);

    // Simulated site the service talks to; cleanup resets it only after m_service.
    std::unique_ptr<SimHost> m_sim;
    std::unique_ptr<TSessionService> m_service;
    // Temporary directory for the library; m_lib is its "Lib" path, where table files are written
    // and where a fetched table is stored.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_lib;
    // Tables loaded from m_lib in init; useLargeTable adds to them, and a table fetch from the
    // device adds to them too.
    std::unique_ptr<TParamTableLib> m_tables;
    std::unique_ptr<TResLanguageManager> m_languages;
    // Copy of one generated device; its number, serial and address identify it to the forms and to
    // simValue.
    SimDevice m_simDevice;
};

void TestParameterForm::initTestCase()
{
    // Registers the TCP and file-transfer parse classes once with the shared parse manager, before
    // any test function talks to the simulator.
    RegisterTCPParseClasses(ParseManager());
    RegisterFTParseClasses(ParseManager());
}

void TestParameterForm::init()
{
    SimConfig config;
    // Port 0 lets the simulator take a free port, which connect reads back with m_sim->port().
    config.port = 0;
    config.password = kPassword;
    SimSite site = SimSiteGenerator::generate(6, 11);
    // Parameter 1200 holds the version the device's table is looked up by; here it is the fixture
    // table's version, which the form shows in its version label.
    site.devices().at(2).params["1200"] = {paramfix::kVersion, paramfix::kVersion};
    // The copy is taken here because the site is moved into the simulator on the next line.
    m_simDevice = site.devices().at(2);
    m_sim = std::make_unique<SimHost>(config, std::move(site));
    QVERIFY(m_sim->start().ok());

    m_dir = std::make_unique<QTemporaryDir>();
    m_lib = m_dir->filePath(QStringLiteral("Lib"));
    QVERIFY(paramfix::writeLib(m_lib));
    m_tables = std::make_unique<TParamTableLib>();
    // Tables and language texts come from the same library directory written just above.
    m_tables->LoadFromPath(m_lib);
    m_languages = std::make_unique<TResLanguageManager>();
    m_languages->LoadFromPath(m_lib);

    m_service = std::make_unique<TSessionService>();
    // Each test function starts with a live session; noSession builds its own idle service
    // instead.
    QVERIFY(connect(*m_service));
}

void TestParameterForm::cleanup()
{
    // The service goes first, while the simulator it is connected to still exists.
    m_service.reset();
    m_sim.reset();
}

bool TestParameterForm::connect(TSessionService &service)
{
    TLocalTarget target;
    target.IP = "127.0.0.1";
    target.Port = m_sim->port();
    target.Account = "admin";
    target.Password = kPassword;
    std::optional<TConnectOutcome> outcome;
    service.ConnectLocal(target, this, [&](const TConnectOutcome &o) { outcome = o; });
    // The outcome arrives through the callback while qWaitFor runs the event loop; false when none
    // came within kWaitMs or when it was not ok.
    return QTest::qWaitFor([&] { return outcome.has_value(); }, kWaitMs) && outcome->ok();
}

std::unique_ptr<TDeviceParameterForm> TestParameterForm::openForm(TSessionService &service)
{
    // The installer's record from an earlier scan; the load refreshes its address.
    auto device = std::make_unique<TDevice>();
    device->setBD_RM_MSStr(m_simDevice.number);
    device->setMFG_SN(m_simDevice.serial);
    // Deliberately not the simulator's address; loadShowsEveryKindOfRow checks that the editor
    // ends up with the simulator's one.
    device->setIP_Addr("10.250.0.1");
    // The device moves into the form; the tables go by reference and the languages by pointer, all
    // owned by the fixture.
    return std::make_unique<TDeviceParameterForm>(service, *m_tables, m_languages.get(), m_lib, std::move(device));
}

bool TestParameterForm::waitLoaded(TDeviceParameterForm &form)
{
    // The spy exists before show, since showing the form is what starts the load here and an
    // earlier loadFinished would be missed.
    QSignalSpy finished(form.editor(), &DeviceParameterEditor::loadFinished);
    if (!form.isVisible()) {
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return false;
    }
    // Both conditions are needed: the signal proves a load ended, and isLoading false proves no
    // further load is still running.
    return QTest::qWaitFor([&] { return !finished.isEmpty() && !form.editor()->isLoading(); }, kWaitMs);
}

QByteArray TestParameterForm::simValue(const QByteArray &id) const
{
    // Reads the simulator's live copy of the device by serial, so it sees values changed by writes
    // and restores; a missing parameter gives an empty array.
    const auto d = m_sim->device(m_simDevice.serial);
    const auto it = d->params.find(id);
    return it == d->params.end() ? QByteArray() : it->second.value;
}

// A table of params spin parameters 3000, 3001, ... in group 1, and the device holding them.
void TestParameterForm::useLargeTable(int params)
{
    // Version unique to the table size, for example "PT-LARGE-20" for 20 parameters.
    const QByteArray version = "PT-LARGE-" + QByteArray::number(params);
    // Table text in the library format: a key section naming the columns, then one "value=" line
    // per parameter in that column order.
    QByteArray table = "[TABLE_KEY_NAME]\r\nkey=,paraId,name,effective,property,valueType,editType,min,max,default\r\n"
                       "max=,,,,,,,,,\r\n[TABLE_KEY_VALUE]\r\n";
    table += "value=,1200,Version,1,1,1,0,,," + version + ",\r\n";
    QByteArray members;
    for (int i = 0; i < params; ++i) {
        const QByteArray id = QByteArray::number(3000 + i);
        // IDs joined by single spaces with none in front: three parameters give "3000 3001 3002".
        members += (i ? " " : "") + id;
        // Each row has min 0, max 1000 and default 0 in the last three columns.
        table += "value=," + id + ",P,1,3,0,0,0,1000,0,\r\n";
    }
    // The group row lists its members in the default column.
    table += "value=,1134,Group1,0,0,1,0,,," + members + ",\r\n";
    const QString file = m_lib + QStringLiteral("/large.ptf");
    QVERIFY(paramfix::writeFile(file, table));
    // Added to the tables already loaded, so a form opened afterwards finds this version without a
    // reload.
    QVERIFY(m_tables->AddFile(file));
    m_sim->editSite([&](SimSite &site) {
        auto &p = site.bySerial(m_simDevice.serial)->params;
        p["1200"] = {version, version};
        for (int i = 0; i < params; ++i)
            p[QByteArray::number(3000 + i)] = {QByteArray::number(i), "0"};
    });
}

void TestParameterForm::keep(QWidget &widget, const QString &name)
{
    // Screenshots are kept only when KERNO_SCREENSHOT_DIR is set; otherwise nothing is written.
    const QString dir = qEnvironmentVariable("KERNO_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // A failed save fails the test.
    QVERIFY(widget.grab().toImage().save(QDir(dir).filePath(name)));
}

void TestParameterForm::loadShowsEveryKindOfRow()
{
    auto form = openForm(*m_service);
    // The tester checks the model's invariants on every change during the load and reports
    // breaches as QtTest failures.
    QAbstractItemModelTester tester(form->editor()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Made before the load so that the last progress signal can be checked once it ends.
    QSignalSpy progress(form->editor(), &DeviceParameterEditor::progressChanged);
    QVERIFY(waitLoaded(*form));
    ParamGridModel *model = form->editor()->model();

    QCOMPARE(form->versionLabel()->text(), QString::fromLatin1(paramfix::kVersion));
    // Five groups, members in member order; labels from the language, else the IDs.
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Audio, calls"));
    QCOMPARE(model->index(1, 0).data().toString(), QStringLiteral("Paramter Group 2"));
    const QModelIndex group1 = model->index(0, 0);
    QCOMPARE(model->rowCount(group1), 3);
    QCOMPARE(model->index(0, 0, group1).data().toString(), QStringLiteral("Volume"));
    QCOMPARE(model->index(1, 0, group1).data().toString(), QStringLiteral("1210"));
    // The third group has no members.
    QCOMPARE(model->rowCount(model->index(2, 0)), 0);

    // Values as the device holds them; the one it lacks shows "Error" on its text row.
    QCOMPARE(shown(*form, "1201"), QStringLiteral("5"));
    QCOMPARE(shown(*form, "1202"), QStringLiteral("0"));
    QCOMPARE(shown(*form, "1203"), QStringLiteral("3"));
    QCOMPARE(shown(*form, "1210"), QString::fromLatin1(simValue("1210")));
    QCOMPARE(shown(*form, "1205"), QStringLiteral("Error"));
    // Both icons show because one read failed (1205) and the others succeeded.
    QVERIFY(form->failureIcon()->isVisible());
    QVERIFY(form->successIcon()->isVisible());
    QCOMPARE(form->tipLabel()->text(), QStringLiteral("Succeed read parameter [1203] value"));
    // Five reads in all (1201, 1202, 1203, 1205, 1210); the failed read of 1205 still counts
    // toward the done figure, so the last signal is 5 of 5.
    QCOMPARE(progress.last().at(0).toInt(), 5);
    QCOMPARE(progress.last().at(1).toInt(), 5);
    QCOMPARE(form->editor()->device().IP_Addr(), m_simDevice.ip);
    QVERIFY(form->restoreAllButton()->isEnabled());
    // The progress bar and Cancel are only shown while a load runs.
    QVERIFY(!form->progressBar()->isVisible());
    QVERIFY(!form->cancelButton()->isVisible());

    // The read-only row cannot be edited; the others can.
    QVERIFY(!(model->indexOfRow(rowOf(model, "1203"), 1).flags() & Qt::ItemIsEditable));
    QVERIFY(model->indexOfRow(rowOf(model, "1202"), 1).flags() & Qt::ItemIsEditable);

    // "Value Range" and "Restore To Default" follow the focus.
    struct Expect { QByteArray id; QString range; bool restore; };
    // The list row gives its choices' span, the spin row its min and max, the read-only 1203 a
    // single value and no restore, and the text row 1210 its length limit, the same 16 the line
    // editor gets.
    for (const Expect &e : {Expect{"1201", "0 - 9", true}, Expect{"1202", "0 - 100", true}, Expect{"1203", "10", false},
                            Expect{"1210", "16", true}}) {
        focusValue(*form, e.id);
        QCOMPARE(form->rangeLabel()->text(), e.range);
        QCOMPARE(form->restoreButton()->isEnabled(), e.restore);
    }
    // A group row has no range and nothing to restore.
    form->grid()->setCurrentIndex(model->index(1, 0));
    QVERIFY(form->rangeLabel()->text().isEmpty());
    QVERIFY(!form->restoreButton()->isEnabled());

    keep(*form, QStringLiteral("device-parameters.png"));
}

void TestParameterForm::rowsFillWhileTheWindowStaysLive()
{
    // Each read takes a while on the device; the window must go on handling its events meanwhile,
    // and show the values that came while the others are still on their way.
    constexpr int kParams = 20;
    useLargeTable(kParams);
    // The delay fault on sub-code 0x07 slows the answers the load waits on, leaving time for the
    // timer to fire between them.
    m_sim->addFault(SimFault::delay(40, 0x07, -1));
    auto form = openForm(*m_service);
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    // The counter only moves while the event loop runs, so a window blocked during the load would
    // leave it unchanged.
    heartbeat.start(10);

    QList<int> ticksAtProgress;
    QStringList lastRowAtFirst;
    QObject::connect(form->editor(), &DeviceParameterEditor::progressChanged, this, [&](int d, int) {
        // A done count of 0 is the signal sent before any answer and carries nothing to check.
        if (d == 0)
            return;
        ticksAtProgress << ticks;
        if (d == 1)
            lastRowAtFirst << shown(*form, QByteArray::number(3000 + kParams - 1));
    });
    QVERIFY(waitLoaded(*form));
    // Exactly one signal with a done count above zero per parameter: 20 here.
    QCOMPARE(ticksAtProgress.size(), kParams);
    // When the first value showed, the last row was still empty: rows fill as answers come.
    QCOMPARE(lastRowAtFirst, QStringList{QString()});
    QVERIFY2(ticksAtProgress.front() > 0, "the window handled no timer before the first answer");
    QVERIFY2(ticksAtProgress.back() > ticksAtProgress.front(),
             "the window handled no timer between the first and the last answer");
    // The last of 20 rows holds 19, as useLargeTable set it.
    QCOMPARE(shown(*form, QByteArray::number(3000 + kParams - 1)), QString::number(kParams - 1));
    QCOMPARE(form->editor()->readsDone(), kParams);
}

void TestParameterForm::cancelStopsReading()
{
    constexpr int kParams = 40;
    useLargeTable(kParams);
    // The same slowing fault as above keeps the load running long enough to click Cancel in the
    // middle of it.
    m_sim->addFault(SimFault::delay(40, 0x07, -1));
    auto form = openForm(*m_service);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // At least one answer must have come, so that Cancel lands mid-load rather than before it
    // starts.
    QTRY_VERIFY_WITH_TIMEOUT(form->editor()->readsDone() >= 1, kWaitMs);
    QVERIFY(form->cancelButton()->isVisible());
    QVERIFY(form->progressBar()->isVisible());
    QVERIFY(!form->loadButton()->isEnabled());
    QTest::mouseClick(form->cancelButton(), Qt::LeftButton);
    // Cancel takes effect at once, with no wait for outstanding answers.
    QVERIFY(!form->editor()->isLoading());
    const int read = form->editor()->readsDone();
    QVERIFY(read < kParams);
    QVERIFY(form->tipLabel()->text().startsWith(QStringLiteral("Stopped reading the parameters")));
    QVERIFY(!form->cancelButton()->isVisible());
    // Answers still on their way are not shown.
    const QByteArray last = QByteArray::number(3000 + kParams - 1);
    // One second is long enough for the delayed answers still on their way to arrive; neither the
    // count nor the last row may change.
    QTest::qWait(1000);
    QCOMPARE(form->editor()->readsDone(), read);
    QCOMPARE(shown(*form, last), QString());
    ParamGridModel *model = form->editor()->model();
    // A row never read stays read-only.
    QVERIFY(!(model->indexOfRow(rowOf(model, last), 1).flags() & Qt::ItemIsEditable));

    // Loading again reads everything.
    QVERIFY(form->loadButton()->isEnabled());
    // Without the fault the reload reads all 40 rows at full speed.
    m_sim->clearFaults();
    // The spy is made before the click so that the reload's loadFinished is not missed.
    QSignalSpy finished(form->editor(), &DeviceParameterEditor::loadFinished);
    QTest::mouseClick(form->loadButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty() && !form->editor()->isLoading(), kWaitMs);
    QCOMPARE(form->editor()->readsDone(), kParams);
    QCOMPARE(shown(*form, last), QString::number(kParams - 1));
}

void TestParameterForm::writesOnEdit_data()
{
    // Columns: the parameter, what is typed, what the device must end up holding, and the name the
    // tip uses for the row.
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("label");
    QTest::newRow("text") << QByteArray("1210") << "Lobby door" << "Lobby door" << "1210";
    // The text is 22 characters and the editor's limit of 16 cuts it to "A name of twenty".
    QTest::newRow("text cut to its limit") << QByteArray("1210") << "A name of twenty chars" << "A name of twenty" << "1210";
    QTest::newRow("spin") << QByteArray("1202") << "42" << "42" << "1202";
    // Nothing is typed for the list row: one Down key moves it from 5 to 6, and the tip names it
    // by its language label "Volume".
    QTest::newRow("list") << QByteArray("1201") << "" << "6" << "Volume";
}

void TestParameterForm::writesOnEdit()
{
    QFETCH(QByteArray, id);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QString, label);
    auto form = openForm(*m_service);
    QVERIFY(waitLoaded(*form));
    // Taken after the load, so that only requests from the edit below are counted.
    const quint64 before = writes(*m_sim);

    if (id == "1201") {
        auto *combo = openEditor<QComboBox>(*form, id);
        QVERIFY(combo);
        // Ten choices, "0" to "9", matching the range 0 - 9, with the loaded value 5 selected.
        QCOMPARE(combo->count(), 10);
        QCOMPARE(combo->itemText(0), QStringLiteral("0"));
        QCOMPARE(combo->itemText(9), QStringLiteral("9"));
        QCOMPARE(combo->currentText(), QStringLiteral("5"));
        // A choice goes to the device at once.
        QTest::keyClick(combo, Qt::Key_Down);
    } else if (id == "1202") {
        auto *spin = openEditor<QSpinBox>(*form, id);
        QVERIFY(spin);
        QCOMPARE(spin->minimum(), 0);
        QCOMPARE(spin->maximum(), 100);
        spin->selectAll();
        QTest::keyClicks(spin, typed);
        // Return commits the spin box; the edit below is committed the same way.
        QTest::keyClick(spin, Qt::Key_Return);
    } else {
        auto *edit = openEditor<QLineEdit>(*form, id);
        QVERIFY(edit);
        QCOMPARE(edit->maxLength(), 16);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // Both waits use QTRY because the write and the device's echo arrive asynchronously; the
    // device's value is checked first, then the tip.
    QTRY_COMPARE_WITH_TIMEOUT(simValue(id), written.toUtf8(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(form->tipLabel()->text(),
                              QStringLiteral("Succeed write parameter [%1] value [%2]!").arg(label, written), kWaitMs);
    QCOMPARE(shown(*form, id), written);
    // One edit sends exactly one request.
    QCOMPARE(writes(*m_sim), before + 1);

    // The same value again sends nothing.
    if (id != "1201") {
        auto *again = openEditor<QWidget>(*form, id);
        QVERIFY(again);
        QTest::keyClick(again, Qt::Key_Return);
        // The pause gives any request time to reach the simulator before the count is checked
        // again.
        QTest::qWait(300);
        QCOMPARE(writes(*m_sim), before + 1);
    }
}

void TestParameterForm::refusedAndUnansweredWrites()
{
    auto form = openForm(*m_service);
    QVERIFY(waitLoaded(*form));

    // The device has no parameter 1205 and refuses it; the row shows what the table holds.
    auto *edit = openEditor<QLineEdit>(*form, "1205");
    QVERIFY(edit);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(form->tipLabel()->text(), QStringLiteral("Failed on write parameter [1205] value [x]!"),
                              kWaitMs);
    QCOMPARE(shown(*form, "1205"), QString());

    // The answer does not come: the row goes back to the value last known.
    m_sim->addFault(SimFault::drop(0x08));
    auto *spin = openEditor<QSpinBox>(*form, "1202");
    QVERIFY(spin);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("77"));
    QTest::keyClick(spin, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(form->tipLabel()->text(), QStringLiteral("Failed on write parameter [1202] value [77]!"),
                              kWaitMs);
    // After the failed write the row shows the value it held since the load.
    QCOMPARE(shown(*form, "1202"), QStringLiteral("0"));
    // The window stays usable: the next write goes through.
    spin = openEditor<QSpinBox>(*form, "1202");
    QVERIFY(spin);
    spin->selectAll();
    QTest::keyClicks(spin, QStringLiteral("78"));
    QTest::keyClick(spin, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(simValue("1202"), QByteArray("78"), kWaitMs);
    // QTRY because the model takes the new value only once the echo has arrived.
    QTRY_COMPARE_WITH_TIMEOUT(shown(*form, "1202"), QStringLiteral("78"), kWaitMs);
}

void TestParameterForm::restoreOneAndAll()
{
    // The device starts away from its defaults: 1202 at 42 and 1201 at 9.
    m_sim->editSite([this](SimSite &site) {
        auto &params = site.bySerial(m_simDevice.serial)->params;
        params["1202"].value = "42";
        params["1201"].value = "9";
    });
    auto form = openForm(*m_service);
    QVERIFY(waitLoaded(*form));
    QCOMPARE(shown(*form, "1202"), QStringLiteral("42"));

    focusValue(*form, "1202");
    // Restore acts on the focused row only, which focusValue has just set to 1202.
    QTest::mouseClick(form->restoreButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->tipLabel()->text(), QStringLiteral("Succeed restore parameter [1202] default value!"),
                              kWaitMs);
    QCOMPARE(shown(*form, "1202"), QStringLiteral("0"));
    QCOMPARE(simValue("1202"), QByteArray("0"));
    // The other row keeps its non-default value after a single restore.
    QCOMPARE(shown(*form, "1201"), QStringLiteral("9"));

    QTest::mouseClick(form->restoreAllButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form->tipLabel()->text(), QStringLiteral("Succeed restore all parameters!"), kWaitMs);
    QVERIFY(!form->editor()->isLoading());
    // Restore all brings 1201 back to 5, the same value a fresh site holds.
    QCOMPARE(shown(*form, "1201"), QStringLiteral("5"));
    QCOMPARE(simValue("1201"), QByteArray("5"));
}

void TestParameterForm::tableFetchedFromTheDevice_data()
{
    // One row where the device hands over its table and one where it refuses.
    QTest::addColumn<bool>("refused");
    QTest::newRow("fetched") << false;
    QTest::newRow("refused") << true;
}

void TestParameterForm::tableFetchedFromTheDevice()
{
    QFETCH(bool, refused);
    TUDPCmdTransfer tool;
    tool.setLocalAddress("127.0.0.1");
    // Loopback address and port 0, so the tool takes a free port that the UDP site is then told
    // about.
    tool.setLocalPort(0);
    QVERIFY(tool.Start());
    const QByteArray version = "PT-FETCH-7";
    m_sim->editSite([&](SimSite &site) {
        SimDevice *d = site.bySerial(m_simDevice.serial);
        // The version is not in the library, so the load has to fetch the table file the device
        // now holds.
        d->params["1200"] = {version, version};
        d->files.addFile(QStringLiteral("/res/8020/paramtable.ptf"), paramfix::tableText(version));
    });
    SimUdpConfig udpConfig;
    udpConfig.port = 0;
    udpConfig.toolPort = quint16(tool.LocalPort());
    udpConfig.firstAddress = "127.0.0.71";
    SimUdpSite udp(*m_sim, udpConfig);
    auto udpStarted = udp.start();
    QVERIFY2(udpStarted.ok(), qPrintable(udpStarted.error()));
    SimUdpFaults faults;
    faults.refuse = refused ? 3 : 0;
    // Faults are set for this device only; the "fetched" row clears them with zero.
    QVERIFY(udp.setFaults(m_simDevice.serial, faults));
    TFileTransceiver transceiver;
    QVERIFY(transceiver.Open(&tool));
    // The transceiver sends to the port the UDP site actually took.
    transceiver.setRemotePort(udpStarted.value());
    // The reply and final timeouts of 1 and 3 seconds bound how long the refused case waits.
    transceiver.setReplyTimeOut(1000);
    transceiver.setFinalTimeOut(3000);

    auto form = openForm(*m_service);
    // Set before waitLoaded shows the form, since that is what starts the load and the fetch.
    form->editor()->setTableFetch(DeviceParameterEditor::udpTableFetch(*m_service, &transceiver));
    QVERIFY(waitLoaded(*form));
    // Path under the library where a fetched table for this version is stored.
    const QString target = ParamEditRules::tableFileName(m_lib, version);
    if (refused) {
        QCOMPARE(form->tipLabel()->text(), QStringLiteral("Failed on load device parameter table"));
        QVERIFY(form->failureIcon()->isVisible());
        QVERIFY(!form->successIcon()->isVisible());
        // Without a table there are no rows, and restore all stays disabled.
        QCOMPARE(form->editor()->model()->rowCount(), 0);
        QVERIFY(!form->restoreAllButton()->isEnabled());
        QVERIFY(!QFile::exists(target));
    } else {
        QVERIFY(QFile::exists(target));
        // A fetched table is also added to the tables in memory, not only written to disk.
        QVERIFY(m_tables->FindTableByVersion(version));
        QCOMPARE(shown(*form, "1201"), QStringLiteral("5"));
        QVERIFY(form->successIcon()->isVisible());
    }
    udp.stop();
}

void TestParameterForm::noSession()
{
    // Never connected, so the form and the opener see no session.
    TSessionService idle;
    auto form = openForm(idle);
    // Arranged before show, since the message box comes up while the form is being shown.
    auto box = answerNextBox();
    form->show();
    QTRY_VERIFY_WITH_TIMEOUT(box->seen, kWaitMs);
    QCOMPARE(box->title, QStringLiteral("Error"));
    QCOMPARE(box->text, QStringLiteral("The proxy is disconnected!"));
    QCOMPARE(form->editor()->model()->rowCount(), 0);

    box = answerNextBox();
    QTest::mouseClick(form->loadButton(), Qt::LeftButton);
    // No QTRY: the box has been answered by the time the click returns.
    QCOMPARE(box->text, QStringLiteral("The proxy is disconnected!"));

    // The opener refuses before any window opens.
    box = answerNextBox();
    // Null parent; with no session the opener shows its message and opens no window.
    OpenDeviceParameterForm(idle, std::make_unique<TDevice>(), nullptr);
    QCOMPARE(box->text, QStringLiteral("The proxy is disconnected!"));
}

void TestParameterForm::parameterTestForm()
{
    auto device = std::make_unique<TDevice>();
    device->setBD_RM_MSStr(m_simDevice.number);
    device->setMFG_SN(m_simDevice.serial);
    // This time the device carries the simulator's own address.
    device->setIP_Addr(m_simDevice.ip);
    TDeviceParameterTestForm form(*m_service, std::move(device));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Parameter Test Form"));
    QVERIFY(form.tipEdit()->isReadOnly());

    // Clicks a button and waits until the form is no longer busy; false when it stays busy past
    // kWaitMs.
    auto run = [&form](QPushButton *button) {
        QTest::mouseClick(button, Qt::LeftButton);
        return QTest::qWaitFor([&form] { return !form.isBusy(); }, kWaitMs);
    };
    // Without an ID nothing is asked.
    QVERIFY(run(form.readButton()));
    QVERIFY(form.tipEdit()->text().isEmpty());

    form.idEdit()->setText(QStringLiteral("1201"));
    QVERIFY(run(form.readButton()));
    QCOMPARE(form.valueEdit()->text(), QStringLiteral("5"));
    QCOMPARE(form.tipEdit()->text(), QStringLiteral("Read succeed"));

    form.idEdit()->setText(QStringLiteral("1202"));
    form.valueEdit()->setText(QStringLiteral("17"));
    QVERIFY(run(form.writeButton()));
    QCOMPARE(form.tipEdit()->text(), QStringLiteral("Write succeed"));
    QCOMPARE(simValue("1202"), QByteArray("17"));

    // "Default_Value" as the value writes the parameter's default, and the value field then shows
    // it: 0 for 1202.
    form.valueEdit()->setText(QStringLiteral("Default_Value"));
    QVERIFY(run(form.writeButton()));
    QCOMPARE(form.tipEdit()->text(), QStringLiteral("Write succeed"));
    QCOMPARE(form.valueEdit()->text(), QStringLiteral("0"));

    // An ID the device lacks fails the read, which also clears the value field, and then fails the
    // write.
    form.idEdit()->setText(QStringLiteral("9999"));
    QVERIFY(run(form.readButton()));
    QCOMPARE(form.tipEdit()->text(), QStringLiteral("Read failed"));
    QVERIFY(form.valueEdit()->text().isEmpty());
    form.valueEdit()->setText(QStringLiteral("1"));
    QVERIFY(run(form.writeButton()));
    QCOMPARE(form.tipEdit()->text(), QStringLiteral("Write failed"));

    form.idEdit()->setText(QStringLiteral("1210"));
    // The last read before the screenshot, so that it shows the text row.
    QVERIFY(run(form.readButton()));
    keep(form, QStringLiteral("parameter-test-form.png"));
}

// QTEST_MAIN builds the application and runs the private slots in the order they are declared.
QTEST_MAIN(TestParameterForm)
#include "tst_parameterform.moc"
