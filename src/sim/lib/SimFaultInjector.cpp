/*
 * Keeps injected faults and turns them into a plan for each request. Each planFor merges every
 * matching fault into one SimFaultPlan, spends one use of each, and removes the faults that are
 * used up.
 */
#include "sim/lib/SimFaultInjector.h"

#include <algorithm>

namespace kerno::sim {

void SimFaultInjector::clear()
{
    m_faults.clear();
    chunkBytes = 0;
    chunkDelayMs = 0;
    ignoreHeartbeats = false;
}

SimFaultPlan SimFaultInjector::planFor(int subCode)
{
    SimFaultPlan plan;
    for (SimFault &f : m_faults) {
        // A wildcard fault never matches sub-code 0x01, the heartbeat. A count of -1 is never
        // decremented, so such a fault lasts until clear.
        if (f.count == 0 || (f.subCode >= 0 && f.subCode != subCode) || (f.subCode < 0 && subCode == 0x01))
            continue;
        if (f.count > 0)
            --f.count;
        switch (f.kind) {
        case SimFault::DropReply: plan.drop = true; break;
        // Of several delays the longest wins; garbage pieces are joined in list order.
        case SimFault::DelayReply: plan.delayMs = std::max(plan.delayMs, f.delayMs); break;
        case SimFault::CorruptChecksum: plan.corruptChecksum = true; break;
        case SimFault::CloseLink:
            plan.close = true;
            plan.closeAfterBytes = f.closeAfterBytes;
            break;
        case SimFault::GarbageBefore: plan.garbageBefore += f.garbage; break;
        case SimFault::DamageBody: plan.damagedBody = f.garbage; break;
        case SimFault::EndlessStream: plan.endless = true; break;
        }
    }
    m_faults.erase(std::remove_if(m_faults.begin(), m_faults.end(), [](const SimFault &f) { return f.count == 0; }),
                   m_faults.end());
    return plan;
}

} // namespace kerno::sim
