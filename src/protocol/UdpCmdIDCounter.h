#pragma once

#include <QtGlobal>

#include <mutex>

namespace kerno {

// Command IDs of UDP commands run 1 to 60000 and then start again at 1. One counter serves the whole
// process (udpCmdIDCounter()) so that two transports never hand the same device two running commands
// with one ID by accident; the counter starts at a random point so that a restarted tool does not
// repeat the IDs a device saw just before. Thread-safe.
class UdpCmdIDCounter
{
public:
    static constexpr quint16 MaxID = 60000;

    // Starts at a random value from 0 to MaxID - 1.
    UdpCmdIDCounter();
    // Starts at current; the next ID is current + 1 (or 1 after MaxID).
    explicit UdpCmdIDCounter(quint16 current);

    quint16 next();
    void setCurrent(quint16 current);
    quint16 current() const;

private:
    mutable std::mutex m_lock;
    quint16 m_current;
};

// The process-wide counter, created on first use.
UdpCmdIDCounter &udpCmdIDCounter();

// Shorthand for udpCmdIDCounter().next(): the ID of a new request.
quint16 newUdpCmdID();

} // namespace kerno
