#pragma once

#include "project/DeviceType.h"
#include "protocol/TTCPCmdTransfer.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace kerno {

class TDevice;
class TTCPCmd;
class TTCPCmdReceiver;
class TNetProxy;

enum TProxyConnectType { pctLocal, pctCloud };

// How the proxy answered a LAN login.
enum class TLoginOutcome {
    loAccepted,     // the proxy accepted account and password
    loRefused,      // the proxy answered, but not with an acceptance
    loNoAnswer,     // no answer within the login's time-out (or the link broke meanwhile)
    loNotConnected, // nothing was sent: the link is not up
};

// How a cloud link is made. The relay transfer lives in its own files and registers itself here, so
// the session does not depend on it: create builds an unconnected transfer from the session's cloud
// fields (server, port, account, proxy identifier and their passwords); proxyBreaked reads the
// relay's report that the proxy has gone. Until one is registered a cloud Connect fails.
struct TCloudTransferFactory
{
    std::function<std::unique_ptr<TTCPCmdTransfer>(const TNetProxy &aProxy)> create;
    std::function<bool(const TTCPCmdTransfer &aTransfer)> proxyBreaked;
};

// The session with one proxy device: the one object through which every device operation passes.
// The creator fills the connection fields, calls Connect (and Login for a LAN link), then calls the
// device operations; each builds one command, hands it to the transfer and either waits for the reply
// and applies it to the device, or returns at once and lets the replies reach a receiver.
//
// Threads: every operation is called from one thread (the user-interface thread, or the command
// line's main thread). A synchronous operation blocks it until the transfer's worker has settled the
// command (the command's time-out bounds the wait).
//
// Failures are reported by result only: false, null, -1; nothing throws and nothing is shown. Every
// device operation sends nothing and fails when the link is not up.
//
// Ownership: the session owns its transfer and every command a synchronous operation builds. A
// command of an asynchronous operation passes to the transfer and then to the receiver (see
// TTCPCmdReceiver); the receiver must outlive the exchange or the session.
class TNetProxy
{
public:
    // Stores the new object as CurrentNetProxy().
    TNetProxy();
    // Disconnects, frees the transfer and clears CurrentNetProxy() when it still names this object.
    ~TNetProxy();
    TNetProxy(const TNetProxy &) = delete;
    TNetProxy &operator=(const TNetProxy &) = delete;

    // Registers the maker of cloud transfers (process-wide; any earlier one is replaced).
    static void setCloudTransferFactory(TCloudTransferFactory aFactory);
    static bool cloudTransferAvailable();

    // ---- connection ------------------------------------------------------------------------------

    // Creates the transfer ConnectType selects and connects it. False when the proxy or relay cannot
    // be reached, when already connected, or (cloud) when no cloud transfer is registered;
    // connectError() then says why in one sentence.
    bool Connect();
    void Disconnect();
    // The LAN login (account and password of the proxy). The password travels in the request body
    // only; the command trace shows the request's header and never its body.
    bool Login() { return LoginOutcome() == TLoginOutcome::loAccepted; }
    // The same, telling a refusal from no answer; timeoutMs bounds the wait for the answer.
    TLoginOutcome LoginOutcome(qint32 timeoutMs = 5000);
    bool Connected() const;
    // For a cloud link, the relay's report that the proxy has gone; always false on the LAN.
    bool ProxyBreaked() const;
    bool IsSendBusy() const;
    void CancelCurrentCmd();
    // The reason of the last failed Connect, for the caller's message; empty after a success.
    const QString &connectError() const { return m_connectError; }
    // The limit of the TCP connect to the proxy or relay, in ms; set before Connect.
    qint32 ConnectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(qint32 value) { m_connectTimeout = value; }

    // Commands the proxy sent on its own initiative, oldest first; null when none qualifies or the
    // link is not up. The caller owns what it gets.
    std::unique_ptr<TTCPCmd> PickCmd();
    std::unique_ptr<TTCPCmd> PickSpCmd(const QByteArray &CmdCode);
    std::unique_ptr<TTCPCmd> PickProxyCmdByFilterFunc(const TCmdFilterFunc &FilterFunc, void *RefObj);

