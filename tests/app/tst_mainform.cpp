/*
 * Tests the main window TMainForm against a simulated proxy site: its caption, menus, toolbar and
 * device popup, which actions are enabled with and without a connected session, and what happens
 * when the link breaks, is disconnected, or the window closes. Each test builds an AppHome,
 * AppObjects from its options, and a TMainForm with quietOptions. Connected attaches a
 * RecordingWorkspace whose calls go into a Log shared with the test, then connects a SimProxy, so
 * the test can read the calls even after the window has destroyed the workspace. runOnService runs
 * work on the session service and spins the event loop until it completes. Other tests cover the
 * busy indicator, the trace log toggle, the optional resource server, menu mnemonics, keyboard
 * shortcuts, and window and splitter layout saved across two windows on one home.
 */
#include "support_AppFixture.h"

#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/VersionInfo.h"
#include "common/TraceLog.h"
#include "ops/TSessionService.h"
#include "protocol/TTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"
#include "transfer/TResServer.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSet>
#include <QSplitter>
#include <QTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QToolBar>

#include <atomic>
#include <functional>

using namespace kerno;
using namespace kerno::test;

namespace {

// The resource server and fillWorkArea are both off, so a test window starts without listening on
// a port; resourceServerIsOptional turns the server back on.
TMainForm::Options quietOptions()
{
    TMainForm::Options options;
    options.openResServer = false;
    options.fillWorkArea = false;
    return options;
}

// findChild searches all descendants by objectName, so one lookup reaches menu and toolbar actions
// alike.
QAction *action(const TMainForm &form, const char *name)
{
    return form.findChild<QAction *>(QString::fromLatin1(name));
}

// Separators become "-", so a comparison shows the menu's structure; captions keep their & marks
// for exact mnemonic checks.
QStringList captions(const QList<QAction *> &actions)
{
    QStringList out;
    for (QAction *a : actions)
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

// The caption as the user reads it: the mnemonic marks are not shown.
QStringList visible(const QList<QAction *> &actions)
{
    QStringList out = captions(actions);
    for (QString &caption : out)
        caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return out;
}

// The letter Alt+letter reaches the item by; null when the caption has none.
QChar mnemonic(const QString &caption)
{
    // The lookbehind skips an & that follows another &, and [^&] skips "&&". So "E&xit" gives 'x',
    // "&File" gives 'f' after lowering, and "a&&b" gives a null QChar.
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("(?<!&)&([^&])")).match(caption);
    return match.hasMatch() ? match.captured(1).at(0).toLower() : QChar();
}

// Answers the next modal box: notes its text and closes it.
void answerNextBox(QString &text)
{
    // A zero-delay timer fires once the event loop runs, which is inside the modal box's own loop.
    // If the active modal widget is not a message box yet, the lambda re-arms itself for the next
    // pass. Because text is captured by reference, the caller's string must outlive the box.
    QTimer::singleShot(0, [&text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(text);
            return;
        }
        // The result reads "objectName:text", so a caller can tell which box it was, as
        // keyboardShortcuts does with "HelpBox:".
        text = box->objectName() + QLatin1Char(':') + box->text();
        box->accept();
    });
}

// A workspace and a proxy session on a simulated site, as the first connection leaves the window.
struct Connected
{
    // Shared with the workspace, so the recorded calls and the destroyed flag stay readable after
    // the window frees the workspace.
    std::shared_ptr<RecordingWorkspace::Log> log = std::make_shared<RecordingWorkspace::Log>();
    SimProxy proxy;

    // The workspace is attached before connecting, so it is in place to hear the session's events.
    // The result is whatever the proxy's connect returns.
    bool attach(TMainForm &form, bool withWorkspace = true)
    {
        if (withWorkspace)
            form.AttachManagementFrame(std::make_unique<RecordingWorkspace>(log));
        return proxy.connect(form);
    }
};

// Runs work on the window's session service and waits for it.
void runOnService(TMainForm &form, std::function<void(TNetProxy *)> work)
{
    // QTRY spins the event loop, which lets the completion callback that sets done be delivered
    // while the test waits up to 20 seconds.
    bool done = false;
    form.Session().Run(&form, std::move(work), [&] { done = true; });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
}

} // namespace

