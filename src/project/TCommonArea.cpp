/*
 * Holds a common area's identity attributes and its device and camera lists, and converts them to
 * and from an XML element; the device lists are read and written by LoadDeviceListNodes and
 * SaveDeviceListNodes after the attributes.
 */
#include "project/TCommonArea.h"

#include "common/ObjectId.h"
#include "common/Text.h"
#include "project/DeviceListNodes.h"
#include "project/XmlElementReader.h"

#include <pugixml.hpp>

namespace kerno {

TCommonArea::TCommonArea(TProject *aProject)
    : FName(QStringLiteral("Common Area"))
    , FID(NewObjectIDBytes())
    , FBD_Nbr("0000")
    , FProject(aProject)
{
}

TCommonArea::~TCommonArea() = default;

QString TCommonArea::DispText() const
{
    return QLatin1Char('[') + toText(FBD_Nbr) + QStringLiteral("] ") + FName;
}

Result<void> TCommonArea::LoadFromNode(const pugi::xml_node &aNode)
{
    XmlElementReader r(aNode);
    const QByteArray id = r.bytes("ID");
    const QByteArray bd = r.bytes("BD_Nbr");
    const QString name = r.text("Name", QStringLiteral("Common Area"));
    const QString brief = r.text("Brief");
    // Fields are assigned only after every attribute read succeeded, so a bad attribute leaves the
    // identity unchanged; a missing Name falls back to "Common Area".
    if (!r.ok())
        return r.result();
    FID = id;
    FBD_Nbr = bd;
    FName = name;
    FBrief = brief;
    return LoadDeviceListNodes(aNode, FDevices, FIPCs);
}

void TCommonArea::SaveToNode(pugi::xml_node &aNode) const
{
    aNode.append_attribute("ID").set_value(xmlValueOfBytes(FID).constData());
    aNode.append_attribute("BD_Nbr").set_value(xmlValueOfBytes(FBD_Nbr).constData());
    aNode.append_attribute("Name").set_value(xmlValue(FName).constData());
    aNode.append_attribute("Brief").set_value(xmlValue(FBrief).constData());
    // Device lists follow the attributes, in the same order LoadFromNode reads them.
    SaveDeviceListNodes(aNode, FDevices, FIPCs);
}

} // namespace kerno
