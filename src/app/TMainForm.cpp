/*
 * The application's main window. It builds the menus, toolbar and status bar, owns a
 * TSessionService, and hosts at most one DeviceWorkspace frame in its central layout. Connection
 * state lives in m_hasProxy and m_heldSession, and UpdateCommandStates turns that state into
 * enabled actions. Menu, toolbar and popup commands reach the workspace only while one is
 * attached. The service's linkBroken and disconnected signals release the window's hold. Closing
 * the window requires the workspace's consent and frees the workspace before the proxy.
 */
#include "app/TMainForm.h"

#include "app/AppObjects.h"
#include "app/MessageBoxes.h"
#include "app/TBaseForm.h"
#include "app/TBaseFrame.h"
#include "app/TSetting.h"
#include "app/VersionInfo.h"
#include "app/WindowLayout.h"
#include "app/TConnectDefaults.h"
#include "app/dialogs/TDownloadLinkFileManagerForm.h"
#include "app/dialogs/TFTPTestForm.h"
#include "app/dialogs/TProjectDownloadFileManagementForm.h"
#include "app/dialogs/TSettingForm.h"
#include "app/views/DeviceWorkspace.h"
#include "common/DateTimeText.h"
#include "common/TraceLog.h"
#include "i18n/TResLanguageManager.h"
#include "ops/TSessionService.h"
#include "ops/TUnaskedRouter.h"
#include "params/TParamTableLib.h"
#include "protocol/TTCPCmd.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <utility>

namespace kerno {

// Delegates with default Options: no resource server, no work-area fill and no remembered layout
// unless those defaults say otherwise.
TMainForm::TMainForm(AppObjects &objects, QWidget *parent) : TMainForm(objects, Options{}, parent) {}

// The order matters. The central layout must exist before a frame is attached, m_busy must exist
// before pendingChanged can arrive, and the actions must exist before UpdateCommandStates runs at
// the end.
TMainForm::TMainForm(AppObjects &objects, const Options &options, QWidget *parent)
    : QMainWindow(parent), m_objects(objects), m_session(std::make_unique<TSessionService>())
{
    setObjectName(QStringLiteral("MainForm"));
    m_central = new QWidget(this);
    m_centralLayout = new QVBoxLayout(m_central);
    m_centralLayout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_central);

    buildActions();
    buildMenus();
    buildToolBar();
    buildStatusBar();

    // The service watches the link on its own thread and tells once when it breaks; a teardown the
    // window did not ask for (a new connect replacing the session) ends the window's proxy too.
    connect(m_session.get(), &TSessionService::linkBroken, this, &TMainForm::onLinkBroken);
    connect(m_session.get(), &TSessionService::disconnected, this, &TMainForm::onSessionGone);
    connect(m_session.get(), &TSessionService::pendingChanged, this, [this](int count) {
        m_busy->setVisible(count > 0);
    });

    // Languages and parameter tables are loaded from the library folder before the window is first
    // shown.
    m_objects.languages().LoadFromPath(m_objects.libFolder());
    m_objects.paramTables().LoadFromPath(m_objects.libFolder());

    setWindowTitle(applicationCaption());

    // The resource server is optional. If Open fails it is reset, so the destructor and everything
    // else see null and skip it.
    if (options.openResServer) {
        FResServer = std::make_unique<TResServer>();
        FResServer->setPort(options.resServerPort);
        FResServer->setBindAddress(options.resServerAddress);
        FResServer->setWorkClass(TResServerDLWorker::workClass(m_objects.firmwareStore()));
        // Another program holding the port is no reason to stop: the tool works without it.
        if (!FResServer->Open())
            FResServer.reset();
    }

