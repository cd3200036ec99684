/*
 * Hands jobs to worker threads and stops them. AddJob picks the thread with the fewest jobs, opens
 * a new one when even that one is over the cap, then starts it. StopJob flags the job under the
 * lock and waits without it. StopAll moves the threads out and stops them unlocked.
 */
#include "transfer/TResDownloadManager.h"

#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadThread.h"

namespace kerno {

TResDownloadManager::TResDownloadManager() = default;

TResDownloadManager::~TResDownloadManager()
{
    StopAll();
}

void TResDownloadManager::AddJob(TResDownloadJob *Job)
{
    if (!Job)
        return;
    std::lock_guard guard(m_lock);
    TResDownloadThread *target = nullptr;
    int fewest = 0;
    for (const auto &thread : m_threads) {
        const int count = thread->JobCount();
        // Ties go to the earliest thread: with counts 21, 5, 5 the second is picked.
        if (!target || count < fewest) {
            target = thread.get();
            fewest = count;
        }
    }
    // With a cap of 20, a thread holding 20 still takes the job, and a new thread opens only when
    // the fewest is 21 or more.
    if (!target || fewest > MaxJobsPerThread) {
        m_threads.push_back(std::make_unique<TResDownloadThread>());
        target = m_threads.back().get();
    }
    target->AddJob(Job);
    target->start();
}

void TResDownloadManager::StopJob(TResDownloadJob *Job)
{
    if (!Job)
        return;
    TResDownloadThread *holder = nullptr;
    {
        std::lock_guard guard(m_lock);
        for (const auto &thread : m_threads) {
            if (thread->holds(Job)) {
                holder = thread.get();
                break;
            }
        }
        if (!holder)
            return;
        Job->setReqAbort(true);
        holder->Wake();
    }
    // The wait runs outside m_lock, so other manager calls are not held up while the worker
    // cancels.
    Job->waitDropped();
}

void TResDownloadManager::StopAll()
{
    std::vector<std::unique_ptr<TResDownloadThread>> threads;
    {
        std::lock_guard guard(m_lock);
        // The lock is held only for the swap, so the blocking Stop calls never hold it.
        threads.swap(m_threads);
    }
    for (const auto &thread : threads)
        thread->Stop();
}

int TResDownloadManager::threadCount() const
{
    std::lock_guard guard(m_lock);
    return int(m_threads.size());
}

std::vector<int> TResDownloadManager::jobCounts() const
{
    std::lock_guard guard(m_lock);
    std::vector<int> counts;
    for (const auto &thread : m_threads)
        counts.push_back(thread->JobCount());
    return counts;
}

TResDownloadManager &ResDownloadManager()
{
    static TResDownloadManager manager;
    return manager;
}

} // namespace kerno
