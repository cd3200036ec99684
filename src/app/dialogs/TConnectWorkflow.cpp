#include "app/dialogs/TConnectWorkflow.h"

#include "app/MessageBoxes.h"
#include "app/TBaseFrame.h"
#include "app/TConnectDefaults.h"
#include "app/TMainForm.h"
#include "app/TNetProxyLink.h"
#include "app/TSetting.h"
#include "app/dialogs/TAutoProxySearchForm.h"
#include "app/dialogs/TLastProxySearchForm.h"
#include "app/dialogs/TProxySearchForm.h"
#include "app/dialogs/TSelectConnectOptionForm.h"
#include "app/dialogs/WaitCursor.h"
#include "common/Text.h"
#include "common/TraceLog.h"
#include "protocol/TUDPCmdTransferManager.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QThread>

namespace kerno {

namespace {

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
                                   Options options)
    : m_mainForm(mainForm), m_setting(setting), m_defaults(defaults), m_options(std::move(options))
{
}

void TConnectWorkflow::RunConnectWorkflow()
{
    TSelectConnectOptionForm select(m_setting, m_defaults.FactoryUser(), m_defaults.FactoryPassword(), &m_mainForm);
    if (select.exec() != QDialog::Accepted)
        return;
    switch (select.Option()) {
    case 1:
        if (m_setting.LastConnectType() == "Cloud") {
            OpenCloudConnection(m_setting.LastCloudAddr(), m_setting.LastCloudPort(), m_setting.LastProxyPass(),
                                m_setting.LastProxyAcct(), m_setting.LastCloudAcctPass(), m_setting.LastCloudAcct());
            return;
        }
        if (!runLastProxy())
            runManualSearch();
        return;
    case 2:
        if (!runAutoSearch(select.UserName(), select.Password()))
            runManualSearch();
        return;
    case 3:
        runManualSearch();
        return;
    case 4: {
        TCloudConnectForm cloud(m_options.cloud, &m_mainForm);
        if (cloud.exec() != QDialog::Accepted)
            return;
        OpenCloudConnection(cloud.Server(), cloud.Port(), cloud.ProxyPassword(), cloud.ProxyID(),
                            cloud.AcctPassword(), cloud.Account());
        return;
    }
    default:
        return;
    }
}

bool TConnectWorkflow::runLastProxy()
{
    // Copies: a successful connect rewrites the remembered values.
    const QByteArray serial = m_setting.LastProxyMFG_SN();
    const QByteArray password = m_setting.LastProxyPass();
    const QByteArray account = m_setting.LastProxyAcct();
    TLastProxySearchForm search(m_options.discovery, serial, &m_mainForm);
    if (m_options.lastSearchMs > 0)
        search.setSearchTimeoutMs(m_options.lastSearchMs);
    if (search.exec() != QDialog::Accepted)
        return false;
    const QByteArray ip = search.ProxyIP();
    const QByteArray number = search.BD_RM_MS_Nbr();
    if (!ConnectLocal(ip, m_options.lanPort, serial, number, password, account))
        return false;
    ShowConnected(toText(number), toText(ip));
    return true;
}

bool TConnectWorkflow::runAutoSearch(const QByteArray &user, const QByteArray &password)
{
    TAutoProxySearchForm search(m_options.discovery, &m_mainForm);
    if (m_options.autoSearchMs > 0)
        search.setSearchTimeoutMs(m_options.autoSearchMs);
    if (search.exec() == QDialog::Accepted
        && ConnectLocal(search.ProxyIP(), m_options.lanPort, search.MFG_SN(), search.BD_RM_MS_Nbr(), password, user)) {
        QCoreApplication::processEvents();
        ShowConnected(toText(search.BD_RM_MS_Nbr()), toText(search.ProxyIP()));
    }
    return m_mainForm.Proxy() != nullptr;
}

void TConnectWorkflow::runManualSearch()
{
    TProxySearchForm search(m_options.discovery, m_defaults.FactoryUser(), m_defaults.FactoryPassword(),
                            m_options.lanPort, &m_mainForm);
    if (m_options.manualSearchMs > 0)
        search.setSearchMs(m_options.manualSearchMs);
    if (search.exec() != QDialog::Accepted)
        return;
    if (!ConnectLocal(search.ProxyIP(), search.ProxyPort(), search.MFG_SN(), search.BD_RM_MS_Nbr(),
                      search.Password(), search.Account())) {
        ShowErrorAndAbort(QStringLiteral("Can't connect to proxy:%1(%2)")
                              .arg(toText(search.BD_RM_MS_Nbr()), toText(search.ProxyIP())));
        return;
    }
    ShowConnected(toText(search.BD_RM_MS_Nbr()), toText(search.ProxyIP()));
}

void TConnectWorkflow::freeProxy()
{
    // Through the window's own disconnect, so that a workspace holding the old session hears that it
    // is gone before it is freed.
    if (m_mainForm.Proxy())
        m_mainForm.DoDisconnect();
    UDPCmdTransferManager().Clear();
}

bool TConnectWorkflow::ConnectLocal(const QByteArray &IP, quint16 Port, const QByteArray &MFG_SN,
                                    const QByteArray &BD_RM_MS_Nbr, const QByteArray &Password,
                                    const QByteArray &Account)
{
    WaitCursor wait;
    freeProxy();
    auto proxy = std::make_unique<TNetProxy>();
    proxy->setProxyIP(IP);
    proxy->setProxyPort(Port);
    proxy->setAccount(Account);
    proxy->setPassword(Password);
    proxy->setBD_RM_MS_Nbr(BD_RM_MS_Nbr);
    proxy->setMFG_SN(MFG_SN);
    proxy->setConnectType(pctLocal);
    if (!proxy->Connect() || !proxy->Login())
        return false;

    m_mainForm.AttachProxy(std::make_unique<TNetProxyLink>(std::move(proxy), toText(BD_RM_MS_Nbr), toText(IP)));
    m_setting.setLastProxyIP(IP);
    m_setting.setLastProxyMFG_SN(MFG_SN);
    m_setting.setLastProxyAcct(Account);
    m_setting.setLastProxyPass(Password);
    m_setting.setLastProxyBD_RM_MS_Nbr(BD_RM_MS_Nbr);
    m_setting.setLastConnectType("Local");
    if (const auto saved = m_setting.SaveSetting(); !saved)
        WriteLog(QStringLiteral("Settings not saved: ") + saved.error());
    return true;
}

bool TConnectWorkflow::OpenCloudConnection(const QByteArray &Server, quint16 Port, const QByteArray &ProxyPass,
                                           const QByteArray &ProxyID, const QByteArray &AcctPass,
                                           const QByteArray &Acct)
{
    QByteArray address;
    {
        WaitCursor wait;
        const QHostInfo info = QHostInfo::fromName(toText(Server));
        for (const QHostAddress &a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                address = a.toString().toLatin1();
                break;
            }
        }
    }
    if (address.isEmpty()) {
        ShowErrorAndAbort(QStringLiteral("Unable to resolve cloud server address"));
        return false;
    }
    const CloudResult result = ConnectCloud(Server, address, Port, ProxyPass, ProxyID, AcctPass, Acct);
    if (result.ok) {
        ShowConnected(toText(Server), toText(ProxyID));
        return true;
    }
    const QString text = cloudFailureText(result.cause, Server, Port);
    if (!text.isEmpty())
        ShowErrorAndAbort(text);
    return false;
}

