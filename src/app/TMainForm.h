#pragma once

#include <QHostAddress>
#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QToolBar;
class QVBoxLayout;

namespace kerno {

class AppObjects;
class DeviceWorkspace;
class TBaseFrame;
class TResServer;
class TSessionService;
class WindowLayout;

// The main window: menus, toolbar, status bar, the connection watch and the trace log switch. It owns
// the session service for its whole life (the proxy session lives there, off this thread), the
// device management workspace (from the first connection until "C&lose" or exit) and the resource
// server devices fetch firmware from. The window holds a proxy from a successful connect until
// disconnect, close, a broken link or the next connect. User-interface thread only.
class TMainForm : public QMainWindow
{
    Q_OBJECT

public:
    struct Options
    {
        quint16 resServerPort = 8849;  // 0: a free port (tests)
        QHostAddress resServerAddress{QHostAddress::AnyIPv4}; // devices on the site's network connect
        bool openResServer = true;
        bool fillWorkArea = true;      // place the window on the screen's work area
        // Put the window where it was last closed and its splitters as they were (WindowLayout).
        bool rememberLayout = true;
    };

    // objects must outlive the window.
    explicit TMainForm(AppObjects &objects, QWidget *parent = nullptr);
    TMainForm(AppObjects &objects, const Options &options, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The session service: every device operation of the window, its workspace and its dialogs
    // goes through it.
    TSessionService &Session() const { return *m_session; }
    // Whether the window holds a proxy (its command states follow it).
    bool HasProxy() const { return m_hasProxy; }
    bool EnableCompare() const;
    DeviceWorkspace *ManagementFrame() const { return m_workspace; }
    TResServer *ResServer() const { return FResServer.get(); }

    // The connect workflow started by "Connect", "Proxy" and the first activation. Until one is set
    // these commands do nothing.
    void setConnectWorkflow(std::function<void()> workflow) { m_connectWorkflow = std::move(workflow); }
    // A connect through Session() succeeded: the window now holds that proxy. The status bar names it
    // and the command states follow.
    void AttachSession();
    // The workspace made at the first connection; frame must implement DeviceWorkspace. It takes
    // the commands the proxy sends on its own that no open dialog takes.
    void AttachManagementFrame(std::unique_ptr<TBaseFrame> frame);

    void UpdateCommandStates();

    // The device-tree popup commands the workspace shows.
    QMenu *devicePopupMenu() const { return m_devicePopup; }
    QLabel *statusPanel(int index) const;
    QWidget *statusContainer() const { return m_statusContainer; }
    // The activity indicator in the second panel: shown while session operations are pending.
    QProgressBar *busyIndicator() const { return m_busy; }
    // The log file of the last "Enabel Log" check; empty before.
    const QString &logFileName() const { return m_logFileName; }

public slots:
    void OnStartProxy();
    // F1: the keyboard commands, the data folder and where the command line is described.
    void ShowHelp();
    void DoDisconnect();
    void DoCloseConnection();
    void DoOptions();
    // Tool menu: the link file and download set managers; Help menu: the FTP test window.
    void DoLinkFileManagement();
    void DoProjectFileManagement();
    void DoFtpTest();
    void SetLogEnabled(bool enabled);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildStatusBar();
    void onLinkBroken();
    void onSessionGone();
    void freeProxy();
    void freeWorkspace();
    void runConnectWorkflow();
    void applyGridHeightsToOwned();
    QAction *addPopupCommand(const QString &caption, void (DeviceWorkspace::*operation)());

    AppObjects &m_objects;
    std::unique_ptr<TSessionService> m_session;
    bool m_hasProxy = false;
    quint64 m_heldSession = 0; // the service's serial of the session the window holds
    std::unique_ptr<TBaseFrame> FManagementFrame;
    DeviceWorkspace *m_workspace = nullptr; // FManagementFrame seen as the workspace
    std::unique_ptr<TResServer> FResServer;
    std::unique_ptr<WindowLayout> m_layout; // null when the layout is not remembered
    bool FFirstActived = false;
    std::function<void()> m_connectWorkflow;
    QString m_logFileName;
    quint64 m_logGeneration = 0; // a log switched on again is not closed by the earlier switch-off

    QAction *m_actConnect = nullptr;        // "&Connect", File menu
    QAction *m_actDisconnect = nullptr;     // "&Disconnect"
    QAction *m_actClose = nullptr;          // "C&lose"
    QAction *m_actExit = nullptr;
    QAction *m_actCompare = nullptr;        // Tool menu
    QAction *m_actLinkFiles = nullptr;
    QAction *m_actProjectFiles = nullptr;
    QAction *m_actEnterProgMode = nullptr;
    QAction *m_actExitProgMode = nullptr;
    QAction *m_actOptions = nullptr;
    QAction *m_actAbout = nullptr;
    QAction *m_actEnableLog = nullptr;
    QAction *m_actFtpTest = nullptr;
    QAction *m_actHelp = nullptr;           // F1, no menu item
    QAction *m_tbProxy = nullptr;           // toolbar
    QAction *m_tbConnect = nullptr;
    QAction *m_tbDisconnect = nullptr;
    QAction *m_tbScan = nullptr;
    QAction *m_tbCompare = nullptr;
    QMenu *m_devicePopup = nullptr;
    QToolBar *m_toolBar = nullptr;
    QLabel *m_statusText = nullptr;
    QWidget *m_statusContainer = nullptr;
    QLabel *m_statusRight = nullptr;
    QProgressBar *m_busy = nullptr;
    QWidget *m_central = nullptr;
    QVBoxLayout *m_centralLayout = nullptr;
};

} // namespace kerno
