#pragma once

namespace kerno {

class TBDCommonArea;
class TBuilding;
class TCommonArea;
class TDevice;
class TProject;
class TRoom;

// What placing one device changed, for the workspace to show: at most one new container (and the
// new building holding it), or a new or updated device in a container that existed.
struct TDevicePlacement
{
    // The project's record that now carries the placed device's data.
    TDevice *Device = nullptr;
    // An existing record with the same MS number and serial number was updated.
    bool Updated = false;
    // A new device was added next to another with the same MS number.
    bool DuplicateNbr = false;
    TBuilding *AddedBuilding = nullptr;
    // The container created for the device (at most one is set); shown with its devices.
    TCommonArea *AddedCommonArea = nullptr;
    TBDCommonArea *AddedBDCommonArea = nullptr;
    TRoom *AddedRoom = nullptr;

    bool AddedContainer() const { return AddedCommonArea || AddedBDCommonArea || AddedRoom; }
};

// Puts a device reported by the installation into the container of aProject that its number names,
// creating the site common area, building, building common area or room when missing (rooms get
// the name "BD-RM"). A record with the same MS number and serial number is updated in place;
// otherwise a new record is added (a replaced unit with a new serial becomes a second device with a
// duplicate number). aDevice is copied, never taken. Meant for the running-system project, whose
// options are off; with them on, new common areas also get their master door stations.
TDevicePlacement PlaceDevice(TProject &aProject, const TDevice &aDevice);

} // namespace kerno
