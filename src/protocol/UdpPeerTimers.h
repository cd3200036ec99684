#pragma once

#include "protocol/RoundTripEstimator.h"

#include <QtGlobal>

#include <chrono>
#include <map>
#include <unordered_map>

namespace kerno {

// The round trips a UDP transport has measured, per device address: how long a device takes to
// acknowledge a request, and, per request kind (code and sub-code), how long from a send to its
// result. A device that answers a block in a millisecond may take much longer over the end of a
// download, which checks the whole file, so the kinds are kept apart; a kind not measured yet goes by
// the device's acknowledgements.
//
// Bounded: beyond MaxPeers addresses the table starts again, which only costs the peers their
// measurements (they are waited for at the ceiling until measured again). Not thread-safe: the
// transport's wait lock guards it.
class UdpPeerTimers
{
public:
    using Duration = RoundTripEstimator::Duration;
    static constexpr std::size_t MaxPeers = 4096;

    static quint16 kindOf(quint8 code, quint8 subCode) { return quint16(code << 8 | subCode); }

    Duration ackTimeout(quint32 peer, Duration ceiling) const;
    Duration resultTimeout(quint32 peer, quint16 kind, Duration ceiling) const;
    void ackSample(quint32 peer, Duration roundTrip);
    void resultSample(quint32 peer, quint16 kind, Duration roundTrip);
    void ackExpired(quint32 peer);
    void resultExpired(quint32 peer, quint16 kind);

    // For the tests and the trace: the estimator of a peer's acknowledgements, if measured.
    const RoundTripEstimator *ackEstimator(quint32 peer) const;

private:
    struct Peer
    {
        RoundTripEstimator ack;
        std::map<quint16, RoundTripEstimator> results;
    };

    Peer &peer(quint32 address);
    const Peer *find(quint32 address) const;

    std::unordered_map<quint32, Peer> m_peers;
};

} // namespace kerno
