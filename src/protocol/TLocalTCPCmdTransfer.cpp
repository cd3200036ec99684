/*
 * Supplies the byte-level operations that the base transfer's worker calls for a link of plain
 * command frames. Sends go straight to the socket, and frames are cut with the shared frame
 * matcher. Packs need no unwrapping. Heartbeat, command and cancel frames come from the shared
 * encoder and from the command itself. Connect moves the state straight to working: the worker
 * only reads, sends and times out while the state is ttsWorking.
 */
#include "protocol/TLocalTCPCmdTransfer.h"

#include "protocol/FrameMatch.h"

#include "common/TraceLog.h"

#include <QString>

#include <cerrno>

#include <sys/socket.h>

namespace kerno {

TLocalTCPCmdTransfer::~TLocalTCPCmdTransfer()
{
    // The worker calls this class's operations; it must stop while they still exist.
    Disconnect();
}

bool TLocalTCPCmdTransfer::SendData(const QByteArray &data)
{
    return sendAllOnSocket(data);
}

// Returns the bytes consumed: 0 for NeedMore, so ProcessRecvString stops and waits for more; the
// frame length for a cut (a 12-byte frame in a 30-byte buffer leaves 18 bytes); the whole buffer
// length on a framing error, with cmdStr empty, so the caller skips it and its loop ends on the
// emptied buffer.
int TLocalTCPCmdTransfer::CutCmdStr(QByteArray &buffer, QByteArray &cmdStr)
{
    // Cleared first so that NeedMore or an error never hands back an earlier frame.
    cmdStr.clear();
    const FrameCut cut = checkFrontFrame(buffer);
    switch (cut.status) {
    case FrameCutStatus::NeedMore:
        return 0;
    case FrameCutStatus::Frame:
        cmdStr = buffer.left(cut.length);
        buffer.remove(0, cut.length);
        return static_cast<int>(cut.length);
    case FrameCutStatus::FramingError:
        break;
    }
    const int dropped = static_cast<int>(buffer.size());
    buffer.clear();
    if (TraceLog::instance().traceEnabled())
        WriteTraceLog(QString::asprintf("Cut receive head %d byte", dropped));
    return dropped;
}

QByteArray TLocalTCPCmdTransfer::GetPackStr(const QByteArray &cmdStr)
{
    // handlePackLocked passes this result to AddPartPackStr, which reads the pack number and total
    // at offsets 10 and 11 of the frame itself.
    return cmdStr;
}

QByteArray TLocalTCPCmdTransfer::GetHeartbeatStr()
{
    // Each call advances the transfer's command ID counter.
    return heartbeatFrame(NextCmdID());
}

QByteArray TLocalTCPCmdTransfer::GetSendCmdStr(TTCPCmd &cmd)
{
    return cmd.CmdStr();
}

QByteArray TLocalTCPCmdTransfer::GetCancelCmdStr(TTCPCmd &cmd)
{
    return cmd.CancelCmdStr();
}

bool TLocalTCPCmdTransfer::IsHeartbeatReturn(const QByteArray &cmdStr)
{
    return isHeartbeatReply(cmdStr);
}

bool TLocalTCPCmdTransfer::Connect()
{
    const bool connected = TTCPCmdTransfer::Connect();
    // setState takes FLock, tells any waiting synchronous caller, and wakes the worker so that it
    // starts watching the socket.
    setState(ttsWorking);
    return connected;
}

} // namespace kerno
