/*
 * Turns the JSON bodies of reports that devices send unasked into fields, and those fields into
 * device records. Each DoParse hands parseObject a lambda that chains TJsonReader reads in the
 * order the report lists its keys; after the first missing required key or wrong-kind value the
 * reader skips the rest, so later fields stay empty. The reboot, upgrade-progress and
 * download-request reports share TReportDevice: each first splits the device number with
 * setBD_RM_MS_Nbr, reads the IP keys, then calls readTypeAndNames, whose type look-up needs that
 * number. ToDevice builds a new record and ApplyToDevice updates an existing one.
 */
#include "protocol/TcpNotifyMessages.h"

#include "common/Address.h"
#include "common/Text.h"
#include "project/DeviceNumber.h"
#include "project/TDevice.h"

#include <QLocale>

#include <cmath>
#include <utility>

namespace kerno {

bool TParse_TCP_Tip_REQ::DoParse()
{
    // Every key is optional, so this parse fails only when a value is an object or array where
    // text is expected; a body of {} gives a report with all fields empty.
    return parseObject([this](TJsonReader &r) {
        r.opt("MFG_SN", FMFG_SN)
            .opt("DeviceNbr", FDev_Nbr)
            .opt("IP_Addr", FIP)
            .opt("Local", FLocal_Nbr)
            .opt("Global", FGlobal_Nbr)
            .opt("name1", FName)
            .optUtf8("name2_utf8", FName2);
        return r.ok();
    });
}

bool TParse_TCP_IPChange_Report::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("MFG_SN", FMFG_SN)
            .opt("IP_ASSIGNED", FIP_Type)
            .opt("IP_ADDR", FIP_Address)
            .opt("IP_MASK", FIP_Mask)
            .opt("IP_GATEWAY", FIP_Gateway);
        return r.ok();
    });
}

void TParse_TCP_IPChange_Report::ApplyToDevice(TDevice &aDevice) const
{
    aDevice.setIP_Type(FIP_Type);
    aDevice.setIP_Addr(normalizeIPv4(FIP_Address));
    aDevice.setIP_Mask(FIP_Mask);
    aDevice.setIP_Gateway(FIP_Gateway);
    aDevice.setIPLoaded(true);
}

std::unique_ptr<TDevice> TParse_TCP_IPChange_Report::ToDevice() const
{
    // Unlike ApplyToDevice, IPLoaded is not set, and no number or name is set because this report
    // carries neither.
    auto device = std::make_unique<TDevice>();
    device->setMFG_SN(FMFG_SN);
    device->setIP_Type(FIP_Type);
    device->setIP_Addr(normalizeIPv4(FIP_Address));
    device->setIP_Mask(FIP_Mask);
    device->setIP_Gateway(FIP_Gateway);
    return device;
}

// ---- reports that carry a whole device ----------------------------------------------------------

bool TReportDevice::readTypeAndNames(TJsonReader &r)
{
    // DevType and DevTypeStr are only written when the key is present, so a report without
    // "deviceType" leaves both as they were.
    if (r.has("deviceType")) {
        r.opt("deviceType", FDevType);
        FDevTypeStr = DevTypeCodeToStr(FDevType);
    }
    if (!r.ok())
        return false;
    // The type comes from the whole device number, not from "deviceType", so callers must call
    // setBD_RM_MS_Nbr before this; stopping on a failed reader above keeps DeviceType untouched.
    FDeviceType = GetDeviceTypeByNbr(FBD_RM_MS_Nbr);
    // Both names are required, so a report without "name1" or "name2_utf8" fails even when every
    // earlier key was present.
    r.req("name1", FName).reqUtf8("name2_utf8", FName2).opt("bootTime", FBootTime);
    return r.ok();
}

std::unique_ptr<TDevice> TReportDevice::ToDevice() const
{
    auto device = std::make_unique<TDevice>();
    device->setDeviceType(FDeviceType);
    device->setBD_Nbr(FBD_Nbr);
    device->setRM_Nbr(FRM_Nbr);
    device->setMS_Nbr(FMS_Nbr);
    device->setName(toText(FName));
    device->setName2(FName2);
    device->setMFG_SN(FMFG_SN);
    device->setIP_Type(FIP_Type);
    device->setIP_Addr(normalizeIPv4(FIP_Address));
    device->setIP_Mask(FIP_Mask);
    device->setIP_Gateway(FIP_Gateway);
    device->setLocal_Nbr(FLocal_Nbr);
    device->setGlobal_Nbr(FGlobal_Nbr);
    device->setIPLoaded(true);
    device->setBootTime(toBytes(FBootTime));
    return device;
}

