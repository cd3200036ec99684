#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kerno {

class TCloudUDPCmdTransfer;

// The receiving thread of the cloud tunnel. It sleeps on a condition variable until the cloud
// connection reports a tunnelled UDP frame (frameArrived, called from the connection's worker), then
// takes every waiting frame and hands it to the tunnel. No polling: an idle tunnel costs nothing.
class TCloudUDPReceivingThread
{
public:
    // transfer is a back reference, not owned; it must outlive the thread.
    explicit TCloudUDPReceivingThread(TCloudUDPCmdTransfer *transfer);
    ~TCloudUDPReceivingThread();
    TCloudUDPReceivingThread(const TCloudUDPReceivingThread &) = delete;
    TCloudUDPReceivingThread &operator=(const TCloudUDPReceivingThread &) = delete;

    void start();
    // Asks the thread to end and waits for it. Not from the thread itself.
    void stop();
    bool Running() const { return FRunning.load(); }
    // A frame waits at the cloud connection. Any thread; returns at once.
    void frameArrived();

private:
    void run();

    TCloudUDPCmdTransfer *FTransfer; // back reference, not owned
    std::mutex m_lock;
    std::condition_variable FSemaphore;
    bool m_arrived = true; // the first pass takes what came before the thread was listening
    bool m_terminated = false;
    std::atomic<bool> FRunning{false};
    std::thread m_thread;
};

} // namespace kerno
