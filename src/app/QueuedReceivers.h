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

// Completion notices of asynchronous proxy commands, handed to a window on the user-interface
// thread. postCmdMessage runs on the transfer's worker thread and only queues a call.
//
// Ownership follows the transfer's rules: the reply always passes to the handler; the request
// passes too with the completion notice (completed is then true). With a data reply that is not the
// completion the request stays with the transfer and may change or go before the queued call runs,
// so the handler gets no request then (cmd is null).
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

    void postCmdMessage(quint32 msgID, TTCPCmd *cmd, std::unique_ptr<TTCPCmd> retCmd) override;

    // Whether a notice passes the request to the receiver (the transfer's rule).
    static bool isCompletion(const TTCPCmd *cmd, const TTCPCmd *retCmd);

private:
    Handler m_handler;
};

} // namespace kerno
