/*
 * Builds the bodies of requests sent to TCP devices and reads the bodies of their replies. Each
 * request's DoPacking puts its fields into a JSON tree with the tcpjson helpers and stores the
 * packed bytes with setCmdData; each reply's DoParse hands parseObject a lambda that reads keys
 * with TJsonReader, and several replies record FSucc when "Result" is exactly "Succ".
 * ApplyToDevice copies a reply into an existing TDevice and ToDevice builds a new one.
 * TDevNbrParts splits a device number into BD, RM and MS parts, and TCacheDevInfo reads the device
 * keys that the R8012 replies share.
 */
#include "protocol/TcpQueryMessages.h"

#include "common/Address.h"
#include "common/DateTimeText.h"
#include "common/Text.h"
#include "project/DeviceNumber.h"
#include "project/TDevice.h"

namespace kerno {

using tcpjson::str;
using tcpjson::utf8Str;

// ---- device number parts ------------------------------------------------------------------------

void TDevNbrParts::setBD_RM_MS_Nbr(const QByteArray &aNbr)
{
    // A number of DeviceNbrLength bytes gives its first four bytes to BD, the next four to RM and
    // the two after them to MS; any other length leaves the parts as they were, so they can
    // disagree with the stored number.
    FBD_RM_MS_Nbr = aNbr;
    if (aNbr.size() == DeviceNbrLength) {
        FBD_Nbr = aNbr.mid(0, 4);
        FRM_Nbr = aNbr.mid(4, 4);
        FMS_Nbr = aNbr.mid(8, 2);
    }
}

QByteArray TDevNbrParts::BD_RM_MSStr() const
{
    // Rebuilt from the parts, so it matches the stored number only after a split; on a fresh
    // object that never split it is empty.
    return FBD_Nbr + FRM_Nbr + FMS_Nbr;
}

QByteArray TDevNbrParts::BD_RM_MSDisp() const
{
    return DeviceNbrDisp(FBD_Nbr, FRM_Nbr, FMS_Nbr);
}

std::optional<int> TDevNbrParts::DS_Nbr() const
{
    // The MS part as an integer, e.g. "07" gives 7; text that is not a decimal number gives no
    // value.
    return tcpjson::toInt(QString::fromLatin1(FMS_Nbr));
}

// ---- requests -----------------------------------------------------------------------------------

QByteArray packLoginBody(const QString &aName, const QString &aAccount, const QString &aPassword)
{
    // TJson keeps insertion order, so the keys go out in exactly this order; values enter as UTF-8
    // and pack converts the whole body once.
    TJson body = TJson::object();
    body["NAME"] = str(aName);
    body["ACCOUNT"] = str(aAccount);
    body["PASSWORD"] = str(aPassword);
    return tcpjson::pack(body);
}

void TParse_TCP_About_S::DoPacking()
{
    // The body is an array holding one object, not a bare object.
    TJson item = TJson::object();
    item["DeviceNbr"] = str(FDev_Nbr);
    item["IP_Addr"] = str(FIP);
    setCmdData(tcpjson::pack(TJson::array({item})));
}

void TParse_TCP_GetInfo_S::DoPacking()
{
    TJson body = TJson::object();
    // All device numbers go as one string value under "Device"; no array is built.
    body["Device"] = str(FDev_Nbrs);
    setCmdData(tcpjson::pack(body));
}

QString TTimedTCPRequest::dataTimeText() const
{
    // A pack time set on the request is reused, so packing the same request twice gives the same
    // text; without one the current time is read at each packing.
    return dateTimeText(FPackTime.isValid() ? FPackTime : QDateTime::currentDateTime());
}

void TParse_TCP_R8012_S::DoPacking()
{
    TJson body = TJson::object();
    body["dataTime"] = str(dataTimeText());
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_DevAddrCheck_S::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_GetInfo2_S::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_R8012_Scan_New_S::DoPacking()
{
    TJson body = TJson::object();
    body["dataTime"] = str(dataTimeText());
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_R8012_Get_Cache_S::DoPacking()
{
    // This request carries no body at all, not even an empty JSON object.
    setCmdData(QByteArray());
}

void TParse_TCP_R8012_Check_Cache_S::DoPacking()
{
    TJson devices = TJson::array();
    // Every entry is dereferenced, so the list must hold no null pointer; serials are written in
    // list order.
    for (const TDevice *device : FDeviceList)
        devices.push_back(str(device->MFG_SN()));
    TJson body = TJson::object();
    body["dataTime"] = str(dataTimeText());
    body["devices"] = std::move(devices);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_GetInfoByMFG_SN_S::DoPacking()
{
    TJson list = TJson::array();
    for (const QByteArray &sn : FMFG_SNList)
        list.push_back(str(sn));
    TJson body = TJson::object();
    body["DeviceSn"] = std::move(list);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_GetVersion_S::DoPacking()
{
    TJson list = TJson::array();
    for (const QByteArray &sn : FMFG_SNList)
        list.push_back(str(sn));
    // A bare array of serials, whereas GetInfoByMFG_SN puts its array under "DeviceSn".
    setCmdData(tcpjson::pack(list));
}

void TParse_TCP_GetDevAllInfo_S::AddDev(const QByteArray &aDev_Nbr, const QByteArray &aMFG_SN,
                                        const QByteArray &aDev_IP)
{
    // Requests keep the order they were added in, and DoPacking writes them in that order.
    auto req = std::make_unique<TGetAllInfo_DevReq>();
    req->setDev_Nbr(aDev_Nbr);
    req->setMFG_SN(aMFG_SN);
    req->setDev_IP(aDev_IP);
    FReqDevList.push_back(std::move(req));
}

QByteArray TParse_TCP_GetDevAllInfo_S::GetMFG_SN() const
{
    // Only the first added device's serial, or empty when none was added.
    return FReqDevList.empty() ? QByteArray() : FReqDevList.front()->MFG_SN();
}

void TParse_TCP_GetDevAllInfo_S::DoPacking()
{
    TJson list = TJson::array();
    for (const auto &req : FReqDevList) {
        TJson item = TJson::object();
        item["DeviceNbr"] = str(req->Dev_Nbr());
        item["IP_Addr"] = str(req->Dev_IP());
        item["MFG_SN"] = str(req->MFG_SN());
        list.push_back(std::move(item));
    }
    setCmdData(tcpjson::pack(list));
}

// ---- replies ------------------------------------------------------------------------------------

namespace {

// Compared byte for byte, so "succ" or "Succ " means no success.
const QByteArray kSucc = QByteArrayLiteral("Succ");

} // namespace

bool TParse_TCP_Login_R::DoParse()
{
    // This reply is not JSON: success is a first byte of zero, an empty body is no success, and
    // the parse itself never fails.
    FSucc = !FCmdData.isEmpty() && FCmdData.at(0) == '\0';
    return true;
}

bool TParse_TCP_About_R::DoParse()
{
    // Cleared first so that an empty body, one that is not JSON or one without "Result" all read
    // as no success.
    FSucc = false;
    return parseObject([this](TJsonReader &r) {
        QByteArray result;
        r.opt("Result", result);
        // Without "Result" nothing else is read and the reply counts as parsed with every field
        // empty.
        if (!r.has("Result"))
            return r.ok();
        // Set before the remaining keys are read, so a reply with "Succ" but a missing required
        // key keeps FSucc true while DoParse returns false.
        FSucc = result == kSucc;
        r.req("IP_Addr", FIP_Addr)
            .req("Device_Addr", FDev_Nbr)
            .req("Name", FName)
            .req("L_Nbr", FLocal_Nbr)
            .req("G_Nbr", FGlobal_Nbr)
            .req("SW_Ver", FSW_Ver)
            .req("HW_Ver", FHW_Ver)
            .req("UpgradeTime", FUpgradeTime)
            .req("UpgradeCode", FUpgradeCode)
            .req("UpTime", FUpTime)
            .req("SerialNo", FSerialNo)
            .req("DeviceType", FDeviceType)
            .opt("DeviceModel", FDeviceModel)
            .req("AreaCode", FAreaCode)
            .opt("TransferState", FTransferState)
            .req("HW_Address", FHW_Address)
            .req("SubnetMask", FSubnetMask)
            .req("DefaultRoute", FDefaultRouter);
        return r.ok();
    });
}

void TParse_TCP_About_R::ApplyToDevice(TDevice &aDevice) const
{
    // The About record is created on first use and overwritten field by field on later replies.
    if (!aDevice.About())
        aDevice.setAbout(std::make_unique<TDeviceAbout>());
    TDeviceAbout &about = *aDevice.About();
    about.setSW_Ver(FSW_Ver);
    about.setHW_Ver(FHW_Ver);
    about.setUpgradeTime(FUpgradeTime);
    about.setUpgradeCode(FUpgradeCode);
    about.setUpTime(FUpTime);
    about.setSerialNo(FSerialNo);
    about.setDeviceType(FDeviceType);
    about.setDeviceModel(FDeviceModel);
    about.setAreaCode(FAreaCode);
    about.setTransferState(FTransferState);
    about.setHW_Address(FHW_Address);
    about.setSubnetMask(FSubnetMask);
    about.setDefaultRouter(FDefaultRouter);
    // The reported uptime also becomes the device's boot time.
    aDevice.setBootTime(FUpTime);
}

bool TParse_TCP_GetInfo_R::DoParse()
{
    // Parsed here only to tell whether the body is JSON at all; parseObject parses it again.
    if (!tcpjson::parseBody(FCmdData))
        return true;
    // Any JSON at all counts as an answer, even one that misses keys.
    FSucc = true;
    return parseObject([this](TJsonReader &r) {
        // Every key is required, "deviceType" included, unlike GetInfo2 where only "Result" is.
        r.req("MFG_SN", FMFG_SN)
            .req("BD_RM_MS", FBD_RM_MS_Nbr)
            .req("Local", FLocal_Nbr)
            .req("Global", FGlobal_Nbr)
            .req("IP_STATIC", FIP_Type)
            .req("IP_ADDR", FIP_Addr)
            .req("IP_MASK", FIP_Mask)
            .req("IP_GATEWAY", FIP_Gateway)
            .req("name1", FName)
            .reqUtf8("name2_utf8", FName2)
            .req("deviceType", FDevType);
        if (!r.ok())
            return false;
        FDevTypeStr = DevTypeCodeToStr(FDevType);
        // The number was stored directly, not through setBD_RM_MS_Nbr, so the type comes from the
        // whole text and no parts are split.
        FDeviceType = GetDeviceTypeByNbr(FBD_RM_MS_Nbr);
        return true;
    });
}

void TParse_TCP_GetInfo_R::ApplyToDevice(TDevice &aDevice) const
{
    aDevice.setLocal_Nbr(FLocal_Nbr);
    aDevice.setGlobal_Nbr(FGlobal_Nbr);
    aDevice.setName(toText(FName));
    aDevice.setName2(FName2);
    aDevice.setIP_Type(FIP_Type);
    // The address is stored as received, without normalizeIPv4; device type and boot time are not
    // applied.
    aDevice.setIP_Addr(FIP_Addr);
    aDevice.setIP_Mask(FIP_Mask);
    aDevice.setIP_Gateway(FIP_Gateway);
    aDevice.setMFG_SN(FMFG_SN);
}

bool TParse_TCP_GetInfo2_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // Only "Result" is required; each device key may be missing on its own.
        r.req("Result", FRetStatus)
            .opt("MFG_SN", FMFG_SN)
            .opt("BD_RM_MS", FBD_RM_MS_Nbr)
            .opt("Local", FLocal_Nbr)
            .opt("Global", FGlobal_Nbr)
            .opt("IP_STATIC", FIP_Type)
            .opt("IP_ADDR", FIP_Addr)
            .opt("IP_MASK", FIP_Mask)
            .opt("IP_GATEWAY", FIP_Gateway);
        if (r.has("deviceType")) {
            r.opt("deviceType", FDevType);
            FDevTypeStr = DevTypeCodeToStr(FDevType);
        }
        if (!r.ok())
            return false;
        FDeviceType = GetDeviceTypeByNbr(FBD_RM_MS_Nbr);
        r.opt("name1", FName).optUtf8("name2_utf8", FName2).opt("bootTime", FBootTime);
        if (!r.ok())
            return false;
        // Set only when every key was read, so a failed parse leaves FSucc untouched.
        FSucc = FRetStatus == kSucc;
        return true;
    });
}

void TParse_TCP_GetInfo2_R::ApplyToDevice(TDevice &aDevice) const
{
    aDevice.setLocal_Nbr(FLocal_Nbr);
    aDevice.setGlobal_Nbr(FGlobal_Nbr);
    aDevice.setName(toText(FName));
    aDevice.setName2(FName2);
    aDevice.setIP_Type(FIP_Type);
    aDevice.setIP_Addr(FIP_Addr);
    aDevice.setIP_Mask(FIP_Mask);
    aDevice.setIP_Gateway(FIP_Gateway);
    aDevice.setMFG_SN(FMFG_SN);
    // An empty boot time keeps the device's earlier one.
    if (!FBootTime.isEmpty())
        aDevice.setBootTime(FBootTime);
}

// ---- R8012 family -------------------------------------------------------------------------------

bool TCacheDevInfo::readDeviceKeys(TJsonReader &r)
{
    QByteArray nbr;
    // Used by the R8012 replies and by each entry of a cache list; the number goes through
    // setBD_RM_MS_Nbr so the parts exist before the type look-up and ToDevice.
    r.req("MFG_SN", FMFG_SN).req("BD_RM_MS", nbr);
    if (!r.ok())
        return false;
    setBD_RM_MS_Nbr(nbr);
    r.req("Local", FLocal_Nbr)
        .req("Global", FGlobal_Nbr)
        .req("IP_STATIC", FIP_Type)
        .req("IP_ADDR", FIP_Addr)
        .req("IP_MASK", FIP_Mask)
        .req("IP_GATEWAY", FIP_Gateway)
        .req("name1", FName)
        .reqUtf8("name2_utf8", FName2)
        .opt("bootTime", FBootTime);
    // DevType and DevTypeStr change only when "deviceType" is present.
    if (r.has("deviceType")) {
        r.opt("deviceType", FDevType);
        FDevTypeStr = DevTypeCodeToStr(FDevType);
    }
    if (!r.ok())
        return false;
    FDeviceType = GetDeviceTypeByNbr(FBD_RM_MS_Nbr);
    // "Ver_Devicetype" fills DeviceModel; without it DeviceModel is left untouched.
    r.opt("Ver_Devicetype", FDeviceModel);
    return r.ok();
}

bool TCacheDevInfo::ParseFromJSON(const TJson &aObject)
{
    // An array element that is not a JSON object fails here before any key is read.
    TJsonReader reader(aObject);
    if (!reader.ok())
        return false;
    return readDeviceKeys(reader);
}

std::unique_ptr<TDevice> TCacheDevInfo::ToDevice() const
{
    auto device = std::make_unique<TDevice>();
    device->setDeviceType(FDeviceType);
    device->setBD_Nbr(FBD_Nbr);
    device->setRM_Nbr(FRM_Nbr);
    device->setMS_Nbr(FMS_Nbr);
    // Name is passed as stored, without the toText conversion the report classes use.
    device->setName(FName);
    device->setName2(FName2);
    device->setMFG_SN(FMFG_SN);
    device->setIP_Type(FIP_Type);
    device->setIP_Addr(normalizeIPv4(FIP_Addr));
    device->setIP_Mask(FIP_Mask);
    device->setIP_Gateway(FIP_Gateway);
    device->setLocal_Nbr(FLocal_Nbr);
    device->setGlobal_Nbr(FGlobal_Nbr);
    device->setIPLoaded(true);
    device->setBootTime(toBytes(FBootTime));
    device->setDeviceModel(FDeviceModel);
    return device;
}

bool TParse_TCP_R8012_R::DoParse()
{
    return parseObject([this](TJsonReader &r) { return readDeviceKeys(r); });
}

std::unique_ptr<TDevice> TParse_TCP_R8012_R::ToDevice() const
{
    // A body that did not parse would make a device of empty fields and the address 255.255.255.255.
    if (!BodyRead())
        return nullptr;
    return TCacheDevInfo::ToDevice();
}

std::unique_ptr<TDevice> TParse_TCP_R8012_Scan_New_R::ToDevice() const
{
    auto device = TParse_TCP_R8012_R::ToDevice();
    // A null record, from a body that was not read, is passed on unmarked.
    if (device)
        device->setCheckChangeType(dcctNew);
    return device;
}

bool TParse_TCP_R8012_Check_Cache_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        if (!readDeviceKeys(r))
            return false;
        r.opt("Result", FStateStr);
        return r.ok();
    });
}

