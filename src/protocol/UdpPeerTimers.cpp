/*
 * Keeps per-address round-trip estimators and turns them into wait times. Samples and expiries
 * feed either a peer's acknowledgement estimator or the estimator of one request kind, and the
 * timeout queries read them back. An address never measured falls back to a fresh
 * RoundTripEstimator. Recording creates entries through peer(), while expiries and queries only
 * touch addresses already present, so a peer that never answers does not grow the table.
 */
#include "protocol/UdpPeerTimers.h"

namespace kerno {

UdpPeerTimers::Peer &UdpPeerTimers::peer(quint32 address)
{
    // Only a new address can trigger the reset; an address already present is updated in place
    // even when the table is full.
    if (m_peers.size() >= MaxPeers && m_peers.find(address) == m_peers.end())
        m_peers.clear();
    return m_peers[address];
}

const UdpPeerTimers::Peer *UdpPeerTimers::find(quint32 address) const
{
    const auto it = m_peers.find(address);
    return it == m_peers.end() ? nullptr : &it->second;
}

UdpPeerTimers::Duration UdpPeerTimers::ackTimeout(quint32 peer, Duration ceiling) const
{
    const Peer *p = find(peer);
    return p ? p->ack.timeout(ceiling) : RoundTripEstimator().timeout(ceiling);
}

UdpPeerTimers::Duration UdpPeerTimers::resultTimeout(quint32 peer, quint16 kind, Duration ceiling) const
{
    const Peer *p = find(peer);
    if (!p)
        return RoundTripEstimator().timeout(ceiling);
    // A kind not measured yet goes by the device's round trip (its acknowledgements): a device known
    // to answer in milliseconds is not waited for 1500 ms on its first end request.
    const auto it = p->results.find(kind);
    return it == p->results.end() ? p->ack.timeout(ceiling) : it->second.timeout(ceiling, &p->ack);
}

void UdpPeerTimers::ackSample(quint32 address, Duration roundTrip)
{
    peer(address).ack.sample(roundTrip);
}

void UdpPeerTimers::resultSample(quint32 address, quint16 kind, Duration roundTrip)
{
    peer(address).results[kind].sample(roundTrip);
}

void UdpPeerTimers::ackExpired(quint32 address)
{
    if (m_peers.find(address) != m_peers.end())
        m_peers[address].ack.expired();
}

void UdpPeerTimers::resultExpired(quint32 address, quint16 kind)
{
    const auto it = m_peers.find(address);
    if (it != m_peers.end())
        it->second.results[kind].expired();
}

const RoundTripEstimator *UdpPeerTimers::ackEstimator(quint32 address) const
{
    const Peer *p = find(address);
    return p && p->ack.known() ? &p->ack : nullptr;
}

} // namespace kerno
