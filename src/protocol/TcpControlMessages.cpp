/*
 * Turns device commands into JSON bodies and reads JSON reply bodies back into fields. Each
 * request's DoPacking builds a TJson object, or for some commands a one-element or per-device
 * array. It turns byte fields into strings with tcpjson::str and stores the bytes from
 * tcpjson::pack with setCmdData. Each reply's DoParse gives parseObject a callback that reads keys
 * through a chained TJsonReader, where req makes a key required and opt leaves the field as it was
 * when the key is absent. Path operation replies also turn listed files into TFileInfo entries
 * through ParseFromJSON.
 */
#include "protocol/TcpControlMessages.h"

#include "common/Text.h"
#include "project/TDevice.h"

namespace kerno {

using tcpjson::str;
using tcpjson::utf8Str;

// ---- file entries -------------------------------------------------------------------------------

bool TFileInfo::ParseFromJSON(const TJson &aArray)
{
    if (!aArray.is_array())
        return false;
    // An array of fewer than four elements succeeds and leaves every field untouched; elements
    // past the fourth are ignored.
    if (aArray.size() < 4)
        return true;
    // All four elements are converted before any field is set, so a failure leaves the entry
    // unchanged; textOf also accepts numbers, so a size sent as 4096 or as "4096" both become the
    // text "4096".
    std::optional<QString> parts[4];
    for (int i = 0; i < 4; ++i) {
        parts[i] = TJsonReader::textOf(aArray[i]);
        if (!parts[i])
            return false;
    }
    // Base 10 after trimming: "4K" or a value beyond int fails the entry.
    const std::optional<int> size = tcpjson::toInt(*parts[1]);
    if (!size)
        return false;
    FDirProp = *parts[0];
    FSize = *size;
    FFileDate = *parts[2];
    FFileName = *parts[3];
    // Only the first character of the permission string decides: "drwxr-xr-x" is a directory,
    // "-rw-r--r--" is not.
    FIsDir = FDirProp.startsWith(QLatin1Char('d'));
    return true;
}

// ---- requests -----------------------------------------------------------------------------------

void TParse_TCP_Reboot_S::DoPacking()
{
    TJson item = TJson::object();
    item["DeviceNbr"] = str(FDev_Nbr);
    item["IP_Addr"] = str(FIP);
    item["MFG_SN"] = str(FMFG_SN);
    // The body is an array holding one object, unlike the ring or numbering requests, which send
    // the object itself.
    setCmdData(tcpjson::pack(TJson::array({item})));
}

// Parameters are packed in the order they were added.
void TParamTCPRequest::addItem(const QByteArray &aParamID, const QByteArray &aValue)
{
    auto item = std::make_unique<TParamCommItem>();
    item->setParamID(aParamID);
    item->setValue(aValue);
    FParams.push_back(std::move(item));
}

void TParamTCPRequest::DoPacking()
{
    // With no parameters added, "Parameter" is sent as an empty array.
    TJson params = TJson::array();
    for (const auto &item : FParams) {
        TJson p = TJson::object();
        p["PARA_ID"] = str(item->ParamID());
        p["VALUE"] = str(item->Value());
        params.push_back(std::move(p));
    }
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    body["Parameter"] = std::move(params);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_RestoreAllParam_S::DoPacking()
{
    TJson item = TJson::object();
    item["IP_Addr"] = str(FIP);
    item["DeviceNbr"] = str(FDev_Nbr);
    // Wrapped in a one-element array like the reboot request.
    setCmdData(tcpjson::pack(TJson::array({item})));
}

void TParse_TCP_Ring_S::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    body["MFG_SN"] = str(FMFG_SN);
    body["Message"] = str(FMsg);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_ProgramDevNbr_S::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    body["MFG_SN"] = str(FMFG_SN);
    body["Local"] = str(FLocal_Nbr);
    body["Global"] = str(FGlobal_Nbr);
    body["name1"] = str(FName);
    // name2_utf8 goes through utf8Str so that pack emits the name's UTF-8 bytes unchanged, while
    // name1 goes through the byte-to-text conversion of str.
    body["name2_utf8"] = utf8Str(FName2);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_ProgramDevIP_S::DoPacking()
{
    TJson body = TJson::object();
    // This body names the device only by MFG_SN; no IP_Addr or DeviceNbr key is sent.
    body["MFG_SN"] = str(FMFG_SN);
    body["IP_ASSIGNED"] = str(FIP_Type);
    body["IP_ADDR"] = str(FIP_Address);
    body["IP_MASK"] = str(FIP_Mask);
    body["IP_GATEWAY"] = str(FIP_Gateway);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_DownlaodResLink_S::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    body["MFG_SN"] = str(FMFG_SN);
    body["SERVER"] = str(FServer);
    body["CODE"] = str(FCode);
    // Sent even when empty, which is the start of a download.
    body["operate"] = str(FDownloadOperator);
    setCmdData(tcpjson::pack(body));
}

// Devices are packed in the order they were added.
void TBakRestoreTCPRequest::AddDev(const QByteArray &aDev_Nbr, const QByteArray &aMFG_SN,
                                   qint32 aBakSelect, const QByteArray &aDev_IP)
{
    auto req = std::make_unique<TBakRestore_DevReq>();
    req->setDev_Nbr(aDev_Nbr);
    req->setMFG_SN(aMFG_SN);
    req->setBakSelect(aBakSelect);
    req->setDev_IP(aDev_IP);
    FReqDevList.push_back(std::move(req));
}

void TBakRestoreTCPRequest::DoPacking()
{
    TJson list = TJson::array();
    for (const auto &req : FReqDevList) {
        TJson item = TJson::object();
        item["DeviceNbr"] = str(req->Dev_Nbr());
        item["IP_Addr"] = str(req->Dev_IP());
        item["MFG_SN"] = str(req->MFG_SN());
        // bakSelect goes out as a JSON number, the only value in these requests that is not a
        // string.
        item["bakSelect"] = req->BakSelect();
        list.push_back(std::move(item));
    }
    // The body is the bare array with one object per device; with no device added it is "[]".
    setCmdData(tcpjson::pack(list));
}

void TParse_TCP_PathOp_Req::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP);
    body["DeviceNbr"] = str(FDev_Nbr);
    body["MFG_SN"] = str(FMFG_SN);
    body["Operation"] = str(FOperation);
    body["Path"] = str(FPath);
    // For every other operation the NewPath key is left out entirely rather than sent empty.
    if (FOperation == "FileMv" || FOperation == "FileCp")
        body["NewPath"] = str(FNewPath);
    setCmdData(tcpjson::pack(body));
}