TDeviceCheckChangeType TParse_TCP_R8012_Check_Cache_R::GetChangeType() const
{
    // Only the exact text "Err02" marks the device offline; any other Result, an empty one
    // included, marks it changed.
    return FStateStr == QLatin1String("Err02") ? dcctOffline : dcctChanged;
}

std::unique_ptr<TDevice> TParse_TCP_R8012_Check_Cache_R::ToDevice() const
{
    auto device = TParse_TCP_R8012_R::ToDevice();
    if (device)
        device->setCheckChangeType(GetChangeType());
    return device;
}

bool TParse_TCP_R8012_Get_Cache_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // Both keys are optional: without "devices" the reply succeeds with an empty list.
        r.opt("dataTime", FCacheTime);
        const TJson *devices = r.value("devices");
        if (!r.ok() || !devices)
            return r.ok();
        // "devices" present but not an array fails the reply.
        if (!devices->is_array())
            return false;
        for (const TJson &element : *devices) {
            auto info = std::make_unique<TCacheDevInfo>();
            // The first entry that fails stops the parse; entries parsed before it stay in
            // FDeviceList and the failing one is discarded.
            if (!info->ParseFromJSON(element))
                return false;
            FDeviceList.push_back(std::move(info));
        }
        return true;
    });
}

// ---- look-ups by serial number, versions, all-in-one --------------------------------------------