    // The window is sized to the screen's available area and then maximised.
    if (options.fillWorkArea) {
        if (QScreen *s = screen())
            setGeometry(s->availableGeometry());
        // The frame too must stay inside the work area: a maximised window is that, whatever the
        // window manager draws around it.
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // The saved geometry is restored after the work-area fill.
    if (options.rememberLayout) {
        m_layout = std::make_unique<WindowLayout>(WindowLayout::fileNameIn(m_objects.home()));
        m_layout->restoreGeometry(*this);
    }

    UpdateCommandStates();
    // Registers this window as the fallback owner, so message boxes opened while no window is
    // active are parented to the main window.
    setMessageBoxFallbackOwner(this);
}

// The order matters here too. Workspace teardown clears the router fallback through m_session, so
// it runs before the session is reset. The session's signals are cut first, so a teardown that
// emits linkBroken or disconnected does not call back into a half-destroyed window.
TMainForm::~TMainForm()
{
    if (FResServer)
        FResServer->Close();
    FResServer.reset();
    // A log switched off less than its pause ago is closed now.
    if (!m_actEnableLog->isChecked() && TraceLog::instance().isOpen())
        CloseLogFile();
    freeWorkspace();
    // The service ends its session (a command in flight is released) and its thread.
    disconnect(m_session.get(), nullptr, this, nullptr);
    m_session.reset();
    if (messageBoxOwner() == this)
        setMessageBoxFallbackOwner(nullptr);
}

// The actions are parented to the window. Menu items and toolbar buttons are separate QAction
// objects, and UpdateCommandStates keeps each pair in step.
void TMainForm::buildActions()
{
    auto make = [this](const QString &name, const QString &caption) {
        auto *action = new QAction(caption, this);
        action->setObjectName(name);
        return action;
    };
    // Every menu item has a mnemonic; the captions read as designed.
    m_actConnect = make(QStringLiteral("actConnect"), QStringLiteral("&Connect"));
    m_actDisconnect = make(QStringLiteral("actDisconnect"), QStringLiteral("&Disconnect"));
    m_actDisconnect->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_actClose = make(QStringLiteral("actClose"), QStringLiteral("C&lose"));
    m_actExit = make(QStringLiteral("actExit"), QStringLiteral("E&xit"));
    m_actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_actCompare = make(QStringLiteral("actCompare"), QStringLiteral("&Compare"));
    m_actLinkFiles = make(QStringLiteral("actLinkFiles"), QStringLiteral("Download &Link File Management"));
    m_actProjectFiles = make(QStringLiteral("actProjectFiles"), QStringLiteral("&Project Files Download Management"));
    m_actEnterProgMode = make(QStringLiteral("actEnterProgMode"), QStringLiteral("&Enter Program Device Nbr Mode"));
    m_actExitProgMode = make(QStringLiteral("actExitProgMode"), QStringLiteral("E&xit Program Device Nbr Mode"));
    m_actOptions = make(QStringLiteral("actOptions"), QStringLiteral("&Options ..."));
    m_actAbout = make(QStringLiteral("actAbout"), QStringLiteral("&About"));
    m_actEnableLog = make(QStringLiteral("actEnableLog"), QStringLiteral("Enabel &Log"));
    m_actEnableLog->setCheckable(true);
    m_actFtpTest = make(QStringLiteral("actFtpTest"), QStringLiteral("&Ftp Test"));
    m_actHelp = make(QStringLiteral("actHelp"), QStringLiteral("Help"));
    m_actHelp->setShortcut(QKeySequence(Qt::Key_F1));
    // Not a menu item (the Help menu holds what it holds); the window takes the key.
    addAction(m_actHelp);
    connect(m_actHelp, &QAction::triggered, this, &TMainForm::ShowHelp);

    QStyle *st = style();
    m_tbProxy = make(QStringLiteral("tbProxy"), QStringLiteral("Proxy"));
    m_tbProxy->setIcon(st->standardIcon(QStyle::SP_DriveNetIcon));
    m_tbConnect = make(QStringLiteral("tbConnect"), QStringLiteral("Connect"));
    m_tbConnect->setIcon(st->standardIcon(QStyle::SP_DialogApplyButton));
    m_tbDisconnect = make(QStringLiteral("tbDisconnect"), QStringLiteral("Disconnect"));
    m_tbDisconnect->setIcon(st->standardIcon(QStyle::SP_DialogCancelButton));
    m_tbScan = make(QStringLiteral("tbScan"), QStringLiteral("Scan"));
    m_tbScan->setIcon(st->standardIcon(QStyle::SP_BrowserReload));
    m_tbScan->setShortcut(QKeySequence(Qt::Key_F5));
    m_tbScan->setToolTip(QStringLiteral("Scan (F5)"));
    m_tbDisconnect->setToolTip(QStringLiteral("Disconnect (Ctrl+D)"));
    m_tbCompare = make(QStringLiteral("tbCompare"), QStringLiteral("Compare"));
    m_tbCompare->setIcon(st->standardIcon(QStyle::SP_FileDialogContentsView));

    // The menu's Connect and the toolbar's Connect and Proxy buttons all run the same stored
    // connect workflow.
    connect(m_actConnect, &QAction::triggered, this, &TMainForm::runConnectWorkflow);
    connect(m_tbConnect, &QAction::triggered, this, &TMainForm::runConnectWorkflow);
    connect(m_tbProxy, &QAction::triggered, this, &TMainForm::runConnectWorkflow);
    connect(m_actDisconnect, &QAction::triggered, this, &TMainForm::DoDisconnect);
    connect(m_tbDisconnect, &QAction::triggered, this, &TMainForm::DoDisconnect);
    connect(m_actClose, &QAction::triggered, this, &TMainForm::DoCloseConnection);
    connect(m_actExit, &QAction::triggered, this, &QWidget::close);
    // The compare lambda is shared by the menu item and the toolbar button. With no workspace
    // attached, it does nothing.
    auto compare = [this] {
        if (m_workspace)
            m_workspace->CompareDesignProject();
    };
    connect(m_actCompare, &QAction::triggered, this, compare);
    connect(m_tbCompare, &QAction::triggered, this, compare);
    connect(m_tbScan, &QAction::triggered, this, [this] {
        if (m_workspace)
            m_workspace->ScanDevices();
    });
    connect(m_actOptions, &QAction::triggered, this, &TMainForm::DoOptions);
    // This connects toggled, not triggered, so a setChecked in code fires it as well.
    // SetLogEnabled blocks the signal whenever it changes the check mark itself.
    connect(m_actEnableLog, &QAction::toggled, this, &TMainForm::SetLogEnabled);
    connect(m_actLinkFiles, &QAction::triggered, this, &TMainForm::DoLinkFileManagement);
    connect(m_actProjectFiles, &QAction::triggered, this, &TMainForm::DoProjectFileManagement);
    connect(m_actFtpTest, &QAction::triggered, this, &TMainForm::DoFtpTest);
    // "&About" and the program-number-mode items have no action.

    m_devicePopup = new QMenu(this);
    // The device context menu: each entry forwards to one DeviceWorkspace operation through
    // addPopupCommand.
    m_devicePopup->setObjectName(QStringLiteral("DevicePopup"));
    addPopupCommand(QStringLiteral("&Ring"), &DeviceWorkspace::DeviceOperate_Ring);
    addPopupCommand(QStringLiteral("Get &Information"), &DeviceWorkspace::DeviceOperate_GetInfo);
    addPopupCommand(QStringLiteral("Program &Nbr"), &DeviceWorkspace::DeviceOperate_ProgNbr);
    addPopupCommand(QStringLiteral("Program I&P address"), &DeviceWorkspace::DeviceOperate_ProgIP);
    addPopupCommand(QStringLiteral("P&aramenter"), &DeviceWorkspace::DeviceOperate_Parameter);
    m_devicePopup->addMenu(QStringLiteral("Set&up Utility"));
    addPopupCommand(QStringLiteral("Re&boot"), &DeviceWorkspace::DeviceOperate_Reboot);
    addPopupCommand(QStringLiteral("&Download"), &DeviceWorkspace::DeviceOperate_Download);
    addPopupCommand(QStringLiteral("Download Pro&ject"), &DeviceWorkspace::DeviceOperate_DownloadProject);
    addPopupCommand(QStringLiteral("&Expand"), &DeviceWorkspace::NodeOperate_Expand);
    addPopupCommand(QStringLiteral("&Collapse"), &DeviceWorkspace::NodeOperate_Collapse);
    addPopupCommand(QStringLiteral("Engineering bac&kup"), &DeviceWorkspace::DeviceOperate_BackupProject);
    addPopupCommand(QStringLiteral("Engineering re&store"), &DeviceWorkspace::DeviceOperate_RestoreProject);
    addPopupCommand(QStringLiteral("S&hell"), &DeviceWorkspace::DeviceOperate_Shell);
}

// Takes a pointer to a member function. The lambda checks m_workspace when triggered, not when
// built, so entries made before any workspace exists stay valid and do nothing until one is
// attached.
QAction *TMainForm::addPopupCommand(const QString &caption, void (DeviceWorkspace::*operation)())
{
    QAction *action = m_devicePopup->addAction(caption);
    connect(action, &QAction::triggered, this, [this, operation] {
        if (m_workspace)
            (m_workspace->*operation)();
    });
    return action;
}

// The menus reuse the action objects from buildActions, so enabling an action also enables its
// menu item.
void TMainForm::buildMenus()
{
    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(m_actConnect);
    file->addAction(m_actDisconnect);
    file->addAction(m_actClose);
    file->addSeparator();
    file->addAction(m_actExit);

    QMenu *tool = menuBar()->addMenu(QStringLiteral("&Tool"));
    tool->addAction(m_actCompare);
    tool->addAction(m_actLinkFiles);
    tool->addAction(m_actProjectFiles);
    tool->addAction(m_actEnterProgMode);
    tool->addAction(m_actExitProgMode);

    QMenu *setting = menuBar()->addMenu(QStringLiteral("&Setting"));
    setting->addAction(m_actOptions);

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(m_actAbout);
    help->addAction(m_actEnableLog);
    help->addAction(m_actFtpTest);
}

void TMainForm::buildToolBar()
{
    // The toolbar shows icons only, at 32 pixels, and cannot be dragged away.
    m_toolBar = addToolBar(QStringLiteral("Main"));
    m_toolBar->setObjectName(QStringLiteral("MainToolBar"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setMovable(false);
    m_toolBar->addAction(m_tbProxy);
    m_toolBar->addAction(m_tbConnect);
    m_toolBar->addAction(m_tbDisconnect);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_tbScan);
    m_toolBar->addAction(m_tbCompare);
}

// Three status panels. Panel 0 is a 250-pixel label for the connection text, panel 1 is a
// 100-pixel container holding the busy bar, and panel 2 is a label that takes the remaining width
// (stretch 1).
void TMainForm::buildStatusBar()
{
    m_statusText = new QLabel(this);
    m_statusText->setObjectName(QStringLiteral("StatusPanel0"));
    m_statusText->setFixedWidth(250);
    m_statusContainer = new QWidget(this);
    m_statusContainer->setObjectName(QStringLiteral("StatusPanel1"));
    m_statusContainer->setFixedWidth(100);
    auto *containerLayout = new QVBoxLayout(m_statusContainer);
    containerLayout->setContentsMargins(4, 2, 4, 2);
    m_busy = new QProgressBar(m_statusContainer);
    m_busy->setObjectName(QStringLiteral("BusyIndicator"));
    m_busy->setAccessibleName(QStringLiteral("Busy"));
    m_busy->setRange(0, 0); // no known end: the bar moves while anything is pending
    m_busy->setTextVisible(false);
    m_busy->setMaximumHeight(14);
    // Hidden until pendingChanged reports a count above zero.
    m_busy->hide();
    containerLayout->addWidget(m_busy);
    m_statusRight = new QLabel(this);
    m_statusRight->setObjectName(QStringLiteral("StatusPanel2"));
    statusBar()->addWidget(m_statusText);
    statusBar()->addWidget(m_statusContainer);
    statusBar()->addWidget(m_statusRight, 1);
}

// Only indices 0 and 2 are labels. Index 1, the busy-bar container, and any other index return
// nullptr.
QLabel *TMainForm::statusPanel(int index) const
{
    return index == 0 ? m_statusText : index == 2 ? m_statusRight : nullptr;
}

// Reflects what UpdateCommandStates last decided for the Compare menu action.
bool TMainForm::EnableCompare() const
{
    return m_actCompare->isEnabled();
}

// There are two states. With no proxy, only Connect is enabled. With a proxy and a connected
// session, everything except Connect and exit-program-mode is enabled. A held proxy whose session
// reports not connected matches neither branch, and every action keeps its current state.
void TMainForm::UpdateCommandStates()
{
    if (!m_hasProxy) {
        m_actConnect->setEnabled(true);
        m_tbConnect->setEnabled(true);
        m_actDisconnect->setEnabled(false);
        m_tbDisconnect->setEnabled(false);
        m_actEnterProgMode->setEnabled(false);
        m_actExitProgMode->setEnabled(false);
        m_actCompare->setEnabled(false);
        m_tbCompare->setEnabled(m_actCompare->isEnabled());
        m_tbScan->setEnabled(false);
        m_actClose->setEnabled(false);
    } else if (m_session->isConnected()) {
        m_actConnect->setEnabled(false);
        m_tbConnect->setEnabled(false);
        m_actDisconnect->setEnabled(true);
        m_tbDisconnect->setEnabled(true);
        m_actEnterProgMode->setEnabled(true);
        m_actExitProgMode->setEnabled(false);
        m_actCompare->setEnabled(true);
        m_tbCompare->setEnabled(m_actCompare->isEnabled());
        m_tbScan->setEnabled(true);
        m_actClose->setEnabled(true);
    }
}

// Records the session's serial, so a later Disconnect targets this session and not one opened
// after it.
void TMainForm::AttachSession()
{
    m_hasProxy = true;
    m_heldSession = m_session->sessionSerial();
    m_statusText->setText(QStringLiteral("Connected to:") + m_session->description());
    UpdateCommandStates();
}

// Any previous frame is freed first, which saves its splitters and clears the router fallback. A
// null frame just leaves the central area empty. A frame that is not a DeviceWorkspace trips the
// assert in debug builds and is otherwise destroyed when this function returns.
void TMainForm::AttachManagementFrame(std::unique_ptr<TBaseFrame> frame)
{
    freeWorkspace();
    m_workspace = dynamic_cast<DeviceWorkspace *>(frame.get());
    Q_ASSERT_X(m_workspace || !frame, "AttachManagementFrame", "the frame is no DeviceWorkspace");
    if (!m_workspace)
        return;
    FManagementFrame = std::move(frame);
    // The frame is reparented and added to the layout before its splitters are restored and it is
    // shown, so the restored sizes apply to the visible layout.
    FManagementFrame->setParent(m_central);
    m_centralLayout->addWidget(FManagementFrame.get());
    if (m_layout)
        m_layout->restoreSplitters(*this, *FManagementFrame);
    FManagementFrame->show();
    DeviceWorkspace *workspace = m_workspace;
    // Commands the router hands to no one else go to the workspace. The lambda captures the
    // workspace pointer, not the window, and is keyed on the frame so that freeWorkspace can
    // remove it before the frame dies.
    m_session->router().setFallback(FManagementFrame.get(), [workspace](std::unique_ptr<TTCPCmd> &cmd) {
        workspace->ProcCmdReceived(cmd);
        return true; // what the workspace did not keep is freed by the router
    });
}

// m_hasProxy makes repeated calls harmless. std::exchange passes the held serial to Disconnect and
// leaves 0 behind in one step.
void TMainForm::freeProxy()
{
    if (!m_hasProxy)
        return;
    m_hasProxy = false;
    // Queued behind whatever the service is doing: the UDP transfer list is cleared, then the
    // session is disconnected and freed, on the service's thread. Only the session this window
    // holds: a connect asked meanwhile stays.
    m_session->Disconnect(std::exchange(m_heldSession, 0));
    // The text named a link that is gone.
    m_statusText->clear();
}

// Splitters are saved while the frame still exists. The router fallback is cleared before the
// frame is destroyed, so the router never calls a deleted workspace. With nothing attached, this
// is a no-op.
void TMainForm::freeWorkspace()
{
    if (m_layout && FManagementFrame)
        m_layout->saveSplitters(*this, *FManagementFrame);
    m_session->router().setFallback(nullptr, {});
    m_workspace = nullptr;
    FManagementFrame.reset();
}

// An empty workflow callback makes every connect command do nothing.
void TMainForm::runConnectWorkflow()
{
    if (m_connectWorkflow)
        m_connectWorkflow();
}

// Entered through a queued call from event() on the first activation.
void TMainForm::OnStartProxy()
{
    runConnectWorkflow();
}

// A modal rich-text help box. %1 is the build version, and %2 is the home folder with native
// separators, HTML-escaped so the path cannot break the markup.
void TMainForm::ShowHelp()
{
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("HelpBox"));
    box.setWindowTitle(QStringLiteral("Kerno-Device help"));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral(
        "<p><b>Kerno-Device %1</b></p>"
        "<table cellpadding=\"2\">"
        "<tr><td>F5</td><td>Scan the site</td></tr>"
        "<tr><td>Ctrl+D</td><td>Disconnect from the proxy</td></tr>"
        "<tr><td>Ctrl+Q</td><td>Exit</td></tr>"
        "<tr><td>F1</td><td>This help</td></tr>"
        "<tr><td>Alt+letter</td><td>The menu or command with that letter underlined</td></tr>"
        "</table>"
        "<p>Data folder (settings, Lib, FWFile, ProjectFiles, DownloadLinkFiles):<br>%2</p>"
        "<p>The command line tool <tt>kerno</tt> does the same work from a terminal: "
        "<tt>kerno --help</tt>, <tt>man kerno</tt>.</p>")
                        .arg(QStringLiteral(KERNO_VERSION), QDir::toNativeSeparators(m_objects.home()).toHtmlEscaped()));
    box.exec();
}

