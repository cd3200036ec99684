/*
 * Reads and writes a place's "Devices" and "IPCs" child elements through each list's own node
 * methods, devices first in both directions.
 */
#include "project/DeviceListNodes.h"

#include "project/TDevices.h"
#include "project/TIPCs.h"

namespace kerno {

Result<void> LoadDeviceListNodes(const pugi::xml_node &aNode, TDevices &aDevices, TIPCs &aIPCs)
{
    // An absent child is skipped without error and leaves that list as it was.
    if (const pugi::xml_node devices = aNode.child("Devices")) {
        if (Result<void> loaded = aDevices.LoadFromNode(devices); !loaded)
            return loaded;
    }
    if (const pugi::xml_node ipcs = aNode.child("IPCs")) {
        if (Result<void> loaded = aIPCs.LoadFromNode(ipcs); !loaded)
            return loaded;
    }
    return {};
}

void SaveDeviceListNodes(pugi::xml_node &aNode, const TDevices &aDevices, const TIPCs &aIPCs)
{
    pugi::xml_node devices = aNode.append_child("Devices");
    aDevices.SaveToNode(devices);
    pugi::xml_node ipcs = aNode.append_child("IPCs");
    aIPCs.SaveToNode(ipcs);
}

} // namespace kerno
