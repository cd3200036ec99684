#pragma once

#include "common/Result.h"
#include "project/DeviceType.h"
#include "project/TDeviceAbout.h"
#include "project/TDeviceFirmwareInfo.h"
#include "project/TDeviceLanState.h"
#include "project/TDeviceWanState.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace pugi {
class xml_node;
}

namespace kerno {

class TDevices;

// One intercom device, planned in a project or found by a scan. Byte strings carry numbers, serials
// and addresses in the system code page; QString carries names and remarks.
//
// A record that sits in an owning TDevices list belongs to that list (Devices() points back to it);
// a record with no list ("free": scan results, clones) belongs to whoever created it. Touched on the
// user-interface thread only.
class TDevice
{
public:
    // A new record: fresh object ID, type dtCGL, empty numbers, dcctNone, dsNormal, no about, LAN or
    // WAN block. aDevices is only remembered as the back reference; the caller adds the record.
    explicit TDevice(TDevices *aDevices = nullptr);

    // Key of the constructor for records about to be read from a file: the file brings the ID (a
    // fresh one is made only when it does not), so none is made in advance. Only lists make keys.
    class LoadKey
    {
        friend class TDevices;
        LoadKey() = default;
    };
    TDevice(TDevices *aDevices, LoadKey);
    ~TDevice();
    TDevice(const TDevice &) = delete;
    TDevice &operator=(const TDevice &) = delete;

    const QByteArray &ID() const { return FID; }
    void setID(const QByteArray &aID) { FID = aID; }
    TDeviceType DeviceType() const { return FDeviceType; }
    void setDeviceType(TDeviceType aType) { FDeviceType = aType; }
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    void setBD_Nbr(const QByteArray &aBD_Nbr) { setBD_Nbr(QByteArray(aBD_Nbr)); }
    void setBD_Nbr(QByteArray &&aBD_Nbr)
    {
        FBD_Nbr = std::move(aBD_Nbr);
        FBDCode = partCode(FBD_Nbr, 4);
    }
    const QByteArray &RM_Nbr() const { return FRM_Nbr; }
    void setRM_Nbr(const QByteArray &aRM_Nbr) { setRM_Nbr(QByteArray(aRM_Nbr)); }
    void setRM_Nbr(QByteArray &&aRM_Nbr)
    {
        FRM_Nbr = std::move(aRM_Nbr);
        FRMCode = partCode(FRM_Nbr, 4);
    }
    const QByteArray &MS_Nbr() const { return FMS_Nbr; }
    // The MS number is the sort key of the owning list, which is told of the change.
    void setMS_Nbr(const QByteArray &aMS_Nbr);
    void setMS_Nbr(QByteArray &&aMS_Nbr);
    const QByteArray &Local_Nbr() const { return FLocal_Nbr; }
    void setLocal_Nbr(const QByteArray &aNbr) { FLocal_Nbr = aNbr; }
    const QByteArray &Global_Nbr() const { return FGlobal_Nbr; }
    void setGlobal_Nbr(const QByteArray &aNbr) { FGlobal_Nbr = aNbr; }
    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    const QString &Name2() const { return FName2; }
    void setName2(const QString &aName2) { FName2 = aName2; }
    const QByteArray &IP_Type() const { return FIP_Type; }
    void setIP_Type(const QByteArray &aValue) { FIP_Type = aValue; }
    const QByteArray &IP_Addr() const { return FIP_Addr; }
    void setIP_Addr(const QByteArray &aValue) { FIP_Addr = aValue; }
    const QByteArray &IP_Mask() const { return FIP_Mask; }
    void setIP_Mask(const QByteArray &aValue) { FIP_Mask = aValue; }
    const QByteArray &IP_Gateway() const { return FIP_Gateway; }
    void setIP_Gateway(const QByteArray &aValue) { FIP_Gateway = aValue; }
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    const QByteArray &MFG_SN() const { return FMFG_SN; }
    void setMFG_SN(const QByteArray &aSN) { setMFG_SN(QByteArray(aSN)); }
    // The owning list hears of the change, as of one of the MS number: it finds its devices by both.
    void setMFG_SN(QByteArray &&aSN);
    // Back reference to the list that holds this record; never owned. Null for a free record.
    TDevices *Devices() const { return FDevices; }
    int DS_Nbr() const { return FDS_Nbr; }
    void setDS_Nbr(int aDS_Nbr) { FDS_Nbr = aDS_Nbr; }
    bool InLoading() const { return FInLoading; }
    bool InfoLoaded() const { return FInfoLoaded; }
    void setInfoLoaded(bool aValue) { FInfoLoaded = aValue; }
    // Null until the device's about reply was applied.
    TDeviceAbout *About() const { return FAbout.get(); }
    void setAbout(std::unique_ptr<TDeviceAbout> aAbout) { FAbout = std::move(aAbout); }
    const QByteArray &DeviceModel() const { return FDeviceModel; }
    void setDeviceModel(const QByteArray &aModel) { FDeviceModel = aModel; }
    const QByteArray &BootTime() const { return FBootTime; }
    void setBootTime(const QByteArray &aTime) { FBootTime = aTime; }
    bool IPLoaded() const { return FIPLoaded; }
    void setIPLoaded(bool aValue) { FIPLoaded = aValue; }
    TDeviceCheckChangeType CheckChangeType() const { return FCheckChangeType; }
    void setCheckChangeType(TDeviceCheckChangeType aType) { FCheckChangeType = aType; }
    // Always present (an empty block until something is written into it; the block itself is made on
    // the first write access, since design records never get one).
    TDeviceFirmwareInfo &FirmInfo();
    const TDeviceFirmwareInfo &FirmInfo() const;
    TDeviceState State() const { return FState; }
    void setState(TDeviceState aState) { FState = aState; }
    // Null until the first wired / wireless state reading.
    TDeviceLanState *LanState() const { return FLanState.get(); }
    TDeviceWanState *WanState() const { return FWanState.get(); }

