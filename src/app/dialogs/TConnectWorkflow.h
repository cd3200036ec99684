#pragma once

#include "app/dialogs/TCloudConnectForm.h"
#include "proxy/TMulticastThread.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace kerno {

class TBaseFrame;
class TConnectDefaults;
class TMainForm;
class TSetting;

// The connect workflow of the main window: asks how to connect, finds or asks for the proxy, makes
// the one proxy session (LAN or cloud), remembers it in the settings and shows the connection in the
// main window. Everything runs on the user-interface thread; a connection attempt blocks it behind
// the wait cursor (the LAN login for up to its command time-out, the cloud bind for up to
// cloudBindWaitMs).
//
// The main window, settings and defaults are back references that must outlive the workflow.
class TConnectWorkflow
{
public:
    struct Options
    {
        TMulticastOptions discovery;
        // The LAN proxy's TCP port; 8900 on every site (the simulator may listen elsewhere).
        quint16 lanPort = 8900;
        int cloudBindWaitMs = 5000;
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

    TConnectWorkflow(TMainForm &mainForm, TSetting &setting, const TConnectDefaults &defaults, Options options);

    // Entry: "Select connect option" and what the choice leads to.
    void RunConnectWorkflow();

    bool ConnectLocal(const QByteArray &IP, quint16 Port, const QByteArray &MFG_SN, const QByteArray &BD_RM_MS_Nbr,
                      const QByteArray &Password, const QByteArray &Account);
    // Resolves the server, connects and reports a failure by its message. True when connected.
    bool OpenCloudConnection(const QByteArray &Server, quint16 Port, const QByteArray &ProxyPass,
                             const QByteArray &ProxyID, const QByteArray &AcctPass, const QByteArray &Acct);
    struct CloudResult
    {
        bool ok = false;
        int cause = 0;
    };
    CloudResult ConnectCloud(const QByteArray &Server, const QByteArray &Address, quint16 Port,
                             const QByteArray &ProxyPass, const QByteArray &ProxyID, const QByteArray &AcctPass,
                             const QByteArray &Acct);
    void ShowConnected(const QString &Number, const QString &Address);

    // The message of a cloud failure cause; empty for a cause that shows none.
    static QString cloudFailureText(int cause, const QByteArray &server, quint16 port);

    const Options &options() const { return m_options; }

private:
    // Tells the workspace the link is gone and frees the proxy session with its transfer.
    void freeProxy();
    void runManualSearch();
    bool runLastProxy();
    bool runAutoSearch(const QByteArray &user, const QByteArray &password);
    bool WaitCloudBind(const class TNetProxy &proxy);

    TMainForm &m_mainForm;
    TSetting &m_setting;
    const TConnectDefaults &m_defaults;
    Options m_options;
};

} // namespace kerno
