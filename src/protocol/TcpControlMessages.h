#pragma once

#include "protocol/TcpJson.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// Messages that change something on a device or run an operation there. Requests pack a JSON body
// (DoPacking); replies are registered under "TR" and parse their body (DoParse), which returns
// false when a required key is missing or a value has the wrong kind, with the fields read before
// that point filled. Messages are not thread-safe; each belongs to the TTCPCmd that carries it.

namespace kerno {

class TDevice;

// One parameter of a read or write request or reply.
class TParamCommItem
{
    KERNO_FIELD(QByteArray, Value)
    KERNO_FIELD(QByteArray, ParamID)
};

// One device of a backup or restore request.
class TBakRestore_DevReq
{
    KERNO_FIELD(QByteArray, Dev_IP)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, MFG_SN)
    // A selection code chosen by the backup and restore dialogs.
    KERNO_FIELD(qint32, BakSelect)
};

// One entry of a device directory listing, read from a JSON array of at least four strings:
// permission string, size, date, name.
class TFileInfo
{
    KERNO_FIELD(bool, IsDir)
    KERNO_FIELD(QString, FileName)
    KERNO_FIELD(QString, FileDate)
    KERNO_FIELD(qint32, Size)
    KERNO_FIELD(QString, DirProp)
public:
    // An array of three elements or fewer leaves the entry empty and succeeds. Fails when the value
    // is not an array, an element is not text, or the size is not an integer.
    bool ParseFromJSON(const TJson &aArray);
};

// ---- requests -----------------------------------------------------------------------------------

class TParse_TCP_Reboot_S : public TParse<TParse_TCP_Reboot_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, MFG_SN)
public:
    void DoPacking() override;
};

// Base of the read and write parameter requests.
class TParamTCPRequest : public TBaseTCPParse
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
public:
    const std::vector<std::unique_ptr<TParamCommItem>> &Params() const { return FParams; }
    void DoPacking() override;

protected:
    explicit TParamTCPRequest(TParseClass parseClass) : TBaseTCPParse(parseClass) {}
    void addItem(const QByteArray &aParamID, const QByteArray &aValue);

    std::vector<std::unique_ptr<TParamCommItem>> FParams;
};

class TParse_TCP_ReadParam_S : public TParse<TParse_TCP_ReadParam_S, TParamTCPRequest>
{
public:
    // A read request always sends the value "123". An empty ID asks for the network state.
    void AddParam(const QByteArray &aParamID) { addItem(aParamID, QByteArrayLiteral("123")); }
};

class TParse_TCP_WriteParam_S : public TParse<TParse_TCP_WriteParam_S, TParamTCPRequest>
{
public:
    void AddParam(const QByteArray &aParamID, const QByteArray &aValue) { addItem(aParamID, aValue); }
};

class TParse_TCP_RestoreAllParam_S : public TParse<TParse_TCP_RestoreAllParam_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
public:
    void DoPacking() override;
};

class TParse_TCP_Ring_S : public TParse<TParse_TCP_Ring_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QString, Msg)
public:
    void DoPacking() override;
};

// The device is found by serial number and address and takes the number and names given.
class TParse_TCP_ProgramDevNbr_S : public TParse<TParse_TCP_ProgramDevNbr_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
public:
    void DoPacking() override;
};

class TParse_TCP_ProgramDevIP_S : public TParse<TParse_TCP_ProgramDevIP_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP_Gateway)
    KERNO_FIELD(QByteArray, IP_Address)
    // "STATIC" or "DHCP&AUTO" as the caller chose.
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Mask)
public:
    void DoPacking() override;
};

class TParse_TCP_DownlaodResLink_S : public TParse<TParse_TCP_DownlaodResLink_S, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Code)
    KERNO_FIELD(QByteArray, Server)
    // Empty to start the download, "CANCEL" to cancel it.
    KERNO_FIELD(QByteArray, DownloadOperator)
public:
    void DoPacking() override;
};

// Base of the backup and restore requests; both bodies have the same shape.
class TBakRestoreTCPRequest : public TBaseTCPParse
{
public:
    void AddDev(const QByteArray &aDev_Nbr, const QByteArray &aMFG_SN, qint32 aBakSelect,
                const QByteArray &aDev_IP);
    const std::vector<std::unique_ptr<TBakRestore_DevReq>> &ReqDevList() const { return FReqDevList; }
    void DoPacking() override;

protected:
    explicit TBakRestoreTCPRequest(TParseClass parseClass) : TBaseTCPParse(parseClass) {}

    std::vector<std::unique_ptr<TBakRestore_DevReq>> FReqDevList;
};

class TParse_TCP_Backup_REQ : public TParse<TParse_TCP_Backup_REQ, TBakRestoreTCPRequest>
{
};

class TParse_TCP_Restore_REQ : public TParse<TParse_TCP_Restore_REQ, TBakRestoreTCPRequest>
{
};