class TestMainForm : public QObject
{
    Q_OBJECT

private slots:
    void captionMenusAndToolbar();
    void statesWithoutProxy();
    void statesWhenConnected();
    void proxyNotYetConnectedChangesNothing();
    void brokenLinkIsNoticed();
    void unaskedCommandsGoToTheWorkspace();
    void disconnectKeepsWorkspaceCloseFreesIt();
    void popupCommandsReachTheWorkspace();
    void firstActivationStartsConnectOnce();
    void closingAsksTheWorkspace();
    void busyIndicatorFollowsPendingWork();
    void enableLogOpensAndClosesTheTraceFile();
    void resourceServerIsOptional();
    void everyMenuItemHasAMnemonic();
    void keyboardShortcuts();
    void layoutIsRemembered();
};

void TestMainForm::captionMenusAndToolbar()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    // The title reads "Kerno-Device-" followed by the build kind ("Release" or "Debug", checked
    // next) and KERNO_VERSION in parentheses.
    QCOMPARE(form.windowTitle(), QStringLiteral("Kerno-Device-%1(%2)").arg(GetComments(), QStringLiteral(KERNO_VERSION)));
    QVERIFY(GetComments() == QLatin1String("Release") || GetComments() == QLatin1String("Debug"));
    QVERIFY(GetVersionInfoValue(QStringLiteral("NoSuchKey")).isEmpty());

    const QList<QAction *> top = form.menuBar()->actions();
    QCOMPARE(captions(top), (QStringList{"&File", "&Tool", "&Setting", "&Help"}));
    // Compared with their & marks, so the mnemonic position of each File item and the separator
    // before Exit are pinned exactly.
    QCOMPARE(captions(top[0]->menu()->actions()), (QStringList{"&Connect", "&Disconnect", "C&lose", "-", "E&xit"}));
    QCOMPARE(visible(top[1]->menu()->actions()),
             (QStringList{"Compare", "Download Link File Management", "Project Files Download Management",
                          "Enter Program Device Nbr Mode", "Exit Program Device Nbr Mode"}));
    QCOMPARE(visible(top[2]->menu()->actions()), (QStringList{"Options ..."}));
    QCOMPARE(visible(top[3]->menu()->actions()), (QStringList{"About", "Enabel Log", "Ftp Test"}));
    QVERIFY(action(form, "actEnableLog")->isCheckable());

    auto *toolBar = form.findChild<QToolBar *>(QStringLiteral("MainToolBar"));
    QVERIFY(toolBar);
    QCOMPARE(captions(toolBar->actions()), (QStringList{"Proxy", "Connect", "Disconnect", "-", "Scan", "Compare"}));
    QCOMPARE(toolBar->toolButtonStyle(), Qt::ToolButtonIconOnly);

    QCOMPARE(visible(form.devicePopupMenu()->actions()),
             (QStringList{"Ring", "Get Information", "Program Nbr", "Program IP address", "Paramenter",
                          "Setup Utility", "Reboot", "Download", "Download Project", "Expand", "Collapse",
                          "Engineering backup", "Engineering restore", "Shell"}));
    // Index 5 is "Setup Utility": it carries a submenu, which starts out empty.
    QMenu *setup = form.devicePopupMenu()->actions()[5]->menu();
    QVERIFY(setup && setup->actions().isEmpty());

    QCOMPARE(form.statusPanel(0)->width(), 250);
    QCOMPARE(form.statusContainer()->width(), 100);
    QVERIFY(form.statusPanel(2));
    QVERIFY(form.statusPanel(0)->text().isEmpty());
}

void TestMainForm::statesWithoutProxy()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    QVERIFY(!form.HasProxy());
    QVERIFY(!form.Session().isConnected());
    QVERIFY(action(form, "actConnect")->isEnabled());
    QVERIFY(action(form, "tbConnect")->isEnabled());
    QVERIFY(action(form, "tbProxy")->isEnabled());
    QVERIFY(!action(form, "actDisconnect")->isEnabled());
    QVERIFY(!action(form, "tbDisconnect")->isEnabled());
    QVERIFY(!action(form, "actEnterProgMode")->isEnabled());
    QVERIFY(!action(form, "actExitProgMode")->isEnabled());
    QVERIFY(!action(form, "actCompare")->isEnabled());
    QVERIFY(!action(form, "tbCompare")->isEnabled());
    QVERIFY(!form.EnableCompare());
    QVERIFY(!action(form, "tbScan")->isEnabled());
    QVERIFY(!action(form, "actClose")->isEnabled());
    QVERIFY(form.busyIndicator()->isHidden());
}

