#pragma once

#include <QHash>
#include <QHostAddress>

#include <mutex>

namespace kerno {

// Counts the connections of the resource server, overall and per peer address, so that no single
// host (a misbehaving device, or anyone on the site's network) can take every connection the server
// can hold. The accept thread asks for a Slot before it hands a connection on; the connection keeps
// the slot for its whole life and gives it back when it is freed, on whichever thread that happens.
// Thread-safe.
class TResConnectionLimits
{
public:
    // A connection's place in the counts. Move-only; an empty slot (refused) holds nothing.
    class Slot
    {
    public:
        Slot() = default;
        ~Slot() { release(); }
        Slot(Slot &&other) noexcept : m_limits(other.m_limits), m_peer(other.m_peer) { other.m_limits = nullptr; }
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

        explicit operator bool() const { return m_limits != nullptr; }
        void release();

    private:
        friend class TResConnectionLimits;
        Slot(TResConnectionLimits *limits, const QHostAddress &peer) : m_limits(limits), m_peer(peer) {}

        TResConnectionLimits *m_limits = nullptr; // back reference, not owned; outlives every slot
        QHostAddress m_peer;
    };

    enum class Refusal { None, Total, Peer };

    // 0 or less: no limit of that kind.
    TResConnectionLimits(int maxTotal, int maxPerPeer) : m_maxTotal(maxTotal), m_maxPerPeer(maxPerPeer) {}
    TResConnectionLimits(const TResConnectionLimits &) = delete;
    TResConnectionLimits &operator=(const TResConnectionLimits &) = delete;

    void setLimits(int maxTotal, int maxPerPeer);
    // A slot for one more connection of peer, or an empty slot with the limit that refused it.
    Slot acquire(const QHostAddress &peer, Refusal *why = nullptr);

    int total() const;
    int countOf(const QHostAddress &peer) const;

private:
    void give(const QHostAddress &peer);

    mutable std::mutex m_lock;
    QHash<QHostAddress, int> m_perPeer; // guarded by m_lock; peers with no connection are removed
    int m_total = 0;                     // guarded by m_lock
    int m_maxTotal;
    int m_maxPerPeer;
};

} // namespace kerno
