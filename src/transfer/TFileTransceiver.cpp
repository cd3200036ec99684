/*
 * Sends each file transfer step to one device: a parse object is filled, packed into a command by
 * makeCmd, sent with sendBlocking, and its reply read back through replyAs. Code 0x30 with
 * sub-codes 0x01 to 0x04, 0x11 and 0x12 carries the download and upgrade requests, and 0x31 with
 * 0x01 to 0x05 the upload and query requests. 0x30 with 0x81 to 0x83 carries the answers to a
 * device's own download. Byte results are 255 when sending fails and 254 when no reply of the
 * expected class is found; otherwise the device's byte is passed on. Methods returning bool fold
 * all these cases into false.
 */
#include "transfer/TFileTransceiver.h"

#include "common/TraceLog.h"
#include "protocol/TUDPCmd.h"
#include "transfer/FTParseClasses.h"

namespace kerno {

namespace {

// The texts passed in start with a space, which separates them from the device address in front.
void logLine(const QByteArray &IP, const char *text)
{
    WriteLog(QString::fromLatin1(IP) + QLatin1String(text));
}

// A result of 3 after " upgrade req return:" logs the address followed by " upgrade req return:3".
void logResult(const QByteArray &IP, const char *text, int result)
{
    WriteLog(QString::fromLatin1(IP) + QLatin1String(text) + QString::number(result));
}

} // namespace

// Announces a file the tool is about to send, with its length, pack length, digest, name and
// folder; the device's Agree byte comes back.
quint8 TFileTransceiver::Download_Req(const QByteArray &IP, int ResID, quint32 TotalLen, int PackLen,
                                      const QByteArray &MD5Str, const QByteArray &FileName,
                                      const QByteArray &DirName)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_REQ_S>();
    parse->setResID(ResID);
    parse->setTotalLen(TotalLen);
    parse->setPackLen(PackLen);
    parse->setMD5Str(MD5Str);
    parse->setFileName(FileName);
    parse->setDirName(DirName);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x01, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP)) {
        logLine(IP, " upgrade req send fail");
        return FTExchangeFailed;
    }
    auto *reply = replyAs<TParse_FT_DOWNLOAD_REQ_R>(*cmd);
    if (!reply) {
        logLine(IP, " upgrade req no reply");
        return FTWrongReply;
    }
    logResult(IP, " upgrade req return:", reply->Agree());
    return reply->Agree();
}

quint8 TFileTransceiver::Download_Trans(const QByteArray &IP, int ResID, int PackNo, int Len,
                                        const QByteArray &Data)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_TRANS_S>();
    parse->setResID(ResID);
    parse->setPackNo(PackNo);
    parse->setPackLen(Len);
    // The data is cut to Len: a 1024-byte buffer with Len 600 sends its first 600 bytes.
    parse->setPackData(Data.left(Len));
    auto cmd = makeCmd(std::move(parse), 0x30, 0x02, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP)) {
        logLine(IP, " upgrade trans send fail");
        return FTExchangeFailed;
    }
    auto *reply = replyAs<TParse_FT_DOWNLOAD_TRANS_R>(*cmd);
    if (!reply) {
        logLine(IP, " upgrade trans no reply");
        return FTWrongReply;
    }
    logResult(IP, " upgrade trans return:", reply->RetCode());
    return reply->RetCode();
}

// Closes the download of ResID; the device's RetCode comes back unchanged.
quint8 TFileTransceiver::Download_End(const QByteArray &IP, int ResID)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_END_S>();
    parse->setResID(ResID);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x03, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP)) {
        logLine(IP, " upgrade end send fail");
        return FTExchangeFailed;
    }
    auto *reply = replyAs<TParse_FT_DOWNLOAD_END_R>(*cmd);
    if (!reply) {
        logLine(IP, " upgrade end no reply");
        return FTWrongReply;
    }
    logResult(IP, " upgrade end return:", reply->RetCode());
    return reply->RetCode();
}

// Nothing is logged; a failed send, a reply of another class and a non-zero RetCode all give
// false.
bool TFileTransceiver::Download_Cancel(const QByteArray &IP, int ResID)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_CANCEL_S>();
    parse->setResID(ResID);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x04, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return false;
    auto *reply = replyAs<TParse_FT_DOWNLOAD_CANCEL_R>(*cmd);
    return reply && reply->RetCode() == 0;
}

