#pragma once

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kerno {

class TResDownloadJob;

// A worker thread that drives many download jobs side by side. Neither list owns its jobs: the thread
// drops a job (marking it Ended, or Aborted after a stop request) and never frees it.
//
// A block the device took is followed by the next one straight from the transport's reply notice, on
// the transport's receiving thread (TResDownloadJob::stepOnReply), so that a stop-and-wait transfer
// does not pay a thread hand-off per block; each job has a lock that keeps the two threads from
// stepping it at once. Every other answer wakes this thread, which sleeps until something is to be
// done: a job's command was answered (the notice names the job, and only that job is stepped), a
// job's time-out for its command in flight ran out (the earliest deadline bounds the sleep), or Wake()
// (a job added, a stop asked for). It does not poll; only jobs whose transport gives no reply notice
// are looked at every LookInterval.
// Every public operation may be called from any thread.
class TResDownloadThread
{
public:
    // For jobs on a transport without reply notices only.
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
    using Clock = std::chrono::steady_clock;
    struct Signal;
    struct Slot;

    void run();
    // Steps every job that is due; returns when the next one falls due without a notice
    // (Clock::time_point::max() for never).
    Clock::time_point pass();

    std::vector<TResDownloadJob *> FJobList;  // m_lock for changes and for reads off the worker
    std::vector<TResDownloadJob *> FWaitList; // m_lock
    std::atomic<bool> FIsRunning{false};
    mutable std::mutex m_lock;
    std::condition_variable m_runningCond;    // m_lock
    // Shared with the notices the jobs hand to the transport, which may outlive the thread object.
    std::shared_ptr<Signal> m_signal;
    std::vector<TResDownloadJob *> m_noticed; // worker only: the jobs noticed since the last pass
    // Each job's lock, shared with its notice; parallel to FJobList (worker only, Stop once it ended).
    std::vector<std::shared_ptr<Slot>> m_slots;
    std::atomic<bool> m_terminate{false};
    std::chrono::microseconds m_lookInterval{DefaultLookInterval};
    std::atomic<double> m_totalTime{0};
    std::atomic<double> m_maxLoop{0};
    std::thread m_thread;
};

} // namespace kerno
