/*
 * Keeps connection counts under one mutex. acquire tests the total limit, then the per-peer one,
 * counts the connection and returns a Slot tied to this object. The slot's release, called from
 * its destructor or from a move-assignment over it, calls give to undo both counts once. setLimits
 * changes only the thresholds, so connections already counted stay counted.
 */
#include "transfer/TResConnectionLimits.h"

namespace kerno {

TResConnectionLimits::Slot &TResConnectionLimits::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        // A slot already held is given back first, so assigning over a live slot does not leak its
        // count.
        release();
        m_limits = other.m_limits;
        m_peer = other.m_peer;
        other.m_limits = nullptr;
    }
    return *this;
}

void TResConnectionLimits::Slot::release()
{
    if (m_limits) {
        m_limits->give(m_peer);
        m_limits = nullptr;
    }
}

void TResConnectionLimits::setLimits(int maxTotal, int maxPerPeer)
{
    std::lock_guard guard(m_lock);
    m_maxTotal = maxTotal;
    m_maxPerPeer = maxPerPeer;
}

TResConnectionLimits::Slot TResConnectionLimits::acquire(const QHostAddress &peer, Refusal *why)
{
    std::lock_guard guard(m_lock);
    Refusal refusal = Refusal::None;
    // Total is tested first, so a peer at both limits gets Refusal::Total.
    if (m_maxTotal > 0 && m_total >= m_maxTotal)
        refusal = Refusal::Total;
    else if (m_maxPerPeer > 0 && m_perPeer.value(peer) >= m_maxPerPeer)
        refusal = Refusal::Peer;
    if (why)
        *why = refusal;
    if (refusal != Refusal::None)
        return {};
    ++m_total;
    ++m_perPeer[peer];
    return Slot(this, peer);
}

void TResConnectionLimits::give(const QHostAddress &peer)
{
    std::lock_guard guard(m_lock);
    --m_total;
    const auto it = m_perPeer.find(peer);
    if (it != m_perPeer.end() && --it.value() <= 0)
        m_perPeer.erase(it);
}

int TResConnectionLimits::total() const
{
    std::lock_guard guard(m_lock);
    return m_total;
}

int TResConnectionLimits::countOf(const QHostAddress &peer) const
{
    std::lock_guard guard(m_lock);
    return m_perPeer.value(peer);
}

} // namespace kerno
