#pragma once

#include <QByteArray>

#include <algorithm>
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
    auto end() const { return m_items.cend(); }

    // Appends, as loading does (file order is kept).
    T *add(std::unique_ptr<T> aItem) { return insertAt(m_items.size(), std::move(aItem)); }
    T *sortAdd(std::unique_ptr<T> aItem)
    {
        const QByteArray &key = (aItem.get()->*Key)();
        std::size_t pos;
        if (inOrder()) {
            pos = std::size_t(std::upper_bound(m_items.begin(), m_items.end(), key,
                                               [](const QByteArray &k, const std::unique_ptr<T> &item) {
                                                   return k < (item.get()->*Key)();
                                               })
                              - m_items.begin());
        } else {
            pos = std::size_t(std::find_if(m_items.begin(), m_items.end(),
                                           [&key](const std::unique_ptr<T> &item) { return (item.get()->*Key)() > key; })
                              - m_items.begin());
        }
        return insertAt(pos, std::move(aItem));
    }
    // First item (lowest index) with this key, or null.
    T *findFirst(const QByteArray &aKey) const
    {
        if (inOrder()) {
            const auto it = std::lower_bound(m_items.begin(), m_items.end(), aKey,
                                             [](const std::unique_ptr<T> &item, const QByteArray &k) {
                                                 return (item.get()->*Key)() < k;
                                             });
            return it != m_items.end() && (it->get()->*Key)() == aKey ? it->get() : nullptr;
        }
        for (const auto &item : m_items) {
            if ((item.get()->*Key)() == aKey)
                return item.get();
        }
        return nullptr;
    }
    std::unique_ptr<T> take(T *aItem)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->get() == aItem) {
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
        m_inOrder = true;
    }
    void keyChanged() { m_inOrder.reset(); }

protected:
    T *insertAt(std::size_t aPos, std::unique_ptr<T> aItem)
    {
        if (m_inOrder && *m_inOrder) {
            const QByteArray &key = (aItem.get()->*Key)();
            const bool afterPrev = aPos == 0 || !(key < (m_items[aPos - 1].get()->*Key)());
            const bool beforeNext = aPos == m_items.size() || !((m_items[aPos].get()->*Key)() < key);
            m_inOrder = afterPrev && beforeNext;
        }
        T *item = aItem.get();
        m_items.insert(m_items.begin() + std::ptrdiff_t(aPos), std::move(aItem));
        return item;
    }
    bool inOrder() const
    {
        if (!m_inOrder) {
            m_inOrder = std::is_sorted(m_items.begin(), m_items.end(),
                                       [](const std::unique_ptr<T> &a, const std::unique_ptr<T> &b) {
                                           return (a.get()->*Key)() < (b.get()->*Key)();
                                       });
        }
        return *m_inOrder;
    }

    std::vector<std::unique_ptr<T>> m_items;
    mutable std::optional<bool> m_inOrder = true;
};

} // namespace kerno
