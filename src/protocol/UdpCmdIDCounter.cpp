/*
 * Hands out UDP command IDs from a mutex-guarded counter, with one function-local instance shared
 * by the process.
 */
#include "protocol/UdpCmdIDCounter.h"

#include <QRandomGenerator>

namespace kerno {

UdpCmdIDCounter::UdpCmdIDCounter()
    : m_current(quint16(QRandomGenerator::global()->bounded(quint32(MaxID))))
{
}

UdpCmdIDCounter::UdpCmdIDCounter(quint16 current) : m_current(current)
{
}

quint16 UdpCmdIDCounter::next()
{
    std::lock_guard guard(m_lock);
    // Wraps from MaxID (or anything above it set through setCurrent) to 1, so a zero start from
    // the random constructor still yields 1 first.
    m_current = m_current >= MaxID ? 1 : quint16(m_current + 1);
    return m_current;
}

void UdpCmdIDCounter::setCurrent(quint16 current)
{
    std::lock_guard guard(m_lock);
    m_current = current;
}

quint16 UdpCmdIDCounter::current() const
{
    std::lock_guard guard(m_lock);
    return m_current;
}

UdpCmdIDCounter &udpCmdIDCounter()
{
    // A function-local static is initialised once, thread-safely, on first call.
    static UdpCmdIDCounter counter;
    return counter;
}

quint16 newUdpCmdID()
{
    return udpCmdIDCounter().next();
}

} // namespace kerno
