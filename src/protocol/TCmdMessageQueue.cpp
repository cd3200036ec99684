#include "protocol/TCmdMessageQueue.h"

#include "protocol/TTCPCmd.h"

#include <chrono>

namespace kerno {

bool TCmdMessageQueue::isCompletion(const TTCPCmd &cmd, const TTCPCmd *retCmd)
{
    return !retCmd || retCmd->RspID() == 0 || cmd.MultiType() != 0;
}

void TCmdMessageQueue::postCmdMessage(quint32 msgID, TTCPCmd *cmd, std::unique_ptr<TTCPCmd> retCmd)
{
    TCmdMessage message;
    message.msgID = msgID;
    if (cmd) {
        message.cmdCode = cmd->CmdCode();
        message.subCode = cmd->SubCode();
        message.cmdID = cmd->CmdID();
        message.completion = isCompletion(*cmd, retCmd.get());
        if (message.completion)
            message.cmd.reset(cmd);
    }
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
