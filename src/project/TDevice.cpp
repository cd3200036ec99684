/*
 * Implements the device record: number setters that keep precomputed codes and the owning list's
 * index in step, copying between records, change checks against a newer record, XML reading and
 * writing, and parsing of LAN/WAN state JSON into lazily made blocks. Changes to the MS number or
 * serial go through setters that bracket the change with itemKeyChanging and itemKeyChanged on the
 * owning list; elsewhere fields are written directly.
 */
#include "project/TDevice.h"

#include "common/ObjectId.h"
#include "common/Text.h"
#include "project/DeviceNumber.h"
#include "project/LoadedDeviceNumbers.h"
#include "project/TDevices.h"
#include "project/XmlElementReader.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

namespace kerno {

TDevice::TDevice(TDevices *aDevices) : FDevices(aDevices), FID(NewObjectIDBytes()) {}

// Leaves FID null on purpose; LoadFromNode tests isNull to decide whether to make one.
TDevice::TDevice(TDevices *aDevices, LoadKey) : FDevices(aDevices) {}

TDevice::~TDevice() = default;

TDeviceFirmwareInfo &TDevice::FirmInfo()
{
    if (!FFirmwareInfo)
        FFirmwareInfo = std::make_unique<TDeviceFirmwareInfo>();
    return *FFirmwareInfo;
}

const TDeviceFirmwareInfo &TDevice::FirmInfo() const
{
    // Const readers get one shared empty block instead of allocating, so reading a record without
    // firmware data never changes it.
    static const TDeviceFirmwareInfo empty;
    return FFirmwareInfo ? *FFirmwareInfo : empty;
}

void TDevice::setMS_Nbr(const QByteArray &aMS_Nbr)
{
    // Comparing first avoids building a copy for an unchanged number.
    if (FMS_Nbr != aMS_Nbr)
        setMS_Nbr(QByteArray(aMS_Nbr));
}

void TDevice::setMS_Nbr(QByteArray &&aMS_Nbr)
{
    if (FMS_Nbr == aMS_Nbr)
        return;
    // The list is told while the record still holds the old number, then again once both the
    // number and its code are new, with true as the second argument; a free record skips both
    // calls.
    if (FDevices)
        FDevices->itemKeyChanging(*this);
    FMS_Nbr = std::move(aMS_Nbr);
    // The code must follow the string: hasSameNbr, hasMS_Nbr and msLess trust it, so a stale code
    // would misorder or mismatch records.
    FMSCode = msCode(FMS_Nbr);
    if (FDevices)
        FDevices->itemKeyChanged(*this, true);
}

void TDevice::setMFG_SN(QByteArray &&aSN)
{
    if (FMFG_SN == aSN)
        return;
    // Same bracketing as setMS_Nbr but with false; the head is refreshed before itemKeyChanged,
    // since hasSameMFG_SN compares heads first.
    if (FDevices)
        FDevices->itemKeyChanging(*this);
    FMFG_SN = std::move(aSN);
    FMFG_SNHead = headOf(FMFG_SN);
    if (FDevices)
        FDevices->itemKeyChanged(*this, false);
}

QByteArray TDevice::BD_RM_MSStr() const
{
    return FBD_Nbr + FRM_Nbr + FMS_Nbr;
}

void TDevice::setBD_RM_MSStr(const QByteArray &aNbr)
{
    // Example: "0001010101" (10 bytes) sets BD "0001", RM "0101", MS "01"; "000101" (6 bytes) sets
    // only BD; a 9-byte value sets BD and RM and leaves MS.
    const auto length = aNbr.size();
    if (length > 3)
        setBD_Nbr(aNbr.left(4));
    if (length > 7)
        setRM_Nbr(aNbr.mid(4, 4));
    if (length > 9)
        setMS_Nbr(aNbr.mid(8, 2));
}

QByteArray TDevice::BD_RM_MSDisp() const
{
    return DeviceNbrDisp(FBD_Nbr, FRM_Nbr, FMS_Nbr);
}

QByteArray TDevice::DeviceTypeStr() const
{
    return DeviceTypeToStr(FDeviceType);
}

QByteArray TDevice::CheckChangeTypeStr() const
{
    return kerno::CheckChangeTypeStr(FCheckChangeType);
}

void TDevice::Assign(const TDevice &aFrom)
{
    if (&aFrom == this)
        return;
    // BD and RM codes are copied with their strings to stay paired; MS and serial go through
    // setters so an owning list of this record re-indexes it.
    FDeviceType = aFrom.FDeviceType;
    FBD_Nbr = aFrom.FBD_Nbr;
    FBDCode = aFrom.FBDCode;
    FRM_Nbr = aFrom.FRM_Nbr;
    FRMCode = aFrom.FRMCode;
    setMS_Nbr(aFrom.FMS_Nbr);
    FName = aFrom.FName;
    FName2 = aFrom.FName2;
    setMFG_SN(QByteArray(aFrom.FMFG_SN));
    FIP_Type = aFrom.FIP_Type;
    FIP_Addr = aFrom.FIP_Addr;
    FIP_Mask = aFrom.FIP_Mask;
    FIP_Gateway = aFrom.FIP_Gateway;
    FLocal_Nbr = aFrom.FLocal_Nbr;
    FGlobal_Nbr = aFrom.FGlobal_Nbr;
    FBrief = aFrom.FBrief;
    FBootTime = aFrom.FBootTime;
    FDeviceModel = aFrom.FDeviceModel;
}

std::unique_ptr<TDevice> TDevice::Clone() const
{
    // Made without a list, so fields, codes and the serial head are written directly with no key
    // notices; the default constructor gives the new ID.
    auto copy = std::make_unique<TDevice>();
    copy->FDeviceType = FDeviceType;
    copy->FBD_Nbr = FBD_Nbr;
    copy->FBDCode = FBDCode;
    copy->FRM_Nbr = FRM_Nbr;
    copy->FRMCode = FRMCode;
    copy->FMS_Nbr = FMS_Nbr;
    copy->FMSCode = FMSCode;
    copy->FLocal_Nbr = FLocal_Nbr;
    copy->FGlobal_Nbr = FGlobal_Nbr;
    copy->FName = FName;
    copy->FName2 = FName2;
    copy->FIP_Type = FIP_Type;
    copy->FIP_Addr = FIP_Addr;
    copy->FIP_Mask = FIP_Mask;
    copy->FIP_Gateway = FIP_Gateway;
    copy->FBrief = FBrief;
    copy->FMFG_SN = FMFG_SN;
    copy->FMFG_SNHead = FMFG_SNHead;
    copy->FDS_Nbr = FDS_Nbr;
    copy->FInLoading = FInLoading;
    copy->FInfoLoaded = FInfoLoaded;
    copy->FDeviceModel = FDeviceModel;
    copy->FBootTime = FBootTime;
    copy->FIPLoaded = FIPLoaded;
    copy->FCheckChangeType = FCheckChangeType;
    copy->FState = FState;
    if (FAbout)
        copy->FAbout = FAbout->Clone();
    // FirmInfo() creates the copy's block before Assign fills it.
    if (FFirmwareInfo)
        copy->FirmInfo().Assign(*FFirmwareInfo);
    return copy;
}

bool TDevice::CheckChange(const TDevice &aNewDev) const
{
    // Serial, type, remark, DS number and model are not compared, so a change in only these
    // returns false.
    return IsDevNbrChanged(aNewDev) || FName != aNewDev.FName || FName2 != aNewDev.FName2
        || FLocal_Nbr != aNewDev.FLocal_Nbr || FGlobal_Nbr != aNewDev.FGlobal_Nbr
        || IsIPChanged(aNewDev);
}

bool TDevice::IsDevNbrChanged(const TDevice &aNewDev) const
{
    return BD_RM_MSStr() != aNewDev.BD_RM_MSStr();
}

bool TDevice::IsIPChanged(const TDevice &aNewDev) const
{
    return FIP_Type != aNewDev.FIP_Type || FIP_Addr != aNewDev.FIP_Addr
        || FIP_Mask != aNewDev.FIP_Mask || FIP_Gateway != aNewDev.FIP_Gateway;
}

Result<void> TDevice::LoadFromNode(const pugi::xml_node &aNode)
{
    // The flag is visible to whoever watches the record while it is read; cleared on every way out.
    FInLoading = true;
    struct ClearFlag {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{FInLoading};

    // Same names, in the same order, as SaveToNode writes.
    static constexpr const char *kNames[] = {"ID",     "DeviceType", "BD_Nbr",  "RM_Nbr",  "MS_Nbr",     "DS_Nbr",
                                             "Name",   "Name2",      "MFG_SN",  "IP_TYPE", "IP_ADDR",    "IP_MASK",
                                             "IP_GATEWAY", "Local_Nbr", "Global_Nbr", "Brief"};
    XmlElementReader r(aNode, kNames);
    // A record made for loading has no ID yet; it gets a fresh one only when the file has none.
    QByteArray id = r.has("ID") ? r.bytes("ID") : FID.isNull() ? NewObjectIDBytes() : FID;
    const TDeviceType type = StrToDeviceType(r.bytes("DeviceType"));
    QByteArray bd = r.bytes("BD_Nbr");
    QByteArray rm = r.bytes("RM_Nbr");
    QByteArray ms = r.bytes("MS_Nbr");
    QString name = r.text("Name");
    QString name2 = r.text("Name2");
    QByteArray sn = r.bytes("MFG_SN");
    QByteArray ipType = r.bytes("IP_TYPE");
    QByteArray ipAddr = r.bytes("IP_ADDR");
    QByteArray ipMask = r.bytes("IP_MASK");
    QByteArray ipGateway = r.bytes("IP_GATEWAY");
    QByteArray localNbr = r.bytes("Local_Nbr");
    QByteArray globalNbr = r.bytes("Global_Nbr");
    QString brief = r.text("Brief");
    int dsNbr = 0;
    // The DS number is settled only when every attribute read succeeded: an explicit DS_Nbr wins,
    // otherwise it is derived from type and MS number, and a failed derivation becomes an MS_Nbr
    // error.
    if (r.ok()) {
        if (r.has("DS_Nbr")) {
            dsNbr = r.integer("DS_Nbr");
        } else if (const std::optional<int> derived = DerivedDSNbr(type, ms)) {
            dsNbr = *derived;
        } else {
            r.fail(XmlElementReader::notANumberError(aNode, "MS_Nbr", toText(ms)));
        }
    }
    // Nothing was stored yet, so returning here leaves the record as it was.
    if (!r.ok())
        return r.result();

    // Moved, not copied: a copy and the drop of the local would each touch the shared block's count.
    FID = std::move(id);
    FDeviceType = type;
    // Setters keep the codes and serial head in step and let an owning list re-index the record.
    setBD_Nbr(std::move(bd));
    setRM_Nbr(std::move(rm));
    setMS_Nbr(std::move(ms));
    FName = std::move(name);
    FName2 = std::move(name2);
    setMFG_SN(std::move(sn));
    FIP_Type = std::move(ipType);
    FIP_Addr = std::move(ipAddr);
    FIP_Mask = std::move(ipMask);
    FIP_Gateway = std::move(ipGateway);
    FLocal_Nbr = std::move(localNbr);
    FGlobal_Nbr = std::move(globalNbr);
    FBrief = std::move(brief);
    FDS_Nbr = dsNbr;
    // Records the element's raw BD, RM and MS attribute values with LoadedDeviceNumbers, only
    // after the load has succeeded.
    LoadedDeviceNumbers::add(aNode, r.rawValue("BD_Nbr"), r.rawValue("RM_Nbr"), r.rawValue("MS_Nbr"));
    return {};
}

void TDevice::SaveToNode(pugi::xml_node &aNode) const
{
    const auto bytes = [&aNode](const char *aName, const QByteArray &aValue) {
        aNode.append_attribute(aName).set_value(xmlValueOfBytes(aValue).constData());
    };
    const auto text = [&aNode](const char *aName, const QString &aValue) {
        aNode.append_attribute(aName).set_value(xmlValue(aValue).constData());
    };
    bytes("ID", FID);
    bytes("DeviceType", DeviceTypeToStr(FDeviceType));
    bytes("BD_Nbr", FBD_Nbr);
    bytes("RM_Nbr", FRM_Nbr);
    bytes("MS_Nbr", FMS_Nbr);
    // DS_Nbr is always written, so a saved file is reread without deriving it.
    bytes("DS_Nbr", QByteArray::number(FDS_Nbr));
    text("Name", FName);
    text("Name2", FName2);
    bytes("MFG_SN", FMFG_SN);
    bytes("IP_TYPE", FIP_Type);
    bytes("IP_ADDR", FIP_Addr);
    bytes("IP_MASK", FIP_Mask);
    bytes("IP_GATEWAY", FIP_Gateway);
    bytes("Local_Nbr", FLocal_Nbr);
    bytes("Global_Nbr", FGlobal_Nbr);
    text("Brief", FBrief);
}

namespace {

// Parses a device's JSON state text and hands every string member to aTake. Empty or unparsable
// text is not an error (the device simply reported nothing usable); a member of another JSON type is.
template <typename Take>
Result<void> readStateJson(const QByteArray &aStateStr, std::initializer_list<const char *> aKeys,
                           Take aTake)
{
    // Empty text ends here before parsing; whitespace-only text trims to empty and then comes back
    // discarded.
    if (aStateStr.isEmpty())
        return {};
    const QByteArray trimmed = aStateStr.trimmed();
    const nlohmann::json json = nlohmann::json::parse(trimmed.constBegin(), trimmed.constEnd(),
                                                      nullptr, /*allow_exceptions=*/false);
    // With exceptions off, bad JSON comes back discarded; a valid non-object such as an array is
    // treated the same, as nothing reported.
    if (json.is_discarded() || !json.is_object())
        return {};
    for (const char *key : aKeys) {
        const auto it = json.find(key);
        if (it == json.end())
            continue;
        // Values handed over before this key stay with the caller, which clears its block on
        // failure. Example: {"IP": 5} fails naming "IP".
        if (!it->is_string()) {
            return Result<void>::failure(
                QStringLiteral("Device state: the value of \"%1\" is not a string").arg(QString::fromUtf8(key)));
        }
        const std::string &value = it->get_ref<const std::string &>();
        // Keys are visited in aKeys order, not document order; a JSON member missing from aKeys is
        // ignored.
        aTake(key, QByteArray(value.data(), qsizetype(value.size())));
    }
    return {};
}

} // namespace

Result<void> TDevice::ExtractLanState(const QByteArray &aLanStateStr)
{
    if (!FLanState)
        FLanState = std::make_unique<TDeviceLanState>();
    // Cleared before reading, so keys absent from the text keep the cleared value rather than an
    // earlier reading's.
    FLanState->Clear();
    TDeviceLanState &s = *FLanState;
    // The state text comes inside the device's reply in the system code page.
    Result<void> result = readStateJson(
        aLanStateStr, {"Link State", "Act Type", "MAC", "IP", "MASK", "GATEWAY"},
        [&s](std::string_view aKey, const QByteArray &aValue) {
            if (aKey == "Link State")
                s.setLinkState(toText(aValue));
            else if (aKey == "Act Type")
                s.setActType(toText(aValue));
            else if (aKey == "MAC")
                s.setMac(aValue);
            else if (aKey == "IP")
                s.setIPAddr(aValue);
            else if (aKey == "MASK")
                s.setIPMask(aValue);
            else if (aKey == "GATEWAY")
                s.setIPGateway(aValue);
        });
    // Drops values taken before the failing key, so a failed read leaves no partial state.
    if (!result)
        s.Clear();
    return result;
}

Result<void> TDevice::ExtractWanState(const QByteArray &aWanStateStr)
{
    if (!FWanState)
        FWanState = std::make_unique<TDeviceWanState>();
    // Same clear, read, clear-on-failure order as ExtractLanState, over the wireless keys.
    FWanState->Clear();
    TDeviceWanState &s = *FWanState;
    Result<void> result = readStateJson(
        aWanStateStr, {"Switch", "Connect", "SSID", "Signal Level", "MAC", "IP", "MASK", "GATEWAY"},
        [&s](std::string_view aKey, const QByteArray &aValue) {
            if (aKey == "Switch")
                s.setSwitch(toText(aValue));
            else if (aKey == "Connect")
                s.setConnect(toText(aValue));
            else if (aKey == "SSID")
                s.setSSID(toText(aValue));
            else if (aKey == "Signal Level")
                s.setSignalLevel(toText(aValue));
            else if (aKey == "MAC")
                s.setMac(aValue);
            else if (aKey == "IP")
                s.setIPAddr(aValue);
            else if (aKey == "MASK")
                s.setIPMask(aValue);
            else if (aKey == "GATEWAY")
                s.setIPGateway(aValue);
        });
    if (!result)
        s.Clear();
    return result;
}

} // namespace kerno