    // A free record of the proxy device itself; the caller owns it.
    std::unique_ptr<TDevice> ToDevice() const;

    // ---- synchronous device operations -------------------------------------------------------------

    bool LoadDeviceInfo(TDevice &Device);
    bool LoadDeviceInfo2(TDevice &Device);
    bool LoadDeviceAllInfo(TDevice &Device);
    bool LoadDeviceAbout(TDevice &Device);
    bool LoadDeviceInfoByMFG_SN(TDevice &Device);
    // A new record from the device's reply (the caller owns it), or null.
    std::unique_ptr<TDevice> GetDeviceInfoByMFG_SN(const QByteArray &MFG_SN);
    bool GetDeviceVersion(TDevice &Device);
    // -1 no reply, 0 one reply (the device is left alone), 1 two replies (the first applied when it
    // is a successful information reply).
    int LookupDeviceIP(TDevice &Device);
    bool RebootDevice(const TDevice &Device);
    bool RingDevice(const TDevice &Device, const QString &msg);
    bool ProgramDeviceNbr(TDevice &Device, const QByteArray &New_Device_Nbr, const QByteArray &New_Local_Nbr,
                          const QByteArray &New_Global_Nbr, const QByteArray &New_Name, const QString &New_Name2);
    // The device record is not changed: the device reports its new address itself.
    bool ProgramDeviceIP(const TDevice &Device, const QByteArray &New_IP_Type, const QByteArray &New_IP_Addr,
                         const QByteArray &New_IP_Mask, const QByteArray &New_IP_Gateway);
    // ParamValue is written only on success.
    bool ReadParam(const TDevice &Device, const QByteArray &ParamID, QByteArray &ParamValue);
    // The value "Default_Value" resets the parameter; retValue then receives the default the device
    // now holds. retValue is written only on a "Succ" reply that carries a parameter.
    bool WriteParam(const TDevice &Device, const QByteArray &ParamID, const QByteArray &Value, QByteArray &retValue);
    bool RestoreAllParam(const TDevice &Device);
    bool LoadDeviceLanState(TDevice &Device);
    bool LoadDeviceWanState(TDevice &Device);
    // True when the device answered the command; its output arrives as shell reports (pick them).
    bool SendShellCmd(const TDevice &Device, const QString &cmdStr);
    // The same, also handing out the device's status text ("Succ" when it took the command); aStatus
    // stays empty without a reply.
    bool SendShellCmd(const TDevice &Device, const QString &cmdStr, QByteArray &aStatus);
    bool DownloadRemoteResLink(const TDevice &Device, const QByteArray &Server, const QByteArray &Code);
    bool CancelRemoteDownload(const TDevice &Device, const QByteArray &Server, const QByteArray &Code);

    // ---- asynchronous device operations ------------------------------------------------------------
    // Each places its command and returns at once; the replies reach MsgHandle under MsgID (a null
    // reply means a time-out or a broken link). False when nothing was sent.

