#pragma once

#include "common/Result.h"
#include "project/BlockedVector.h"
#include "project/DeviceType.h"

#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>
#include <vector>

namespace pugi {
class xml_node;
}

namespace kerno {

class TDevice;
class TProject;

// An ordered list of devices. An owning list (rooms, common areas) owns its devices, frees them on
// removal and destruction, and is the back reference (TDevice::Devices()) of each; a non-owning list
// (the project's flat list, a selection) only refers to devices that live elsewhere.
//
// Sorted insertion keeps MS number order; equal numbers keep the order of addition. It costs a binary
// search while an owning list is known to be in order (the usual case: filled by SortAdd, or loaded
// from a sorted file; its devices report changes of their MS number), and the linear walk otherwise
// (non-owning lists cannot hear of such changes), so the result is the same either way.
//
// A container may receive tens of thousands of devices from a scan, so placing one must not cost a
// walk of the list: the devices are kept in blocks (BlockedVector), an owning list of more than a few
// devices keeps an index of them by MS number and serial number (its devices report changes of
// either), and GetByMSNbr is a binary search while the list is in order. The answers stay those of the
// plain walk: the first match in list order.
class TDevices
{
public:
    explicit TDevices(bool AOwnsObjects = true);
    ~TDevices();
    TDevices(const TDevices &) = delete;
    TDevices &operator=(const TDevices &) = delete;

    bool OwnsObjects() const { return m_ownsObjects; }
    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    TDevice *Items(int aIndex) const
    {
        Q_ASSERT(aIndex >= 0 && std::size_t(aIndex) < m_items.size());
        return m_items[std::size_t(aIndex)];
    }
    int IndexOf(const TDevice *aDevice) const;
    // Range-for over TDevice *.
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

    TDeviceBelongType BelongType() const { return FBelongType; }
    void *BelongToObj() const { return FBelongToObj; }
    TProject *Project() const { return FProject; }

    // Appends. The owning form takes the device and sets its back reference; the other form is for
    // non-owning lists only (the device stays with its owner).
    TDevice *Add(std::unique_ptr<TDevice> aDevice);
    void Add(TDevice *aDevice);
    // Inserts before the first device whose MS number compares greater (byte order); appends when
    // none does.
    TDevice *SortAdd(std::unique_ptr<TDevice> aDevice);
    void SortAdd(TDevice *aDevice);
    // A new device with only the MS number set, owned by this list, inserted with SortAdd.
    TDevice *QuickAdd(const QByteArray &MS_Nbr);

    // Takes a device out of the list; the caller owns what an owning list gives back (null from a
    // non-owning list). Null when the device is not in the list.
    std::unique_ptr<TDevice> Take(TDevice *aDevice);
    // Takes the device out and frees it if this list owns it.
    void Remove(TDevice *aDevice);
    void Clear();

    // First matches (lowest index), exact comparison; null when none.
    TDevice *GetByMSNbr(const QByteArray &MS_Nbr) const;
    TDevice *FindByMSNbrAnsMFG_SN(const QByteArray &MS_Nbr, const QByteArray &MFG_SN) const;
    // The same with aLike's MS number and serial number.
    TDevice *FindByMSNbrAnsMFG_SN(const TDevice &aLike) const;
    TDevice *FindByMFG_SN(const QByteArray &MFG_SN) const;
    // False when another record of the list (not ChkDevice itself) has ChkDevice's ten-digit number.
    bool CheckNbrIsUnique(const TDevice *ChkDevice) const;

    // Appends one device per child element of aNode ("Devices"), in document order, unsorted. Stops at
    // the first device that fails to read; the devices read before it stay in the list.
    Result<void> LoadFromNode(const pugi::xml_node &aNode);
    // Appends one "Device" child per device to aNode, in list order.
    void SaveToNode(pugi::xml_node &aNode) const;

private:
    friend class TDevice;

    // MS number and serial number of a device, the key of the index.
    struct SerialKey
    {
        QByteArray MS_Nbr;
        QByteArray MFG_SN;
        friend bool operator==(const SerialKey &, const SerialKey &) = default;
        friend size_t qHash(const SerialKey &aKey, size_t aSeed = 0) { return qHashMulti(aSeed, aKey.MS_Nbr, aKey.MFG_SN); }
    };
    // The first device of a key in list order, and how many devices have it.
    struct SerialEntry
    {
        TDevice *First = nullptr;
        int Count = 0;
    };

    std::size_t sortPos(const TDevice &aDevice) const;
    void insertAt(std::size_t aPos, TDevice *aDevice, std::unique_ptr<TDevice> aOwned);
    // A listed device is about to change its MS number or serial number, and has changed it.
    void itemKeyChanging(const TDevice &aDevice);
    void itemKeyChanged(TDevice &aDevice, bool aMSChanged);
    bool inOrder() const;
    // Below this many devices the walk is cheaper than keeping the index.
    static constexpr int IndexFrom = 32;
    bool indexed() const { return m_indexed; }
    void indexAdd(TDevice &aDevice, bool aAfterAllOfItsKey) const;
    void indexRemove(const TDevice &aDevice) const;
    const QHash<SerialKey, SerialEntry> &serialIndex() const;

    // The list itself first: walking a container reads these, the rest is for the views.
    BlockedVector<TDevice *> m_items; // list order
    bool m_ownsObjects;
    // Whether m_items is in MS order; unknown (empty) after a key changed or an item was removed.
    mutable std::optional<bool> m_inOrder = true;
    // Owning lists only. Rebuilt from the list when stale: when the first device of a key can no
    // longer be told without the positions (it left the list or changed its key while others share
    // it, or a device of that key came in at an unknown place).
    mutable QHash<SerialKey, SerialEntry> m_bySerial;
    mutable bool m_bySerialStale = false;
    bool m_indexed = false; // an owning list that has reached IndexFrom devices
    std::vector<std::unique_ptr<TDevice>> m_owned; // storage of an owning list, any order

    TDeviceBelongType FBelongType = dbtProject;
    void *FBelongToObj = nullptr; // never set by the system; kept for the views
    TProject *FProject = nullptr; // never set by the system
};

} // namespace kerno