void TestMainForm::statesWhenConnected()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    Connected c;
    QVERIFY(c.attach(form));
    QVERIFY(form.HasProxy());
    QVERIFY(!action(form, "actConnect")->isEnabled());
    QVERIFY(!action(form, "tbConnect")->isEnabled());
    QVERIFY(action(form, "actDisconnect")->isEnabled());
    QVERIFY(action(form, "tbDisconnect")->isEnabled());
    QVERIFY(action(form, "actEnterProgMode")->isEnabled());
    QVERIFY(!action(form, "actExitProgMode")->isEnabled());
    QVERIFY(form.EnableCompare());
    QVERIFY(action(form, "tbCompare")->isEnabled());
    QVERIFY(action(form, "tbScan")->isEnabled());
    QVERIFY(action(form, "actClose")->isEnabled());
    // The first status panel shows "Connected to:" followed by the simulated proxy's number, a
    // dash, and the address.
    QCOMPARE(form.statusPanel(0)->text(), QStringLiteral("Connected to:%1-127.0.0.1").arg(QString::fromLatin1(c.proxy.number())));

    action(form, "tbScan")->trigger();
    action(form, "tbCompare")->trigger();
    action(form, "actCompare")->trigger();
    // Scan reaches ScanDevices. The toolbar's and the Tool menu's Compare both reach
    // CompareDesignProject, hence two entries.
    QCOMPARE(c.log->calls, (QStringList{"ScanDevices", "CompareDesignProject", "CompareDesignProject"}));

    // The next connect replaces the session: the old one ends first (its link closes), and the
    // workspace hears of it.
    QVERIFY(c.proxy.connect(form));
    // mid(3) skips the three calls above; the only new call is the break notice for the session
    // that was replaced.
    QCOMPARE(c.log->calls.mid(3), QStringList{"OnNetBreak"});
    QVERIFY(form.HasProxy());
    QVERIFY(action(form, "actDisconnect")->isEnabled());
    // Settles at one link: the old session's link is closed and the new one stays open.
    QTRY_COMPARE_WITH_TIMEOUT(c.proxy.host->linkCount(), 1, 10000);
}

void TestMainForm::proxyNotYetConnectedChangesNothing()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    // A session handed over that is not (or no longer) connected.
    form.AttachSession();
    // HasProxy is true, but the actions stay as they are with no session: they follow the
    // connection state, not merely the presence of a proxy.
    QVERIFY(form.HasProxy());
    QVERIFY(action(form, "actConnect")->isEnabled());
    QVERIFY(!action(form, "actDisconnect")->isEnabled());
}

// The link dies (no heartbeat answered): the service tells the window once, which tells the
// workspace and gives the commands back; the workspace stays, showing the broken state.
void TestMainForm::brokenLinkIsNoticed()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    Connected c;
    QVERIFY(c.attach(form));
    runOnService(form, [](TNetProxy *proxy) {
        // A 300 ms heartbeat with a 1500 ms timeout lets the break be detected within seconds. The
        // change is made through runOnService, where the proxy's transfer is run.
        proxy->Transfer()->setHeartbeatTimer(300);
        proxy->Transfer()->setHeartbeatTimeout(1500);
    });
    c.proxy.host->setIgnoreHeartbeats(true);
    QTRY_VERIFY_WITH_TIMEOUT(!form.HasProxy(), 20000);
    // Exactly one OnNetBreak: the workspace is told of the break only once.
    QCOMPARE(c.log->calls, QStringList{"OnNetBreak"});
    QVERIFY(action(form, "actConnect")->isEnabled());
    QVERIFY(!action(form, "tbScan")->isEnabled());
    QVERIFY(form.ManagementFrame());
    QVERIFY(form.statusPanel(0)->text().isEmpty());
    // The session is torn down on the service's thread: the simulator sees its link close.
    QTRY_COMPARE_WITH_TIMEOUT(c.proxy.host->linkCount(), 0, 20000);
}

