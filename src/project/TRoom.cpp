/*
 * Builds, loads and saves one room. The default constructor gives the room a fresh object ID.
 * Loading reads every attribute value first and assigns them only when all required ones were
 * read, so a missing attribute leaves the fields untouched; after that the device and IPC lists
 * are read. Changing the room number notifies the building's room list, which sorts by it.
 */
#include "project/TRoom.h"

#include "common/ObjectId.h"
#include "common/Text.h"
#include "project/DeviceListNodes.h"
#include "project/TBuilding.h"
#include "project/XmlElementReader.h"

#include <pugixml.hpp>

namespace kerno {

TRoom::TRoom(TBuilding *aBuilding) : FBuilding(aBuilding), FID(NewObjectIDBytes()) {}

TRoom::~TRoom() = default;

void TRoom::setRM_Nbr(const QByteArray &aNbr)
{
    // An unchanged number returns early, so the list is not told of a change that did not happen.
    if (FRM_Nbr == aNbr)
        return;
    FRM_Nbr = aNbr;
    // A room without a building has no list to keep in order.
    if (FBuilding)
        FBuilding->Rooms().keyChanged();
}

QString TRoom::DispText() const
{
    return QLatin1Char('[') + toText(FRM_Nbr) + QStringLiteral("] ") + FName;
}

Result<void> TRoom::LoadFromNode(const pugi::xml_node &aNode)
{
    // The guard clears FInLoading on every return, including the early failure return.
    FInLoading = true;
    struct ClearFlag {
        bool &flag;
        ~ClearFlag() { flag = false; }
    } clearFlag{FInLoading};

    static constexpr const char *kNames[] = {"ID",    "BD_Nbr", "RM_Nbr", "Local_Nbr", "Global_Nbr",
                                             "Brief", "Name",   "Name2"};
    XmlElementReader r(aNode, kNames);
    QByteArray id = r.bytes("ID");
    QByteArray bd = r.bytes("BD_Nbr");
    const QByteArray rm = r.bytes("RM_Nbr");
    QByteArray localNbr = r.bytes("Local_Nbr");
    QByteArray globalNbr = r.bytes("Global_Nbr");
    QString brief = r.text("Brief");
    QString name = r.text("Name");
    // Name2 falls back to the room's current value, so a file without it keeps what the room
    // holds.
    QString name2 = r.text("Name2", FName2);
    if (!r.ok())
        return r.result();
    FID = std::move(id);
    FBD_Nbr = std::move(bd);
    // Goes through setRM_Nbr so that the building's room list learns of the new sort key.
    setRM_Nbr(rm);
    FLocal_Nbr = std::move(localNbr);
    FGlobal_Nbr = std::move(globalNbr);
    FBrief = std::move(brief);
    FName = std::move(name);
    FName2 = std::move(name2);
    // A failure here comes after the attributes have already been assigned.
    return LoadDeviceListNodes(aNode, FDevices, FIPCs);
}

void TRoom::SaveToNode(pugi::xml_node &aNode) const
{
    // Byte fields are converted through text to UTF-8, the reverse of how XmlElementReader::bytes
    // reads them.
    aNode.append_attribute("ID").set_value(xmlValueOfBytes(FID).constData());
    aNode.append_attribute("BD_Nbr").set_value(xmlValueOfBytes(FBD_Nbr).constData());
    aNode.append_attribute("RM_Nbr").set_value(xmlValueOfBytes(FRM_Nbr).constData());
    aNode.append_attribute("Local_Nbr").set_value(xmlValueOfBytes(FLocal_Nbr).constData());
    aNode.append_attribute("Global_Nbr").set_value(xmlValueOfBytes(FGlobal_Nbr).constData());
    aNode.append_attribute("Name").set_value(xmlValue(FName).constData());
    aNode.append_attribute("Name2").set_value(xmlValue(FName2).constData());
    aNode.append_attribute("Brief").set_value(xmlValue(FBrief).constData());
    SaveDeviceListNodes(aNode, FDevices, FIPCs);
}

} // namespace kerno
