#include "transfer/TResDownloadThread.h"

#include "common/TraceLog.h"
#include "transfer/TResDownloadJob.h"

#include <algorithm>

namespace kerno {

namespace {

// Steps a job may take in one pass while it does not have to wait for a device: a checked block is
// followed at once by the next, instead of a pass later.
constexpr int StepsPerPass = 4;

bool active(const TResDownloadJob &job)
{
    const TResDownloaderState state = job.State();
    return state != rdsDone && state != rdsError;
}

} // namespace

TResDownloadThread::TResDownloadThread() = default;

TResDownloadThread::~TResDownloadThread()
{
    Stop();
    WriteLog(QString::asprintf("ResDownloadThread TotalTime:%10.5f", m_totalTime.load()));
    WriteLog(QString::asprintf("ResDownloadThread MaxLoop:%10.5f", m_maxLoop.load()));
}

void TResDownloadThread::AddJob(TResDownloadJob *Job)
{
    {
        std::lock_guard guard(m_lock);
        FWaitList.push_back(Job);
        m_wake = true;
    }
    m_wakeCond.notify_one();
}

void TResDownloadThread::Wake()
{
    {
        std::lock_guard guard(m_lock);
        m_wake = true;
    }
    m_wakeCond.notify_one();
}

void TResDownloadThread::start()
{
    if (m_thread.joinable())
        return;
    m_terminate = false;
    FIsRunning = true;
    m_thread = std::thread([this] { run(); });
}

int TResDownloadThread::JobCount() const
{
    std::lock_guard guard(m_lock);
    return int(FJobList.size() + FWaitList.size());
}

bool TResDownloadThread::holds(const TResDownloadJob *Job) const
{
    std::lock_guard guard(m_lock);
    return std::find(FJobList.begin(), FJobList.end(), Job) != FJobList.end()
        || std::find(FWaitList.begin(), FWaitList.end(), Job) != FWaitList.end();
}

void TResDownloadThread::Stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock guard(m_lock);
        m_terminate = true;
        m_wake = true;
        m_wakeCond.notify_one();
        m_runningCond.wait_for(guard, std::chrono::milliseconds(StopWaitMs), [this] { return !FIsRunning.load(); });
    }
    // The jobs are touched below only once the worker is gone: a worker still inside a step would
    // otherwise drive a job while this thread cancels it.
    m_thread.join();

    std::vector<TResDownloadJob *> left;
    {
        std::lock_guard guard(m_lock);
        left = FJobList;
        left.insert(left.end(), FWaitList.begin(), FWaitList.end());
        FJobList.clear();
        FWaitList.clear();
    }
    for (TResDownloadJob *job : left) {
        const TResDownloaderState state = job->State();
        if (state == rdsTrans || state == rdsEnd)
            job->CancelDownload();
    }
    // Nobody drives them any more; their owners may free them.
    for (TResDownloadJob *job : left)
        job->setEnded(true);
}

bool TResDownloadThread::pass()
{
    {
        std::lock_guard guard(m_lock);
        FJobList.insert(FJobList.end(), FWaitList.begin(), FWaitList.end());
        FWaitList.clear();
    }

    // Only this thread changes FJobList, so it reads it without the lock.
    bool waiting = false;
    for (TResDownloadJob *job : FJobList) {
        if (m_terminate)
            break;
        if (job->ReqAbort())
            continue;
        for (int step = 0; step < StepsPerPass && active(*job); ++step) {
            job->DownloadProcess();
            if (job->waitingForReply()) {
                waiting = true;
                break;
            }
        }
    }

    for (auto it = FJobList.rbegin(); it != FJobList.rend();) {
        TResDownloadJob *job = *it;
        const bool abort = job->ReqAbort();
        if (!abort && active(*job)) {
            ++it;
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            it = decltype(it)(FJobList.erase(std::next(it).base()));
        }
        // The flag goes last: once it is set the owner may free the job.
        if (abort) {
            job->CancelDownload();
            job->setAborted(true);
        } else {
            job->setEnded(true);
        }
    }
    return waiting;
}

void TResDownloadThread::run()
{
    using clock = std::chrono::steady_clock;
    while (!m_terminate) {
        const auto start = clock::now();
        const bool waiting = pass();
        const double seconds = std::chrono::duration<double>(clock::now() - start).count();
        m_totalTime = m_totalTime.load() + seconds;
        if (seconds > m_maxLoop.load())
            m_maxLoop = seconds;

        std::unique_lock guard(m_lock);
        if (m_terminate)
            break;
        if (m_wake) {
            m_wake = false;
            continue;
        }
        if (FJobList.empty() && FWaitList.empty())
            m_wakeCond.wait(guard, [this] { return m_wake || m_terminate.load(); });
        else if (waiting)
            // The transport gives no notice when an answer arrives, so the thread looks again after
            // LookInterval; a Wake() ends the wait early.
            m_wakeCond.wait_for(guard, m_lookInterval, [this] { return m_wake || m_terminate.load(); });
        m_wake = false;
    }
    {
        std::lock_guard guard(m_lock);
        FIsRunning = false;
    }
    m_runningCond.notify_all();
}

} // namespace kerno
