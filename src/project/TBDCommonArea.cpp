/*
 * Creates, loads and saves a building's common area. Loading reads every attribute into locals
 * before changing any field, then hands the element to the shared loader for the device and IPC
 * lists.
 */
#include "project/TBDCommonArea.h"

#include "common/ObjectId.h"
#include "common/Text.h"
#include "project/DeviceListNodes.h"
#include "project/XmlElementReader.h"

#include <pugixml.hpp>

namespace kerno {

TBDCommonArea::TBDCommonArea(TBuilding *aBuilding)
    : FName(QStringLiteral("BD Common Area"))
    , FID(NewObjectIDBytes())
    , FRM_Nbr("0000")
    , FBuilding(aBuilding)
{
}

TBDCommonArea::~TBDCommonArea() = default;

QString TBDCommonArea::DispText() const
{
    return QLatin1Char('[') + toText(FRM_Nbr) + QStringLiteral("] ") + FName;
}

Result<void> TBDCommonArea::LoadFromNode(const pugi::xml_node &aNode)
{
    XmlElementReader r(aNode);
    const QByteArray id = r.bytes("ID");
    const QByteArray bd = r.bytes("BD_Nbr");
    const QByteArray rm = r.bytes("RM_Nbr");
    const QString name = r.text("Name", QStringLiteral("BD Common Area"));
    const QString brief = r.text("Brief");
    // All reads are checked at once here, so a failed read returns before any field is assigned
    // and the area keeps its previous values.
    if (!r.ok())
        return r.result();
    FID = id;
    FBD_Nbr = bd;
    FRM_Nbr = rm;
    FName = name;
    FBrief = brief;
    // The attributes are already assigned at this point, so a failure in the lists does not undo
    // them.
    return LoadDeviceListNodes(aNode, FDevices, FIPCs);
}

void TBDCommonArea::SaveToNode(pugi::xml_node &aNode) const
{
    // Writes the same attribute names that LoadFromNode reads, so a saved area loads back with its
    // numbers, name and brief.
    aNode.append_attribute("ID").set_value(xmlValueOfBytes(FID).constData());
    aNode.append_attribute("BD_Nbr").set_value(xmlValueOfBytes(FBD_Nbr).constData());
    aNode.append_attribute("RM_Nbr").set_value(xmlValueOfBytes(FRM_Nbr).constData());
    aNode.append_attribute("Name").set_value(xmlValue(FName).constData());
    aNode.append_attribute("Brief").set_value(xmlValue(FBrief).constData());
    SaveDeviceListNodes(aNode, FDevices, FIPCs);
}

} // namespace kerno