// The workspace stays attached and is told the link broke. Only the proxy is released, unlike
// DoCloseConnection, which removes the workspace as well.
void TMainForm::DoDisconnect()
{
    if (m_workspace)
        m_workspace->OnNetBreak();
    freeProxy();
    UpdateCommandStates();
}

// Removes the workspace first, saving its layout, then releases the proxy.
void TMainForm::DoCloseConnection()
{
    freeWorkspace();
    freeProxy();
    UpdateCommandStates();
}

void TMainForm::onLinkBroken()
{
    // A break of a session the window no longer holds (already disconnected, being replaced) needs
    // nothing more.
    if (!m_hasProxy)
        return;
    // This handles a broken link the same way as a user disconnect.
    if (m_workspace)
        m_workspace->OnNetBreak();
    freeProxy();
    UpdateCommandStates();
}

// Unlike freeProxy, this asks the service for no Disconnect, because the service has already torn
// the session down. The window clears its own state directly.
void TMainForm::onSessionGone()
{
    // The service tore the session down without the window asking (a new connect replaces it): the
    // window lets go of it as on a broken link, with nothing left to disconnect.
    if (!m_hasProxy)
        return;
    if (m_workspace)
        m_workspace->OnNetBreak();
    m_hasProxy = false;
    m_heldSession = 0;
    m_statusText->clear();
    UpdateCommandStates();
}

