#include "transfer/TResDownloadThread.h"

#include "common/TraceLog.h"
#include "transfer/TASyncFileTransceiver.h"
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

// The worker's wake-up. The transport calls post() from its receiving thread, possibly after the job
// or the thread object is gone, so the jobs named here are only compared with the job list, never
// followed.
struct TResDownloadThread::Signal
{
    std::mutex lock;
    std::condition_variable cond;
    bool wake = false;                      // lock
    std::vector<TResDownloadJob *> noticed; // lock

    void post(TResDownloadJob *job)
    {
        {
            std::lock_guard guard(lock);
            noticed.push_back(job);
        }
        cond.notify_one();
    }

    void poke()
    {
        {
            std::lock_guard guard(lock);
            wake = true;
        }
        cond.notify_one();
    }
};

// A job as its notice sees it: the notice steps the job only under the lock and only while job is set;
// the worker clears it, under the lock, before it lets the job go.
struct TResDownloadThread::Slot
{
    std::mutex lock;
    TResDownloadJob *job; // lock; nullptr once the job left the thread

    explicit Slot(TResDownloadJob *j) : job(j) {}
};

TResDownloadThread::TResDownloadThread() : m_signal(std::make_shared<Signal>()) {}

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
    }
    m_signal->poke();
}

void TResDownloadThread::Wake()
{
    m_signal->poke();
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
    m_terminate = true;
    m_signal->poke();
    {
        std::unique_lock guard(m_lock);
        m_runningCond.wait_for(guard, std::chrono::milliseconds(StopWaitMs), [this] { return !FIsRunning.load(); });
    }
    // The jobs are touched below only once the worker is gone: a worker still inside a step would
    // otherwise drive a job while this thread cancels it.
    m_thread.join();

    // The receiving thread may still be stepping a job from its notice: wait for it, and keep it out.
    for (const std::shared_ptr<Slot> &slot : m_slots) {
        std::lock_guard guard(slot->lock);
        slot->job = nullptr;
    }
    m_slots.clear();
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
    for (TResDownloadJob *job : left) {
        job->setReplyNotice({});
        job->setEnded(true);
    }
}

TResDownloadThread::Clock::time_point TResDownloadThread::pass()
{
    {
        std::lock_guard guard(m_lock);
        for (TResDownloadJob *job : FWaitList) {
            auto slot = std::make_shared<Slot>(job);
            // A block the device took is followed by the next one on the spot; every other answer
            // wakes the thread. An acknowledgement alone leaves nothing to do.
            job->setReplyNotice([signal = m_signal, slot, job](TCmdStatus status) {
                if (status != csReturend)
                    return;
                {
                    // Never wait for the worker here: it may be in a blocking cancel that needs this
                    // thread to deliver its acknowledgement.
                    std::unique_lock guard(slot->lock, std::try_to_lock);
                    if (guard.owns_lock() && slot->job && slot->job->stepOnReply())
                        return;
                }
                signal->post(job);
            });
            m_slots.push_back(std::move(slot));
        }
        FJobList.insert(FJobList.end(), FWaitList.begin(), FWaitList.end());
        FWaitList.clear();
    }

    // Only this thread changes FJobList, so it reads it without the lock.
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (std::size_t i = 0; i < FJobList.size(); ++i) {
        if (m_terminate)
            break;
        TResDownloadJob *job = FJobList[i];
        std::lock_guard jobGuard(m_slots[i]->lock);
        if (job->ReqAbort() || !active(*job))
            continue;
        const bool noticed = job->Transceiver() && job->Transceiver()->GivesReplyNotice();
        const bool due = !job->waitingForReply() || !noticed || now >= job->lookAgainAt()
            || std::find(m_noticed.begin(), m_noticed.end(), job) != m_noticed.end();
        if (due) {
            for (int step = 0; step < StepsPerPass && active(*job); ++step) {
                job->DownloadProcess();
                if (job->waitingForReply())
                    break;
            }
        }
        if (!active(*job))
            continue;
        if (!job->waitingForReply())
            next = now; // a step to take that needs no answer (a send to try again)
        else if (noticed)
            next = std::min(next, job->lookAgainAt());
        else
            next = std::min(next, Clock::now() + m_lookInterval);
    }

    for (std::size_t i = FJobList.size(); i-- > 0;) {
        TResDownloadJob *job = FJobList[i];
        const bool abort = job->ReqAbort();
        {
            std::lock_guard jobGuard(m_slots[i]->lock);
            if (!abort && active(*job))
                continue;
            m_slots[i]->job = nullptr;
        }
        {
            std::lock_guard guard(m_lock);
            FJobList.erase(FJobList.begin() + std::ptrdiff_t(i));
        }
        m_slots.erase(m_slots.begin() + std::ptrdiff_t(i));
        job->setReplyNotice({});
        // The flag goes last: once it is set the owner may free the job.
        if (abort) {
            job->CancelDownload();
            job->setAborted(true);
        } else {
            job->setEnded(true);
        }
    }
    return next;
}

void TResDownloadThread::run()
{
    while (!m_terminate) {
        {
            std::lock_guard guard(m_signal->lock);
            m_signal->wake = false;
            m_noticed.swap(m_signal->noticed);
        }
        const auto start = Clock::now();
        const Clock::time_point next = pass();
        m_noticed.clear();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        m_totalTime = m_totalTime.load() + seconds;
        if (seconds > m_maxLoop.load())
            m_maxLoop = seconds;

        std::unique_lock guard(m_signal->lock);
        const auto woken = [this] { return m_signal->wake || !m_signal->noticed.empty() || m_terminate.load(); };
        if (next == Clock::time_point::max())
            m_signal->cond.wait(guard, woken);
        else
            m_signal->cond.wait_until(guard, next, woken);
    }
    {
        std::lock_guard guard(m_lock);
        FIsRunning = false;
    }
    m_runningCond.notify_all();
}

} // namespace kerno
