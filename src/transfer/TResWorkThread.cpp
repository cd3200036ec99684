/*
 * Runs one work thread's poll loop. On any thread, StartNewWork builds a worker, queues it under
 * FLock and writes the eventfd. The loop moves queued workers into FWorkers and calls StartWork on
 * each. It polls every socket plus the eventfd, timing out at the nearest worker deadline. Ready
 * sockets get their error, read or write handler, every worker gets CheckTimeout, and workers in
 * rswsDisconnect or rswsError are removed. m_activeCount and m_idleSince, kept under FLock, let
 * other threads read ClientCount and IdleSince. When the loop exits, it destroys all its workers.
 */
#include "transfer/TResWorkThread.h"

#include "common/Ticks.h"
#include "common/TraceLog.h"
#include "transfer/TResServer.h"

#include <cerrno>
#include <exception>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kerno {

TResWorkThread::TResWorkThread(TResServer *aServer, int aThreadIndex)
    : m_idleSince(tickCount64()), FThreadIndex(aThreadIndex), FServer(aServer)
{
}

TResWorkThread::~TResWorkThread()
{
    StopAndWait();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool TResWorkThread::Start()
{
    // Already running: no second thread is made.
    if (m_thread.joinable())
        return true;
    if (m_wakeFd < 0)
        m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0)
        return false;
    // Cleared first, or a StopWork from before would end the new thread at once.
    m_stopRequested = false;
    FRunning = true;
    m_thread = std::thread([this] { run(); });
    return true;
}

void TResWorkThread::wake()
{
    if (m_wakeFd >= 0) {
        const quint64 one = 1;
        // Each write adds 1 to the counter, so several wakes before the thread reads show up as
        // one readiness. A failed write can only mean the counter is already large and non-zero,
        // so the thread wakes anyway.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
    }
}

bool TResWorkThread::StartNewWork(int aSocket, const QHostAddress &addr, TResConnectionLimits::Slot aSlot)
{
    std::unique_ptr<TResServerWorker> worker;
    const TResServerWorker::WorkClass &workClass = FServer->WorkClass();
    if (workClass) {
        // A worker class that throws is treated like one that made no worker.
        try {
            worker = workClass(this, addr, aSocket);
        } catch (const std::exception &) {
            worker.reset();
        }
    }
    if (!worker) {
        ::close(aSocket);
        return false;
    }
    worker->setConnectionSlot(std::move(aSlot));
    {
        std::lock_guard guard(FLock);
        FWaitWorkers.push_back(std::move(worker));
        // A queued connection ends the idle period at once, before the thread takes it in.
        m_idleSince = 0;
    }
    wake();
    return true;
}

void TResWorkThread::StopWork()
{
    m_stopRequested = true;
    wake();
}

void TResWorkThread::StopAndWait()
{
    StopWork();
    if (m_thread.joinable())
        m_thread.join();
    // Connections handed over after the thread ended.
    std::vector<std::unique_ptr<TResServerWorker>> waiting;
    {
        std::lock_guard guard(FLock);
        // Swapped out, so the workers are destroyed, and their sockets closed, outside the lock.
        waiting.swap(FWaitWorkers);
    }
    waiting.clear();
    FRunning = false;
}

int TResWorkThread::ClientCount() const
{
    std::lock_guard guard(FLock);
    // Queued connections count too, so the server sees a handover at once.
    return m_activeCount + int(FWaitWorkers.size());
}

quint64 TResWorkThread::IdleSince() const
{
    std::lock_guard guard(FLock);
    return m_idleSince;
}

