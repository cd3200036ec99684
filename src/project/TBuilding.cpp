/*
 * Keeps a building's number, name, brief, IP segment and prefix, its rooms and an optional common
 * area, and reads and writes them as XML. A change of BD_Nbr is reported to the project's building
 * list as a key change. Loading raises FInLoading for its whole run. It reads every attribute
 * before assigning any, then loads the common area and the rooms from their child elements.
 */
#include "project/TBuilding.h"

#include "common/ObjectId.h"
#include "common/Text.h"
#include "project/TBuildings.h"
#include "project/TDevice.h"
#include "project/TProject.h"
#include "project/XmlElementReader.h"

#include <pugixml.hpp>

namespace kerno {

TBuilding::TBuilding(TProject *aProject)
    : FRooms(this)
    , FProject(aProject)
    , FID(NewObjectIDBytes())
{
}

// Makes no fresh ID, unlike the other constructor; LoadFromNode assigns FID from the file.
TBuilding::TBuilding(TProject *aProject, LoadKey) : FRooms(this), FProject(aProject) {}

TBuilding::~TBuilding() = default;

void TBuilding::setBD_Nbr(const QByteArray &aNbr)
{
    // An unchanged number returns early, so the building list is not told of a key change that did
    // not happen.
    if (FBD_Nbr == aNbr)
        return;
    FBD_Nbr = aNbr;
    if (FProject)
        FProject->Buildings().keyChanged();
}

QString TBuilding::DispText() const
{
    return QLatin1Char('[') + toText(FBD_Nbr) + QStringLiteral("] ") + FName;
}

TBDCommonArea *TBuilding::AddCommonArea()
{
    // A second call returns the existing area and adds no second master device.
    if (FCommonArea)
        return FCommonArea.get();
    FCommonArea = std::make_unique<TBDCommonArea>(this);
    // The area copies the number once; a later setBD_Nbr on the building does not update it.
    FCommonArea->setBD_Nbr(FBD_Nbr);
    // The master DS is added only when the project's option is on; NewRunningSystemProject turns
    // that option off.
    if (FProject && FProject->Options().AutoCreateCommonAreaMasterDS()) {
        auto master = std::make_unique<TDevice>();
        master->setMS_Nbr("01");
        master->setDeviceType(dtDS);
        master->setDS_Nbr(1);
        master->setBD_Nbr(FCommonArea->BD_Nbr());
        master->setRM_Nbr("0000");
        master->setName(FCommonArea->Name());
        FCommonArea->Devices().Add(std::move(master));
    }
    return FCommonArea.get();
}

TDevices *TBuilding::FindDevices(const QByteArray &RM_Nbr)
{
    // The common area's own room number is checked before the rooms, so a room with the same
    // number is never returned here.
    if (FCommonArea && RM_Nbr == FCommonArea->RM_Nbr())
        return &FCommonArea->Devices();
    if (TRoom *room = FRooms.GetByNbr(RM_Nbr))
        return &room->Devices();
    return nullptr;
}

TDevice *TBuilding::FindDeviceByMFG_SN(const QByteArray &MFG_SN) const
{
    // The common area is searched first, then the rooms in list order; the first match wins.
    if (FCommonArea) {
        if (TDevice *device = FCommonArea->Devices().FindByMFG_SN(MFG_SN))
            return device;
    }
    for (const auto &room : FRooms) {
        if (TDevice *device = room->Devices().FindByMFG_SN(MFG_SN))
            return device;
    }
    return nullptr;
}

Result<void> TBuilding::LoadFromNode(const pugi::xml_node &aNode)
{
    // The guard clears FInLoading on every return path, including the early error returns below.
    FInLoading = true;
    struct ClearFlag {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{FInLoading};

    XmlElementReader r(aNode);
    const QByteArray id = r.bytes("ID");
    const QByteArray bd = r.bytes("BD_Nbr");
    const QString name = r.text("Name");
    const QString brief = r.text("Brief");
    const QByteArray ipSeg = r.bytes("IPSeg");
    const QByteArray bdPre = r.bytes("BD_Pre", QByteArray());
    if (!r.ok())
        return r.result();
    FID = id;
    // Goes through setBD_Nbr rather than plain assignment, so the project's building list learns
    // of the key change.
    setBD_Nbr(bd);
    FName = name;
    FBrief = brief;
    FIPSeg = ipSeg;
    FBD_Pre = bdPre;
    if (const pugi::xml_node common = aNode.child("BDCommonArea")) {
        FCommonArea = std::make_unique<TBDCommonArea>(this);
        // The building's number is set first, and the area's own LoadFromNode then overwrites it
        // with the element's BD_Nbr.
        FCommonArea->setBD_Nbr(FBD_Nbr);
        // make_unique has already replaced any existing area, so a failure leaves the partly
        // loaded new one in place.
        if (Result<void> loaded = FCommonArea->LoadFromNode(common); !loaded)
            return loaded;
    }
    if (const pugi::xml_node rooms = aNode.child("Rooms")) {
        if (Result<void> loaded = FRooms.LoadFromNode(rooms); !loaded)
            return loaded;
    }
    return {};
}

void TBuilding::SaveToNode(pugi::xml_node &aNode) const
{
    aNode.append_attribute("ID").set_value(xmlValueOfBytes(FID).constData());
    aNode.append_attribute("BD_Nbr").set_value(xmlValueOfBytes(FBD_Nbr).constData());
    aNode.append_attribute("Name").set_value(xmlValue(FName).constData());
    aNode.append_attribute("Brief").set_value(xmlValue(FBrief).constData());
    aNode.append_attribute("IPSeg").set_value(xmlValueOfBytes(FIPSeg).constData());
    aNode.append_attribute("BD_Pre").set_value(xmlValueOfBytes(FBD_Pre).constData());
    // BDCommonArea is written only when the area exists, but Rooms is always written; LoadFromNode
    // accepts either child being absent.
    if (FCommonArea) {
        pugi::xml_node common = aNode.append_child("BDCommonArea");
        FCommonArea->SaveToNode(common);
    }
    pugi::xml_node rooms = aNode.append_child("Rooms");
    FRooms.SaveToNode(rooms);
}

} // namespace kerno
