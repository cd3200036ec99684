/*
 * Sends download requests, blocks and end commands without waiting, and later turns the
 * transport's state for each command into one integer result. Each Download_ step builds a parse
 * object, wraps it with makeCmd and hands it to sendAsync. sendAsync registers the command with
 * the transport and gives it back to the caller. The caller then polls the matching
 * CheckDownload_..._Return, which goes through check and resultOf. Download_Cancel instead waits
 * for its reply through sendBlocking. A line per outcome goes to the trace log only while it is
 * open.
 */
#include "transfer/TASyncFileTransceiver.h"

#include "common/TraceLog.h"
#include "protocol/TBaseUDPCmdTransfer.h"
#include "protocol/TUDPCmd.h"
#include "transfer/FTParseClasses.h"

namespace kerno {

namespace {

// A line per block: not even built while no log file is open.
bool logging()
{
    return TraceLog::instance().isOpen();
}

void logLine(const QByteArray &IP, const char *text)
{
    if (logging())
        WriteLog(QString::fromLatin1(IP) + QLatin1String(text));
}

void logResult(const QByteArray &IP, const char *text, int result)
{
    if (logging())
        WriteLog(QString::fromLatin1(IP) + QLatin1String(text) + QString::number(result));
}

// Four log texts for one kind of step, chosen by check from the transport's state. The three
// constants below serve the request, the blocks and the end.
struct CheckTexts
{
    const char *returned;
    const char *unknown;
    const char *noReply;
    const char *timeout;
};

constexpr CheckTexts ReqTexts{" upgrade req return:", " unkonwn parse return:", " upgrade req no reply",
                              " upgrade req timeout"};
constexpr CheckTexts TransTexts{" upgrade trans return:", " unkonwn trans return:", " upgrade trans no reply",
                                " upgrade trans timeout"};
constexpr CheckTexts EndTexts{" upgrade end return:", " unkonwn end return:", " upgrade end no reply",
                              " upgrade end timeout"};

// The expected reply's result byte, or -5.
template <class R>
int resultOf(const TUDPCmd &cmd);

// The request's reply is read through Agree rather than RetCode. A missing reply, or a parse of
// another class, gives WrongReply.
template <>
int resultOf<TParse_FT_DOWNLOAD_REQ_R>(const TUDPCmd &cmd)
{
    const TUDPCmd *reply = cmd.ReturnCmd();
    auto *parse = reply ? dynamic_cast<TParse_FT_DOWNLOAD_REQ_R *>(reply->Parse()) : nullptr;
    return parse ? int(parse->Agree()) : TASyncFileTransceiver::WrongReply;
}

// A reply whose parse is not of class R fails the dynamic_cast and yields WrongReply rather than a
// misread code.
template <class R>
int resultOf(const TUDPCmd &cmd)
{
    const TUDPCmd *reply = cmd.ReturnCmd();
    auto *parse = reply ? dynamic_cast<R *>(reply->Parse()) : nullptr;
    return parse ? int(parse->RetCode()) : TASyncFileTransceiver::WrongReply;
}

template <class R>
int check(TBaseUDPCmdTransfer *transfer, TUDPCmd &cmd, const CheckTexts &texts)
{
    // Without a transport nothing can arrive, so the command counts as unanswered.
    if (!transfer)
        return TASyncFileTransceiver::NoReply;
    // The waiting states log nothing, so frequent polling does not flood the log. Only csReturend
    // goes on to read the reply.
    switch (transfer->CheckSynCmdReturn(cmd)) {
    case csSendWait:
    case csRetWait:
        return TASyncFileTransceiver::Waiting;
    case csReplyTimeout:
        logLine(cmd.IP(), texts.noReply);
        return TASyncFileTransceiver::NoReply;
    case csExecTimeOut:
        logLine(cmd.IP(), texts.timeout);
        return TASyncFileTransceiver::TimedOut;
    case csReturend:
        break;
    }
    // A WrongReply result is still logged, with the "unknown" text and the value -5.
    const int result = resultOf<R>(cmd);
    if (result == TASyncFileTransceiver::WrongReply)
        logResult(cmd.IP(), texts.unknown, result);
    else
        logResult(cmd.IP(), texts.returned, result);
    return result;
}

} // namespace

std::unique_ptr<TUDPCmd> TASyncFileTransceiver::sendAsync(std::unique_ptr<TUDPCmd> cmd, const QByteArray &IP,
                                                          const TSynCmdNotice &notice)
{
    // Without a transport nothing is sent and the caller gets nullptr, as for a failed send.
    if (!FTransfer)
        return nullptr;
    // The notice is passed only when one was given, so an empty notice uses the transport's plain
    // overload.
    const bool sent = notice ? FTransfer->SynSendCmd(FTTransCode, *cmd, FRemotePort, IP, notice)
                             : FTransfer->SynSendCmd(FTTransCode, *cmd, FRemotePort, IP);
    if (!sent) {
        // The transport registered the command before sending; it must not keep a pointer to a
        // command that is about to be freed.
        FTransfer->ForgetSynCmd(*cmd);
        return nullptr;
    }
    return cmd;
}

// The three steps differ only in their parse object and the command codes given to makeCmd. All
// use m_finalTimeOut as the final limit.
std::unique_ptr<TUDPCmd> TASyncFileTransceiver::Download_Req(const QByteArray &IP, int ResID, quint32 TotalLen,
                                                             int PackLen, const QByteArray &MD5Str,
                                                             const QByteArray &FileName, const QByteArray &DirName,
                                                             const TSynCmdNotice &Notice)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_REQ_S>();
    parse->setResID(ResID);
    parse->setTotalLen(TotalLen);
    parse->setPackLen(PackLen);
    parse->setMD5Str(MD5Str);
    parse->setFileName(FileName);
    parse->setDirName(DirName);
    return sendAsync(makeCmd(std::move(parse), 0x30, 0x01, IP, true, m_finalTimeOut), IP, Notice);
}

