#pragma once

#include "sim/lib/SimSite.h"

#include <QtGlobal>

namespace kerno::sim {

// Builds a plausible site of a given size: door stations and a guard unit in the site common
// area (the first door station is the proxy), door stations and guard units in each building's
// common area, and in the rooms indoor monitors, some second monitors, outdoor stations and
// virtual monitors. The same count and seed always give the same site.
class SimSiteGenerator
{
public:
    static SimSite generate(int deviceCount, quint32 seed = 1);
};

} // namespace kerno::sim
