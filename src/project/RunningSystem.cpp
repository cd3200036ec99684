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

void PlaceDevices(TProject &aProject, const std::vector<std::unique_ptr<TDevice>> &aDevices)
{
    for (const auto &device : aDevices)
        PlaceDevice(aProject, *device);
}

} // namespace kerno
