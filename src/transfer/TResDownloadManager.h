#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

class TResDownloadJob;
class TResDownloadThread;

// Spreads download jobs over worker threads: a job goes to the thread with the fewest jobs, and a new
// thread opens when that one already drives more than MaxJobsPerThread. Threads live until StopAll.
// Owns its threads, never the jobs. Thread-safe.
class TResDownloadManager
{
public:
    static constexpr int MaxJobsPerThread = 20;

    TResDownloadManager();
    ~TResDownloadManager();
    TResDownloadManager(const TResDownloadManager &) = delete;
    TResDownloadManager &operator=(const TResDownloadManager &) = delete;

    void AddJob(TResDownloadJob *Job);
    // Asks the job's thread to stop it and blocks until the thread has sent the cancel and marked it
    // Aborted (or it ended on its own). Returns at once for a job no thread holds.
    void StopJob(TResDownloadJob *Job);
    // Stops every thread (each up to its StopWaitMs plus its current step), cancels the jobs still
    // transferring, marks every job left Ended and frees the threads.
    void StopAll();

    int threadCount() const;
    // JobCount of each thread, in the order the threads were opened.
    std::vector<int> jobCounts() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TResDownloadThread>> m_threads;
};

// The process-wide manager, created on first use and stopped at exit.
TResDownloadManager &ResDownloadManager();

} // namespace kerno