void TParse_TCP_Shell_REQ::DoPacking()
{
    TJson body = TJson::object();
    body["IP_Addr"] = str(FIP_Addr);
    body["DeviceNbr"] = str(FDeviceNbr);
    body["MFG_SN"] = str(FMFG_SN);
    body["SHELL_CMD"] = str(FShellCmd);
    setCmdData(tcpjson::pack(body));
}

// ---- replies ------------------------------------------------------------------------------------

bool TParse_TCP_Reboot_R::DoParse()
{
    // Reset first so that a reply without "Result" reads as not successful.
    FSucc = false;
    return parseObject([this](TJsonReader &r) {
        QByteArray result;
        // Read as optional so the reader stays good when the key is absent; has() is then false
        // and the reply is accepted with the other fields untouched.
        r.opt("Result", result);
        if (!r.has("Result"))
            return r.ok();
        FSucc = result == "Succ";
        // Only a reply that carries "Result" must also carry DeviceNbr and IP_Addr:
        // {"Result":"Succ","DeviceNbr":"5","IP_Addr":"x"} sets FSucc and both fields, while the
        // same without IP_Addr fails the parse with FSucc already set to true.
        r.req("DeviceNbr", FDev_Nbr).req("IP_Addr", FIP_Addr).opt("MFG_SN", FMFG_SN);
        return r.ok();
    });
}

bool TParamTCPReply::readParam(TJsonReader &r)
{
    // If either key is missing there is no parameter, and the result is just whether the reader is
    // still good.
    if (!r.has("PARA_ID") || !r.has("VALUE"))
        return r.ok();
    auto item = std::make_unique<TParamCommItem>();
    QByteArray id;
    QByteArray value;
    r.req("PARA_ID", id).req("VALUE", value);
    // A key present with a value textOf rejects, such as an object, fails the whole reply and
    // stores no item.
    if (!r.ok())
        return false;
    item->setParamID(id);
    item->setValue(value);
    FParams.push_back(std::move(item));
    return true;
}

bool TParse_TCP_ReadParam_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // "Result" is read first, so when it is missing neither IP_Addr nor DeviceNbr is filled;
        // readParam runs only on a good reader.
        r.req("Result", FRetStatus).opt("IP_Addr", FIP).opt("DeviceNbr", FDev_Nbr);
        return r.ok() && readParam(r);
    });
}

bool TParse_TCP_WriteParam_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // Here the optional keys come before "Result", so IP and Dev_Nbr are filled even when
        // "Result" turns out to be missing.
        r.opt("IP_Addr", FIP).opt("DeviceNbr", FDev_Nbr).req("Result", FRetStatus);
        return r.ok() && readParam(r);
    });
}