void TResWorkThread::run()
{
    std::vector<pollfd> fds;
    while (!m_stopRequested.load()) {
        {
            std::vector<std::unique_ptr<TResServerWorker>> taken;
            {
                std::lock_guard guard(FLock);
                // Taken in one swap, so StartWork runs outside the lock and StartNewWork never
                // waits on it.
                taken.swap(FWaitWorkers);
                m_activeCount += int(taken.size());
            }
            for (auto &worker : taken) {
                WriteLog(QStringLiteral("Add Client"));
                worker->StartWork();
                FWorkers.push_back(std::move(worker));
            }
        }

        fds.resize(FWorkers.size() + 1);
        // fds[0] is always the eventfd, so worker i sits at fds[i + 1].
        fds[0] = {m_wakeFd, POLLIN, 0};
        quint64 deadline = std::numeric_limits<quint64>::max();
        for (size_t i = 0; i < FWorkers.size(); ++i) {
            const TResServerWorker &worker = *FWorkers[i];
            short events = 0;
            // A worker that wants neither input nor output is still polled with no events; poll
            // reports POLLERR, POLLHUP and POLLNVAL regardless.
            if (worker.wantsRead())
                events |= POLLIN;
            if (worker.wantsWrite())
                events |= POLLOUT;
            fds[i + 1] = {worker.ClientSocket(), events, 0};
            deadline = qMin(deadline, worker.NextTimeoutTick());
        }
        int timeout = -1;
        if (deadline != std::numeric_limits<quint64>::max()) {
            const quint64 now = tickCount64();
            // With a deadline 1500 ms away, the timeout is 1500; an overdue one gives 0. The 60000
            // cap keeps the int from overflowing.
            timeout = deadline <= now ? 0 : int(qMin<quint64>(deadline - now, 60000));
        }

        const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
        // On EINTR every revents is still the 0 set above, so the pass skips straight to the
        // timeouts.
        if (ready < 0 && errno != EINTR) {
            WriteLog(QStringLiteral("Work thread %1: poll failed, error %2").arg(FThreadIndex).arg(errno));
            break;
        }
        if (fds[0].revents & POLLIN) {
            quint64 count = 0;
            // Draining the counter stops poll from reporting the same wake again.
            [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
        }
        if (m_stopRequested.load())
            break;

        if (ready > 0) {
            for (size_t i = 0; i < FWorkers.size(); ++i) {
                const short revents = fds[i + 1].revents;
                if (revents == 0)
                    continue;
                TResServerWorker &worker = *FWorkers[i];
                // One connection's failure (even an allocation failure while serving it) ends that
                // connection only.
                try {
                    if (revents & (POLLERR | POLLNVAL)) {
                        worker.OnSocketError();
                        // After a socket error, the read and write handlers are skipped for this
                        // pass.
                        continue;
                    }
                    // POLLHUP goes to the read handler, where recv returning 0 shows the close.
                    if (revents & (POLLIN | POLLHUP))
                        worker.DoOnDataReady();
                    // No write when the read handler failed or closed the socket.
                    if ((revents & POLLOUT) && worker.State() != rswsError && worker.ClientSocket() >= 0)
                        worker.DoOnWriteReady();
                } catch (const std::exception &e) {
                    WriteLog(QStringLiteral("Work thread %1: %2").arg(FThreadIndex).arg(QString::fromLocal8Bit(e.what())));
                    worker.setState(rswsError);
                }
            }
        }

        // Every worker, ready or not, so idle deadlines are also checked when poll timed out.
        for (auto &worker : FWorkers)
            worker->CheckTimeout();

        int removed = 0;
        // Walked backwards, so an erase does not shift the indexes still to visit.
        for (size_t i = FWorkers.size(); i-- > 0;) {
            const TResServerWorkerState state = FWorkers[i]->State();
            if (state == rswsDisconnect || state == rswsError) {
                FWorkers[i]->CloseWork();
                FWorkers.erase(FWorkers.begin() + qsizetype(i));
                ++removed;
            }
        }
        if (removed > 0) {
            std::lock_guard guard(FLock);
            m_activeCount -= removed;
            if (m_activeCount == 0 && FWaitWorkers.empty())
                m_idleSince = qMax<quint64>(tickCount64(), 1);
        }
    }

    // At exit, the workers left are taken off the count and destroyed, closing their sockets;
    // queued ones are freed after the lock.
    const int active = int(FWorkers.size());
    FWorkers.clear();
    std::vector<std::unique_ptr<TResServerWorker>> waiting;
    {
        std::lock_guard guard(FLock);
        m_activeCount -= active;
        waiting.swap(FWaitWorkers);
    }
    waiting.clear();
    FRunning = false;
}

} // namespace kerno