bool TParse_TCP_GetInfoByMFG_SN_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        QByteArray result;
        // "Result" and "MFG_SN" are the only required keys; FSucc is set as soon as "Result" is
        // read, so it holds even if a later key fails.
        r.req("Result", result);
        if (!r.ok())
            return false;
        FSucc = result == kSucc;
        r.req("MFG_SN", FMFG_SN)
            .opt("BD_RM_MS", FBD_RM_MS_Nbr)
            .opt("Local", FLocal_Nbr)
            .opt("Global", FGlobal_Nbr)
            .opt("IP_STATIC", FIP_Type)
            .opt("IP_ADDR", FIP_Addr)
            .opt("IP_MASK", FIP_Mask)
            .opt("IP_GATEWAY", FIP_Gateway);
        if (r.has("deviceType")) {
            r.opt("deviceType", FDevType);
            FDevTypeStr = DevTypeCodeToStr(FDevType);
        }
        if (!r.ok())
            return false;
        FDeviceType = GetDeviceTypeByNbr(FBD_RM_MS_Nbr);
        r.opt("name1", FName).optUtf8("name2_utf8", FName2).opt("bootTime", FBootTime);
        return r.ok();
    });
}

void TParse_TCP_GetInfoByMFG_SN_R::ApplyToDevice(TDevice &aDevice) const
{
    aDevice.setLocal_Nbr(FLocal_Nbr);
    aDevice.setGlobal_Nbr(FGlobal_Nbr);
    aDevice.setName(toText(FName));
    aDevice.setName2(FName2);
    aDevice.setIP_Type(FIP_Type);
    // Unlike GetInfo2, the boot time is written even when empty, and serial and device type are
    // not applied.
    aDevice.setIP_Addr(normalizeIPv4(FIP_Addr));
    aDevice.setIP_Mask(FIP_Mask);
    aDevice.setIP_Gateway(FIP_Gateway);
    aDevice.setBootTime(FBootTime);
}

