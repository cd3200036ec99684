#pragma once

#include "project/DeviceType.h"
#include "protocol/TcpJson.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

// Messages that log in to a proxy and read what is on the network. Requests pack a JSON body
// (DoPacking); replies are registered under "TR" and parse their body (DoParse), which returns
// false when a required key is missing or a value has the wrong kind, with the fields read before
// that point filled. Messages are not thread-safe; each belongs to the TTCPCmd that carries it.

namespace kerno {

class TDevice;

// The ten-digit device number of a reply, with its parts. Setting BD_RM_MS_Nbr to exactly ten
// characters splits it; any other length keeps the parts as they were.
class TDevNbrParts
{
public:
    const QByteArray &BD_RM_MS_Nbr() const { return FBD_RM_MS_Nbr; }
    void setBD_RM_MS_Nbr(const QByteArray &aNbr);
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    const QByteArray &RM_Nbr() const { return FRM_Nbr; }
    const QByteArray &MS_Nbr() const { return FMS_Nbr; }

    QByteArray BD_RM_MSStr() const;
    // "0001 0101(01)".
    QByteArray BD_RM_MSDisp() const;
    // The MS part as an integer; empty when it is not a decimal number.
    std::optional<int> DS_Nbr() const;

protected:
    QByteArray FBD_RM_MS_Nbr;
    QByteArray FBD_Nbr;
    QByteArray FRM_Nbr;
    QByteArray FMS_Nbr;
};

// ---- requests -----------------------------------------------------------------------------------

// The login body {"NAME","ACCOUNT","PASSWORD"}; the session builds the login command around it.
QByteArray packLoginBody(const QString &aName, const QString &aAccount, const QString &aPassword);

class TParse_TCP_About_S : public TParse<TParse_TCP_About_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
public:
    void DoPacking() override;
};

class TParse_TCP_GetInfo_S : public TParse<TParse_TCP_GetInfo_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbrs)
public:
    void DoPacking() override;
};

// Base of the requests whose body carries the current time as "dataTime".
class TTimedTCPRequest : public TBaseTCPParse
{
    // The time packed; an invalid (unset) value means the time of packing.
    KERNO_FIELD(QDateTime, PackTime)
protected:
    explicit TTimedTCPRequest(TParseClass parseClass) : TBaseTCPParse(parseClass) {}
    QString dataTimeText() const;
};

class TParse_TCP_R8012_S : public TParse<TParse_TCP_R8012_S, TTimedTCPRequest>
{
public:
    void DoPacking() override;
};

class TParse_TCP_DevAddrCheck_S : public TParse<TParse_TCP_DevAddrCheck_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
public:
    void DoPacking() override;
};

class TParse_TCP_GetInfo2_S : public TParse<TParse_TCP_GetInfo2_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
public:
    void DoPacking() override;
};

class TParse_TCP_R8012_Scan_New_S : public TParse<TParse_TCP_R8012_Scan_New_S, TTimedTCPRequest>
{
public:
    void DoPacking() override;
};

// No body: the frame is the bare 10-byte header.
class TParse_TCP_R8012_Get_Cache_S : public TParse<TParse_TCP_R8012_Get_Cache_S, TBaseTCPParse>
{
public:
    void DoPacking() override;
};

class TParse_TCP_R8012_Check_Cache_S : public TParse<TParse_TCP_R8012_Check_Cache_S, TTimedTCPRequest>
{
public:
    // Not owned: the devices must outlive the packing.
    void AddDevice(const TDevice *aDevice) { FDeviceList.push_back(aDevice); }
    const std::vector<const TDevice *> &DeviceList() const { return FDeviceList; }
    void DoPacking() override;

protected:
    std::vector<const TDevice *> FDeviceList;
};

class TParse_TCP_GetInfoByMFG_SN_S : public TParse<TParse_TCP_GetInfoByMFG_SN_S, TBaseTCPParse>
{
public:
    void AddMFG_SN(const QByteArray &aSN) { FMFG_SNList.append(aSN); }
    const QList<QByteArray> &MFG_SNList() const { return FMFG_SNList; }
    void DoPacking() override;

protected:
    QList<QByteArray> FMFG_SNList;
};

class TParse_TCP_GetVersion_S : public TParse<TParse_TCP_GetVersion_S, TBaseTCPParse>
{
public:
    void AddMFG_SN(const QByteArray &aSN) { FMFG_SNList.append(aSN); }
    const QList<QByteArray> &MFG_SNList() const { return FMFG_SNList; }
    void DoPacking() override;

protected:
    QList<QByteArray> FMFG_SNList;
};