// Acts only when the dialog is accepted. The workspace reacts to the new settings first, then
// every owned frame and dialog gets the new grid heights.
void TMainForm::DoOptions()
{
    TSettingForm form(AppSetting(), this);
    if (form.exec() != QDialog::Accepted)
        return;
    if (m_workspace)
        m_workspace->SettingChanged();
    applyGridHeightsToOwned();
}

void TMainForm::DoLinkFileManagement()
{
    TDownloadLinkFileManagerForm form(m_objects.linkFiles(), m_objects.devModels(), this);
    form.exec();
}

void TMainForm::DoProjectFileManagement()
{
    TProjectDownloadFileManagementForm form(m_objects.projectFiles(), this);
    form.exec();
}

// The test window opens prefilled with the server and user from the connect defaults file; the
// password is typed in.
void TMainForm::DoFtpTest()
{
    TFTPTestForm form(m_objects.connectDefaults().FtpTestServer(), m_objects.connectDefaults().FtpTestUser(), this);
    form.exec();
}

// Reads the heights once. findChildren searches recursively, so nested frames and any open child
// dialogs are all reached.
void TMainForm::applyGridHeightsToOwned()
{
    const int header = AppSetting().GridHeaderHeight();
    const int row = AppSetting().GridRowHeight();
    for (TBaseFrame *frame : findChildren<TBaseFrame *>())
        frame->ApplyGridRowHeight(header, row);
    for (TBaseForm *form : findChildren<TBaseForm *>())
        form->ApplyGridRowHeight(header, row);
}

