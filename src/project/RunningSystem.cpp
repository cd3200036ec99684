#include "project/RunningSystem.h"

#include "project/DevicePlacement.h"
#include "project/TDevice.h"
#include "project/TProject.h"

namespace kerno {

std::unique_ptr<TProject> NewRunningSystemProject()
{
    auto project = std::make_unique<TProject>();
    project->setIsRunningSys(true);
    project->Options().setAutoCreateCommonAreaMasterDS(false);
    project->Options().setAutoCreateRoomMasterIM(false);
    return project;
}

namespace {

// A scan of a large site lists its records in no particular order and far apart in memory; placing
// one reads the record and the string blocks of what it copies. Asking for them a few records ahead
// lets those reads overlap instead of waiting for each in turn.
constexpr std::size_t kRecordsAhead = 8;
constexpr std::size_t kStringsAhead = 4;

void prefetchStrings(const TDevice &aDevice)
{
    __builtin_prefetch(aDevice.BD_Nbr().constData());
    __builtin_prefetch(aDevice.RM_Nbr().constData());
    __builtin_prefetch(aDevice.MS_Nbr().constData());
    __builtin_prefetch(aDevice.MFG_SN().constData());
    __builtin_prefetch(aDevice.Name().constData());
    __builtin_prefetch(aDevice.IP_Addr().constData());
}

} // namespace

void PlaceDevices(TProject &aProject, const std::vector<std::unique_ptr<TDevice>> &aDevices)
{
    const std::size_t count = aDevices.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (i + kRecordsAhead < count)
            __builtin_prefetch(aDevices[i + kRecordsAhead].get());
        if (i + kStringsAhead < count)
            prefetchStrings(*aDevices[i + kStringsAhead]);
        PlaceDevice(aProject, *aDevices[i]);
    }
}

} // namespace kerno
