/*
 * Drives one connect attempt from the option dialog through discovery to a session, either to a
 * local proxy found on the network or to a proxy reached through the cloud relay.
 * RunConnectWorkflow picks a path. Each path shows its modal dialog, then hands a target to the
 * window's session service, whose result comes back in a callback. On success, the session is
 * attached, the remembered connection in the settings is rewritten and the workspace is shown. A
 * failed local attempt from the last-proxy or automatic path falls back to the manual search, and
 * finish closes the attempt and emits finished once.
 */
#include "app/dialogs/TConnectWorkflow.h"

#include "app/MessageBoxes.h"
#include "app/TBaseFrame.h"
#include "app/TConnectDefaults.h"
#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/dialogs/TAutoProxySearchForm.h"
#include "app/dialogs/TLastProxySearchForm.h"
#include "app/dialogs/TProxySearchForm.h"
#include "app/dialogs/TSelectConnectOptionForm.h"
#include "app/dialogs/WaitCursor.h"
#include "app/views/DeviceWorkspace.h"
#include "common/Text.h"
#include "common/TraceLog.h"
#include "ops/TSessionService.h"

#include <QHostAddress>
#include <QLabel>

#include <limits>

namespace kerno {

namespace {

// Reads an unsigned number from the environment into a field of type T only when it parses and
// fits; otherwise the field keeps its default, so for a 16-bit T the text "70000" leaves the field
// unchanged.
template <typename T>
bool envNumber(const char *name, T &value)
{
    bool ok = false;
    const uint v = qEnvironmentVariable(name).trimmed().toUInt(&ok);
    if (!ok || v > std::numeric_limits<T>::max())
        return false;
    value = T(v);
    return true;
}

// Accepts only IPv4 text, so an IPv6 address or a host name in the interface or group variable is
// ignored rather than applied.
bool isIPv4(const QByteArray &text)
{
    QHostAddress address;
    return address.setAddress(QString::fromLatin1(text)) && address.protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace

TConnectWorkflow::Options TConnectWorkflow::Options::fromEnvironment()
{
    Options o;
    envNumber("KERNO_DISCOVERY_PORT", o.discovery.port);
    envNumber("KERNO_PROXY_PORT", o.lanPort);
    const QByteArray iface = qgetenv("KERNO_DISCOVERY_INTERFACE").trimmed();
    if (isIPv4(iface))
        o.discovery.interfaceAddress = iface;
    const QByteArray group = qgetenv("KERNO_DISCOVERY_GROUP").trimmed();
    if (isIPv4(group))
        o.discovery.group = group;
    return o;
}

TConnectWorkflow::TConnectWorkflow(TMainForm &mainForm, TSetting &setting, const TConnectDefaults &defaults,
                                   Options options, QObject *parent)
    : QObject(parent), m_mainForm(mainForm), m_setting(setting), m_defaults(defaults), m_options(std::move(options))
{
    // The connection limits reach the session service only here, at construction.
    m_mainForm.Session().setConnectLimits(m_options.limits);
}

TConnectWorkflow::~TConnectWorkflow() = default;

void TConnectWorkflow::showBusy()
{
    // There is one wait cursor per attempt; repeated calls while busy change nothing.
    if (!m_waitCursor)
        m_waitCursor = std::make_unique<WaitCursor>();
}

void TConnectWorkflow::endBusy()
{
    m_waitCursor.reset();
}

void TConnectWorkflow::finish()
{
    // The cursor is removed even when no attempt is running, while finished is emitted only once
    // per run.
    endBusy();
    if (!m_running)
        return;
    m_running = false;
    emit finished();
}

void TConnectWorkflow::RunConnectWorkflow()
{
    if (m_running)
        return; // an attempt is under way; its dialogs or its wait cursor show it
    m_running = true;
    TSelectConnectOptionForm select(m_setting, m_defaults.FactoryUser(), m_defaults.FactoryPassword(), &m_mainForm);
    if (select.exec() != QDialog::Accepted) {
        finish();
        return;
    }
    // Option 1 repeats the last connection by its remembered type, 2 searches automatically with
    // the user and password typed in the dialog, 3 searches manually and 4 asks for cloud details;
    // any other value ends the attempt.
    switch (select.Option()) {
    case 1:
        if (m_setting.LastConnectType() == "Cloud") {
            // LastProxyAcct is passed as the proxy ID, because a cloud success stores the ProxyID
            // there.
            OpenCloudConnection(m_setting.LastCloudAddr(), m_setting.LastCloudPort(), m_setting.LastProxyPass(),
                                m_setting.LastProxyAcct(), m_setting.LastCloudAcctPass(), m_setting.LastCloudAcct(),
                                [this](bool) { finish(); });
            // The workflow stays running until the session service answers; the callback then
            // calls finish.
            return;
        }
        runLastProxy();
        return;
    case 2:
        runAutoSearch(select.UserName(), select.Password());
        return;
    case 3:
        runManualSearch();
        return;
    case 4: {
        TCloudConnectForm cloud(m_options.cloud, &m_mainForm);
        if (cloud.exec() != QDialog::Accepted) {
            finish();
            return;
        }
        OpenCloudConnection(cloud.Server(), cloud.Port(), cloud.ProxyPassword(), cloud.ProxyID(),
                            cloud.AcctPassword(), cloud.Account(), [this](bool) { finish(); });
        return;
    }
    default:
        finish();
        return;
    }
}

void TConnectWorkflow::runLastProxy()
{
    // Copies: a successful connect rewrites the remembered values.
    const QByteArray serial = m_setting.LastProxyMFG_SN();
    const QByteArray password = m_setting.LastProxyPass();
    const QByteArray account = m_setting.LastProxyAcct();
    TLastProxySearchForm search(m_options.discovery, serial, &m_mainForm);
    if (m_options.lastSearchMs > 0)
        search.setSearchTimeoutMs(m_options.lastSearchMs);
    if (search.exec() != QDialog::Accepted) {
        // A proxy that is not found within the search time leads to the manual search, not to an
        // error.
        runManualSearch();
        return;
    }
    const QByteArray ip = search.ProxyIP();
    const QByteArray number = search.BD_RM_MS_Nbr();
    // ip and number are captured by value because the search dialog is a local object that may be
    // gone when the callback runs.
    ConnectLocal(ip, m_options.lanPort, serial, number, password, account, [this, ip, number](bool connected) {
        if (!connected) {
            runManualSearch();
            return;
        }
        ShowConnected(toText(number), toText(ip));
        finish();
    });
}

void TConnectWorkflow::runAutoSearch(const QByteArray &user, const QByteArray &password)
{
    TAutoProxySearchForm search(m_options.discovery, &m_mainForm);
    if (m_options.autoSearchMs > 0)
        search.setSearchTimeoutMs(m_options.autoSearchMs);
    if (search.exec() != QDialog::Accepted) {
        runManualSearch();
        return;
    }
    const QByteArray ip = search.ProxyIP();
    const QByteArray number = search.BD_RM_MS_Nbr();
    // The serial comes from the chosen reply; the account and password come from the option
    // dialog.
    ConnectLocal(ip, m_options.lanPort, search.MFG_SN(), number, password, user, [this, ip, number](bool connected) {
        if (!connected) {
            runManualSearch();
            return;
        }
        ShowConnected(toText(number), toText(ip));
        finish();
    });
}

void TConnectWorkflow::runManualSearch()
{
    // The manual search starts from the factory user and password and the configured LAN port; the
    // connect then uses the port, account and password that the dialog returns.
    TProxySearchForm search(m_options.discovery, m_defaults.FactoryUser(), m_defaults.FactoryPassword(),
                            m_options.lanPort, &m_mainForm);
    if (m_options.manualSearchMs > 0)
        search.setSearchMs(m_options.manualSearchMs);
    if (search.exec() != QDialog::Accepted) {
        finish();
        return;
    }
    const QByteArray ip = search.ProxyIP();
    const QByteArray number = search.BD_RM_MS_Nbr();
    ConnectLocal(ip, search.ProxyPort(), search.MFG_SN(), number, search.Password(), search.Account(),
                 [this, ip, number](bool connected) {
                     if (!connected) {
                         // Only the manual path reports a failure. m_lastOutcome holds the
                         // service's text, which is set just before this callback runs.
                         ShowErrorAndAbort(QStringLiteral("Can't connect to proxy:%1(%2)").arg(toText(number), toText(ip)),
                                           m_lastOutcome.text);
                         finish();
                         return;
                     }
                     ShowConnected(toText(number), toText(ip));
                     finish();
                 });
}

void TConnectWorkflow::ConnectLocal(const QByteArray &IP, quint16 Port, const QByteArray &MFG_SN,
                                    const QByteArray &BD_RM_MS_Nbr, const QByteArray &Password,
                                    const QByteArray &Account, Then then)
{
    showBusy();
    // Through the window's own disconnect, so that a workspace holding the old session hears that it
    // is gone; the service clears the UDP transfer list and frees the old session first.
    if (m_mainForm.HasProxy())
        m_mainForm.DoDisconnect();
    TLocalTarget target;
    target.IP = IP;
    target.Port = Port;
    target.MFG_SN = MFG_SN;
    target.BD_RM_MS_Nbr = BD_RM_MS_Nbr;
    target.Account = Account;
    target.Password = Password;
    // The target is copied into the callback so the settings can be written from it after the
    // caller's values are gone.
    m_mainForm.Session().ConnectLocal(target, this, [this, target, then](const TConnectOutcome &outcome) {
        endBusy();
        m_lastOutcome = outcome;
        if (!outcome.ok()) {
            // A cancelled attempt is not logged, but the continuation still receives false.
            if (outcome.cause != TConnectCause::ccCancelled)
                WriteLog(QStringLiteral("Connect failed: ") + outcome.text);
            if (then)
                then(false);
            return;
        }
        // The settings are rewritten only on success, so a failed attempt keeps the last working
        // proxy.
        m_mainForm.AttachSession();
        m_setting.setLastProxyIP(target.IP);
        m_setting.setLastProxyMFG_SN(target.MFG_SN);
        m_setting.setLastProxyAcct(target.Account);
        m_setting.setLastProxyPass(target.Password);
        m_setting.setLastProxyBD_RM_MS_Nbr(target.BD_RM_MS_Nbr);
        m_setting.setLastConnectType("Local");
        // A failed save is logged, and the connection is kept.
        if (const auto saved = m_setting.SaveSetting(); !saved)
            WriteLog(QStringLiteral("Settings not saved: ") + saved.error());
        if (then)
            then(true);
    });
}

void TConnectWorkflow::OpenCloudConnection(const QByteArray &Server, quint16 Port, const QByteArray &ProxyPass,
                                           const QByteArray &ProxyID, const QByteArray &AcctPass,
                                           const QByteArray &Acct, Then then)
{
    showBusy();
    TCloudTarget target;
    target.Server = Server;
    target.Port = Port;
    target.Acct = Acct;
    target.AcctPass = AcctPass;
    target.ProxyID = ProxyID;
    target.ProxyPass = ProxyPass;
    // The service looks the name up first and replaces the session only when it resolves; a
    // session it replaces ends in the window through the service's disconnected().
    m_mainForm.Session().ConnectCloud(target, this, [this, target, then](const TConnectOutcome &outcome) {
        endBusy();
        m_lastOutcome = outcome;
        if (outcome.ok()) {
            m_mainForm.AttachSession();
            // A cloud success stores the server as both the proxy address and the cloud address,
            // puts the proxy ID in the proxy account slot, and clears the local serial and number.
            m_setting.setLastProxyIP(target.Server);
            m_setting.setLastProxyAcct(target.ProxyID);
            m_setting.setLastProxyPass(target.ProxyPass);
            m_setting.setLastCloudAcct(target.Acct);
            m_setting.setLastCloudAcctPass(target.AcctPass);
            m_setting.setLastConnectType("Cloud");
            m_setting.setLastProxyBD_RM_MS_Nbr({});
            m_setting.setLastProxyMFG_SN({});
            m_setting.setLastCloudAddr(target.Server);
            m_setting.setLastCloudPort(target.Port);
            if (const auto saved = m_setting.SaveSetting(); !saved)
                WriteLog(QStringLiteral("Settings not saved: ") + saved.error());
            // The status line reads "Connected to:<server>-<proxy ID>".
            ShowConnected(toText(target.Server), toText(target.ProxyID));
            if (then)
                then(true);
            return;
        }
        // A resolve failure has its own message, a cancelled attempt shows nothing, and other
        // causes are mapped through cloudFailureText.
        if (outcome.cause == TConnectCause::ccResolveFailed) {
            ShowErrorAndAbort(QStringLiteral("Unable to resolve cloud server address"), outcome.text);
        } else if (outcome.cause != TConnectCause::ccCancelled) {
            const QString text = cloudFailureText(outcome.cloudCode, target.Server, target.Port);
            // Every attempt now ends with a cause; where the design has no message for it, its
            // sentence is the message rather than a silent failure.
            if (text.isEmpty())
                ShowErrorAndAbort(outcome.text);
            else
                ShowErrorAndAbort(text, outcome.text);
        }
        if (then)
            then(false);
    });
}

QString TConnectWorkflow::cloudFailureText(int cause, const QByteArray &server, quint16 port)
{
    // Codes -1 to -6 have fixed sentences, and -1 names the endpoint: server relay.example and
    // port 8860 give "Can't connect to cloud server relay.example port 8860". Any other code gives
    // "", which the caller replaces with the outcome text.
    switch (cause) {
    case -1:
        return QStringLiteral("Can't connect to cloud server %1 port %2").arg(toText(server)).arg(port);
    case -2:
        return QStringLiteral("Fail on login to cloud server, bad account or password");
    case -3:
    case -4:
        return QStringLiteral("Fail on bind to cloud proxy, bad proxy or password");
    case -5:
        return QStringLiteral("Fail on bind to cloud proxy, proxy is offline");
    case -6:
        return QStringLiteral("Timeout on bind to cloud proxy");
    default:
        return {};
    }
}

void TConnectWorkflow::ShowConnected(const QString &Number, const QString &Address)
{
    // The workspace is made only once, on the first connect, and only when a factory was given;
    // later connects reload the existing workspace.
    if (!m_mainForm.ManagementFrame() && m_options.makeWorkspace)
        m_mainForm.AttachManagementFrame(m_options.makeWorkspace());
    if (DeviceWorkspace *workspace = m_mainForm.ManagementFrame())
        workspace->LoadProxy(m_mainForm.Session());
    // If status panel 0 does not exist, this step is skipped.
    if (QLabel *panel = m_mainForm.statusPanel(0))
        panel->setText(QStringLiteral("Connected to:") + Number + QLatin1Char('-') + Address);
    // Command states are refreshed last, after the session and the workspace are in place.
    m_mainForm.UpdateCommandStates();
}

} // namespace kerno
