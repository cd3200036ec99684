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
    const std::size_t index = m_items.indexOf(const_cast<TDevice *>(aDevice));
    return index == m_items.size() ? -1 : int(index);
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
    const bool wasInOrder = m_ownsObjects && m_inOrder && *m_inOrder;
    if (wasInOrder) {
        const bool afterPrev = aPos == 0 || !aDevice->msLess(*m_items[aPos - 1]);
        const bool beforeNext = aPos == m_items.size() || !m_items[aPos]->msLess(*aDevice);
        m_inOrder = afterPrev && beforeNext;
    }
    // At the end, or at the upper bound of its MS number in an ordered list, the device follows
    // every other device of its key.
    if (indexed()) {
        indexAdd(*aDevice, aPos == m_items.size() || wasInOrder);
    } else if (m_ownsObjects && int(m_items.size()) + 1 >= IndexFrom) {
        m_indexed = true;
        m_bySerialStale = true; // built from the list at the first look-up
    }
    m_items.insert(aPos, aDevice);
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
    const std::size_t index = m_items.indexOf(aDevice);
    if (index == m_items.size())
        return nullptr;
    if (indexed())
        indexRemove(*aDevice);
    m_items.erase(index);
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
    m_bySerial.clear();
    m_bySerialStale = false;
    m_indexed = false;
}

TDevice *TDevices::GetByMSNbr(const QByteArray &MS_Nbr) const
{
    const std::uint16_t code = TDevice::msCode(MS_Nbr);
    if (inOrder()) {
        // The first device whose MS number does not compare below MS_Nbr (msLess with a bare key).
        const auto below = [&MS_Nbr, code](const TDevice *d, int) {
            if (d->FMSCode != TDevice::kNoCode && code != TDevice::kNoCode)
                return d->FMSCode < code;
            return d->FMS_Nbr < MS_Nbr;
        };
        const auto it = std::lower_bound(m_items.begin(), m_items.end(), 0, below);
        return it != m_items.end() && (*it)->hasMS_Nbr(MS_Nbr, code) ? *it : nullptr;
    }
    for (TDevice *device : m_items) {
        if (device->hasMS_Nbr(MS_Nbr, code))
            return device;
    }
    return nullptr;
}

TDevice *TDevices::FindByMSNbrAnsMFG_SN(const QByteArray &MS_Nbr, const QByteArray &MFG_SN) const
{
    if (indexed()) {
        const auto &index = serialIndex();
        const auto it = index.constFind(SerialKey{MS_Nbr, MFG_SN});
        return it == index.cend() ? nullptr : it->First;
    }
    const std::uint16_t code = TDevice::msCode(MS_Nbr);
    for (TDevice *device : m_items) {
        if (device->hasMS_Nbr(MS_Nbr, code) && device->MFG_SN() == MFG_SN)
            return device;
    }
    return nullptr;
}

TDevice *TDevices::FindByMSNbrAnsMFG_SN(const TDevice &aLike) const
{
    if (indexed())
        return FindByMSNbrAnsMFG_SN(aLike.MS_Nbr(), aLike.MFG_SN());
    const std::uint16_t code = TDevice::msCode(aLike.MS_Nbr());
    for (TDevice *device : m_items) {
        if (device->hasMS_Nbr(aLike.MS_Nbr(), code) && device->hasSameMFG_SN(aLike))
            return device;
    }
    return nullptr;
}

void TDevices::indexAdd(TDevice &aDevice, bool aAfterAllOfItsKey) const
{
    if (m_bySerialStale)
        return;
    SerialEntry &entry = m_bySerial[SerialKey{aDevice.MS_Nbr(), aDevice.MFG_SN()}];
    if (entry.Count > 0 && !aAfterAllOfItsKey)
        m_bySerialStale = true; // it may come before the first one
    if (entry.Count == 0)
        entry.First = &aDevice;
    ++entry.Count;
}

void TDevices::indexRemove(const TDevice &aDevice) const
{
    if (m_bySerialStale)
        return;
    const auto it = m_bySerial.find(SerialKey{aDevice.MS_Nbr(), aDevice.MFG_SN()});
    if (it == m_bySerial.end())
        return;
    if (--it->Count == 0)
        m_bySerial.erase(it);
    else if (it->First == &aDevice)
        m_bySerialStale = true; // which one is first now needs the positions
}

const QHash<TDevices::SerialKey, TDevices::SerialEntry> &TDevices::serialIndex() const
{
    if (m_bySerialStale) {
        m_bySerial.clear();
        m_bySerial.reserve(qsizetype(m_items.size()));
        for (TDevice *device : m_items) {
            SerialEntry &entry = m_bySerial[SerialKey{device->MS_Nbr(), device->MFG_SN()}];
            if (entry.Count++ == 0)
                entry.First = device;
        }
        m_bySerialStale = false;
    }
    return m_bySerial;
}

void TDevices::itemKeyChanging(const TDevice &aDevice)
{
    if (indexed())
        indexRemove(aDevice);
}

void TDevices::itemKeyChanged(TDevice &aDevice, bool aMSChanged)
{
    if (aMSChanged)
        m_inOrder.reset();
    // Where it stands against the others of its new key is not known without the positions.
    if (indexed())
        indexAdd(aDevice, false);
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
