#include "project/TRooms.h"

#include "project/XmlElementReader.h"

#include <pugixml.hpp>

namespace kerno {

Result<void> TRooms::LoadFromNode(const pugi::xml_node &aNode)
{
    for (pugi::xml_node child = aNode.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        // The room's ID is required, so a failed room is dropped before anyone could see it without one.
        auto room = std::make_unique<TRoom>(FBuilding, TRoom::LoadKey());
        if (Result<void> loaded = room->LoadFromNode(child); !loaded)
            return loaded;
        add(std::move(room));
    }
    return {};
}

void TRooms::SaveToNode(pugi::xml_node &aNode) const
{
    for (const auto &room : m_items) {
        pugi::xml_node child = aNode.append_child("Room");
        room->SaveToNode(child);
    }
}

TRoom *TRooms::SortAdd(std::unique_ptr<TRoom> aRoom)
{
    return sortAdd(std::move(aRoom));
}

TRoom *TRooms::QuickAdd(const QByteArray &RM_Nbr)
{
    auto room = std::make_unique<TRoom>(FBuilding);
    // Set directly: the room is not listed yet, so this is no change of a listed key.
    room->FRM_Nbr = RM_Nbr;
    return sortAdd(std::move(room));
}

} // namespace kerno