// One device of a GetDevAllInfo request.
class TGetAllInfo_DevReq
{
    KERNO_FIELD(QByteArray, Dev_IP)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, MFG_SN)
};

class TParse_TCP_GetDevAllInfo_S : public TParse<TParse_TCP_GetDevAllInfo_S, TBaseTCPParse>
{
public:
    void AddDev(const QByteArray &aDev_Nbr, const QByteArray &aMFG_SN, const QByteArray &aDev_IP);
    const std::vector<std::unique_ptr<TGetAllInfo_DevReq>> &ReqDevList() const { return FReqDevList; }
    // The serial number of the first device; empty when there is none.
    QByteArray GetMFG_SN() const;
    void DoPacking() override;

protected:
    std::vector<std::unique_ptr<TGetAllInfo_DevReq>> FReqDevList;
};

// ---- replies ------------------------------------------------------------------------------------

// Succeeds when the body's first byte is 0x00; no JSON.
class TParse_TCP_Login_R : public TParse<TParse_TCP_Login_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
public:
    bool DoParse() override;
};

class TParse_TCP_About_R : public TParse<TParse_TCP_About_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, SW_Ver)
    KERNO_FIELD(QByteArray, HW_Ver)
    KERNO_FIELD(QByteArray, UpgradeTime)
    KERNO_FIELD(QByteArray, UpgradeCode)
    KERNO_FIELD(QByteArray, UpTime)
    KERNO_FIELD(QByteArray, SerialNo)
    KERNO_FIELD(QByteArray, DeviceType)
    KERNO_FIELD(QByteArray, DeviceModel)
    KERNO_FIELD(QByteArray, AreaCode)
    KERNO_FIELD(QByteArray, TransferState)
    KERNO_FIELD(QByteArray, HW_Address)
    KERNO_FIELD(QByteArray, SubnetMask)
    KERNO_FIELD(QByteArray, DefaultRouter)
public:
    bool DoParse() override;
    // Fills the device's about block (created when missing) and its boot time; name, numbers and
    // address are left alone.
    void ApplyToDevice(TDevice &aDevice) const;
};

class TParse_TCP_GetInfo_R : public TParse<TParse_TCP_GetInfo_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QByteArray, DevType)
    KERNO_FIELD(QByteArray, DevTypeStr)
    KERNO_FIELD(TDeviceType, DeviceType)
public:
    bool DoParse() override;
    // Copies numbers, names, serial and IP settings (the address as reported, not normalised).
    void ApplyToDevice(TDevice &aDevice) const;
};

class TParse_TCP_GetInfo2_R : public TParse<TParse_TCP_GetInfo2_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QByteArray, DevType)
    KERNO_FIELD(QByteArray, DevTypeStr)
    KERNO_FIELD(TDeviceType, DeviceType)
    KERNO_FIELD(QByteArray, BootTime)
    // Never filled by a reply.
    KERNO_FIELD(QByteArray, Dev_Nbrs)
    KERNO_FIELD(QByteArray, IP)
public:
    bool DoParse() override;
    // As GetInfo, and the boot time when the reply had one.
    void ApplyToDevice(TDevice &aDevice) const;
};

// One device as the R8012 scan family and the proxy's cache report it.
class TCacheDevInfo : public TDevNbrParts
{
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QString, Name)
    KERNO_FIELD(TDeviceType, DeviceType)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QString, BootTime)
    KERNO_FIELD(QByteArray, DevType)
    KERNO_FIELD(QByteArray, DevTypeStr)
    KERNO_FIELD(QByteArray, DeviceModel)
public:
    // False when a required key is missing or a value has the wrong kind; the fields read before
    // that point keep their values.
    bool ParseFromJSON(const TJson &aObject);
    // A new free record (the caller owns it) with the address normalised and IPLoaded set.
    std::unique_ptr<TDevice> ToDevice() const;

protected:
    bool readDeviceKeys(TJsonReader &aReader);
};

class TParse_TCP_R8012_R : public TParse<TParse_TCP_R8012_R, TBaseTCPParse>, public TCacheDevInfo
{
public:
    TParse_TCP_R8012_R() = default;
    bool DoParse() override;
    // A new free record (the caller owns it); the scan-new and check-cache replies mark it. Null when
    // the body was not a device (BodyRead is false: empty, not JSON, or keys missing).
    virtual std::unique_ptr<TDevice> ToDevice() const;

protected:
    explicit TParse_TCP_R8012_R(TParseClass parseClass) : TParse(parseClass) {}
};

