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

class TProject;

// The site-wide common area (building "0000"). Owned by its project; owns its devices and cameras.
class TCommonArea
{
public:
    // Fresh ID, building "0000", name "Common Area", empty lists. aProject is a back reference.
    explicit TCommonArea(TProject *aProject = nullptr);
    ~TCommonArea();
    TCommonArea(const TCommonArea &) = delete;
    TCommonArea &operator=(const TCommonArea &) = delete;

    const QString &Name() const { return FName; }
    void setName(const QString &aName) { FName = aName; }
    const QByteArray &ID() const { return FID; }
    void setID(const QByteArray &aID) { FID = aID; }
    const QByteArray &BD_Nbr() const { return FBD_Nbr; }
    void setBD_Nbr(const QByteArray &aNbr) { FBD_Nbr = aNbr; }
    const QString &Brief() const { return FBrief; }
    void setBrief(const QString &aBrief) { FBrief = aBrief; }
    TDevices &Devices() { return FDevices; }
    const TDevices &Devices() const { return FDevices; }
    TIPCs &IPCs() { return FIPCs; }
    const TIPCs &IPCs() const { return FIPCs; }
    TProject *Project() const { return FProject; }
    // "[0000] Common Area".
    QString DispText() const;

    // Reads a "CommonArea" element: attributes, then "Devices" and "IPCs" when present. The error of
    // a failed read names the element and attribute; what was read before it stays (the project
    // loader discards the whole container).
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    QString FName;
    QByteArray FID;
    QByteArray FBD_Nbr;
    QString FBrief;
    TDevices FDevices{true};
    TProject *FProject; // back reference, not owned
    TIPCs FIPCs;
};

} // namespace kerno
