#include "project/TDevices.h"

#include "project/TDevice.h"
#include "project/XmlElementReader.h"

#include <pugixml.hpp>

#include <algorithm>

namespace kerno {

TDevices::TDevices(bool AOwnsObjects) : m_ownsObjects(AOwnsObjects) {}

// Only devices this list owns point back to it, and they go with it; the devices of a non-owning
// list are not touched (their owners may already be gone when a project is torn down).
// A project is torn down container by container while its records lie in the order they were
// created (a scan's order): the records of a list are asked for together before they are freed.
TDevices::~TDevices()
{
    for (const auto &device : m_owned) {
        const char *start = reinterpret_cast<const char *>(device.get());
        for (std::size_t offset = 0; offset < sizeof(TDevice); offset += 64)
            __builtin_prefetch(start + offset);
    }
}

int TDevices::IndexOf(const TDevice *aDevice) const
{
    const auto it = std::find(m_items.begin(), m_items.end(), aDevice);
    return it == m_items.end() ? -1 : int(it - m_items.begin());
}

bool TDevices::inOrder() const
{
    // A non-owning list is not told when the MS number of one of its devices changes.
    if (!m_ownsObjects)
        return false;
    if (!m_inOrder) {
        m_inOrder = std::is_sorted(m_items.begin(), m_items.end(),
                                   [](const TDevice *a, const TDevice *b) { return a->msLess(*b); });
    }
    return *m_inOrder;
}

std::size_t TDevices::sortPos(const TDevice &aDevice) const
{
    if (inOrder()) {
        const auto it = std::upper_bound(m_items.begin(), m_items.end(), &aDevice,
                                         [](const TDevice *key, const TDevice *d) { return key->msLess(*d); });
        return std::size_t(it - m_items.begin());
    }
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [&aDevice](const TDevice *d) { return aDevice.msLess(*d); });
    return std::size_t(it - m_items.begin());
}

void TDevices::insertAt(std::size_t aPos, TDevice *aDevice, std::unique_ptr<TDevice> aOwned)
{
    // Keeping the order is decided before the insertion changes the neighbours.
    if (m_ownsObjects && m_inOrder && *m_inOrder) {
        const bool afterPrev = aPos == 0 || !aDevice->msLess(*m_items[aPos - 1]);
        const bool beforeNext = aPos == m_items.size() || !m_items[aPos]->msLess(*aDevice);
        m_inOrder = afterPrev && beforeNext;
    }
    // The smallest heap block holds two pointers anyway; starting there spares a room of two devices
    // the second allocation.
    if (m_items.capacity() == 0)
        m_items.reserve(2);
    m_items.insert(m_items.begin() + std::ptrdiff_t(aPos), aDevice);
    if (aOwned) {
        aOwned->FDevices = this;
        if (m_owned.capacity() == 0)
            m_owned.reserve(2);
        m_owned.push_back(std::move(aOwned));
    }
}

TDevice *TDevices::Add(std::unique_ptr<TDevice> aDevice)
{
    TDevice *device = aDevice.get();
    insertAt(m_items.size(), device, std::move(aDevice));
    return device;
}

void TDevices::Add(TDevice *aDevice)
{
    Q_ASSERT(!m_ownsObjects);
    insertAt(m_items.size(), aDevice, nullptr);
}

TDevice *TDevices::SortAdd(std::unique_ptr<TDevice> aDevice)
{
    TDevice *device = aDevice.get();
    insertAt(sortPos(*device), device, std::move(aDevice));
    return device;
}

void TDevices::SortAdd(TDevice *aDevice)
{
    Q_ASSERT(!m_ownsObjects);
    insertAt(sortPos(*aDevice), aDevice, nullptr);
}

TDevice *TDevices::QuickAdd(const QByteArray &MS_Nbr)
{
    // The back reference is set on insertion, so that setting the key does not look like a change of
    // a listed device's key.
    auto device = std::make_unique<TDevice>();
    device->setMS_Nbr(MS_Nbr);
    return SortAdd(std::move(device));
}

std::unique_ptr<TDevice> TDevices::Take(TDevice *aDevice)
{
    const auto it = std::find(m_items.begin(), m_items.end(), aDevice);
    if (it == m_items.end())
        return nullptr;
    m_items.erase(it);
    m_inOrder.reset();
    const auto owned = std::find_if(m_owned.begin(), m_owned.end(),
                                    [aDevice](const std::unique_ptr<TDevice> &p) { return p.get() == aDevice; });
    if (owned == m_owned.end())
        return nullptr;
    std::unique_ptr<TDevice> result = std::move(*owned);
    *owned = std::move(m_owned.back());
    m_owned.pop_back();
    result->FDevices = nullptr;
    return result;
}

void TDevices::Remove(TDevice *aDevice)
{
    Take(aDevice);
}

void TDevices::Clear()
{
    m_items.clear();
    m_owned.clear();
    m_inOrder = true;
}

TDevice *TDevices::GetByMSNbr(const QByteArray &MS_Nbr) const
{
    const std::uint16_t code = TDevice::msCode(MS_Nbr);
    for (TDevice *device : m_items) {
        if (device->hasMS_Nbr(MS_Nbr, code))
            return device;
    }
    return nullptr;
}

TDevice *TDevices::FindByMSNbrAnsMFG_SN(const QByteArray &MS_Nbr, const QByteArray &MFG_SN) const
{
    const std::uint16_t code = TDevice::msCode(MS_Nbr);
    for (TDevice *device : m_items) {
        if (device->hasMS_Nbr(MS_Nbr, code) && device->MFG_SN() == MFG_SN)
            return device;
    }
    return nullptr;
}

TDevice *TDevices::FindByMSNbrAnsMFG_SN(const TDevice &aLike) const
{
    const std::uint16_t code = TDevice::msCode(aLike.MS_Nbr());
    for (TDevice *device : m_items) {
        if (device->hasMS_Nbr(aLike.MS_Nbr(), code) && device->hasSameMFG_SN(aLike))
            return device;
    }
    return nullptr;
}

TDevice *TDevices::FindByMFG_SN(const QByteArray &MFG_SN) const
{
    for (TDevice *device : m_items) {
        if (device->MFG_SN() == MFG_SN)
            return device;
    }
    return nullptr;
}

bool TDevices::CheckNbrIsUnique(const TDevice *ChkDevice) const
{
    const QByteArray nbr = ChkDevice->BD_RM_MSStr();
    for (const TDevice *device : m_items) {
        if (device != ChkDevice && device->BD_RM_MSStr() == nbr)
            return false;
    }
    return true;
}

Result<void> TDevices::LoadFromNode(const pugi::xml_node &aNode)
{
    for (pugi::xml_node child = aNode.first_child(); child; child = child.next_sibling()) {
        // Comments and text between the elements are not devices.
        if (child.type() != pugi::node_element)
            continue;
        auto device = std::make_unique<TDevice>(nullptr, TDevice::LoadKey());
        if (Result<void> loaded = device->LoadFromNode(child); !loaded)
            return loaded;
        if (m_ownsObjects) {
            Add(std::move(device));
        } else {
            // A non-owning list cannot keep what it read; only owning lists are loaded from files.
            return Result<void>::failure(QStringLiteral("Devices of element %1 were read into a list that cannot own them")
                                             .arg(XmlElementReader::elementPath(aNode)));
        }
    }
    return {};
}

void TDevices::SaveToNode(pugi::xml_node &aNode) const
{
    for (const TDevice *device : m_items) {
        pugi::xml_node child = aNode.append_child("Device");
        device->SaveToNode(child);
    }
}

} // namespace kerno
