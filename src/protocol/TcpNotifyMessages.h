#pragma once

#include "project/DeviceType.h"
#include "protocol/TcpJson.h"
#include "protocol/TcpQueryMessages.h"

#include <QByteArray>
#include <QString>

#include <memory>

// Reports that devices send unasked, relayed by the proxy in a 03 01 frame whose body starts with
// the report's two-byte code; registered under "PT". The system never answers them. A body that is
// not JSON gives a report with empty fields (still dispatched by its code); DoParse returns false
// when a required key is missing or a value has the wrong kind, and the transfer then drops the
// frame.

namespace kerno {

class TDevice;

// A device asks to be shown (A0 2D).
class TParse_TCP_Tip_REQ : public TParse<TParse_TCP_Tip_REQ, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
public:
    TParse_TCP_Tip_REQ() = default;
    bool DoParse() override;

protected:
    explicit TParse_TCP_Tip_REQ(TParseClass parseClass) : TParse(parseClass) {}
};

// A device asks to have its number programmed (A0 2B); the same keys as the tip request.
class TParse_TCP_DevNbrProg_REQ : public TParse<TParse_TCP_DevNbrProg_REQ, TParse_TCP_Tip_REQ>
{
};

// A device changed its IP settings (04 01).
class TParse_TCP_IPChange_Report : public TParse<TParse_TCP_IPChange_Report, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Address)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
public:
    bool DoParse() override;
    // IP settings with the address normalised; IPLoaded set.
    void ApplyToDevice(TDevice &aDevice) const;
    // A new free record (the caller owns it) with serial and IP settings; IPLoaded stays false.
    std::unique_ptr<TDevice> ToDevice() const;
};

// The device data that the reboot, upgrade-progress and download-request reports share.
class TReportDevice : public TDevNbrParts
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Address)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, DevType)
    KERNO_FIELD(QByteArray, DevTypeStr)
    KERNO_FIELD(TDeviceType, DeviceType)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
    KERNO_FIELD(QString, BootTime)
public:
    // A new free record (the caller owns it) with the address normalised and IPLoaded set.
    std::unique_ptr<TDevice> ToDevice() const;

protected:
    // Optional "deviceType", the type from the number, then required "name1", "name2_utf8" and
    // optional "bootTime".
    bool readTypeAndNames(TJsonReader &aReader);
};

// A device was rebooted (04 02).
class TParse_TCP_Reboot_Report : public TParse<TParse_TCP_Reboot_Report, TBaseTCPParse>,
                                 public TReportDevice
{
    KERNO_FIELD(QByteArray, FW_DevType)
    KERNO_FIELD(QByteArray, FW_CodeInfo)
    KERNO_FIELD(int, FW_CodeSize)
    KERNO_FIELD(QByteArray, FW_AppCode)
    KERNO_FIELD(QByteArray, FW_AppVer)
public:
    bool DoParse() override;
    // Number, names, IP settings (address normalised), call numbers, IPLoaded and boot time; the
    // firmware fields are not applied.
    void ApplyToDevice(TDevice &aDevice) const;
};

enum TResUpgradeReportState {
    rursNO_SDCARD,
    rursCHECK_OK,
    rursINSTALLING,
    rursINSTALL_OK,
    rursINSTALL_FAIL,
    rursDOWNLOADING,
    rursCONNECTING,
    rursREBOOT,
    rursERR_TYPE,
    rursERR_NO_FILE,
    rursERR_CODE,
    rursERR_NO_SPASE,
    rursERR_CONNECT,
    rursERR_DOWNLOAD,
    rursERR_UNKNOWN,
    rursCancel,
};

// The state a "STATE" text selects (exact comparison); an unknown text is rursERR_UNKNOWN.
TResUpgradeReportState ResUpgradeStateFromStr(const QByteArray &aState);
// The text shown for a state ("Downloading", "Wait reboot", ...); empty for rursCancel.
QString ResUpgradeStateTip(TResUpgradeReportState aState);

// Progress of a remote resource download or upgrade (04 03).
class TParse_TCP_RemoteResUpgrade_Report
    : public TParse<TParse_TCP_RemoteResUpgrade_Report, TBaseTCPParse>,
      public TReportDevice
{
    KERNO_FIELD(QByteArray, DownloadType)
    KERNO_FIELD(QByteArray, StateStr)
    KERNO_FIELD(QByteArray, Rates)
    // The address of the server the device downloads from.
    KERNO_FIELD(QByteArray, ServerIP)
    KERNO_FIELD(int, ResID)
    KERNO_FIELD(QByteArray, Code)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(TResUpgradeReportState, State)
public:
    bool DoParse() override;
    // Rates ("37.5%") rounded to the nearest integer, halves to even; 0 when empty or not a number.
    int DownloadPercent() const;
    QString TipStr() const { return ResUpgradeStateTip(FState); }
};

// A device asks for a resource download (04 04).
class TParse_TCP_ResDownlaod_REQ : public TParse<TParse_TCP_ResDownlaod_REQ, TBaseTCPParse>,
                                   public TReportDevice
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(int, ResID)
public:
    bool DoParse() override;
};

// A piece of a remote shell's output (04 05).
class TParse_TCP_Shell_Report : public TParse<TParse_TCP_Shell_Report, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, DeviceNbr)
    KERNO_FIELD(QString, LogStr)
public:
    bool DoParse() override;
};

} // namespace kerno