class TParse_TCP_PathOp_Req : public TParse<TParse_TCP_PathOp_Req, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, MFG_SN)
    // "GetFList", "GetFInfo", "DelFile", "FileMv" or "FileCp".
    KERNO_FIELD(QByteArray, Operation)
    KERNO_FIELD(QByteArray, Path)
    // Sent only with "FileMv" and "FileCp".
    KERNO_FIELD(QByteArray, NewPath)
public:
    void DoPacking() override;
};

class TParse_TCP_Shell_REQ : public TParse<TParse_TCP_Shell_REQ, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QString, ShellCmd)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, DeviceNbr)
public:
    void DoPacking() override;
};

// ---- replies ------------------------------------------------------------------------------------

class TParse_TCP_Reboot_R : public TParse<TParse_TCP_Reboot_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, MFG_SN)
public:
    bool DoParse() override;
};

// Base of the read and write parameter replies. A reply carries at most one parameter, taken when
// both "PARA_ID" and "VALUE" are at its top level.
class TParamTCPReply : public TBaseTCPParse
{
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, Dev_Nbr)
public:
    const std::vector<std::unique_ptr<TParamCommItem>> &Params() const { return FParams; }

protected:
    explicit TParamTCPReply(TParseClass parseClass) : TBaseTCPParse(parseClass) {}
    bool readParam(TJsonReader &aReader);

    std::vector<std::unique_ptr<TParamCommItem>> FParams;
};

class TParse_TCP_ReadParam_R : public TParse<TParse_TCP_ReadParam_R, TParamTCPReply>
{
public:
    bool DoParse() override;
};

class TParse_TCP_WriteParam_R : public TParse<TParse_TCP_WriteParam_R, TParamTCPReply>
{
public:
    bool DoParse() override;
};

class TParse_TCP_RestoreAllParam_R : public TParse<TParse_TCP_RestoreAllParam_R, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, RetStatus)
public:
    bool DoParse() override;
};

class TParse_TCP_Ring_R : public TParse<TParse_TCP_Ring_R, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
public:
    bool DoParse() override;
};

class TParse_TCP_ProgramDevNbr_R : public TParse<TParse_TCP_ProgramDevNbr_R, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, Local_Nbr)
    KERNO_FIELD(QByteArray, Global_Nbr)
    KERNO_FIELD(QByteArray, Name)
    KERNO_FIELD(QString, Name2)
public:
    bool DoParse() override;
    // The number (parts the value reaches), call numbers and names.
    void ApplyToDevice(TDevice &aDevice) const;
};

class TParse_TCP_ProgramDevIP_R : public TParse<TParse_TCP_ProgramDevIP_R, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP_Type)
    KERNO_FIELD(QByteArray, IP_Address)
    KERNO_FIELD(QByteArray, IP_Mask)
    KERNO_FIELD(QByteArray, IP_Gateway)
public:
    bool DoParse() override;
    bool Succ() const { return FRetStatus == "Succ"; }
};

class TParse_TCP_DownlaodResLink_R : public TParse<TParse_TCP_DownlaodResLink_R, TBaseTCPParse>
{
    KERNO_FIELD(bool, Succ)
    KERNO_FIELD(QByteArray, RetStatus)
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, DownloadOperator)
public:
    bool DoParse() override;
};

class TParse_TCP_Backup_RSP : public TParse<TParse_TCP_Backup_RSP, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, DeviceNbr)
    KERNO_FIELD(qint32, BakSelect)
    KERNO_FIELD(QByteArray, RetStr)
public:
    TParse_TCP_Backup_RSP() = default;
    bool DoParse() override;

protected:
    explicit TParse_TCP_Backup_RSP(TParseClass parseClass) : TParse(parseClass) {}
};

class TParse_TCP_Restore_RSP : public TParse<TParse_TCP_Restore_RSP, TParse_TCP_Backup_RSP>
{
};

class TParse_TCP_PathOp_Rsp : public TParse<TParse_TCP_PathOp_Rsp, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP)
    KERNO_FIELD(QByteArray, Dev_Nbr)
    KERNO_FIELD(QByteArray, Operation)
    KERNO_FIELD(QByteArray, Path)
    KERNO_FIELD(QByteArray, NewPath)
    KERNO_FIELD(QByteArray, RetStr)
public:
    bool DoParse() override;
    // For "GetFList" one entry per listed file; for "GetFInfo" the one entry.
    const std::vector<std::unique_ptr<TFileInfo>> &Files() const { return FFiles; }

protected:
    std::vector<std::unique_ptr<TFileInfo>> FFiles;
};

class TParse_TCP_Shell_RSP : public TParse<TParse_TCP_Shell_RSP, TBaseTCPParse>
{
    KERNO_FIELD(QByteArray, MFG_SN)
    KERNO_FIELD(QByteArray, IP_Addr)
    KERNO_FIELD(QByteArray, DeviceNbr)
    // The status text ("Result"), not a flag.
    KERNO_FIELD(QByteArray, Succ)
public:
    bool DoParse() override;
};

} // namespace kerno