// m_logGeneration ties each delayed close to the toggle that scheduled it. Switching on opens a
// new file in the home folder, named with timestamp digits. If the open fails, the check mark is
// cleared and the error shown.
void TMainForm::SetLogEnabled(bool enabled)
{
    if (enabled) {
        ++m_logGeneration;
        m_logFileName = QDir(m_objects.home())
                            .filePath(QStringLiteral("Kerno_Device_Trans") + timestampDigits() + QStringLiteral(".log"));
        const auto opened = OpenLogFile(m_logFileName);
        if (!opened) {
            // A check mark over a log that is not being written would mislead the installer.
            const QSignalBlocker block(m_actEnableLog);
            // The blocker keeps this setChecked from re-entering SetLogEnabled through toggled.
            m_actEnableLog->setChecked(false);
            ShowError(opened.error());
            return;
        }
        SetTraceEnabled(true);
    } else {
        SetTraceEnabled(false);
        // Writers that passed the trace test just before finish their line first; the window goes
        // on meanwhile, and a log switched on again in between stays open.
        const quint64 generation = ++m_logGeneration;
        // Example: switching off at generation 5 schedules a close carrying 5. Switching on within
        // 100 ms raises the generation to 6, so the timer sees 6 ≠ 5 and leaves the new log open.
        QTimer::singleShot(100, this, [this, generation] {
            if (generation == m_logGeneration && !m_actEnableLog->isChecked())
                CloseLogFile();
        });
    }
    // Called directly rather than through the action, the check mark is made to match, with
    // signals blocked to avoid recursion.
    if (m_actEnableLog->isChecked() != enabled) {
        const QSignalBlocker block(m_actEnableLog);
        m_actEnableLog->setChecked(enabled);
    }
}

bool TMainForm::event(QEvent *event)
{
    // FFirstActived ensures that only the first activation starts the connect workflow; later
    // activations pass straight through.
    if (event->type() == QEvent::WindowActivate && !FFirstActived) {
        FFirstActived = true;
        // Queued, so the window is painted before the connect dialog comes up.
        QMetaObject::invokeMethod(this, &TMainForm::OnStartProxy, Qt::QueuedConnection);
    }
    return QMainWindow::event(event);
}

// The workspace can veto the close, for example to keep unsaved work. When the close is accepted,
// the geometry is saved and the workspace is freed before the proxy, as in DoCloseConnection. The
// destructor's later freeWorkspace then finds nothing left to do.
void TMainForm::closeEvent(QCloseEvent *event)
{
    if (m_workspace && !m_workspace->QueryLeave()) {
        event->ignore();
        return;
    }
    if (m_layout)
        m_layout->saveGeometry(*this);
    freeWorkspace();
    freeProxy();
    event->accept();
}

} // namespace kerno
