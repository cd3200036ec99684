#include "project/TProjectComparer.h"

#include "project/TBuilding.h"
#include "project/TDevice.h"
#include "project/TProject.h"

#include <QHash>

#include <optional>
#include <utility>

namespace kerno {

namespace {

// Below this many items a plain walk beats building a hash.
constexpr std::size_t kLinearLimit = 16;

// "The first item with this number" over one list, answered without walking the list each time: the
// comparison asks once per device, and a site common area or a large building can hold thousands.
template <typename T>
class FirstByNumber
{
public:
    template <typename Range, typename KeyOf, typename PointerOf>
    FirstByNumber(const Range &aRange, KeyOf aKeyOf, PointerOf aPointerOf)
    {
        for (const auto &item : aRange)
            m_entries.emplace_back(aKeyOf(item), aPointerOf(item));
        if (m_entries.size() > kLinearLimit) {
            m_hash.reserve(qsizetype(m_entries.size()));
            // Walking backwards leaves the earliest item under each number.
            for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
                m_hash.insert(it->first, it->second);
        }
    }

    T *find(const QByteArray &aNumber) const
    {
        if (!m_hash.isEmpty())
            return m_hash.value(aNumber, nullptr);
        for (const auto &entry : m_entries) {
            if (entry.first == aNumber)
                return entry.second;
        }
        return nullptr;
    }

private:
    std::vector<std::pair<QByteArray, T *>> m_entries;
    QHash<QByteArray, T *> m_hash;
};

bool sameNumber(const TDevice &aA, const TDevice &aB)
{
    return aA.hasSameNbr(aB);
}

// The first device of a list with a given device's ten-digit number. Most containers hold a handful
// of devices and are walked in place, comparing the number's parts without building the number;
// large ones get a hash of the numbers.
class DeviceFinder
{
public:
    explicit DeviceFinder(const TDevices *aDevices) : m_devices(aDevices)
    {
        if (m_devices && std::size_t(m_devices->Count()) > kLinearLimit) {
            m_hash.reserve(m_devices->Count());
            for (int i = m_devices->Count() - 1; i >= 0; --i)
                m_hash.insert(m_devices->Items(i)->BD_RM_MSStr(), m_devices->Items(i));
        }
    }

