#pragma once

#include "common/Result.h"
#include "project/TDevices.h"
#include "project/TIPCs.h"

#include <QByteArray>
#include <QString>

namespace pugi {
class xml_node;
}

namespace kerno {

class TBuilding;

// A room (apartment) of a building. Owned by its building's room list; owns its devices and cameras.
class TRoom
{
public:
    // Fresh ID, empty lists. aBuilding is a back reference.
    explicit TRoom(TBuilding *aBuilding = nullptr);
    // Key of the constructor for rooms about to be read from a file, which always brings the ID: none
    // is made in advance. Only the room list makes keys.
    class LoadKey
    {
        friend class TRooms;
        LoadKey() = default;
    };
    TRoom(TBuilding *aBuilding, LoadKey) : FBuilding(aBuilding) {}
    ~TRoom();
    TRoom(const TRoom &) = delete;
    TRoom &operator=(const TRoom &) = delete;

    const QByteArray &ID() const { return FID; }
    void setID(const QByteArray &aID) { FID = aID; }
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    const QByteArray &RM_Nbr() const { return FRM_Nbr; }
    // The room number is the sort key of the building's room list, which is told of the change.
    void setRM_Nbr(const QByteArray &aNbr);
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    void setBD_Nbr(const QByteArray &aNbr) { FBD_Nbr = aNbr; }
    TDevices &Devices() { return FDevices; }
    const TDevices &Devices() const { return FDevices; }
    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    TBuilding *Building() const { return FBuilding; }
    const QByteArray &Global_Nbr() const { return FGlobal_Nbr; }
    void setGlobal_Nbr(const QByteArray &aNbr) { FGlobal_Nbr = aNbr; }
    const QByteArray &Local_Nbr() const { return FLocal_Nbr; }
    void setLocal_Nbr(const QByteArray &aNbr) { FLocal_Nbr = aNbr; }
    const QString &Name2() const { return FName2; }
    void setName2(const QString &aName) { FName2 = aName; }
    TIPCs &IPCs() { return FIPCs; }
    const TIPCs &IPCs() const { return FIPCs; }
    bool InLoading() const { return FInLoading; }
    // "[0101] name".
    QString DispText() const;

    // Reads a "Room" element: attributes ("Name2" optional), then "Devices" and "IPCs" when present.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    friend class TRooms;

    // The room number and the device list sit at the front: finding rooms and walking their devices
    // touches one cache line of each room.
    QByteArray FRM_Nbr;
    TDevices FDevices{true};
    TBuilding *FBuilding; // back reference, not owned
    QByteArray FBD_Nbr;
    QByteArray FID;
    QString FBrief;
    QString FName;
    QByteArray FGlobal_Nbr;
    QByteArray FLocal_Nbr;
    QString FName2;
    TIPCs FIPCs;
    bool FInLoading = false;
};

} // namespace kerno