    // BD + RM + MS. Writing takes the parts the value reaches (4, 8, 10 characters) and keeps the
    // rest; nothing is validated (ValidateDeviceNbr does that).
    QByteArray BD_RM_MSStr() const;
    // Exactly what comparing the BD, RM and MS numbers byte by byte says, mostly answered from codes
    // kept inside the record: comparing and placing thousands of records would otherwise reach into
    // three separate string blocks of each.
    bool hasSameNbr(const TDevice &aOther) const
    {
        return samePart(FMSCode, aOther.FMSCode, FMS_Nbr, aOther.FMS_Nbr)
            && samePart(FRMCode, aOther.FRMCode, FRM_Nbr, aOther.FRM_Nbr)
            && samePart(FBDCode, aOther.FBDCode, FBD_Nbr, aOther.FBD_Nbr);
    }
    // MS_Nbr() == aMS_Nbr, where aCode is msCode(aMS_Nbr).
    bool hasMS_Nbr(const QByteArray &aMS_Nbr, std::uint16_t aCode) const
    {
        return samePart(FMSCode, aCode, FMS_Nbr, aMS_Nbr);
    }
    // MS_Nbr() < aOther.MS_Nbr() in byte order.
    bool msLess(const TDevice &aOther) const
    {
        if (FMSCode != kNoCode && aOther.FMSCode != kNoCode)
            return FMSCode < aOther.FMSCode;
        return FMS_Nbr < aOther.FMS_Nbr;
    }
    // MFG_SN() == aOther.MFG_SN(); serials of up to sixteen bytes are compared inside the records.
    bool hasSameMFG_SN(const TDevice &aOther) const
    {
        if (FMFG_SN.size() != aOther.FMFG_SN.size() || FMFG_SNHead != aOther.FMFG_SNHead)
            return false;
        return FMFG_SN.size() <= qsizetype(sizeof(SerialHead)) || FMFG_SN == aOther.FMFG_SN;
    }
    // The code of an MS number for hasMS_Nbr.
    static std::uint16_t msCode(const QByteArray &aMS_Nbr) { return partCode(aMS_Nbr, 2); }
    void setBD_RM_MSStr(const QByteArray &aNbr);
    // "0001 0101(01)".
    QByteArray BD_RM_MSDisp() const;
    QByteArray DeviceTypeStr() const;
    QByteArray CheckChangeTypeStr() const;

