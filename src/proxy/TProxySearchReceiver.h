#pragma once

#include "proxy/TProxyInfo.h"

#include <QtGlobal>

#include <memory>

namespace kerno {

// The notice number of a proxy reply (the platform's first user message number + 101).
constexpr quint32 WM_PROXY_FOUND = 1024 + 101;

// Receives proxy replies from the discovery thread (what the posted window message carried).
// proxyFound runs on the discovery thread; an implementation hands the reply to its own thread and
// returns at once. It must not call Close of the thread that calls it. The reply passes to the
// receiver.
class TProxySearchReceiver
{
public:
    virtual ~TProxySearchReceiver() = default;
    virtual void proxyFound(quint32 msgID, std::unique_ptr<TProxyInfo> info) = 0;
};

} // namespace kerno