QString TConnectWorkflow::cloudFailureText(int cause, const QByteArray &server, quint16 port)
{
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

TConnectWorkflow::CloudResult TConnectWorkflow::ConnectCloud(const QByteArray &Server, const QByteArray &Address,
                                                             quint16 Port, const QByteArray &ProxyPass,
                                                             const QByteArray &ProxyID, const QByteArray &AcctPass,
                                                             const QByteArray &Acct)
{
    WaitCursor wait;
    freeProxy();
    auto proxy = std::make_unique<TNetProxy>();
    proxy->setCloudServer(Address);
    proxy->setCloudPort(Port);
    proxy->setCloudAcct(Acct);
    proxy->setCloudAcctPass(AcctPass);
    proxy->setCloudProxyID(ProxyID);
    proxy->setCloudProxyPass(ProxyPass);
    proxy->setConnectType(pctCloud);
    if (!proxy->Connect())
        return {false, -1};
    if (!WaitCloudBind(*proxy)) {
        const auto *cloud = dynamic_cast<const TCloudTCPCmdTransfer *>(proxy->Transfer());
        return {false, cloud ? cloud->ErrorCode() : 0};
    }

    m_mainForm.AttachProxy(std::make_unique<TNetProxyLink>(std::move(proxy), toText(Server), toText(ProxyID)));
    m_setting.setLastProxyIP(Server);
    m_setting.setLastProxyAcct(ProxyID);
    m_setting.setLastProxyPass(ProxyPass);
    m_setting.setLastCloudAcct(Acct);
    m_setting.setLastCloudAcctPass(AcctPass);
    m_setting.setLastConnectType("Cloud");
    m_setting.setLastProxyBD_RM_MS_Nbr({});
    m_setting.setLastProxyMFG_SN({});
    m_setting.setLastCloudAddr(Server);
    m_setting.setLastCloudPort(Port);
    if (const auto saved = m_setting.SaveSetting(); !saved)
        WriteLog(QStringLiteral("Settings not saved: ") + saved.error());
    return {true, 0};
}

bool TConnectWorkflow::WaitCloudBind(const TNetProxy &proxy)
{
    const auto *cloud = dynamic_cast<const TCloudTCPCmdTransfer *>(proxy.Transfer());
    if (!cloud)
        return false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (cloud->Binded())
            return true;
        const TTCPCmdTransferState state = cloud->State();
        if (state == ttsLoginFail || state == ttsBindFail || state == ttsBindTimeout)
            return false;
        if (timer.elapsed() >= m_options.cloudBindWaitMs)
            return false;
        QThread::msleep(10);
    }
}

void TConnectWorkflow::ShowConnected(const QString &Number, const QString &Address)
{
    if (!m_mainForm.ManagementFrame() && m_options.makeWorkspace)
        m_mainForm.AttachManagementFrame(m_options.makeWorkspace());
    if (QLabel *panel = m_mainForm.statusPanel(0))
        panel->setText(QStringLiteral("Connected to:") + Number + QLatin1Char('-') + Address);
    m_mainForm.UpdateCommandStates();
}

} // namespace kerno