std::unique_ptr<TDevice> TParse_TCP_GetInfoByMFG_SN_R::ToDevice() const
{
    auto device = std::make_unique<TDevice>();
    device->setDeviceType(FDeviceType);
    // The whole number is handed over as one string rather than as split parts.
    device->setBD_RM_MSStr(FBD_RM_MS_Nbr);
    device->setName(toText(FName));
    device->setName2(FName2);
    device->setMFG_SN(FMFG_SN);
    device->setIP_Type(FIP_Type);
    device->setIP_Addr(normalizeIPv4(FIP_Addr));
    device->setIP_Mask(FIP_Mask);
    device->setIP_Gateway(FIP_Gateway);
    device->setLocal_Nbr(FLocal_Nbr);
    device->setGlobal_Nbr(FGlobal_Nbr);
    device->setIPLoaded(true);
    device->setBootTime(FBootTime);
    device->setDeviceModel(FDeviceModel);
    return device;
}

bool TParse_TCP_GetVersion_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // Every key is required, "Result" included, so FSucc is set only for a reply carrying all
        // nine; "Code size" may be a number or a numeric string.
        r.req("MFG_SN", FMFG_SN)
            .req("BD_RM_MS", FDev_Nbr)
            .req("IP_Addr", FIP_Addr)
            .req("Device type", FDevType)
            .req("Code info", FCodeInfo)
            .req("Code size", FCodeSize)
            .req("App Code", FAppCode)
            .req("App Ver", FAPPVer)
            .req("Result", FRetStatus);
        if (!r.ok())
            return false;
        FSucc = FRetStatus == kSucc;
        return true;
    });
}

