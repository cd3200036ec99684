#pragma once

#include "common/Result.h"
#include "project/SortedOwningList.h"
#include "project/TBuilding.h"

namespace pugi {
class xml_node;
}

namespace kerno {

class TProject;

// The buildings of a project, owned, in building number order when added through SortAdd / QuickAdd
// (loading keeps file order).
class TBuildings : public SortedOwningList<TBuilding, &TBuilding::BD_Nbr>
{
public:
    explicit TBuildings(TProject *aProject = nullptr) : FProject(aProject) {}

    TProject *Project() const { return FProject; }

    // One building per child element of "Buildings", appended in document order. Stops at the first
    // building that fails; those read before it stay.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

    TBuilding *GetByNbr(const QByteArray &BD_Nbr) const { return findFirst(BD_Nbr); }
    TBuilding *SortAdd(std::unique_ptr<TBuilding> aBuilding);
    // A new building of the project with only the number set, inserted with SortAdd.
    TBuilding *QuickAdd(const QByteArray &BD_Nbr);
    // Moves every building of aOther to the end of this list, in order.
    void AppendFrom(TBuildings &aOther);

private:
    TProject *FProject; // back reference, not owned
};

} // namespace kerno
