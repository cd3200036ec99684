#include "protocol/TTCPThread.h"

#include "protocol/TTCPCmdTransfer.h"

#include "common/TraceLog.h"

#include <QString>

#include <chrono>

namespace kerno {

TTCPThread::TTCPThread(TTCPCmdTransfer *transfer) : FTransfer(transfer) {}

TTCPThread::~TTCPThread()
{
    Terminate();
    if (m_thread.joinable()) {
        FTransfer->wakeWorker();
        m_thread.join();
    }
    WriteLog(QString::asprintf("TTCPThread TotalTime:%10.5f", double(FTotalRunCount) / double(FFreq)));
    WriteLog(QString::asprintf("TTCPThread MaxLoop:%10.5f", double(FMaxRunCount) / double(FFreq)));
}

void TTCPThread::Start()
{
    if (m_thread.joinable())
        return;
    FRunning.store(true);
    m_thread = std::thread([this] { run(); });
}

void TTCPThread::WaitFor()
{
    if (m_thread.joinable())
        m_thread.join();
}

void TTCPThread::run()
{
    using Clock = std::chrono::steady_clock;
    while (!m_terminated.load()) {
        FTransfer->WaitForWork();
        if (m_terminated.load())
            break;
        const auto start = Clock::now();
        try {
            FTransfer->DoWork();
        } catch (...) {
        }
        try {
            FTransfer->flushAfterUnlock();
        } catch (...) {
            // One bad cycle must not end the link; the next cycle starts from a clean state.
        }
        const qint64 spent =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        FTotalRunCount += spent;
        if (spent > FMaxRunCount)
            FMaxRunCount = spent;
    }
    // A command settled in the last cycle is otherwise told only at the next wait, which never comes;
    // a caller still waiting for one that is not settled must stop waiting too.
    FTransfer->m_workerAlive.store(false);
    FTransfer->m_notifyPending.store(true);
    FTransfer->notifyWaiters();
    FRunning.store(false);
}

} // namespace kerno