class TParse_TCP_R8012_Scan_New_R : public TParse<TParse_TCP_R8012_Scan_New_R, TParse_TCP_R8012_R>
{
public:
    // As the scan reply's record, marked dcctNew.
    std::unique_ptr<TDevice> ToDevice() const override;
};

class TParse_TCP_R8012_Check_Cache_R
    : public TParse<TParse_TCP_R8012_Check_Cache_R, TParse_TCP_R8012_R>
{
    KERNO_FIELD(QString, StateStr)
public:
    bool DoParse() override;
    // dcctOffline for "Err02", dcctChanged for anything else (also when "Result" was absent).
    TDeviceCheckChangeType GetChangeType() const;
    std::unique_ptr<TDevice> ToDevice() const override;
};

class TParse_TCP_R8012_Get_Cache_R : public TParse<TParse_TCP_R8012_Get_Cache_R, TBaseTCPParse>
{
    KERNO_FIELD(QString, CacheTime)
public:
    bool DoParse() override;
    const std::vector<std::unique_ptr<TCacheDevInfo>> &DeviceList() const { return FDeviceList; }

protected:
    std::vector<std::unique_ptr<TCacheDevInfo>> FDeviceList;
};

class TParse_TCP_GetInfoByMFG_SN_R : public TParse<TParse_TCP_GetInfoByMFG_SN_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, DevType)
    KERNO_FIELD(QByteArray, DevTypeStr)
    KERNO_FIELD(TDeviceType, DeviceType)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QByteArray, BootTime)
    KERNO_FIELD(QByteArray, DeviceModel)
public:
    bool DoParse() override;
    void ApplyToDevice(TDevice &aDevice) const;
    std::unique_ptr<TDevice> ToDevice() const;
};

class TParse_TCP_GetVersion_R : public TParse<TParse_TCP_GetVersion_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, DevType)
    KERNO_FIELD(QByteArray, CodeInfo)
    KERNO_FIELD(int, CodeSize)
    KERNO_FIELD(QByteArray, AppCode)
    KERNO_FIELD(QByteArray, APPVer)
    KERNO_FIELD(QByteArray, RetStatus)
public:
    bool DoParse() override;
    // Into the firmware block; the device's model becomes the reported device type.
    void ApplyToDevice(TDevice &aDevice) const;
};

class TParse_TCP_GetDevALlInfo_R : public TParse<TParse_TCP_GetDevALlInfo_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, DevTypeStr)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QByteArray, SW_Ver)
    KERNO_FIELD(QByteArray, HW_Ver)
    KERNO_FIELD(QByteArray, UpgradeTime)
    KERNO_FIELD(QByteArray, UpgradeCode)
    KERNO_FIELD(QByteArray, UpTime)
    KERNO_FIELD(QByteArray, DeviceModel)
    KERNO_FIELD(QByteArray, AreaCode)
    KERNO_FIELD(QByteArray, TransferState)
    KERNO_FIELD(QByteArray, HW_Address)
    KERNO_FIELD(QByteArray, Ver_DevType)
    KERNO_FIELD(QByteArray, Ver_CodeInfo)
    KERNO_FIELD(int, Ver_CodeSize)
    KERNO_FIELD(QByteArray, Ver_AppCode)
    KERNO_FIELD(QByteArray, Ver_APPVer)
public:
    bool DoParse() override;
    void ApplyToDevice(TDevice &aDevice) const;
    std::unique_ptr<TDevice> ToDevice() const;
};

// A detached copy of an address-check reply.
class TDeviceAddrCheckResult
{
    KERNO_FIELD(QByteArray, Dev_Type)
    KERNO_FIELD(QByteArray, Dev_IP)
    KERNO_FIELD(QByteArray, Dev_Name)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP_Result)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, BootTime)
};

class TParse_TCP_DevAddrCheck_R : public TParse<TParse_TCP_DevAddrCheck_R, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, IP_Result)
    KERNO_FIELD(QByteArray, BD_RM_MS_Nbr)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Dev_Name)
    KERNO_FIELD(QByteArray, Dev_IP)
    KERNO_FIELD(QByteArray, Dev_Type)
    KERNO_FIELD(QByteArray, BootTime)
public:
    bool DoParse() override;
    // The caller owns the copy.
    std::unique_ptr<TDeviceAddrCheckResult> GetCheckResult() const;
    QString RetStatusStr() const;
};

} // namespace kerno