void TParse_TCP_GetVersion_R::ApplyToDevice(TDevice &aDevice) const
{
    TDeviceFirmwareInfo &info = aDevice.FirmInfo();
    info.setAppCode(FAppCode);
    info.setDevType(FDevType);
    info.setCodeInfo(FCodeInfo);
    info.setAppVer(FAPPVer);
    info.setCodeSize(FCodeSize);
    // The firmware "Device type" also becomes the device model.
    aDevice.setDeviceModel(FDevType);
}

bool TParse_TCP_GetDevALlInfo_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // The only required key; FSucc reflects it even if a later key fails.
        r.req("Result", FRetStatus);
        if (!r.ok())
            return false;
        FSucc = FRetStatus == kSucc;
        QString codeSize;
        r.opt("MFG_SN", FMFG_SN)
            .opt("BD_RM_MS", FDev_Nbr)
            .opt("Local", FLocal_Nbr)
            .opt("Global", FGlobal_Nbr)
            .opt("IP_STATIC", FIP_Type)
            .opt("IP_ADDR", FIP_Addr)
            .opt("IP_MASK", FIP_Mask)
            .opt("IP_GATEWAY", FIP_Gateway)
            .opt("deviceType", FDevTypeStr)
            .opt("name1", FName)
            .optUtf8("name2_utf8", FName2)
            .opt("SW_Ver", FSW_Ver)
            .opt("HW_Ver", FHW_Ver)
            .opt("UpgradeTime", FUpgradeTime)
            .opt("UpgradeCode", FUpgradeCode)
            .opt("UpTime", FUpTime)
            .opt("DeviceModel", FDeviceModel)
            .opt("AreaCode", FAreaCode)
            .opt("TransferState", FTransferState)
            .opt("HW_Address", FHW_Address)
            .opt("Ver_Devicetype", FVer_DevType)
            .opt("Ver_Codeinfo", FVer_CodeInfo)
            .opt("Ver_Code size", codeSize);
        if (!r.ok())
            return false;
        // Read as text so that a non-number gives 0 instead of failing: "128" gives 128, "abc"
        // gives 0; without the key CodeSize is left untouched.
        if (r.has("Ver_Code size"))
            FVer_CodeSize = tcpjson::toInt(codeSize).value_or(0);
        r.opt("Ver_AppCode", FVer_AppCode).opt("Ver_AppVer", FVer_APPVer);
        return r.ok();
    });
}

