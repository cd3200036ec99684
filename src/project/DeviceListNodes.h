#pragma once

#include "common/Result.h"

#include <pugixml.hpp>

namespace kerno {

class TDevices;
class TIPCs;

// The two lists every place that holds devices keeps under its element: "Devices" and "IPCs".
// Reading takes each child only when present (older files may lack "IPCs"); the first list that
// fails stops the read with its error. Writing always writes both, empty or not.
Result<void> LoadDeviceListNodes(const pugi::xml_node &aNode, TDevices &aDevices, TIPCs &aIPCs);
void SaveDeviceListNodes(pugi::xml_node &aNode, const TDevices &aDevices, const TIPCs &aIPCs);

} // namespace kerno
