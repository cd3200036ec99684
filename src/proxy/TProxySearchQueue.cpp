/*
 * Queues proxy replies from the discovery thread for another thread to collect. proxyFound appends
 * under m_lock and wakes waiters, and take, takeAll and count read the same deque under that lock.
 */
#include "proxy/TProxySearchQueue.h"

#include <chrono>

namespace kerno {

void TProxySearchQueue::proxyFound(quint32 /*msgID*/, std::unique_ptr<TProxyInfo> info)
{
    // A null reply is dropped, so a null result from take always means that nothing came.
    if (!info)
        return;
    {
        std::lock_guard guard(m_lock);
        m_replies.push_back(std::move(info));
    }
    m_arrived.notify_all();
}

std::unique_ptr<TProxyInfo> TProxySearchQueue::take(int timeoutMs)
{
    std::unique_lock guard(m_lock);
    // A negative timeout is clamped to zero, which only checks the queue. The predicate stops
    // spurious wakeups from returning early.
    m_arrived.wait_for(guard, std::chrono::milliseconds(qMax(timeoutMs, 0)),
                       [this] { return !m_replies.empty(); });
    if (m_replies.empty())
        return nullptr;
    std::unique_ptr<TProxyInfo> info = std::move(m_replies.front());
    m_replies.pop_front();
    return info;
}

std::vector<std::unique_ptr<TProxyInfo>> TProxySearchQueue::takeAll()
{
    std::lock_guard guard(m_lock);
    std::vector<std::unique_ptr<TProxyInfo>> all;
    all.reserve(m_replies.size());
    for (auto &info : m_replies)
        all.push_back(std::move(info));
    m_replies.clear();
    return all;
}

int TProxySearchQueue::count() const
{
    std::lock_guard guard(m_lock);
    return int(m_replies.size());
}

} // namespace kerno
