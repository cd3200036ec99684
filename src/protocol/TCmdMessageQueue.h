#pragma once

#include "protocol/TTCPCmdReceiver.h"

#include <QByteArray>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace kerno {

class TTCPCmd;

// One notice of an asynchronous command, as the queue keeps it.
struct TCmdMessage
{
    quint32 msgID = 0;
    // The request's identity, copied during the notice (a data notice does not hand the request
    // over, so the pointer itself is not kept).
    quint8 cmdCode = 0;
    quint8 subCode = 0;
    quint16 cmdID = 0;
    // Set on the completion notice: the request now belongs to whoever took the message.
    std::unique_ptr<TTCPCmd> cmd;
    // The reply; null after a time-out, a failed send or a broken link.
    std::unique_ptr<TTCPCmd> retCmd;
    bool completion = false;
};

// A receiver for code without a window thread (the command line, tests): notices are queued and
// taken by any thread, waiting with a time-out. Thread-safe.
class TCmdMessageQueue : public TTCPCmdReceiver
{
public:
    // Worker thread; returns at once.
    void postCmdMessage(quint32 msgID, TTCPCmd *cmd, std::unique_ptr<TTCPCmd> retCmd) override;

    // The oldest notice, waiting up to timeoutMs for one (0: do not wait); none when nothing came.
    std::optional<TCmdMessage> waitMessage(int timeoutMs);
    std::optional<TCmdMessage> takeMessage() { return waitMessage(0); }
    int count() const;

    // Whether a notice hands the request over (the rules of TTCPCmdReceiver).
    static bool isCompletion(const TTCPCmd &cmd, const TTCPCmd *retCmd);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<TCmdMessage> m_messages;
};

} // namespace kerno
