#pragma once

#include "app/dialogs/TCloudConnectForm.h"
#include "ops/TConnectSequence.h"
#include "proxy/TMulticastThread.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kerno {

class TBaseFrame;
class TConnectDefaults;
class TMainForm;
class TSetting;
class WaitCursor;

// The connect workflow of the main window: asks how to connect, finds or asks for the proxy, makes
// the one proxy session (LAN or cloud) through the main window's session service, remembers it in
// the settings and shows the connection in the main window.
//
// The dialogs, their texts and their order are the design's. Every network wait goes through the
// service: the workflow asks, shows the wait cursor, and goes on in the result handler, so the window
// stays painted and responsive while a proxy takes its time to answer. finished() tells when a run is
// over (connected or not); a second start while one runs is ignored.
//
// The main window, settings and defaults are back references that must outlive the workflow.
class TConnectWorkflow : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        TMulticastOptions discovery;
        // The LAN proxy's TCP port; 8900 on every site (the simulator may listen elsewhere).
        quint16 lanPort = 8900;
        // The time limits of every connect (LAN and cloud), given to the session service.
        TConnectLimits limits;
        // Search limits of the dialogs (tests shorten them); 0: the dialog's own.
        int lastSearchMs = 0;
        int autoSearchMs = 0;
        int manualSearchMs = 0;
        TCloudConnectDefaults cloud;
        // Makes the device management workspace at the first connection; none yet: the window shows
        // the connection in its status bar only.
        std::function<std::unique_ptr<TBaseFrame>()> makeWorkspace;

        // The defaults overridden by the environment: KERNO_DISCOVERY_PORT,
        // KERNO_DISCOVERY_INTERFACE (an IPv4 address, e.g. 127.0.0.1), KERNO_DISCOVERY_GROUP and
        // KERNO_PROXY_PORT. Values that do not parse are ignored.
        static Options fromEnvironment();
    };
    // Continues a step of the workflow with its result (true: connected).
    using Then = std::function<void(bool connected)>;

    TConnectWorkflow(TMainForm &mainForm, TSetting &setting, const TConnectDefaults &defaults, Options options,
                     QObject *parent = nullptr);
    ~TConnectWorkflow() override;

    // Entry: "Select connect option" and what the choice leads to. Returns once the next step waits
    // for the network or the run is over.
    void RunConnectWorkflow();
    bool running() const { return m_running; }

    // Frees any proxy the window holds, then connects and logs in through the service; then gets
    // the result (after the settings are saved on success). No message of its own.
    void ConnectLocal(const QByteArray &IP, quint16 Port, const QByteArray &MFG_SN, const QByteArray &BD_RM_MS_Nbr,
                      const QByteArray &Password, const QByteArray &Account, Then then = {});
    // Resolves the server, connects and binds through the service, and reports a failure by its
    // message (the cause sentence as its detail); on success shows the connection. then gets the
    // result.
    void OpenCloudConnection(const QByteArray &Server, quint16 Port, const QByteArray &ProxyPass,
                             const QByteArray &ProxyID, const QByteArray &AcctPass, const QByteArray &Acct,
                             Then then = {});
    void ShowConnected(const QString &Number, const QString &Address);

    // The message of a cloud failure code; empty for a code the design gives none.
    static QString cloudFailureText(int cause, const QByteArray &server, quint16 port);

    const Options &options() const { return m_options; }
    // The outcome of the last connection attempt (what the messages showed).
    const TConnectOutcome &lastOutcome() const { return m_lastOutcome; }

signals:
    void finished();

private:
    void finish();
    void runManualSearch();
    void runLastProxy();
    void runAutoSearch(const QByteArray &user, const QByteArray &password);
    void showBusy();
    void endBusy();

    TMainForm &m_mainForm;
    TSetting &m_setting;
    const TConnectDefaults &m_defaults;
    Options m_options;
    bool m_running = false;
    std::unique_ptr<WaitCursor> m_waitCursor;
    TConnectOutcome m_lastOutcome;
};

} // namespace kerno