std::unique_ptr<TUDPCmd> TASyncFileTransceiver::Download_Trans(const QByteArray &IP, int ResID, int PackNo,
                                                               int Len, const QByteArray &Data,
                                                               const TSynCmdNotice &Notice)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_TRANS_S>();
    parse->setResID(ResID);
    parse->setPackNo(PackNo);
    parse->setPackLen(Len);
    // Only the first Len bytes of Data are sent. A shorter Data is sent whole while PackLen still
    // says Len.
    parse->setPackData(Data.left(Len));
    return sendAsync(makeCmd(std::move(parse), 0x30, 0x02, IP, true, m_finalTimeOut), IP, Notice);
}

std::unique_ptr<TUDPCmd> TASyncFileTransceiver::Download_End(const QByteArray &IP, int ResID,
                                                             const TSynCmdNotice &Notice)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_END_S>();
    parse->setResID(ResID);
    return sendAsync(makeCmd(std::move(parse), 0x30, 0x03, IP, true, m_finalTimeOut), IP, Notice);
}

bool TASyncFileTransceiver::Download_Cancel(const QByteArray &IP, int ResID)
{
    auto parse = std::make_unique<TParse_FT_DOWNLOAD_CANCEL_S>();
    parse->setResID(ResID);
    // Unlike the other steps, the cancel is sent and answered before this returns.
    auto cmd = makeCmd(std::move(parse), 0x30, 0x04, IP, true, m_finalTimeOut);
    if (!sendBlocking(*cmd, IP))
        return false;
    auto *reply = replyAs<TParse_FT_DOWNLOAD_CANCEL_R>(*cmd);
    // True only for a reply of the cancel class with code 0. A failed send or any other reply
    // gives false.
    return reply && reply->RetCode() == 0;
}

int TASyncFileTransceiver::CheckDownload_Req_Return(TUDPCmd &cmd)
{
    return check<TParse_FT_DOWNLOAD_REQ_R>(FTransfer, cmd, ReqTexts);
}

int TASyncFileTransceiver::CheckDownload_Trans_Return(TUDPCmd &cmd)
{
    return check<TParse_FT_DOWNLOAD_TRANS_R>(FTransfer, cmd, TransTexts);
}

int TASyncFileTransceiver::CheckDownload_End_Return(TUDPCmd &cmd)
{
    return check<TParse_FT_DOWNLOAD_END_R>(FTransfer, cmd, EndTexts);
}

bool TASyncFileTransceiver::GivesReplyNotice() const
{
    // False without a transport, so callers then fall back to polling the checks.
    return FTransfer && FTransfer->SynCmdNotices();
}

void TASyncFileTransceiver::Forget(TUDPCmd &cmd)
{
    // Without a transport nothing holds the command, so there is nothing to release.
    if (FTransfer)
        FTransfer->ForgetSynCmd(cmd);
}

} // namespace kerno
