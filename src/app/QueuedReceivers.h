#pragma once

#include "protocol/TTCPCmdReceiver.h"
#include "proxy/TProxySearchReceiver.h"

#include <QObject>

#include <functional>
#include <memory>

namespace kerno {

class TTCPCmd;

// Proxy search replies from the discovery thread, handed to a window on the user-interface thread.
// proxyFound runs on the discovery thread and only queues a call; the handler then runs on the
// thread this object lives in and owns the reply. A reply still queued when this object goes is
// freed with the queued call.
//
// The discovery thread holds a plain pointer to this object: close that thread before this object
// is destroyed (declare the receiver before the thread that reports to it).
class QueuedProxySearchReceiver : public QObject, public TProxySearchReceiver
{
    Q_OBJECT

public:
    using Handler = std::function<void(quint32 msgID, std::unique_ptr<TProxyInfo> info)>;

    explicit QueuedProxySearchReceiver(Handler handler, QObject *parent = nullptr);

    void proxyFound(quint32 msgID, std::unique_ptr<TProxyInfo> info) override;

private:
    Handler m_handler;
};

// Notices of asynchronous proxy commands, handed to a window on the user-interface thread.
// postCmdMessage runs on the transfer's worker thread and only queues a call.
//
// Ownership as the transfer hands it over: the reply always passes to the handler, the request only
// with the completion notice (completed true); otherwise cmd is null.
//
// The transfer holds a plain pointer to this object: it must outlive every command addressed to it
// (free the proxy session, or let its commands complete, before this object goes).
class QueuedCmdReceiver : public QObject, public TTCPCmdReceiver
{
    Q_OBJECT

public:
    using Handler = std::function<void(quint32 msgID, std::unique_ptr<TTCPCmd> cmd,
                                       std::unique_ptr<TTCPCmd> retCmd, bool completed)>;

    explicit QueuedCmdReceiver(Handler handler, QObject *parent = nullptr);

    void postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                        bool completion) override;

private:
    Handler m_handler;
};

} // namespace kerno
