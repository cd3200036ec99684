#pragma once

#include <chrono>
#include <cstdint>

namespace kerno {

// The retransmission time-out of one kind of answer from one peer, as TCP keeps it (RFC 6298): a
// smoothed round trip and its mean deviation, timeout = smoothed + max(granularity, 4 x deviation),
// never below MinTimeout. Before anything of the peer is measured the time-out is the ceiling the
// caller gives (the command's own wait, 1500 ms by default), so an unknown peer is waited for as long
// as ever.
//
// Each expiry without an answer doubles the time-out (up to the ceiling) until a fresh sample comes;
// samples are only taken from answers to a request sent once (Karn), since an answer to a resent
// request cannot tell which send it answers.
//
// Not thread-safe: the owner's lock guards it.
class RoundTripEstimator
{
public:
    using Duration = std::chrono::microseconds;
    // A LAN answers in well under a millisecond; below a few milliseconds a busy host's scheduling
    // alone would make requests go twice.
    static constexpr Duration MinTimeout{5000};
    static constexpr Duration Granularity{1000};

    void sample(Duration roundTrip);
    void expired();
    // The time to wait for the answer to one send, at most ceiling. Before its own first sample the
    // estimator may go by standIn's measurements (the same device's round trip for another kind of
    // answer), doubled by its own expiries; with neither measured it is the ceiling.
    Duration timeout(Duration ceiling, const RoundTripEstimator *standIn = nullptr) const;

    bool known() const { return m_known; }
    Duration smoothed() const { return m_smoothed; }
    Duration deviation() const { return m_deviation; }

private:
    Duration m_smoothed{0};
    Duration m_deviation{0};
    int m_backoff = 0;
    bool m_known = false;
};

} // namespace kerno