bool TParse_TCP_RestoreAllParam_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("IP_Addr", FIP).opt("DeviceNbr", FDev_Nbr).req("Result", FRetStatus);
        return r.ok();
    });
}

bool TParse_TCP_Ring_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // Only "Result" is required; the other fields keep their previous values when their keys
        // are absent.
        r.req("Result", FRetStatus)
            .opt("MFG_SN", FMFG_SN)
            .opt("DeviceNbr", FDev_Nbr)
            .opt("IP_Addr", FIP);
        return r.ok();
    });
}

bool TParse_TCP_ProgramDevNbr_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.req("Result", FRetStatus)
            .opt("MFG_SN", FMFG_SN)
            .opt("DeviceNbr", FDev_Nbr)
            .opt("IP_Addr", FIP)
            .opt("Local", FLocal_Nbr)
            .opt("Global", FGlobal_Nbr)
            .opt("name1", FName)
            .optUtf8("name2_utf8", FName2);
        return r.ok();
    });
}

void TParse_TCP_ProgramDevNbr_R::ApplyToDevice(TDevice &aDevice) const
{
    // RetStatus is not looked at here, and fields the reply left out are copied as they stand.
    aDevice.setBD_RM_MSStr(FDev_Nbr);
    aDevice.setLocal_Nbr(FLocal_Nbr);
    aDevice.setGlobal_Nbr(FGlobal_Nbr);
    // Name is held as bytes and converted with toText; Name2 is already text.
    aDevice.setName(toText(FName));
    aDevice.setName2(FName2);
}

bool TParse_TCP_ProgramDevIP_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        // Every key is optional, "Result" too; Succ() compares RetStatus with exactly "Succ".
        r.opt("Result", FRetStatus)
            .opt("MFG_SN", FMFG_SN)
            .opt("IP_ASSIGNED", FIP_Type)
            .opt("IP_ADDR", FIP_Address)
            .opt("IP_MASK", FIP_Mask)
            .opt("IP_GATEWAY", FIP_Gateway);
        return r.ok();
    });
}

bool TParse_TCP_DownlaodResLink_R::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("Result", FRetStatus).opt("MFG_SN", FMFG_SN).opt("operate", FDownloadOperator);
        if (!r.ok())
            return false;
        // Exact match, so "succ" or "Succ " counts as failure; on a failed read FSucc keeps its
        // previous value.
        FSucc = FRetStatus == "Succ";
        return true;
    });
}

bool TParse_TCP_Backup_RSP::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("MFG_SN", FMFG_SN)
            .opt("IP_Addr", FIP_Addr)
            .opt("DeviceNbr", FDeviceNbr)
            .opt("bakSelect", FBakSelect)
            .opt("Result", FRetStr);
        return r.ok();
    });
}

bool TParse_TCP_PathOp_Rsp::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("MFG_SN", FMFG_SN)
            .opt("IP_Addr", FIP)
            .opt("DeviceNbr", FDev_Nbr)
            .opt("Operation", FOperation)
            .opt("Path", FPath)
            .opt("NewPath", FNewPath)
            .opt("Result", FRetStr);
        if (!r.ok())
            return false;
        // The entries follow the operation the reply names, not the one that was asked for.
        if (FOperation == "GetFList") {
            // A missing "FileList" key means an empty listing, not an error.
            const TJson *list = r.value("FileList");
            if (!list)
                return true;
            if (!list->is_array())
                return false;
            for (const TJson &element : *list) {
                auto info = std::make_unique<TFileInfo>();
                // One malformed entry fails the reply and leaves the entries before it in FFiles;
                // an entry of fewer than four elements is kept as an empty entry.
                if (!info->ParseFromJSON(element))
                    return false;
                FFiles.push_back(std::move(info));
            }
        } else if (FOperation == "GetFInfo") {
            // "FileInfo" is a single entry array, not a list of them.
            const TJson *entry = r.value("FileInfo");
            if (!entry)
                return true;
            auto info = std::make_unique<TFileInfo>();
            if (!info->ParseFromJSON(*entry))
                return false;
            FFiles.push_back(std::move(info));
        }
        // Other operations, such as "DelFile", carry no entries and succeed here.
        return true;
    });
}

bool TParse_TCP_Shell_RSP::DoParse()
{
    return parseObject([this](TJsonReader &r) {
        r.opt("MFG_SN", FMFG_SN)
            .opt("IP_Addr", FIP_Addr)
            .opt("DeviceNbr", FDeviceNbr)
            .opt("Result", FSucc);
        return r.ok();
    });
}

} // namespace kerno