    // Copies the planned data (type, numbers, names, serial, IP settings, remark, boot time, model);
    // keeps this record's ID, DS number, flags, state and blocks.
    void Assign(const TDevice &aFrom);
    // A free copy with a new ID: data, DS number, flags, check change type, state, the about block
    // and the firmware block; no LAN or WAN block. The caller owns it.
    std::unique_ptr<TDevice> Clone() const;

    // True when the number, a name, a call number or an IP setting differs (exact comparison).
    bool CheckChange(const TDevice &aNewDev) const;
    bool IsDevNbrChanged(const TDevice &aNewDev) const;
    bool IsIPChanged(const TDevice &aNewDev) const;

    // Reads a "Device" element. On failure (a required attribute missing, a non-numeric MS number
    // where the door-station number must be derived) the error names the element and attribute and
    // the record is left as it was.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    // Writes the attributes of the "Device" form into aNode (normally a fresh "Device" element), in
    // file order.
    void SaveToNode(pugi::xml_node &aNode) const;

    // Reads the device's JSON state text into the LAN / WAN block (created on first use). An empty
    // or unparsable text leaves every field "-". A key whose value is not a JSON string fails: the
    // block is left all "-" and the error names the key.
    Result<void> ExtractLanState(const QByteArray &aLanStateStr);
    Result<void> ExtractWanState(const QByteArray &aWanStateStr);

private:
    friend class TDevices;

    // A number part of exactly aWidth decimal digits has its value as code, any other kNoCode; for
    // such parts equal codes mean equal bytes and code order is byte order, so only odd parts need
    // the strings.
    static constexpr std::uint16_t kNoCode = 0xFFFF;
    static std::uint16_t partCode(const QByteArray &aPart, qsizetype aWidth)
    {
        if (aPart.size() != aWidth)
            return kNoCode;
        std::uint16_t code = 0;
        for (const char c : aPart) {
            if (c < '0' || c > '9')
                return kNoCode;
            code = std::uint16_t(code * 10 + (c - '0'));
        }
        return code;
    }
    static bool samePart(std::uint16_t aCode, std::uint16_t aOtherCode, const QByteArray &aPart,
                         const QByteArray &aOtherPart)
    {
        if (aCode != kNoCode || aOtherCode != kNoCode)
            return aCode == aOtherCode;
        return aPart == aOtherPart;
    }
    // The first sixteen bytes of the serial, zero-padded.
    using SerialHead = std::array<char, 16>;
    static SerialHead headOf(const QByteArray &aSN)
    {
        SerialHead head{};
        std::memcpy(head.data(), aSN.constData(), std::size_t(std::min<qsizetype>(aSN.size(), qsizetype(head.size()))));
        return head;
    }

    // What placing, comparing and sorting read (the number codes, the serial, the owning list) sits
    // at the front, so that walking thousands of records touches little more than the start of each.
    std::uint16_t FBDCode = kNoCode;
    std::uint16_t FRMCode = kNoCode;
    std::uint16_t FMSCode = kNoCode;
    SerialHead FMFG_SNHead{};
    TDevices *FDevices = nullptr; // back reference, not owned
    QByteArray FMFG_SN;
    QByteArray FBD_Nbr;
    QByteArray FRM_Nbr;
    QByteArray FMS_Nbr;
    TDeviceType FDeviceType = dtCGL;
    int FDS_Nbr = 0;
    TDeviceCheckChangeType FCheckChangeType = dcctNone;
    TDeviceState FState = dsNormal;
    bool FInLoading = false;
    bool FInfoLoaded = false;
    bool FIPLoaded = false;
    QByteArray FID;
    QByteArray FLocal_Nbr;
    QByteArray FGlobal_Nbr;
    QString FName;
    QString FName2;
    QByteArray FIP_Type;
    QByteArray FIP_Addr;
    QByteArray FIP_Mask;
    QByteArray FIP_Gateway;
    QString FBrief;
    std::unique_ptr<TDeviceAbout> FAbout;
    QByteArray FDeviceModel;
    QByteArray FBootTime;
    std::unique_ptr<TDeviceFirmwareInfo> FFirmwareInfo;
    std::unique_ptr<TDeviceLanState> FLanState;
    std::unique_ptr<TDeviceWanState> FWanState;
};

} // namespace kerno
