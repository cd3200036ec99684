/*
 * Runs one worker thread that sleeps on a condition variable until frameArrived sets a flag, then
 * calls the transfer's receiveOne until it reports no frame. stop sets a termination flag under
 * the same lock, wakes the thread and joins it.
 */
#include "proxy/TCloudUDPReceivingThread.h"

#include "proxy/TCloudUDPCmdTransfer.h"

namespace kerno {

TCloudUDPReceivingThread::TCloudUDPReceivingThread(TCloudUDPCmdTransfer *transfer) : FTransfer(transfer) {}

TCloudUDPReceivingThread::~TCloudUDPReceivingThread()
{
    stop();
}

void TCloudUDPReceivingThread::start()
{
    if (m_thread.joinable())
        return;
    {
        std::lock_guard guard(m_lock);
        m_terminated = false;
        // Starting with the flag set makes the first pass drain the frames that came before the
        // thread existed.
        m_arrived = true;
    }
    FRunning.store(true);
    m_thread = std::thread([this] { run(); });
}

void TCloudUDPReceivingThread::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard guard(m_lock);
        m_terminated = true;
    }
    FSemaphore.notify_all();
    m_thread.join();
    FRunning.store(false);
}

void TCloudUDPReceivingThread::frameArrived()
{
    {
        std::lock_guard guard(m_lock);
        m_arrived = true;
    }
    FSemaphore.notify_one();
}

void TCloudUDPReceivingThread::run()
{
    for (;;) {
        {
            std::unique_lock guard(m_lock);
            FSemaphore.wait(guard, [this] { return m_terminated || m_arrived; });
            if (m_terminated)
                break;
            m_arrived = false;
        }
        // Frames that arrive while these are handled set m_arrived again, so none is left behind.
        while (FTransfer->receiveOne()) {
            std::lock_guard guard(m_lock);
            // Checked between frames, so stop need not wait for a long backlog to drain first.
            if (m_terminated)
                break;
        }
    }
    FRunning.store(false);
}

} // namespace kerno