bool TParse_TCP_Reboot_Report::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // The number goes through setBD_RM_MS_Nbr so the whole number and its parts are set before
        // readTypeAndNames and ToDevice use them.
        QByteArray nbr;
        r.req("MFG_SN", FMFG_SN).req("BD_RM_MS", nbr);
        if (!r.ok())
            return false;
        setBD_RM_MS_Nbr(nbr);
        r.req("Local", FLocal_Nbr)
            .req("Global", FGlobal_Nbr)
            .req("IP_STATIC", FIP_Type)
            .req("IP_ADDR", FIP_Address)
            .req("IP_MASK", FIP_Mask)
            .req("IP_GATEWAY", FIP_Gateway);
        if (!r.ok() || !readTypeAndNames(r))
            return false;
        const TJson *fw = r.value("FwVersion");
        if (!fw)
            return true;
        // A separate reader for the nested object: a "FwVersion" that is not an object, or lacks
        // any of its five keys, fails the report through f while r stays ok; without "FwVersion"
        // the firmware fields stay empty.
        TJsonReader f(*fw);
        f.req("Device type", FFW_DevType)
            .req("Code info", FFW_CodeInfo)
            .req("Code size", FFW_CodeSize)
            .req("App Code", FFW_AppCode)
            .req("App Ver", FFW_AppVer);
        return f.ok();
    });
}

void TParse_TCP_Reboot_Report::ApplyToDevice(TDevice &aDevice) const
{
    aDevice.setBD_RM_MSStr(FBD_RM_MS_Nbr);
    aDevice.setName(toText(FName));
    aDevice.setName2(FName2);
    aDevice.setIP_Type(FIP_Type);
    aDevice.setIP_Addr(normalizeIPv4(FIP_Address));
    aDevice.setIP_Mask(FIP_Mask);
    aDevice.setIP_Gateway(FIP_Gateway);
    aDevice.setLocal_Nbr(FLocal_Nbr);
    aDevice.setGlobal_Nbr(FGlobal_Nbr);
    aDevice.setIPLoaded(true);
    aDevice.setBootTime(toBytes(FBootTime));
}

// ---- upgrade progress ---------------------------------------------------------------------------

namespace {

// One row per state: the enum value, its exact "STATE" text and the tip shown for it; both
// look-ups scan this table and take the first matching row.
struct StateText
{
    TResUpgradeReportState state;
    const char *stateStr;
    const char *tip;
};

// rursERR_UNKNOWN has no "STATE" text of its own: it stands for every text not listed.
constexpr StateText kStates[] = {
    {rursNO_SDCARD, "NO_SDCARD", "No sd card"},
    {rursCHECK_OK, "CHECK_OK", "Check OK"},
    {rursINSTALLING, "INSTALLING", "Installing"},
    {rursINSTALL_OK, "INSTALL_OK", "Install OK"},
    {rursINSTALL_FAIL, "INSTALL_FAIL", "Failed on install"},
    {rursDOWNLOADING, "DOWNLOADING", "Downloading"},
    {rursCONNECTING, "CONNECTING", "Connecting to server"},
    {rursREBOOT, "WAITING_REBOOT", "Wait reboot"},
    {rursERR_TYPE, "ERR_TYPE", "Invalid device type"},
    {rursERR_NO_FILE, "ERR_NO_FILE", "No file found"},
    {rursERR_CODE, "ERR_CODE", "Invalid code"},
    {rursERR_NO_SPASE, "ERR_NO_SPASE", "No space to upgrade"},
    {rursERR_CONNECT, "ERR_CONNECT", "Error on connect to server"},
    {rursERR_DOWNLOAD, "ERR_DOWNLOAD", "Error on downloading"},
    {rursCancel, "CANCEL", ""},
};

} // namespace

// Linear scan with an exact, case-sensitive comparison: "DOWNLOADING" gives rursDOWNLOADING, while
// "downloading" or an empty text gives rursERR_UNKNOWN.
TResUpgradeReportState ResUpgradeStateFromStr(const QByteArray &aState)
{
    for (const StateText &s : kStates) {
        if (aState == s.stateStr)
            return s.state;
    }
    return rursERR_UNKNOWN;
}