quint8 TFileTransceiver::Upload_Req(const QByteArray &IP, int ResID, const QByteArray &upFileName,
                                    const QByteArray &upDir, quint32 &TotalLen, int &PackLen, QByteArray &MD5Str,
                                    QString &FileName)
{
    auto parse = std::make_unique<TParse_FT_UPLOAD_REQ_S>();
    parse->setResID(ResID);
    parse->setFileName(upFileName);
    parse->setDirName(upDir);
    auto cmd = makeCmd(std::move(parse), 0x31, 0x01, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return FTExchangeFailed;
    auto *reply = replyAs<TParse_FT_UPLOAD_REQ_R>(*cmd);
    if (!reply)
        return FTWrongReply;
    // On any result but 0 the out values keep whatever the caller passed in.
    if (reply->RetCode() == 0) {
        TotalLen = reply->TotalLen();
        PackLen = reply->PackLen();
        MD5Str = reply->MD5Str();
        FileName = reply->FileName();
    }
    return reply->RetCode();
}

quint8 TFileTransceiver::Upload_Trans(const QByteArray &IP, int ResID, int PackNo, int PackLen, int &RetLen,
                                      QByteArray &PackData)
{
    auto parse = std::make_unique<TParse_FT_Upload_TRANS_S>();
    parse->setResID(ResID);
    parse->setPackNo(PackNo);
    parse->setPackLen(PackLen);
    auto cmd = makeCmd(std::move(parse), 0x31, 0x02, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return FTExchangeFailed;
    auto *reply = replyAs<TParse_FT_Upload_TRANS_R>(*cmd);
    if (!reply)
        return FTWrongReply;
    // A 0 with a pack of another length leaves RetLen and PackData as they were. A caller that
    // presets RetLen, for example to 0, can tell the two cases apart.
    if (reply->RetCode() == 0 && reply->PackLen() == PackLen) {
        RetLen = reply->PackLen();
        PackData = reply->PackData();
    }
    return reply->RetCode();
}

quint8 TFileTransceiver::Upload_End(const QByteArray &IP, int ResID, quint8 RetCode)
{
    auto parse = std::make_unique<TParse_FT_Upload_END_S>();
    parse->setResID(ResID);
    parse->setRetCode(RetCode);
    auto cmd = makeCmd(std::move(parse), 0x31, 0x03, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return FTExchangeFailed;
    // Only the reply's class is checked: any reply of the expected class gives 0, whatever the
    // device put in it.
    return replyAs<TParse_FT_Upload_END_R>(*cmd) ? 0 : FTWrongReply;
}

bool TFileTransceiver::Upload_Cancel(const QByteArray &IP, int ResID)
{
    auto parse = std::make_unique<TParse_FT_Upload_CANCEL_S>();
    parse->setResID(ResID);
    auto cmd = makeCmd(std::move(parse), 0x31, 0x04, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return false;
    auto *reply = replyAs<TParse_FT_Upload_CANCEL_R>(*cmd);
    return reply && reply->RetCode() == 0;
}

quint8 TFileTransceiver::QueryRes(const QByteArray &IP, int ResID, QByteArray &MD5Str, QDateTime &ResTime)
{
    auto parse = std::make_unique<TParse_FT_QUERY_S>();
    parse->setResID(ResID);
    auto cmd = makeCmd(std::move(parse), 0x31, 0x05, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return FTExchangeFailed;
    auto *reply = replyAs<TParse_FT_QUERY_R>(*cmd);
    if (!reply)
        return FTWrongReply;
    // This reply reports through RetState, not RetCode; MD5Str and ResTime are filled only when it
    // is 0.
    if (reply->RetState() == 0) {
        MD5Str = reply->MD5str();
        ResTime = reply->ResTime();
    }
    return reply->RetState();
}

// True means only that a reply of the right class came. All four out values are copied whatever
// RetCode holds, so RetCode carries the device's verdict.
bool TFileTransceiver::Upgrade_Check(const QByteArray &IP, int ResID, quint8 &RetCode, QString &version,
                                     quint32 &FirmSize, QByteArray &MD5Str)
{
    auto parse = std::make_unique<TParse_FT_Upgrade_CheckVersion_S>();
    parse->setResID(ResID);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x12, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return false;
    auto *reply = replyAs<TParse_FT_Upgrade_CheckVersion_R>(*cmd);
    if (!reply)
        return false;
    RetCode = reply->RetCode();
    version = reply->Version();
    FirmSize = reply->Length();
    MD5Str = reply->MD5Str();
    return true;
}

bool TFileTransceiver::Upgrade_Reboot(const QByteArray &IP, int ResID, quint32 FirmSize, int PackLen,
                                      const QByteArray &MD5Str)
{
    auto parse = std::make_unique<TParse_FT_Upgrade_Reboot_S>();
    parse->setResID(ResID);
    parse->setFirmSize(FirmSize);
    parse->setPackLen(PackLen);
    parse->setFirmMD5(MD5Str);
    // Waits up to the reboot time-out, 25000 ms by default, rather than the final time-out used
    // everywhere else.
    auto cmd = makeCmd(std::move(parse), 0x30, 0x11, IP, true, m_rebootTimeOut);
    // The device installs and reboots on this request: asked twice, it would do that twice.
    cmd->setRepeatable(false);
    if (!sendBlocking(*cmd, IP))
        return false;
    auto *reply = replyAs<TParse_FT_Upgrade_Reboot_R>(*cmd);
    // True only for a reply of the right class with RetCode 0.
    return reply && reply->RetCode() == 0;
}

// The result of sendBlocking is dropped, so a failed answer leaves no trace here and nothing is
// logged.
void TFileTransceiver::Reply_Download_Req(const QByteArray &IP, quint16 CMDID, int ResID, quint8 Agree,
                                          int PackLen)
{
    auto parse = std::make_unique<TParse_FT_Relpy_Download_S>();
    parse->setResID(ResID);
    parse->setAgree(Agree);
    parse->setPackLen(PackLen);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x81, IP, false, m_finalTimeOut, CMDID);
    sendBlocking(*cmd, IP);
}

// Answers one block of a device's download with retCode, under the device's CMDID; a failed send
// is not reported.
void TFileTransceiver::Reply_TRANS(const QByteArray &IP, quint16 CMDID, int ResID, quint8 retCode)
{
    auto parse = std::make_unique<TParse_FT_Relpy_TRANS_S>();
    parse->setResID(ResID);
    parse->setRetCode(retCode);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x82, IP, false, m_finalTimeOut, CMDID);
    sendBlocking(*cmd, IP);
}

// Answers the end of a device's download with retCode under the device's CMDID; as with the other
// answers, the send result is dropped.
void TFileTransceiver::Reply_END(const QByteArray &IP, quint16 CMDID, int ResID, quint8 retCode)
{
    auto parse = std::make_unique<TParse_FT_Relpy_END_S>();
    parse->setResID(ResID);
    parse->setRetCode(retCode);
    auto cmd = makeCmd(std::move(parse), 0x30, 0x83, IP, false, m_finalTimeOut, CMDID);
    sendBlocking(*cmd, IP);
}

} // namespace kerno
