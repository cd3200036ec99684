#pragma once

#include "common/Result.h"
#include "project/TBDCommonArea.h"
#include "project/TRooms.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace pugi {
class xml_node;
}

namespace kerno {

class TDevice;
class TDevices;
class TProject;

// A building: its optional common area and its rooms, all owned.
class TBuilding
{
public:
    // Fresh ID, empty room list, no common area. aProject is a back reference.
    explicit TBuilding(TProject *aProject = nullptr);
    // Key of the constructor for buildings about to be read from a file, which always brings the ID:
    // none is made in advance. Only the building list makes keys.
    class LoadKey
    {
        friend class TBuildings;
        LoadKey() = default;
    };
    TBuilding(TProject *aProject, LoadKey);
    ~TBuilding();
    TBuilding(const TBuilding &) = delete;
    TBuilding &operator=(const TBuilding &) = delete;

    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    const QByteArray &ID() const { return FID; }
    void setID(const QByteArray &aID) { FID = aID; }
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    // The building number is the sort key of the project's building list, which is told of the change.
    void setBD_Nbr(const QByteArray &aNbr);
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    const QByteArray &IPSeg() const { return FIPSeg; }
    void setIPSeg(const QByteArray &aSeg) { FIPSeg = aSeg; }
    const QByteArray &BD_Pre() const { return FBD_Pre; }
    void setBD_Pre(const QByteArray &aPre) { FBD_Pre = aPre; }
    TRooms &Rooms() { return FRooms; }
    const TRooms &Rooms() const { return FRooms; }
    // Null until created.
    TBDCommonArea *CommonArea() const { return FCommonArea.get(); }
    TProject *Project() const { return FProject; }
    bool InLoading() const { return FInLoading; }
    // "[0001] name".
    QString DispText() const;

    // Creates the building common area unless there is one; with the project's option
    // AutoCreateCommonAreaMasterDS on it gets its master door station (MS "01", dtDS, DS number 1).
    // Returns the common area.
    TBDCommonArea *AddCommonArea();

    // The common area's list for its room number ("0000"), else the first room with RM_Nbr's list,
    // else null.
    TDevices *FindDevices(const QByteArray &RM_Nbr);
    // Common area first, then the rooms in list order; first match or null.
    TDevice *FindDeviceByMFG_SN(const QByteArray &MFG_SN) const;

    // Reads a "Building" element with its optional "BDCommonArea" and "Rooms" children.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    friend class TBuildings;

    // What finding buildings and walking their rooms reads sits at the front.
    QByteArray FBD_Nbr;
    TRooms FRooms;
    std::unique_ptr<TBDCommonArea> FCommonArea;
    TProject *FProject; // back reference, not owned
    QString FName;
    QByteArray FID;
    QString FBrief;
    QByteArray FIPSeg;
    bool FInLoading = false;
    QByteArray FBD_Pre;
};

} // namespace kerno
