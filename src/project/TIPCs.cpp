/*
 * Holds the cameras of one container and converts them to and from XML child elements. Each camera
 * is appended through Add, which sets its back reference to this list.
 */
#include "project/TIPCs.h"

#include "project/TIPC.h"

#include <pugixml.hpp>

namespace kerno {

TIPCs::TIPCs() = default;

TIPCs::~TIPCs() = default;

TIPC *TIPCs::Add(std::unique_ptr<TIPC> aIPC)
{
    // Set here as well, so a camera built without a list still points to its holder.
    aIPC->FIPCs = this;
    m_items.push_back(std::move(aIPC));
    return m_items.back().get();
}

Result<void> TIPCs::LoadFromNode(const pugi::xml_node &aNode)
{
    for (pugi::xml_node child = aNode.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        auto ipc = std::make_unique<TIPC>(this);
        if (Result<void> loaded = ipc->LoadFromNode(child); !loaded)
            return loaded;
        Add(std::move(ipc));
    }
    return {};
}

void TIPCs::SaveToNode(pugi::xml_node &aNode) const
{
    for (const auto &ipc : m_items) {
        // Saved under "IPC", while LoadFromNode accepts any element name.
        pugi::xml_node child = aNode.append_child("IPC");
        ipc->SaveToNode(child);
    }
}

} // namespace kerno
