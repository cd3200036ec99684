#pragma once

#include "app/AppObjects.h"
#include "app/TBaseFrame.h"
#include "app/TProxyLink.h"
#include "app/views/DeviceWorkspace.h"
#include "protocol/TTCPCmd.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace kerno::test {

// A data folder and a key file of its own for each test, so nothing leaks between tests or into the
// user's folders.
class AppHome
{
public:
    AppHome();
    QString path() const { return m_dir.path(); }
    QString keyFile() const { return m_dir.filePath(QStringLiteral("keys/user.key")); }
    QString settingsFile() const { return m_dir.filePath(QStringLiteral("Kerno-Device.cfg")); }
    AppObjects::Options options() const;
    void writeFile(const QString &name, const QByteArray &content) const;
    QByteArray readFile(const QString &name) const;

private:
    QTemporaryDir m_dir;
};

// The link the main window watches, driven by the test (the proxy session of the connect workflow
// plugs in here).
class ScriptedLink : public TProxyLink
{
public:
    struct State
    {
        bool connected = true;
        bool breaked = false;
        int disconnects = 0;
        bool destroyed = false;
        std::deque<std::unique_ptr<TTCPCmd>> pending;
    };
    explicit ScriptedLink(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~ScriptedLink() override { m_state->destroyed = true; }
    bool Connected() const override { return m_state->connected; }
    bool ProxyBreaked() const override { return m_state->breaked; }
    std::unique_ptr<TTCPCmd> PickCmd() override;
    void Disconnect() override { ++m_state->disconnects; m_state->connected = false; }
    QString description() const override { return QStringLiteral("Proxy 127.0.0.1"); }

private:
    std::shared_ptr<State> m_state;
};

// A workspace that notes what it was asked to do.
class RecordingWorkspace : public TBaseFrame, public DeviceWorkspace
{
public:
    struct Log
    {
        QStringList calls;
        bool allowLeave = true;
        bool keepCommands = false;
        std::vector<std::unique_ptr<TTCPCmd>> kept;
        bool destroyed = false;
    };
    explicit RecordingWorkspace(std::shared_ptr<Log> log) : m_log(std::move(log)) {}
    ~RecordingWorkspace() override { m_log->destroyed = true; }

    void OnNetBreak() override { note("OnNetBreak"); }
    void ProcCmdReceived(std::unique_ptr<TTCPCmd> &cmd) override;
    void SettingChanged() override { note("SettingChanged"); }
    bool QueryLeave() override { note("QueryLeave"); return m_log->allowLeave; }
    void CompareDesignProject() override { note("CompareDesignProject"); }
    void ScanDevices() override { note("ScanDevices"); }
    void DeviceOperate_Ring() override { note("DeviceOperate_Ring"); }
    void DeviceOperate_GetInfo() override { note("DeviceOperate_GetInfo"); }
    void DeviceOperate_ProgNbr() override { note("DeviceOperate_ProgNbr"); }
    void DeviceOperate_ProgIP() override { note("DeviceOperate_ProgIP"); }
    void DeviceOperate_Parameter() override { note("DeviceOperate_Parameter"); }
    void DeviceOperate_Reboot() override { note("DeviceOperate_Reboot"); }
    void DeviceOperate_Download() override { note("DeviceOperate_Download"); }
    void DeviceOperate_DownloadProject() override { note("DeviceOperate_DownloadProject"); }
    void NodeOperate_Expand() override { note("NodeOperate_Expand"); }
    void NodeOperate_Collapse() override { note("NodeOperate_Collapse"); }
    void DeviceOperate_BackupProject() override { note("DeviceOperate_BackupProject"); }
    void DeviceOperate_RestoreProject() override { note("DeviceOperate_RestoreProject"); }
    void DeviceOperate_Shell() override { note("DeviceOperate_Shell"); }

private:
    void note(const char *call) { m_log->calls << QString::fromLatin1(call); }
    std::shared_ptr<Log> m_log;
};

} // namespace kerno::test
