#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kerno {

class TUDPCmd;

// A counting semaphore (initial count 0, at most 10) that a sender waits on with a time-out and the
// receiving thread releases. Written on a mutex and condition variable rather than
// std::counting_semaphore, whose timed wait is unreliable in the standard libraries we build with.
class TWaitObj
{
public:
    static constexpr int MaxCount = 10;

    void release()
    {
        {
            std::lock_guard guard(m_lock);
            if (m_count < MaxCount)
                ++m_count;
        }
        m_cond.notify_one();
    }

    // Blocks for at most timeoutMs (a negative time-out does not wait); true when the count was taken.
    bool tryAcquireFor(qint32 timeoutMs)
    {
        std::unique_lock guard(m_lock);
        const auto timeout = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
        if (!m_cond.wait_for(guard, timeout, [this] { return m_count > 0; }))
            return false;
        --m_count;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_count = 0;
};

// One command waiting for its answer on a TUDPCmdTransfer.
struct TReplyWait
{
    TWaitObj FWaitObj;
    TUDPCmd *FCmd = nullptr; // not owned
    quint32 FSendTick = 0;   // tickCount() when sent
    quint32 FIP = 0;         // destination address, host order; answers must come from it
    bool FCmdError = false;
    TSynCmdNotice m_notice;  // SynSendCmd only: told when the command moves on; may be empty
};

} // namespace kerno