// What the proxy sends on its own and no dialog takes reaches the workspace, which may keep it.
void TestMainForm::unaskedCommandsGoToTheWorkspace()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    Connected c;
    // keepCommands makes the workspace hold on to the commands it receives, so the test can
    // inspect them afterwards.
    c.log->keepCommands = true;
    QVERIFY(c.attach(form));
    const QByteArray serial = c.proxy.host->site().devices().at(1).serial;
    QVERIFY(c.proxy.host->sendTip(serial));
    QVERIFY(c.proxy.host->sendRebootReport(serial));
    QVERIFY(c.proxy.host->sendShellReport(serial, "no shell window open"));
    // kept is compared as size_t. Three unasked messages are sent, and each one arrives through
    // ProcCmdReceived.
    QTRY_COMPARE_WITH_TIMEOUT(c.log->kept.size(), size_t(3), 20000);
    QCOMPARE(c.log->calls.count(QStringLiteral("ProcCmdReceived")), 3);
    // Kept in arrival order: the first entry is the tip and the third is the shell report, each
    // matched by its two-byte command code.
    QCOMPARE(c.log->kept[0]->CmdCodeStr(), QByteArray("\xA0\x2D"));
    QCOMPARE(c.log->kept[2]->CmdCodeStr(), QByteArray("\x04\x05"));

    // Without a workspace they are freed; nothing breaks.
    action(form, "actClose")->trigger();
    // Close detaches and destroys the workspace; the shared log records its destruction.
    QVERIFY(c.log->destroyed);
    QVERIFY(c.proxy.connect(form));
    QVERIFY(c.proxy.host->sendTip(serial));
    // The pause gives the tip time to arrive while no workspace is attached; the test passes as
    // long as nothing fails.
    QTest::qWait(200);
}

void TestMainForm::disconnectKeepsWorkspaceCloseFreesIt()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    Connected c;
    QVERIFY(c.attach(form));
    // Counts the session's ends: one after Disconnect, and a second after the later Close.
    QSignalSpy gone(&form.Session(), &TSessionService::disconnected);
    action(form, "actDisconnect")->trigger();
    QVERIFY(!form.HasProxy());
    QCOMPARE(c.log->calls, QStringList{"OnNetBreak"});
    QVERIFY(form.ManagementFrame());
    QVERIFY(!c.log->destroyed);
    // Close is disabled after a disconnect even though the workspace is still attached.
    QVERIFY(!action(form, "actClose")->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(c.proxy.host->linkCount(), 0, 20000);

    QVERIFY(c.proxy.connect(form));
    QVERIFY(action(form, "actClose")->isEnabled());
    action(form, "actClose")->trigger();
    QVERIFY(!form.HasProxy());
    QVERIFY(!form.ManagementFrame());
    QVERIFY(c.log->destroyed);
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 2, 20000);
    QVERIFY(action(form, "actConnect")->isEnabled());
}

void TestMainForm::popupCommandsReachTheWorkspace()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    const QList<QAction *> popup = form.devicePopupMenu()->actions();
    for (QAction *a : popup)
        a->trigger(); // no workspace: nothing happens, nothing breaks
    auto log = std::make_shared<RecordingWorkspace::Log>();
    form.AttachManagementFrame(std::make_unique<RecordingWorkspace>(log));
    for (QAction *a : popup)
        a->trigger();
    // Thirteen calls for fourteen popup items: "Setup Utility" only holds its submenu and reaches
    // no workspace method.
    QCOMPARE(log->calls,
             (QStringList{"DeviceOperate_Ring", "DeviceOperate_GetInfo", "DeviceOperate_ProgNbr",
                          "DeviceOperate_ProgIP", "DeviceOperate_Parameter", "DeviceOperate_Reboot",
                          "DeviceOperate_Download", "DeviceOperate_DownloadProject", "NodeOperate_Expand",
                          "NodeOperate_Collapse", "DeviceOperate_BackupProject",
                          "DeviceOperate_RestoreProject", "DeviceOperate_Shell"}));
}

void TestMainForm::firstActivationStartsConnectOnce()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    int started = 0;
    // Replaces the connect dialog with a counter, so the test can count how often the connect
    // workflow starts.
    form.setConnectWorkflow([&] { ++started; });
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTRY_COMPARE(started, 1);
    // Synthetic deactivate and activate events: a later activation must not start the workflow
    // again. The short wait gives any queued start a chance to show.
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(&form, &deactivate);
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&form, &activate);
    QTest::qWait(20);
    QCOMPARE(started, 1);
    action(form, "actConnect")->trigger();
    action(form, "tbConnect")->trigger();
    action(form, "tbProxy")->trigger();
    // The first activation counts 1, and the three explicit connect actions start it each time,
    // for a total of 4.
    QCOMPARE(started, 4);
}

