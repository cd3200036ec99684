#pragma once

#include "protocol/TBaseUDPCmdTransfer.h"

#include <QByteArray>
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
        return tryAcquireUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0));
    }

    bool tryAcquireUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock guard(m_lock);
        if (!m_cond.wait_until(guard, deadline, [this] { return m_count > 0; }))
            return false;
        --m_count;
        return true;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cond;
    int m_count = 0;
};

// One command waiting for its answer on a UDP transport.
struct TReplyWait
{
    using Clock = std::chrono::steady_clock;

    TWaitObj FWaitObj;
    TUDPCmd *FCmd = nullptr; // not owned
    quint32 FSendTick = 0;   // tickCount() when sent
    quint32 FIP = 0;         // destination address, host order; answers must come from it
    bool FCmdError = false;
    TSynCmdNotice m_notice;  // SynSendCmd only: told when the command moves on; may be empty

    // Sending again (LAN transport, under its wait lock). The answer to a command sent more than once
    // says nothing of the round trip, as it cannot tell which send it answers.
    int m_sends = 0;
    Clock::time_point m_firstSend;
    Clock::time_point m_lastSend;
    // SynSendCmd: the datagram and port, for the receiving thread to send again at m_nextSend
    // (Clock::time_point::max(): not again).
    QByteArray m_frame;
    quint16 m_port = 0;
    Clock::time_point m_nextSend = Clock::time_point::max();
};

} // namespace kerno
