#pragma once

#include "common/Result.h"
#include "project/TIPC.h"

#include <memory>
#include <vector>

namespace pugi {
class xml_node;
}

namespace kerno {

class TProject;

enum TIPCBelongType { ibtProject, ibtCommonArea, ibtBuilding, ibtBDCommonArea, ibtRoom };

// The camera list of a container; owns its cameras.
class TIPCs
{
public:
    TIPCs();
    ~TIPCs();
    TIPCs(const TIPCs &) = delete;
    TIPCs &operator=(const TIPCs &) = delete;

    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    TIPC *Items(int aIndex) const { return m_items.at(std::size_t(aIndex)).get(); }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

    TIPCBelongType BelongType() const { return FBelongType; }
    void *BelongToObj() const { return FBelongToObj; }
    TProject *Project() const { return FProject; }

    // Appends and takes ownership; sets the camera's back reference.
    TIPC *Add(std::unique_ptr<TIPC> aIPC);
    void Clear() { m_items.clear(); }

    // One camera per child element of the "IPCs" element, appended in document order. Stops at the
    // first camera that fails; those read before it stay.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    TIPCBelongType FBelongType = ibtProject; // never set by the system
    void *FBelongToObj = nullptr;
    TProject *FProject = nullptr;
    std::vector<std::unique_ptr<TIPC>> m_items;
};

} // namespace kerno