void TParse_TCP_GetDevALlInfo_R::ApplyToDevice(TDevice &aDevice) const
{
    aDevice.setMFG_SN(FMFG_SN);
    aDevice.setBD_RM_MSStr(FDev_Nbr);
    aDevice.setLocal_Nbr(FLocal_Nbr);
    aDevice.setGlobal_Nbr(FGlobal_Nbr);
    aDevice.setName(toText(FName));
    aDevice.setName2(FName2);
    aDevice.setIP_Type(FIP_Type);
    aDevice.setIP_Addr(normalizeIPv4(FIP_Addr));
    aDevice.setIP_Mask(FIP_Mask);
    aDevice.setIP_Gateway(FIP_Gateway);
    // The type comes from the number, not from the "deviceType" text, which was kept only as
    // DevTypeStr.
    aDevice.setDeviceType(GetDeviceTypeByNbr(FDev_Nbr));

    if (!aDevice.About())
        aDevice.setAbout(std::make_unique<TDeviceAbout>());
    TDeviceAbout &about = *aDevice.About();
    about.setSW_Ver(FSW_Ver);
    about.setHW_Ver(FHW_Ver);
    about.setHW_Address(FHW_Address);
    about.setUpgradeCode(FUpgradeCode);
    about.setUpTime(FUpTime);
    about.setAreaCode(FAreaCode);
    about.setUpgradeTime(FUpgradeTime);
    about.setTransferState(FTransferState);
    about.setDeviceType(FVer_DevType);
    about.setDeviceModel(FDeviceModel);

    TDeviceFirmwareInfo &info = aDevice.FirmInfo();
    info.setCodeInfo(FVer_CodeInfo);
    info.setAppVer(FVer_APPVer);
    info.setCodeSize(FVer_CodeSize);
    info.setAppCode(FVer_AppCode);
    info.setDevModel(FDeviceModel);
    info.setDevType(FVer_DevType);

    // The device model comes from "Ver_Devicetype" and the boot time from UpTime.
    aDevice.setDeviceModel(FVer_DevType);
    aDevice.setBootTime(FUpTime);
}

