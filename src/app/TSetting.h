#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

namespace kerno {

class UserKeyStore;

// The persisted settings of the tool: one instance for the whole process, reached through AppSetting().
// The file is XML (root "Settings", "FileType" = "Kerno-Setting", children "AutoScan", "LastProxy",
// "Grid"). Reading never fails loudly: a missing file, one that is not XML or not ours, and values that
// are not numbers all leave the defaults in place, and such a file is not touched until SaveSetting.
//
// The two remembered passwords are stored sealed with the per-user key (SecretProtector, Base64). A
// stored value without the envelope's mark is a password written in clear by an old version and is
// taken unchanged; one with the mark that does not open (another user's key, a lost key, damage) is
// treated as no password. Values sealed in the earlier format are read and sealed anew by the next
// SaveSetting. Without a usable key the passwords are not written at all rather than in clear.
//
// Lives in the library kerno_appcore (Qt Core, pugixml and the secret service only, no widgets) so that
// the file format is tested without a display. User-interface thread only.
class TSetting
{
public:
    static inline const QString FileType = QStringLiteral("Kerno-Setting");
    static inline const QString DefaultFileName = QStringLiteral("Kerno-Device.cfg");

    // What the last LoadSetting found; for diagnostics and tests.
    enum class LoadState { NotLoaded, NoFile, Loaded, NotXml, WrongFileType };

    // Defaults, then LoadSetting from fileName. keys is a back reference (not owned, may be null: the
    // passwords are then neither unprotected nor written); it must outlive the settings.
    TSetting(const QString &fileName, UserKeyStore *keys);

    // The folder's settings file: folder + "/Kerno-Device.cfg".
    static QString fileNameIn(const QString &folder);

    void setDefaults();
    void LoadSetting();
    // The same from the file's content (the file is not read).
    void LoadSettingFromData(const QByteArray &content);
    // Writes the whole file anew (through a temporary file renamed into place).
    Result<void> SaveSetting() const;
    // The file's content as SaveSetting writes it.
    QByteArray SettingData() const;

    LoadState loadState() const { return m_loadState; }

    int AutoScanInterval() const { return FAutoScanInterval; }
    void setAutoScanInterval(int v) { FAutoScanInterval = v; }
    bool EnableAutoScan() const { return FEnableAutoScan; }
    void setEnableAutoScan(bool v) { FEnableAutoScan = v; }
    const QString &FileName() const { return FFileName; }
    void setFileName(const QString &v) { FFileName = v; }
    const QByteArray &LastProxyMFG_SN() const { return FLastProxyMFG_SN; }
    void setLastProxyMFG_SN(const QByteArray &v) { FLastProxyMFG_SN = v; }
    const QByteArray &LastProxyIP() const { return FLastProxyIP; }
    void setLastProxyIP(const QByteArray &v) { FLastProxyIP = v; }
    const QByteArray &LastProxyBD_RM_MS_Nbr() const { return FLastProxyBD_RM_MS_Nbr; }
    void setLastProxyBD_RM_MS_Nbr(const QByteArray &v) { FLastProxyBD_RM_MS_Nbr = v; }
    const QByteArray &LastProxyPass() const { return FLastProxyPass; }
    void setLastProxyPass(const QByteArray &v) { FLastProxyPass = v; }
    const QByteArray &LastProxyAcct() const { return FLastProxyAcct; }
    void setLastProxyAcct(const QByteArray &v) { FLastProxyAcct = v; }
    int GridRowHeight() const { return FGridRowHeight; }
    void setGridRowHeight(int v) { FGridRowHeight = v; }
    int GridHeaderHeight() const { return FGridHeaderHeight; }
    void setGridHeaderHeight(int v) { FGridHeaderHeight = v; }
    const QByteArray &LastConnectType() const { return FLastConnectType; }
    void setLastConnectType(const QByteArray &v) { FLastConnectType = v; }
    const QByteArray &LastCloudAcctPass() const { return FLastCloudAcctPass; }
    void setLastCloudAcctPass(const QByteArray &v) { FLastCloudAcctPass = v; }
    const QByteArray &LastCloudAcct() const { return FLastCloudAcct; }
    void setLastCloudAcct(const QByteArray &v) { FLastCloudAcct = v; }
    quint16 LastCloudPort() const { return FLastCloudPort; }
    void setLastCloudPort(quint16 v) { FLastCloudPort = v; }
    const QByteArray &LastCloudAddr() const { return FLastCloudAddr; }
    void setLastCloudAddr(const QByteArray &v) { FLastCloudAddr = v; }

private:
    QByteArray protectPassword(const QByteArray &plain) const;
    QByteArray unprotectPassword(const QByteArray &stored) const;

    int FAutoScanInterval = 10;
    bool FEnableAutoScan = true;
    QString FFileName;
    QByteArray FLastProxyMFG_SN;
    QByteArray FLastProxyIP;
    QByteArray FLastProxyBD_RM_MS_Nbr;
    QByteArray FLastProxyPass;
    QByteArray FLastProxyAcct;
    int FGridRowHeight = 30;
    int FGridHeaderHeight = 30;
    QByteArray FLastConnectType;
    QByteArray FLastCloudAcctPass;
    QByteArray FLastCloudAcct;
    quint16 FLastCloudPort = 0;
    QByteArray FLastCloudAddr;

    UserKeyStore *m_keys; // back reference, not owned
    LoadState m_loadState = LoadState::NotLoaded;
};

// The process-wide settings. Installed by the application's start-up (AppObjects) and valid while it
// lives; calling it with none installed is a programming error (asserted).
TSetting &AppSetting();
bool hasAppSetting();
void setAppSetting(TSetting *setting);

} // namespace kerno