    bool ASynGetDeviceInfo(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    bool ASynGetDeviceVersion(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    bool ASyncLoadDeviceAllInfo(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    bool ASyncRebootDevice(const TDevice &Device, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    bool ASyncDownloadRemoteResLink(const TDevice &Device, const QByteArray &Server, const QByteArray &Code,
                                    TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    bool ASyncBackup(const TDevice &Device, qint32 BakSelect, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    bool ASyncRestore(const TDevice &Device, qint32 BakSelect, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    // Operation: "GetFList", "GetFInfo", "DelFile", "FileMv" or "FileCp". The reply comes in packs
    // and reaches the receiver as one completion notice.
    bool PathOp(const TDevice &Device, const QByteArray &Operation, const QByteArray &path, const QByteArray &newpath,
                TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    void CheckDevices(const QByteArray &IP, const QByteArray &Dev_Nbr, TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    void R8012_Scan(TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    void R8012_ScanNew(TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    void R8012_GetCache(TTCPCmdReceiver *MsgHandle, quint32 MsgID);
    void R8012_CheckCache(TTCPCmdReceiver *MsgHandle, quint32 MsgID);

    // ---- fields --------------------------------------------------------------------------------------

    // Null until Connect; owned.
    TTCPCmdTransfer *Transfer() const { return FTransfer.get(); }
    const QByteArray &ProxyIP() const { return FProxyIP; }
    void setProxyIP(const QByteArray &value) { FProxyIP = value; }
    quint16 ProxyPort() const { return FProxyPort; }
    void setProxyPort(quint16 value) { FProxyPort = value; }
    const QByteArray &Account() const { return FAccount; }
    void setAccount(const QByteArray &value) { FAccount = value; }
    const QByteArray &Password() const { return FPassword; }
    void setPassword(const QByteArray &value) { FPassword = value; }
    const QByteArray &BD_RM_MS_Nbr() const { return FBD_RM_MS_Nbr; }
    void setBD_RM_MS_Nbr(const QByteArray &value) { FBD_RM_MS_Nbr = value; }
    const QByteArray &MFG_SN() const { return FMFG_SN; }
    void setMFG_SN(const QByteArray &value) { FMFG_SN = value; }
    const QByteArray &CloudServer() const { return FCloudServer; }
    void setCloudServer(const QByteArray &value) { FCloudServer = value; }
    quint16 CloudPort() const { return FCloudPort; }
    void setCloudPort(quint16 value) { FCloudPort = value; }
    const QByteArray &CloudAcct() const { return FCloudAcct; }
    void setCloudAcct(const QByteArray &value) { FCloudAcct = value; }
    const QByteArray &CloudAcctPass() const { return FCloudAcctPass; }
    void setCloudAcctPass(const QByteArray &value) { FCloudAcctPass = value; }
    const QByteArray &CloudProxyID() const { return FCloudProxyID; }
    void setCloudProxyID(const QByteArray &value) { FCloudProxyID = value; }
    const QByteArray &CloudProxyPass() const { return FCloudProxyPass; }
    void setCloudProxyPass(const QByteArray &value) { FCloudProxyPass = value; }
    TProxyConnectType ConnectType() const { return FConnectType; }
    void setConnectType(TProxyConnectType value) { FConnectType = value; }

    // The type that the proxy's own number stands for.
    TDeviceType DevType() const;
    // Parts of BD_RM_MS_Nbr by position; a shorter number gives shorter or empty parts.
    QByteArray BD_Nbr() const { return FBD_RM_MS_Nbr.mid(0, 4); }
    QByteArray RM_Nbr() const { return FBD_RM_MS_Nbr.mid(4, 4); }
    QByteArray MS_Nbr() const { return FBD_RM_MS_Nbr.mid(8, 2); }
    QByteArray DS_Nbr() const { return FBD_RM_MS_Nbr.mid(8, 2); }

private:
    // Sends cmd and waits; the reply (owned by cmd) or null.
    TTCPCmd *sendSync(TTCPCmd &cmd);
    // Sends a one-reply request and, when the device answers "Succ", applies the reply to Device.
    template <class TReply>
    bool applyReply(quint8 aSubCode, std::unique_ptr<TBaseParse> aMsg, TDevice &Device);
    bool sendAsync(std::unique_ptr<TTCPCmd> cmd, TTCPCmdReceiver *MsgHandle, quint32 MsgID);

    std::unique_ptr<TTCPCmdTransfer> FTransfer;
    quint16 FProxyPort = 8900;
    QByteArray FProxyIP;
    QByteArray FPassword;
    QByteArray FAccount;
    QByteArray FBD_RM_MS_Nbr;
    QByteArray FMFG_SN;
    QByteArray FCloudProxyID;
    QByteArray FCloudProxyPass;
    QByteArray FCloudAcctPass;
    QByteArray FCloudAcct;
    TProxyConnectType FConnectType = pctLocal;
    quint16 FCloudPort = 8860;
    QByteArray FCloudServer;
    QString m_connectError;
    qint32 m_connectTimeout = TTCPCmdTransfer::DefaultConnectTimeout;
};

// The live session, or null. Set by the TNetProxy constructor, cleared by its destructor.
TNetProxy *CurrentNetProxy();

} // namespace kerno
