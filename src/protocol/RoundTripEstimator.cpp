/*
 * Turns measured round trips into a wait for the answer. sample() updates the smoothed time and
 * deviation and clears the backoff, expired() counts unanswered sends, and timeout() combines both
 * under the caller's ceiling.
 */
#include "protocol/RoundTripEstimator.h"

#include <algorithm>

namespace kerno {

namespace {

// Beyond this the doubled time-out is at any ceiling a caller could give.
constexpr int MaxBackoff = 20;

} // namespace

void RoundTripEstimator::sample(Duration roundTrip)
{
    roundTrip = std::max(roundTrip, Duration(0));
    if (!m_known) {
        m_smoothed = roundTrip;
        m_deviation = roundTrip / 2;
        m_known = true;
    } else {
        const Duration error = m_smoothed > roundTrip ? m_smoothed - roundTrip : roundTrip - m_smoothed;
        // For example, smoothed 8 ms, deviation 4 ms and a 16 ms sample give deviation (12 + 8) /
        // 4 = 5 ms and smoothed (56 + 16) / 8 = 9 ms.
        m_deviation = (3 * m_deviation + error) / 4;
        m_smoothed = (7 * m_smoothed + roundTrip) / 8;
    }
    m_backoff = 0;
}

void RoundTripEstimator::expired()
{
    m_backoff = std::min(m_backoff + 1, MaxBackoff);
}

RoundTripEstimator::Duration RoundTripEstimator::timeout(Duration ceiling, const RoundTripEstimator *standIn) const
{
    ceiling = std::max(ceiling, Duration(0));
    const RoundTripEstimator *measured = m_known ? this : standIn && standIn->m_known ? standIn : nullptr;
    if (!measured)
        return ceiling;
    Duration base = std::max(MinTimeout, measured->m_smoothed + std::max(Granularity, 4 * measured->m_deviation));
    for (int i = 0; i < m_backoff && base < ceiling; ++i)
        base *= 2;
    return std::min(base, ceiling);
}

} // namespace kerno