void TestMainForm::closingAsksTheWorkspace()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    Connected c;
    QVERIFY(c.attach(form));
    form.show();
    // With allowLeave false the workspace refuses to leave, so close() fails and the session and
    // workspace are both kept.
    c.log->allowLeave = false;
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    QVERIFY(form.HasProxy());
    QVERIFY(!c.log->destroyed);

    c.log->allowLeave = true;
    QVERIFY(form.close());
    QVERIFY(!form.HasProxy());
    QVERIFY(c.log->destroyed);
    QTRY_COMPARE_WITH_TIMEOUT(c.proxy.host->linkCount(), 0, 20000);
}

void TestMainForm::busyIndicatorFollowsPendingWork()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Atomic because the loop below runs on the service's thread while the test writes the flag on
    // the main thread.
    std::atomic<bool> release{false};
    form.Session().Run(&form, [&release](TNetProxy *) {
        while (!release.load())
            QThread::msleep(5);
    }, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(form.busyIndicator()->isVisible(), 10000);
    QCOMPARE(form.busyIndicator()->accessibleName(), QStringLiteral("Busy"));
    release = true;
    QTRY_VERIFY_WITH_TIMEOUT(form.busyIndicator()->isHidden(), 10000);
}

void TestMainForm::enableLogOpensAndClosesTheTraceFile()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    QAction *log = action(form, "actEnableLog");
    log->trigger();
    QVERIFY(log->isChecked());
    QVERIFY(TraceLog::instance().isOpen());
    QVERIFY(TraceLog::instance().traceEnabled());
    // The trace file lies directly in the home directory. Its name is Kerno_Device_Trans followed
    // by exactly 17 digits and .log.
    const QFileInfo file(form.logFileName());
    QCOMPARE(QDir::cleanPath(file.absolutePath()), QDir::cleanPath(home.path()));
    QVERIFY(QRegularExpression(QStringLiteral("^Kerno_Device_Trans\\d{17}\\.log$")).match(file.fileName()).hasMatch());
    WriteTraceLog(QStringLiteral("traffic"));

    log->trigger();
    QVERIFY(!log->isChecked());
    QVERIFY(!TraceLog::instance().traceEnabled());
    // Closed after a short pause that lets a writer finish its line; the window does not wait.
    QTRY_VERIFY(!TraceLog::instance().isOpen());
    QFile written(form.logFileName());
    QVERIFY(written.open(QIODevice::ReadOnly));
    // Each written line ends with two spaces, the message, and CRLF.
    QVERIFY(written.readAll().endsWith("  traffic\r\n"));
}

void TestMainForm::resourceServerIsOptional()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm::Options options = quietOptions();
    options.openResServer = true;
    // Port 0 lets the system choose a free port, so the first window surely gets a running server.
    options.resServerPort = 0;
    options.resServerAddress = QHostAddress(QHostAddress::LocalHost);
    {
        TMainForm form(objects, options);
        QVERIFY(form.ResServer());
        QVERIFY(form.ResServer()->Running());
    }
    // The port is taken by another program: the window comes up without a server, silently.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    options.resServerPort = holder.serverPort();
    TMainForm form(objects, options);
    QVERIFY(!form.ResServer());
}

void TestMainForm::everyMenuItemHasAMnemonic()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    // The device popup is checked alongside every top-level menu; each menu's letters must be
    // distinct only within that menu.
    QList<QMenu *> menus{form.devicePopupMenu()};
    QSet<QChar> topLetters;
    for (QAction *top : form.menuBar()->actions()) {
        // Top-level letters must also be distinct across the whole menu bar.
        QVERIFY2(!mnemonic(top->text()).isNull(), qPrintable(top->text()));
        QVERIFY2(!topLetters.contains(mnemonic(top->text())), qPrintable(top->text()));
        topLetters.insert(mnemonic(top->text()));
        menus << top->menu();
    }
    for (QMenu *menu : menus) {
        QSet<QChar> letters;
        for (QAction *item : menu->actions()) {
            if (item->isSeparator())
                continue;
            const QChar letter = mnemonic(item->text());
            QVERIFY2(!letter.isNull(), qPrintable(item->text()));
            // Two items on one letter would make Alt+letter cycle instead of choose.
            QVERIFY2(!letters.contains(letter), qPrintable(item->text()));
            letters.insert(letter);
        }
    }
}