    TDevice *find(const TDevice &aDevice) const
    {
        if (!m_devices)
            return nullptr;
        if (!m_hash.isEmpty())
            return m_hash.value(aDevice.BD_RM_MSStr(), nullptr);
        for (TDevice *device : *m_devices) {
            if (sameNumber(*device, aDevice))
                return device;
        }
        return nullptr;
    }

private:
    const TDevices *m_devices;
    QHash<QByteArray, TDevice *> m_hash;
};

// Asks for the start of each record of a list (where the number codes and serial sit) ahead of use.
void prefetchDevices(const TDevices &aDevices)
{
    for (const TDevice *device : aDevices)
        __builtin_prefetch(device);
}

// Calls aVisit(devices of aFrom, corresponding devices of aOther or null) for every container of
// aFrom, in the project's order: site common area, then each building's common area and rooms.
template <typename Visit>
void forEachContainerPair(const TProject &aFrom, const TProject &aOther, Visit aVisit)
{
    if (const TCommonArea *common = aFrom.CommonArea())
        aVisit(common->Devices(), aOther.CommonArea() ? &aOther.CommonArea()->Devices() : nullptr);

    // A list in key order answers by binary search over its packed keys; only a list out of order
    // gets an index for the comparison.
    const bool buildingsInOrder = aOther.Buildings().isInKeyOrder();
    std::vector<std::pair<const TDevices *, const TDevices *>> pairs;
    std::optional<FirstByNumber<TBuilding>> otherBuildings;
    if (!buildingsInOrder) {
        otherBuildings.emplace(
            aOther.Buildings(), [](const std::unique_ptr<TBuilding> &b) { return b->BD_Nbr(); },
            [](const std::unique_ptr<TBuilding> &b) { return b.get(); });
    }
    for (const auto &building : aFrom.Buildings()) {
        const TBuilding *other = buildingsInOrder ? aOther.Buildings().GetByNbr(building->BD_Nbr())
                                                  : otherBuildings->find(building->BD_Nbr());
        if (const TBDCommonArea *common = building->CommonArea()) {
            aVisit(common->Devices(), other && other->CommonArea() ? &other->CommonArea()->Devices() : nullptr);
        }
        if (building->Rooms().isEmpty())
            continue;
        static const TRooms noRooms;
        const TRooms &rooms = other ? other->Rooms() : noRooms;
        const bool roomsInOrder = rooms.isInKeyOrder();
        std::optional<FirstByNumber<TRoom>> otherRooms;
        if (!roomsInOrder) {
            otherRooms.emplace(
                rooms, [](const std::unique_ptr<TRoom> &r) { return r->RM_Nbr(); },
                [](const std::unique_ptr<TRoom> &r) { return r.get(); });
        }
        // The rooms of a building are paired first and their records fetched together before they
        // are compared: on a large site they are far apart in memory, and asking for them one after
        // another would wait for each in turn.
        pairs.clear();
        // Looked up by the packed keys of this building's list, which spares reading each room.
        for (int i = 0; i < building->Rooms().Count(); ++i) {
            const TRoom *room = building->Rooms().Items(i);
            const TRoom *otherRoom =
                roomsInOrder ? rooms.findFirstOf(building->Rooms(), i) : otherRooms->find(room->RM_Nbr());
            pairs.emplace_back(&room->Devices(), otherRoom ? &otherRoom->Devices() : nullptr);
        }
        for (const auto &[devices, otherDevices] : pairs) {
            prefetchDevices(*devices);
            if (otherDevices)
                prefetchDevices(*otherDevices);
        }
        for (const auto &[devices, otherDevices] : pairs)
            aVisit(*devices, otherDevices);
    }
}

} // namespace

void TProjectComparer::CompareProject(const TProject &Left, const TProject &Right, bool CompareMFG_SN)
{
    FLeftProject = &Left;
    FRightProject = &Right;
    FCompareMFG_SN = CompareMFG_SN;
    FLeftList.clear();
    FRightList.clear();
    FSameList.clear();
    FRepeatList.clear();
    FMFGChgList.clear();

    compareSide(Left, Right, Side::Left);
    compareSide(Right, Left, Side::Right);
}

void TProjectComparer::compareSide(const TProject &aFrom, const TProject &aOther, Side aSide)
{
    forEachContainerPair(aFrom, aOther, [this, aSide](const TDevices &aDevices, const TDevices *aOtherDevices) {
        const DeviceFinder other(aOtherDevices);
        for (TDevice *device : aDevices) {
            TDevice *match = other.find(*device);
            if (aSide == Side::Left) {
                if (match) {
                    FSameList.push_back(std::make_unique<TDevCompareItem>(device, match, dcrSame));
                    // Checked while both records are at hand; the list follows the same pairs' order.
                    if (!device->hasSameMFG_SN(*match))
                        FMFGChgList.push_back(std::make_unique<TDevCompareItem>(device, match, dcrMFG_SNChanged));
                }
                else
                    FLeftList.push_back(std::make_unique<TDevCompareItem>(device, nullptr, dcrRightNotExist));
            } else if (!match) {
                FRightList.push_back(std::make_unique<TDevCompareItem>(nullptr, device, dcrLeftNotExist));
            }
        }
        // Repeats are looked for while the container's records are at hand; containers come in the
        // left project's walk order, as the list wants them.
        if (aSide == Side::Left)
            findRepeats(aDevices);
    });
}

void TProjectComparer::findRepeats(const TDevices &aDevices)
{
    const std::size_t count = std::size_t(aDevices.Count());
    if (count < 2)
        return;
    const auto add = [this, &aDevices](std::size_t aFirst, std::size_t aSecond) {
        FRepeatList.push_back(std::make_unique<TDevCompareItem>(aDevices.Items(int(aFirst)),
                                                                aDevices.Items(int(aSecond)), dcrLeftRepeat));
    };
    if (count <= kLinearLimit) {
        for (std::size_t i = 0; i + 1 < count; ++i) {
            for (std::size_t j = i + 1; j < count; ++j) {
                if (sameNumber(*aDevices.Items(int(i)), *aDevices.Items(int(j))))
                    add(i, j);
            }
        }
        return;
    }

    // Pairs come out ordered by the first position, then the second, as the double walk above
    // gives them; the groups keep the cost to the number of pairs.
    std::vector<QByteArray> numbers;
    numbers.reserve(count);
    for (TDevice *device : aDevices)
        numbers.push_back(device->BD_RM_MSStr());
    QHash<QByteArray, std::vector<std::size_t>> groups;
    groups.reserve(qsizetype(count));
    std::vector<std::size_t> rank(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::vector<std::size_t> &group = groups[numbers[i]];
        rank[i] = group.size();
        group.push_back(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::vector<std::size_t> &group = *groups.constFind(numbers[i]);
        for (std::size_t k = rank[i] + 1; k < group.size(); ++k)
            add(i, group[k]);
    }
}

} // namespace kerno
