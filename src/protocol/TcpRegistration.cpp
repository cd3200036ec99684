/*
 * Builds the two-byte codes under which the parse registry looks up a class for each incoming TCP
 * frame, and registers one class per code in two groups. Replies to requests go under "TR", keyed
 * on 0x82 followed by the request's sub-code. Unprompted device reports go under "PT", keyed on a
 * code and sub-code pair given directly. The function must run before any frame is looked up.
 */
#include "protocol/TcpRegistration.h"

#include "protocol/TParseManager.h"
#include "protocol/TcpControlMessages.h"
#include "protocol/TcpNotifyMessages.h"
#include "protocol/TcpQueryMessages.h"

namespace kerno {

namespace {

// A reply arrives with the request code 0x02 + 0x80 and the request's sub-code.
QByteArray replyCode(quint8 aSubCode)
{
    // For example, replyCode(0x05) yields the bytes 0x82 0x05, the key of the GetInfo reply;
    // char(0x82) keeps the byte value 0x82 even where char is signed.
    return QByteArray(1, char(0x82)) + char(aSubCode);
}

// Reports do not answer a request, so both bytes come from the caller; reportCode(0x04, 0x02)
// yields 0x04 0x02, the reboot report.
QByteArray reportCode(quint8 aCode, quint8 aSubCode)
{
    return QByteArray(1, char(aCode)) + char(aSubCode);
}

} // namespace

// Each sub-code from 0x02 to 0x1A appears at most once below, so every reply frame maps to a
// single class.
void RegisterTCPParseClasses(TParseManager &aManager)
{
    const QString tr = QStringLiteral("TR");
    // 0x01 (heartbeat) is answered inside the transfer; 0x16 is not used.
    aManager.AddParseClass<TParse_TCP_Login_R>(tr, replyCode(0x02));
    aManager.AddParseClass<TParse_TCP_Reboot_R>(tr, replyCode(0x03));
    aManager.AddParseClass<TParse_TCP_About_R>(tr, replyCode(0x04));
    aManager.AddParseClass<TParse_TCP_GetInfo_R>(tr, replyCode(0x05));
    aManager.AddParseClass<TParse_TCP_R8012_R>(tr, replyCode(0x06));
    aManager.AddParseClass<TParse_TCP_ReadParam_R>(tr, replyCode(0x07));
    aManager.AddParseClass<TParse_TCP_WriteParam_R>(tr, replyCode(0x08));
    aManager.AddParseClass<TParse_TCP_RestoreAllParam_R>(tr, replyCode(0x09));
    aManager.AddParseClass<TParse_TCP_DevAddrCheck_R>(tr, replyCode(0x0A));
    aManager.AddParseClass<TParse_TCP_GetInfo2_R>(tr, replyCode(0x0B));
    aManager.AddParseClass<TParse_TCP_Ring_R>(tr, replyCode(0x0C));
    aManager.AddParseClass<TParse_TCP_ProgramDevNbr_R>(tr, replyCode(0x0D));
    aManager.AddParseClass<TParse_TCP_R8012_Scan_New_R>(tr, replyCode(0x0E));
    aManager.AddParseClass<TParse_TCP_R8012_Get_Cache_R>(tr, replyCode(0x0F));
    aManager.AddParseClass<TParse_TCP_R8012_Check_Cache_R>(tr, replyCode(0x10));
    aManager.AddParseClass<TParse_TCP_GetInfoByMFG_SN_R>(tr, replyCode(0x11));
    aManager.AddParseClass<TParse_TCP_ProgramDevIP_R>(tr, replyCode(0x12));
    aManager.AddParseClass<TParse_TCP_DownlaodResLink_R>(tr, replyCode(0x13));
    aManager.AddParseClass<TParse_TCP_GetVersion_R>(tr, replyCode(0x14));
    aManager.AddParseClass<TParse_TCP_GetDevALlInfo_R>(tr, replyCode(0x15));
    // Sub-codes continue at 0x17 past the unused 0x16.
    aManager.AddParseClass<TParse_TCP_Backup_RSP>(tr, replyCode(0x17));
    aManager.AddParseClass<TParse_TCP_Restore_RSP>(tr, replyCode(0x18));
    aManager.AddParseClass<TParse_TCP_PathOp_Rsp>(tr, replyCode(0x19));
    aManager.AddParseClass<TParse_TCP_Shell_RSP>(tr, replyCode(0x1A));

    const QString pt = QStringLiteral("PT");
    // Two report families share this group, distinguished by the first byte: 0xA0 and 0x04.
    aManager.AddParseClass<TParse_TCP_Tip_REQ>(pt, reportCode(0xA0, 0x2D));
    aManager.AddParseClass<TParse_TCP_DevNbrProg_REQ>(pt, reportCode(0xA0, 0x2B));
    aManager.AddParseClass<TParse_TCP_IPChange_Report>(pt, reportCode(0x04, 0x01));
    aManager.AddParseClass<TParse_TCP_Reboot_Report>(pt, reportCode(0x04, 0x02));
    aManager.AddParseClass<TParse_TCP_RemoteResUpgrade_Report>(pt, reportCode(0x04, 0x03));
    aManager.AddParseClass<TParse_TCP_ResDownlaod_REQ>(pt, reportCode(0x04, 0x04));
    aManager.AddParseClass<TParse_TCP_Shell_Report>(pt, reportCode(0x04, 0x05));
}

} // namespace kerno
