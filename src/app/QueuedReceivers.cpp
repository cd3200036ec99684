#include "app/QueuedReceivers.h"

#include "protocol/TTCPCmd.h"

#include <QMetaObject>

namespace kerno {

namespace {

// Qt keeps queued functors copyable; the objects they carry ride in shared holders so that a call
// that never runs (its receiver went first) still frees them.
template <typename T>
std::shared_ptr<std::unique_ptr<T>> hold(std::unique_ptr<T> object)
{
    return std::make_shared<std::unique_ptr<T>>(std::move(object));
}

} // namespace

QueuedProxySearchReceiver::QueuedProxySearchReceiver(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

void QueuedProxySearchReceiver::proxyFound(quint32 msgID, std::unique_ptr<TProxyInfo> info)
{
    auto held = hold(std::move(info));
    QMetaObject::invokeMethod(
        this,
        [this, msgID, held] {
            if (m_handler)
                m_handler(msgID, std::move(*held));
        },
        Qt::QueuedConnection);
}

QueuedCmdReceiver::QueuedCmdReceiver(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler))
{
}

void QueuedCmdReceiver::postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                                       bool completion)
{
    auto heldCmd = hold(std::move(cmd));
    auto heldRet = hold(std::move(retCmd));
    QMetaObject::invokeMethod(
        this,
        [this, msgID, heldCmd, heldRet, completion] {
            if (m_handler)
                m_handler(msgID, std::move(*heldCmd), std::move(*heldRet), completion);
        },
        Qt::QueuedConnection);
}

} // namespace kerno
