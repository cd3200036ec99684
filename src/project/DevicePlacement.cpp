/*
 * Finds or creates the container that a device's BD and RM name. It then either updates a matching
 * record or adds a new one, and reports in TDevicePlacement every object it created.
 */
#include "project/DevicePlacement.h"

#include "common/Text.h"
#include "project/TDevice.h"
#include "project/TProject.h"

namespace kerno {

TDevicePlacement PlaceDevice(TProject &aProject, const TDevice &aDevice)
{
    TDevicePlacement result;
    const QByteArray &bd = aDevice.BD_Nbr();
    const QByteArray &rm = aDevice.RM_Nbr();
    const QByteArray &ms = aDevice.MS_Nbr();

    TDevices *devices = nullptr;
    if (bd == "0000") {
        if (!aProject.CommonArea())
            result.AddedCommonArea = aProject.AddCommonArea();
        devices = &aProject.CommonArea()->Devices();
    } else {
        TBuilding *building = aProject.Buildings().GetByNbr(bd);
        if (!building) {
            building = aProject.Buildings().QuickAdd(bd);
            result.AddedBuilding = building;
        }
        if (rm == "0000") {
            if (!building->CommonArea())
                result.AddedBDCommonArea = building->AddCommonArea();
            devices = &building->CommonArea()->Devices();
        } else {
            TRoom *room = building->Rooms().GetByNbr(rm);
            if (!room) {
                room = building->Rooms().QuickAdd(rm);
                room->setBD_Nbr(bd);
                // A new room with BD 0001 and RM 0101 is named "0001-0101".
                room->setName(toText(bd + '-' + rm));
                result.AddedRoom = room;
            }
            devices = &room->Devices();
        }
    }

    // A container created in this call is not searched, and no duplicate is reported in it.
    if (!result.AddedContainer()) {
        // Matched by FindByMSNbrAnsMFG_SN; the existing record takes aDevice's data and no record
        // is added.
        if (TDevice *same = devices->FindByMSNbrAnsMFG_SN(aDevice)) {
            same->Assign(aDevice);
            result.Device = same;
            result.Updated = true;
            return result;
        }
        result.DuplicateNbr = devices->GetByMSNbr(ms) != nullptr;
    }
    // QuickAdd makes the record under the MS number, and Assign then copies the rest from aDevice.
    result.Device = devices->QuickAdd(ms);
    result.Device->Assign(aDevice);
    return result;
}

} // namespace kerno
