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

// A building's common area (room "0000"). Owned by its building; owns its devices and cameras.
class TBDCommonArea
{
public:
    // Fresh ID, room "0000", name "BD Common Area", empty lists. aBuilding is a back reference.
    explicit TBDCommonArea(TBuilding *aBuilding = nullptr);
    ~TBDCommonArea();
    TBDCommonArea(const TBDCommonArea &) = delete;
    TBDCommonArea &operator=(const TBDCommonArea &) = delete;

    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    const QByteArray &ID() const { return FID; }
    void setID(const QByteArray &aID) { FID = aID; }
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    void setBD_Nbr(const QByteArray &aNbr) { FBD_Nbr = aNbr; }
    const QByteArray &RM_Nbr() const { return FRM_Nbr; }
    void setRM_Nbr(const QByteArray &aNbr) { FRM_Nbr = aNbr; }
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    TDevices &Devices() { return FDevices; }
    const TDevices &Devices() const { return FDevices; }
    TIPCs &IPCs() { return FIPCs; }
    const TIPCs &IPCs() const { return FIPCs; }
    TBuilding *Building() const { return FBuilding; }
    // "[0000] BD Common Area".
    QString DispText() const;

    // Reads a "BDCommonArea" element: attributes, then "Devices" and "IPCs" when present.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    QString FName;
    QByteArray FID;
    QByteArray FBD_Nbr;
    QString FBrief;
    TDevices FDevices{true};
    QByteArray FRM_Nbr;
    TBuilding *FBuilding; // back reference, not owned
    TIPCs FIPCs;
};

} // namespace kerno
