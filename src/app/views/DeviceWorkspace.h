#pragma once

#include <memory>

namespace kerno {

class TSessionService;
class TTCPCmd;

// What the main window calls on the device management workspace (the view that fills it once a proxy
// is connected): the link watch, the toolbar and menu commands and the device-tree popup commands.
// The workspace view implements it next to its frame base class. User-interface thread.
class DeviceWorkspace
{
public:
    virtual ~DeviceWorkspace() = default;

    // Work starts with a newly connected proxy: every device operation goes through service (the
    // main window's, valid while the workspace lives).
    virtual void LoadProxy(TSessionService &service) { (void)service; }
    virtual void OnNetBreak() = 0;
    // An unasked command from the proxy; the workspace may keep it (it moves out of cmd), otherwise
    // the caller frees it.
    virtual void ProcCmdReceived(std::unique_ptr<TTCPCmd> &cmd) = 0;
    virtual void SettingChanged() = 0;
    // False when the user chose to stay (downloads still running); closing is then abandoned.
    virtual bool QueryLeave() = 0;

    virtual void CompareDesignProject() = 0;
    virtual void ScanDevices() = 0;

    virtual void DeviceOperate_Ring() = 0;
    virtual void DeviceOperate_GetInfo() = 0;
    virtual void DeviceOperate_ProgNbr() = 0;
    virtual void DeviceOperate_ProgIP() = 0;
    virtual void DeviceOperate_Parameter() = 0;
    virtual void DeviceOperate_Reboot() = 0;
    virtual void DeviceOperate_Download() = 0;
    virtual void DeviceOperate_DownloadProject() = 0;
    virtual void NodeOperate_Expand() = 0;
    virtual void NodeOperate_Collapse() = 0;
    virtual void DeviceOperate_BackupProject() = 0;
    virtual void DeviceOperate_RestoreProject() = 0;
    virtual void DeviceOperate_Shell() = 0;
};

} // namespace kerno
