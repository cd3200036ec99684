#pragma once

#include <QtGlobal>

namespace kerno {

// Milliseconds of a monotonic clock, in the 32-bit form (wraps after about 49.7 days) and the 64-bit
// form. Both read the same clock, so tickCount() == quint32(tickCount64()) at any instant.
quint32 tickCount();
quint64 tickCount64();

// Milliseconds from start to now of the 32-bit counter: now - start, or 0xFFFFFFFF - start + now when
// the counter wrapped in between.
quint32 elapsedTicks(quint32 start, quint32 now);
quint32 elapsedTicks(quint32 start);

// The same for the 64-bit counter, which does not wrap; a now before start gives 0.
quint64 elapsedTicks64(quint64 start, quint64 now);
quint64 elapsedTicks64(quint64 start);

} // namespace kerno
