#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno {

class TResDownloadJob;

// A worker thread that drives many download jobs side by side. Neither list owns its jobs: the thread
// drops a job (marking it Ended, or Aborted after a stop request) and never frees it.
//
// The thread sleeps on a condition variable: indefinitely while it has no job, otherwise until its next
// look at the commands in flight (LookInterval) or until Wake() (a job added, a stop asked for, or a
// reply noticed). Every public operation may be called from any thread.
class TResDownloadThread
{
public:
    static constexpr std::chrono::microseconds DefaultLookInterval{1000};
    static constexpr int StopWaitMs = 5000;

    TResDownloadThread();
    // Stops the thread and writes the pass statistics to the log.
    ~TResDownloadThread();
    TResDownloadThread(const TResDownloadThread &) = delete;
    TResDownloadThread &operator=(const TResDownloadThread &) = delete;

    void AddJob(TResDownloadJob *Job);
    void start();
    bool started() const { return m_thread.joinable(); }
    // Asks the thread to end and waits for it: up to StopWaitMs for the pass to come round, then for
    // the step it is in (a blocking cancel to a silent device can take the transport's full time-out).
    // Then sends a cancel for every job still transferring and marks every job left Ended.
    void Stop();
    void ClearJobs() {}
    void Wake();

    int JobCount() const;
    bool IsRunning() const { return FIsRunning.load(); }
    bool holds(const TResDownloadJob *Job) const;

    std::chrono::microseconds lookInterval() const { return m_lookInterval; }
    void setLookInterval(std::chrono::microseconds value) { m_lookInterval = value; }
    double totalSeconds() const { return m_totalTime.load(); }
    double longestPassSeconds() const { return m_maxLoop.load(); }

private:
    void run();
    bool pass(); // true when some job waits for a reply

    std::vector<TResDownloadJob *> FJobList;  // m_lock for changes and for reads off the worker
    std::vector<TResDownloadJob *> FWaitList; // m_lock
    std::atomic<bool> FIsRunning{false};
    mutable std::mutex m_lock;
    std::condition_variable m_wakeCond;       // m_lock
    std::condition_variable m_runningCond;    // m_lock
    bool m_wake = false;                      // m_lock
    std::atomic<bool> m_terminate{false};
    std::chrono::microseconds m_lookInterval{DefaultLookInterval};
    std::atomic<double> m_totalTime{0};
    std::atomic<double> m_maxLoop{0};
    std::thread m_thread;
};

} // namespace kerno
