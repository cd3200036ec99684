#pragma once

#include <QtGlobal>

#include <memory>

namespace kerno {

class TTCPCmd;

// Receives the notices of an asynchronous command (what a posted window message carried).
// postCmdMessage is called on the transfer's worker thread; an implementation queues the call to
// its own thread and returns at once.
//
// Ownership is in the types. retCmd, the reply (null after a time-out, a failed send or a broken
// link), always passes to the receiver. cmd, the request, passes with the completion notice and is
// null with every other notice. completion is the transfer's decision that the exchange is over
// (no reply, a reply with response ID 0, or the one notice of a multi-packet command); receivers
// take it as it comes and never work it out again.
class TTCPCmdReceiver
{
public:
    virtual ~TTCPCmdReceiver() = default;
    virtual void postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                                bool completion) = 0;
};

} // namespace kerno
