#pragma once

#include "app/AppObjects.h"
#include "app/TBaseFrame.h"
#include "app/views/DeviceWorkspace.h"
#include "protocol/TTCPCmd.h"
#include "sim/lib/SimHost.h"

#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace kerno {
class TMainForm;
}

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

// A simulated proxy with a small site on 127.0.0.1 (a free port), and the main window's session
// connected to it as the connect workflow connects it.
class SimProxy
{
public:
    static constexpr const char *kPassword = "site-pw-8";
    SimProxy();
    // Connects form's session, waits for the outcome and hands the session to the window. True when
    // connected.
    bool connect(TMainForm &form);
    QByteArray number() const;
    std::unique_ptr<sim::SimHost> host;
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

    void LoadProxy(TSessionService &) override { note("LoadProxy"); }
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
