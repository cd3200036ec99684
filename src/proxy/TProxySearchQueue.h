#pragma once

#include "proxy/TProxySearchReceiver.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

// A receiver that keeps the replies in arrival order for a thread without a window (the command
// line, tests). Thread-safe.
class TProxySearchQueue : public TProxySearchReceiver
{
public:
    void proxyFound(quint32 msgID, std::unique_ptr<TProxyInfo> info) override;

    // The oldest reply, waiting at most timeoutMs for one to arrive; null when none came.
    std::unique_ptr<TProxyInfo> take(int timeoutMs = 0);
    // Every reply that has arrived, oldest first.
    std::vector<std::unique_ptr<TProxyInfo>> takeAll();
    int count() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<std::unique_ptr<TProxyInfo>> m_replies;
};

} // namespace kerno
