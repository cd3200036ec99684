#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

namespace kerno {

class TTCPCmdTransfer;

// The worker thread of one TTCPCmdTransfer: waits for work, runs one DoWork cycle, repeats until
// terminated. Created idle; Start launches it. A failure escaping a cycle is caught and ignored so
// the link keeps running.
class TTCPThread
{
public:
    // transfer is a back reference (not owned) and must outlive the thread.
    explicit TTCPThread(TTCPCmdTransfer *transfer);
    // Stops and joins the thread when still running; writes the cycle statistics to the log.
    ~TTCPThread();
    TTCPThread(const TTCPThread &) = delete;
    TTCPThread &operator=(const TTCPThread &) = delete;

    void Start();
    // Asks the thread to stop after its current cycle; the caller then wakes the transfer's wait.
    void Terminate() { m_terminated.store(true); }
    bool Terminated() const { return m_terminated.load(); }
    // Waits for the thread to end.
    void WaitFor();

    TTCPCmdTransfer *Transfer() const { return FTransfer; }
    bool Running() const { return FRunning.load(); }
    bool isCurrentThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

private:
    void run();

    TTCPCmdTransfer *FTransfer;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> m_terminated{false};
    qint64 FFreq = 1000000000; // nanoseconds
    qint64 FTotalRunCount = 0;
    qint64 FMaxRunCount = 0;
    std::thread m_thread;
};

} // namespace kerno
