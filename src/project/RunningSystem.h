#pragma once

#include <memory>
#include <vector>

namespace kerno {

class TDevice;
class TProject;

// An empty running-system project as the workspace keeps one: IsRunningSys on, and both options off
// so that placement creates no master stations of its own. The caller owns it.
std::unique_ptr<TProject> NewRunningSystemProject();

// Places every device (copied, not taken) into aProject by the placement rule, in list order.
void PlaceDevices(TProject &aProject, const std::vector<std::unique_ptr<TDevice>> &aDevices);

} // namespace kerno
