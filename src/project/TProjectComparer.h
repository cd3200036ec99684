#pragma once

#include "project/TDevCompareItem.h"

#include <memory>
#include <vector>

namespace kerno {

class TDevices;
class TProject;

// Compares two projects device by device: the workspace passes the running-system project as left
// and the design project as right. Devices are matched by their ten-digit number, and only inside
// corresponding containers (the site common areas; buildings of equal number; within them the
// building common areas and rooms of equal number).
//
// The comparer owns its items; the items and the project pointers refer to the projects, which must
// outlive the comparer's use of its lists. User-interface thread only (like the projects).
//
// Every step costs time in proportion to the number of devices (plus one item per repeated pair):
// small containers are walked, large ones and the building and room lists are looked up through hash
// indexes built for the comparison.
class TProjectComparer
{
public:
    using ItemList = std::vector<std::unique_ptr<TDevCompareItem>>;

    TProjectComparer() = default;
    TProjectComparer(const TProjectComparer &) = delete;
    TProjectComparer &operator=(const TProjectComparer &) = delete;

    // Starts from empty lists, then runs the left pass (matched pairs, their serial numbers, repeats
    // within each container) and the right pass.
    // CompareMFG_SN is only remembered: serial numbers are always compared.
    void CompareProject(const TProject &Left, const TProject &Right, bool CompareMFG_SN);

    // Left devices without a right device of the same number (dcrRightNotExist).
    const ItemList &LeftList() const { return FLeftList; }
    // Right devices without a left device of the same number (dcrLeftNotExist).
    const ItemList &RightList() const { return FRightList; }
    // Pairs matched by number (dcrSame).
    const ItemList &SameList() const { return FSameList; }
    // Pairs of left devices of one container with one number, earlier device as left (dcrLeftRepeat).
    const ItemList &RepeatList() const { return FRepeatList; }
    // Matched pairs whose serial numbers differ (dcrMFG_SNChanged).
    const ItemList &MFGChgList() const { return FMFGChgList; }
    // The projects of the last comparison; null before the first. Not owned.
    const TProject *LeftProject() const { return FLeftProject; }
    const TProject *RightProject() const { return FRightProject; }
    bool CompareMFG_SN() const { return FCompareMFG_SN; }

private:
    enum class Side { Left, Right };
    void compareSide(const TProject &aFrom, const TProject &aOther, Side aSide);
    // Pairs of devices of one left container with one number.
    void findRepeats(const TDevices &aDevices);

    ItemList FLeftList;
    ItemList FRightList;
    ItemList FSameList;
    ItemList FRepeatList;
    ItemList FMFGChgList;
    const TProject *FLeftProject = nullptr;  // not owned
    const TProject *FRightProject = nullptr; // not owned
    bool FCompareMFG_SN = false;
};

} // namespace kerno
