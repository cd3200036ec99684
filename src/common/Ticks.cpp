/*
 * Reads a millisecond count from the steady clock and measures spans on it. The 32-bit tick is the
 * low half of the 64-bit one, and each elapsed function without a now reads the clock itself.
 */
#include "common/Ticks.h"

#include <chrono>

namespace kerno {

quint64 tickCount64()
{
    using namespace std::chrono;
    return quint64(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

quint32 tickCount()
{
    return quint32(tickCount64());
}

quint32 elapsedTicks(quint32 start, quint32 now)
{
    if (now >= start)
        return now - start;
    // Wrapped case: start 0xFFFFFFF0 and now 0x10 give 0xF + 0x10 = 0x1F.
    return 0xFFFFFFFFu - start + now;
}

quint32 elapsedTicks(quint32 start)
{
    return elapsedTicks(start, tickCount());
}

quint64 elapsedTicks64(quint64 start, quint64 now)
{
    return now >= start ? now - start : 0;
}

quint64 elapsedTicks64(quint64 start)
{
    return elapsedTicks64(start, tickCount64());
}

} // namespace kerno
