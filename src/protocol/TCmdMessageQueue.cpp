#include "protocol/TCmdMessageQueue.h"

#include "protocol/TTCPCmd.h"

#include <chrono>

namespace kerno {

void TCmdMessageQueue::postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                                      bool completion)
{
    TCmdMessage message;
    message.msgID = msgID;
    message.cmdID = cmd ? cmd->CmdID() : retCmd ? retCmd->CmdID() : 0;
    message.completion = completion;
    message.cmd = std::move(cmd);
    message.retCmd = std::move(retCmd);
    // Notified under the lock: a taker that got its last message may destroy the queue at once.
    // Takers wait only while the queue is empty, so only the first of a burst needs to wake them.
    std::lock_guard guard(m_lock);
    const bool wasEmpty = m_messages.empty();
    m_messages.push_back(std::move(message));
    if (wasEmpty)
        m_cond.notify_all();
}

std::optional<TCmdMessage> TCmdMessageQueue::waitMessage(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0),
                         [this] { return !m_messages.empty(); }))
        return std::nullopt;
    TCmdMessage message = std::move(m_messages.front());
    m_messages.pop_front();
    return message;
}

int TCmdMessageQueue::count() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_messages.size());
}

} // namespace kerno
