#pragma once

#include "common/Result.h"
#include "project/SortedOwningList.h"
#include "project/TRoom.h"

namespace pugi {
class xml_node;
}

namespace kerno {

class TBuilding;

// The rooms of a building, owned, in room number order when added through SortAdd / QuickAdd
// (loading keeps file order).
class TRooms : public SortedOwningList<TRoom, &TRoom::RM_Nbr>
{
public:
    explicit TRooms(TBuilding *aBuilding = nullptr) : FBuilding(aBuilding) {}

    TBuilding *Building() const { return FBuilding; }

    // One room per child element of "Rooms", appended in document order. Stops at the first room that
    // fails; the rooms read before it stay.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

    TRoom *GetByNbr(const QByteArray &RM_Nbr) const { return findFirst(RM_Nbr); }
    TRoom *SortAdd(std::unique_ptr<TRoom> aRoom);
    // A new room of this building with only the room number set, inserted with SortAdd.
    TRoom *QuickAdd(const QByteArray &RM_Nbr);

private:
    TBuilding *FBuilding; // back reference, not owned
};

} // namespace kerno
