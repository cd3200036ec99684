#include "project/TBuildings.h"

#include <pugixml.hpp>

namespace kerno {

Result<void> TBuildings::LoadFromNode(const pugi::xml_node &aNode)
{
    for (pugi::xml_node child = aNode.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        // The ID is required, so a failed building is dropped before anyone could see it without one.
        auto building = std::make_unique<TBuilding>(FProject, TBuilding::LoadKey());
        if (Result<void> loaded = building->LoadFromNode(child); !loaded)
            return loaded;
        add(std::move(building));
    }
    return {};
}

void TBuildings::SaveToNode(pugi::xml_node &aNode) const
{
    for (const auto &building : m_items) {
        pugi::xml_node child = aNode.append_child("Building");
        building->SaveToNode(child);
    }
}

TBuilding *TBuildings::SortAdd(std::unique_ptr<TBuilding> aBuilding)
{
    return sortAdd(std::move(aBuilding));
}

TBuilding *TBuildings::QuickAdd(const QByteArray &BD_Nbr)
{
    auto building = std::make_unique<TBuilding>(FProject);
    // Set directly: the building is not listed yet, so this is no change of a listed key.
    building->FBD_Nbr = BD_Nbr;
    return sortAdd(std::move(building));
}

void TBuildings::AppendFrom(TBuildings &aOther)
{
    for (auto &building : aOther.m_items) {
        building->FProject = FProject;
        add(std::move(building));
    }
    aOther.Clear();
}

} // namespace kerno