// rursERR_UNKNOWN has no row, so it falls through to "Unknown error"; rursCancel finds its row and
// returns empty text.
QString ResUpgradeStateTip(TResUpgradeReportState aState)
{
    for (const StateText &s : kStates) {
        if (s.state == aState)
            return QString::fromLatin1(s.tip);
    }
    return QStringLiteral("Unknown error");
}

bool TParse_TCP_RemoteResUpgrade_Report::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        QString resNbr;
        r.req("TYPE", FDownloadType)
            .req("STATE", FStateStr)
            .req("RATES", FRates)
            .req("IP", FServerIP)
            .req("RES_NBR", resNbr);
        if (!r.ok())
            return false;
        // RES_NBR is read as text so that an empty value gives ResID 0; " 42 " gives 42, while
        // "4x" or a value beyond 32 bits fails the whole report although the reader itself is
        // still ok.
        if (resNbr.isEmpty()) {
            FResID = 0;
        } else {
            const std::optional<int> id = tcpjson::toInt(resNbr);
            if (!id)
                return false;
            FResID = *id;
        }
        r.req("CODE", FCode).req("MFG_SN", FMFG_SN).req("DeviceNbr", FDev_Nbr);
        if (!r.ok())
            return false;
        setBD_RM_MS_Nbr(FDev_Nbr);
        r.req("Local", FLocal_Nbr)
            .req("Global", FGlobal_Nbr)
            .req("IP_STATIC", FIP_Type)
            .req("IP_Addr", FIP_Address)
            .req("IP_MASK", FIP_Mask)
            .req("IP_GATEWAY", FIP_Gateway);
        if (!r.ok() || !readTypeAndNames(r))
            return false;
        // The state is derived only after every key was read, so a failed parse leaves State
        // untouched even when StateStr was filled.
        FState = ResUpgradeStateFromStr(FStateStr);
        return true;
    });
}

int TParse_TCP_RemoteResUpgrade_Report::DownloadPercent() const
{
    QString rates = toText(FRates).trimmed();
    if (rates.isEmpty())
        return 0;
    if (rates.endsWith(QLatin1Char('%')))
        rates.chop(1);
    // Devices send a dot; a comma from a device set to another locale reads the same.
    rates = rates.trimmed().replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = QLocale::c().toDouble(rates, &ok);
    // The C locale makes parsing independent of user settings; the 1e9 bound keeps the int
    // conversion below in range, and rejected text such as "abc" or "inf" gives 0.
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e9)
        return 0;
    // Halves go to the even neighbour.
    const double down = std::floor(value);
    const double diff = value - down;
    double rounded = down;
    // 37.5 has down 37 and diff 0.5, and 37 is odd, so it gives 38; 36.5 stays 36; 12.7 gives 13;
    // -2.5 has down -3, odd, so it gives -2.
    if (diff > 0.5 || (diff == 0.5 && std::fmod(down, 2.0) != 0.0))
        rounded = down + 1.0;
    return int(rounded);
}

bool TParse_TCP_ResDownlaod_REQ::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.req("MFG_SN", FMFG_SN).req("DeviceNbr", FDev_Nbr);
        if (!r.ok())
            return false;
        setBD_RM_MS_Nbr(FDev_Nbr);
        r.req("Local", FLocal_Nbr)
            .req("Global", FGlobal_Nbr)
            .req("IP_STATIC", FIP_Type)
            .req("IP_Addr", FIP_Address)
            .req("IP_MASK", FIP_Mask)
            .req("IP_GATEWAY", FIP_Gateway);
        if (!r.ok() || !readTypeAndNames(r))
            return false;
        // Optional and lower-case here: a number or numeric string sets ResID, other text fails
        // the report, and a missing key leaves ResID untouched.
        r.opt("res_nbr", FResID);
        return r.ok();
    });
}

bool TParse_TCP_Shell_Report::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("MFG_SN", FMFG_SN)
            .opt("IP_Addr", FIP_Addr)
            .opt("DeviceNbr", FDeviceNbr)
            .opt("SHELL_REPORT", FLogStr);
        return r.ok();
    });
}

} // namespace kerno
