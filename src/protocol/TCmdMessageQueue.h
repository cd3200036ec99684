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
    // The exchange's command ID (the request's, which every reply carries); 0 for a time-out notice
    // that hands nothing over.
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
    void postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                        bool completion) override;

    // The oldest notice, waiting up to timeoutMs for one (0: do not wait); none when nothing came.
    std::optional<TCmdMessage> waitMessage(int timeoutMs);
    std::optional<TCmdMessage> takeMessage() { return waitMessage(0); }
    int count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    std::deque<TCmdMessage> m_messages;
};

} // namespace kerno