void TestMainForm::keyboardShortcuts()
{
    AppHome home;
    AppObjects objects(home.options());
    TMainForm form(objects, quietOptions());
    // An empty workflow, so the activation below does not open the connect dialog.
    form.setConnectWorkflow([] {});
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    Connected c;
    QVERIFY(c.attach(form));

    QTest::keyClick(&form, Qt::Key_F5);
    QCOMPARE(c.log->calls, QStringList{"ScanDevices"});

    QString help;
    // Armed before F1 because the help box is modal; it is answered before the key click returns.
    answerNextBox(help);
    QTest::keyClick(&form, Qt::Key_F1);
    QVERIFY2(help.startsWith(QStringLiteral("HelpBox:")), qPrintable(help));
    QVERIFY(help.contains(QStringLiteral("F5")) && help.contains(QStringLiteral("Ctrl+D")));
    // The help text names the home directory, written with the platform's native separators.
    QVERIFY(help.contains(QDir::toNativeSeparators(objects.home())));
    // The help box took the activation away; the shortcuts that follow need the window active
    // again.
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QTest::keyClick(&form, Qt::Key_D, Qt::ControlModifier);
    QVERIFY(!form.HasProxy());
    QTRY_COMPARE_WITH_TIMEOUT(c.proxy.host->linkCount(), 0, 20000);
    QCOMPARE(c.log->calls, (QStringList{"ScanDevices", "OnNetBreak"}));
    // Disconnected: F5 has nothing to scan through.
    QTest::keyClick(&form, Qt::Key_F5);
    // Still two calls: F5 added nothing once disconnected.
    QCOMPARE(c.log->calls.size(), 2);

    QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    // Ctrl+Q closes the window; QTRY allows for the close being handled through the event loop.
    QTRY_VERIFY(!form.isVisible());
}

void TestMainForm::layoutIsRemembered()
{
    AppHome home;
    const QRect placed(40, 50, 640, 420);
    // Builds a workspace that holds a splitter named TreeSplitter, the name the test later looks
    // up to check that the sizes were saved and restored.
    auto workspace = [](std::shared_ptr<RecordingWorkspace::Log> log) {
        auto frame = std::make_unique<RecordingWorkspace>(std::move(log));
        auto *splitter = new QSplitter(frame.get());
        splitter->setObjectName(QStringLiteral("TreeSplitter"));
        splitter->addWidget(new QWidget);
        splitter->addWidget(new QWidget);
        splitter->resize(600, 300);
        return frame;
    };
    {
        AppObjects objects(home.options());
        TMainForm form(objects, quietOptions());
        form.setConnectWorkflow([] {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.setGeometry(placed);
        auto log = std::make_shared<RecordingWorkspace::Log>();
        form.AttachManagementFrame(workspace(log));
        auto *splitter = form.findChild<QSplitter *>(QStringLiteral("TreeSplitter"));
        QVERIFY(splitter);
        splitter->setSizes({150, 450});
        // setSizes can be adjusted by the layout, so the size is awaited to within 2 pixels.
        QTRY_VERIFY(qAbs(splitter->sizes().value(0) - 150) <= 2);
        // Closing the first window stores its geometry and splitter sizes in the home.
        QVERIFY(form.close());
    }
    // New AppObjects on the same home, so the second window reads back what the first one stored.
    AppObjects objects(home.options());
    TMainForm again(objects, quietOptions());
    again.setConnectWorkflow([] {});
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.geometry().size(), placed.size());
    QCOMPARE(again.geometry().topLeft(), placed.topLeft());
    // The splitter sizes are applied when a workspace is attached, after the window is already
    // shown.
    again.AttachManagementFrame(workspace(std::make_shared<RecordingWorkspace::Log>()));
    auto *splitter = again.findChild<QSplitter *>(QStringLiteral("TreeSplitter"));
    QVERIFY(splitter);
    // Within the pixel the handle's rounding may take.
    QTRY_VERIFY2(qAbs(splitter->sizes().value(0) - 150) <= 2, qPrintable(QString::number(splitter->sizes().value(0))));
    // The settings file keeps its own format: the layout lives in a file of its own.
    QVERIFY(!home.readFile(QStringLiteral("Kerno-Device.cfg")).contains("Geometry"));
}

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
