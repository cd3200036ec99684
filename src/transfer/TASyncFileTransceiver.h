#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"
#include "transfer/TFileTransceiverBase.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>

namespace kerno {

class TUDPCmd;

// The non-blocking file transceiver: a download step sends its request once and returns the command in
// flight, so that one thread can drive many downloads side by side; the matching Check...Return tells
// the outcome later. Every operation may be called from any thread.
//
// Check results: -1 still waiting; 0 or the device's refusal byte when the expected reply came; -3 no
// acknowledgement within ReplyTimeOut; -4 no result within FinalTimeOut (counted from the send); -5 the
// exchange ended without the expected reply (an end frame, or a reply of another class).
class TASyncFileTransceiver : public TFileTransceiverBase
{
public:
    static constexpr int Waiting = -1;
    static constexpr int NoReply = -3;
    static constexpr int TimedOut = -4;
    static constexpr int WrongReply = -5;

    TASyncFileTransceiver() = default;

    // The command in flight, owned by the caller; nullptr when the datagram could not be sent. The
    // caller keeps the command until a check reported an outcome other than -1, or hands it to
    // Forget first. Notice, when given and the transport gives notices (GivesReplyNotice), is called
    // on the transport's receiving thread as the command moves on (TSynCmdNotice).
    std::unique_ptr<TUDPCmd> Download_Req(const QByteArray &IP, int ResID, quint32 TotalLen, int PackLen,
                                          const QByteArray &MD5Str, const QByteArray &FileName,
                                          const QByteArray &DirName, const TSynCmdNotice &Notice = {});
    std::unique_ptr<TUDPCmd> Download_Trans(const QByteArray &IP, int ResID, int PackNo, int Len,
                                            const QByteArray &Data, const TSynCmdNotice &Notice = {});
    std::unique_ptr<TUDPCmd> Download_End(const QByteArray &IP, int ResID, const TSynCmdNotice &Notice = {});
    // The transport tells when a command in flight moves on; without it callers must poll the checks.
    bool GivesReplyNotice() const;
    // Blocking, as in TFileTransceiver: true when the device confirmed the cancel.
    bool Download_Cancel(const QByteArray &IP, int ResID);

    int CheckDownload_Req_Return(TUDPCmd &cmd);
    int CheckDownload_Trans_Return(TUDPCmd &cmd);
    int CheckDownload_End_Return(TUDPCmd &cmd);

    // The transport lets go of a command still in flight, which may then be freed.
    void Forget(TUDPCmd &cmd);

private:
    std::unique_ptr<TUDPCmd> sendAsync(std::unique_ptr<TUDPCmd> cmd, const QByteArray &IP,
                                       const TSynCmdNotice &notice);
};

} // namespace kerno