std::unique_ptr<TDevice> TParse_TCP_GetDevALlInfo_R::ToDevice() const
{
    auto device = std::make_unique<TDevice>();
    // A new record gets everything ApplyToDevice writes, including a new About record.
    ApplyToDevice(*device);
    return device;
}

// ---- address check ------------------------------------------------------------------------------

bool TParse_TCP_DevAddrCheck_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("IP_Addr", FIP)
            .opt("DeviceNbr", FDev_Nbr)
            .req("Result", FRetStatus)
            .opt("IP_Result", FIP_Result);
        // "Addr_Result" is optional; without it the reply succeeds with the six nested fields
        // empty.
        const TJson *addr = r.value("Addr_Result");
        if (!r.ok() || !addr)
            return r.ok();
        // A nested reader: an "Addr_Result" that is not an object, or lacks any of its six keys,
        // fails the reply.
        TJsonReader a(*addr);
        a.req("BD_RM_MS", FBD_RM_MS_Nbr)
            .req("MFG_SN", FMFG_SN)
            .req("name", FDev_Name)
            .req("IP", FDev_IP)
            .req("DeviceType", FDev_Type)
            .req("BootTime", FBootTime);
        return a.ok();
    });
}

std::unique_ptr<TDeviceAddrCheckResult> TParse_TCP_DevAddrCheck_R::GetCheckResult() const
{
    // A new result owned by the caller, holding a copy of every parsed field.
    auto result = std::make_unique<TDeviceAddrCheckResult>();
    result->setDev_Type(FDev_Type);
    result->setDev_IP(FDev_IP);
    result->setDev_Name(FDev_Name);
    result->setDev_Nbr(FDev_Nbr);
    result->setIP_Result(FIP_Result);
    result->setMFG_SN(FMFG_SN);
    result->setBD_RM_MS_Nbr(FBD_RM_MS_Nbr);
    result->setRetStatus(FRetStatus);
    result->setIP(FIP);
    result->setBootTime(FBootTime);
    return result;
}

QString TParse_TCP_DevAddrCheck_R::RetStatusStr() const
{
    return toText(FRetStatus);
}

} // namespace kerno
