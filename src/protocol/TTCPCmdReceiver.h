#pragma once

#include <QtGlobal>

#include <memory>

namespace kerno {

class TTCPCmd;

// Receives the notices of an asynchronous command (what a posted window message carried).
// postCmdMessage is called on the transfer's worker thread; an implementation queues the call to
// its own thread and returns at once.
//
// Ownership: retCmd (the reply, or null after a time-out) always passes to the receiver. The
// request cmd passes to the receiver, which must then free it, when the notice is the completion
// notice: retCmd is null, or retCmd->RspID() is 0, or cmd->MultiType() is non-zero (the one notice
// of a multi-packet command; the transfer moves the reassembled reply out of cmd with
// TTCPCmd::takeReturnCmd() and passes it as retCmd). For a data reply with a non-zero RspID the
// request stays with the transfer: the receiver may read it during the call but must not free it
// or keep the pointer.
class TTCPCmdReceiver
{
public:
    virtual ~TTCPCmdReceiver() = default;
    virtual void postCmdMessage(quint32 msgID, TTCPCmd *cmd, std::unique_ptr<TTCPCmd> retCmd) = 0;
};

} // namespace kerno
