#pragma once

#include "sim/lib/SimFault.h"

#include <optional>
#include <vector>

namespace kerno::sim {

// What to do to the reply of one request, gathered from the matching faults.
struct SimFaultPlan
{
    bool drop = false;
    int delayMs = 0;
    bool corruptChecksum = false;
    bool close = false;
    int closeAfterBytes = 0;
    QByteArray garbageBefore;
    std::optional<QByteArray> damagedBody;
    bool endless = false;
};

// Holds the injected faults and the link-wide settings (chunked writes, ignored heartbeats).
// Lives on the simulator's thread; the host changes it through queued calls.
class SimFaultInjector
{
public:
    void add(const SimFault &fault) { m_faults.push_back(fault); }
    void clear();
    // Consumes one use of every fault that matches the request's sub-code.
    SimFaultPlan planFor(int subCode);

    // Each frame is written in pieces of chunkBytes (0 = whole); with chunkDelayMs > 0 the pieces
    // are spaced out in time so that the peer really sees them in separate reads.
    int chunkBytes = 0;
    int chunkDelayMs = 0;
    bool ignoreHeartbeats = false;

private:
    std::vector<SimFault> m_faults;
};

} // namespace kerno::sim
