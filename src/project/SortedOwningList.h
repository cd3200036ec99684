#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kerno {

// An owning list kept in the order of a byte-string key when items are added with sortAdd: a new item
// goes before the first item whose key compares greater, so equal keys keep the order of addition.
// While the list is known to be in key order the position is found by binary search (lists of
// buildings and rooms run into the thousands); after a key changed or items were appended out of
// order it falls back to the plain walk, which gives the same position in any list.
//
// Items tell the list of a key change through keyChanged(); Key is the item's key getter.
//
// Beside the items the list keeps every key packed (its first eight bytes and its length) in one flat
// array: a search compares those and reaches into an item only for long keys that tie, so looking up
// a room among thousands touches a few cache lines instead of two per step.
template <typename T, const QByteArray &(T::*Key)() const>
class SortedOwningList
{
public:
    SortedOwningList() = default;
    SortedOwningList(const SortedOwningList &) = delete;
    SortedOwningList &operator=(const SortedOwningList &) = delete;

    int Count() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    T *Items(int aIndex) const { return m_items.at(std::size_t(aIndex)).get(); }
    int IndexOf(const T *aItem) const
    {
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (m_items[i].get() == aItem)
                return int(i);
        }
        return -1;
    }
    auto begin() const { return m_items.cbegin(); }
    // True when the items are in key order, so that findFirst is a binary search.
    bool isInKeyOrder() const { return inOrder(); }
    auto end() const { return m_items.cend(); }

    // Appends, as loading does (file order is kept).
    T *add(std::unique_ptr<T> aItem) { return insertAt(m_items.size(), std::move(aItem)); }
    T *sortAdd(std::unique_ptr<T> aItem)
    {
        const QByteArray &key = (aItem.get()->*Key)();
        const PackedKey prefix = prefixOf(key);
        std::size_t pos;
        if (inOrder()) {
            // Upper bound: the first item whose key compares greater.
            std::size_t low = 0, high = m_items.size();
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                if (compareAt(mid, prefix, key) > 0)
                    high = mid;
                else
                    low = mid + 1;
            }
            pos = low;
        } else {
            pos = 0;
            while (pos < m_items.size() && compareAt(pos, prefix, key) <= 0)
                ++pos;
        }
        return insertAt(pos, std::move(aItem));
    }
    // First item (lowest index) with this key, or null.
    T *findFirst(const QByteArray &aKey) const { return findFirstPacked(prefixOf(aKey), aKey); }
    // findFirst(key of aOther's item aIndex), reading that item only when its key is long: looking up
    // the keys of one list in another then touches the keys array of the first and none of its items.
    T *findFirstOf(const SortedOwningList &aOther, int aIndex) const
    {
        const PackedKey &prefix = aOther.keys()[std::size_t(aIndex)];
        if (prefix.size > 8)
            return findFirst((aOther.Items(aIndex)->*Key)());
        static const QByteArray unread; // compareAt reads the key itself only for long keys
        return findFirstPacked(prefix, unread);
    }
    std::unique_ptr<T> take(T *aItem)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->get() == aItem) {
                if (!m_keysStale)
                    m_keys.erase(m_keys.begin() + (it - m_items.begin()));
                std::unique_ptr<T> result = std::move(*it);
                m_items.erase(it);
                m_inOrder.reset();
                return result;
            }
        }
        return nullptr;
    }
    void Clear()
    {
        m_items.clear();
        m_keys.clear();
        m_keysStale = false;
        m_inOrder = true;
    }
    void keyChanged()
    {
        m_inOrder.reset();
        m_keysStale = true;
    }

protected:
    // The first eight bytes, big-endian, zero-padded, and the length: prefixes that differ order two
    // keys as the keys themselves (a shorter key pads with zero bytes, below any byte a longer one has
    // there); with equal prefixes, a key of at most eight bytes is ordered against the other by length
    // (the shorter one is the start of the longer), and only two longer keys are left to the keys.
    struct PackedKey
    {
        std::uint64_t prefix;
        qsizetype size;
    };
    static PackedKey prefixOf(const QByteArray &aKey)
    {
        std::uint64_t prefix = 0;
        const qsizetype size = std::min<qsizetype>(aKey.size(), 8);
        for (qsizetype i = 0; i < size; ++i)
            prefix |= std::uint64_t(uchar(aKey.at(i))) << (56 - 8 * i);
        return {prefix, aKey.size()};
    }
    T *findFirstPacked(const PackedKey &prefix, const QByteArray &aKey) const
    {
        if (inOrder()) {
            std::size_t low = 0, high = m_items.size();
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                if (compareAt(mid, prefix, aKey) < 0)
                    low = mid + 1;
                else
                    high = mid;
            }
            return low < m_items.size() && compareAt(low, prefix, aKey) == 0 ? m_items[low].get() : nullptr;
        }
        keys();
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            if (compareAt(i, prefix, aKey) == 0)
                return m_items[i].get();
        }
        return nullptr;
    }
    const std::vector<PackedKey> &keys() const
    {
        if (m_keysStale) {
            m_keys.clear();
            m_keys.reserve(m_items.size());
            for (const auto &item : m_items)
                m_keys.push_back(prefixOf((item.get()->*Key)()));
            m_keysStale = false;
        }
        return m_keys;
    }
    // Sign of (key of item aIndex) - aKey, where aPrefix is prefixOf(aKey). Reaches into the item and
    // aKey only when both keys are long and tie on their first eight bytes.
    int compareAt(std::size_t aIndex, const PackedKey &aPrefix, const QByteArray &aKey) const
    {
        const PackedKey &packed = keys()[aIndex];
        if (packed.prefix != aPrefix.prefix)
            return packed.prefix < aPrefix.prefix ? -1 : 1;
        // Equal prefixes and one key of at most eight bytes: that key is the start of the other.
        if (packed.size <= 8 || aPrefix.size <= 8)
            return packed.size < aPrefix.size ? -1 : packed.size > aPrefix.size ? 1 : 0;
        const QByteArray &key = (m_items[aIndex].get()->*Key)();
        return key < aKey ? -1 : aKey < key ? 1 : 0;
    }

    T *insertAt(std::size_t aPos, std::unique_ptr<T> aItem)
    {
        const QByteArray &key = (aItem.get()->*Key)();
        const PackedKey prefix = prefixOf(key);
        if (m_inOrder && *m_inOrder) {
            const bool afterPrev = aPos == 0 || compareAt(aPos - 1, prefix, key) <= 0;
            const bool beforeNext = aPos == m_items.size() || compareAt(aPos, prefix, key) >= 0;
            m_inOrder = afterPrev && beforeNext;
        }
        T *item = aItem.get();
        if (!m_keysStale)
            m_keys.insert(m_keys.begin() + std::ptrdiff_t(aPos), prefix);
        m_items.insert(m_items.begin() + std::ptrdiff_t(aPos), std::move(aItem));
        return item;
    }
    bool inOrder() const
    {
        if (!m_inOrder) {
            keys();
            bool sorted = true;
            for (std::size_t i = 1; i < m_items.size() && sorted; ++i)
                sorted = compareAt(i - 1, m_keys[i], (m_items[i].get()->*Key)()) <= 0;
            m_inOrder = sorted;
        }
        return *m_inOrder;
    }

    std::vector<std::unique_ptr<T>> m_items;
    // prefixOf each item's key, in item order; rebuilt on use after a key changed.
    mutable std::vector<PackedKey> m_keys;
    mutable bool m_keysStale = false;
    mutable std::optional<bool> m_inOrder = true;
};

} // namespace kerno
