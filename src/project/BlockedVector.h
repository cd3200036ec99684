#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <tuple>
#include <utility>
#include <vector>

namespace kerno {

// A sequence with positions, like std::vector, whose insertions and removals in the middle stay cheap
// when it grows long. Up to MaxBlock values it is one plain vector (most lists hold a few); beyond,
// the values live in blocks of at most MaxBlock, so an insertion moves the rest of one block, not the
// rest of the sequence, and reaching a position is a binary search over the blocks' starts. Meant for
// lists of small values (pointers) kept sorted by insertion, where a plain vector would move half of a
// list of a hundred thousand entries for every new one.
template <typename T>
class BlockedVector
{
public:
    static constexpr std::size_t MaxBlock = 1024;

    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;

        reference operator*() const { return (*m_owner)[m_index]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return (*m_owner)[std::size_t(difference_type(m_index) + n)]; }

        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator before = *this;
            --m_index;
            return before;
        }
        const_iterator &operator+=(difference_type n)
        {
            m_index = std::size_t(difference_type(m_index) + n);
            return *this;
        }
        const_iterator &operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b)
        {
            return difference_type(a.m_index) - difference_type(b.m_index);
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator &a, const const_iterator &b) { return a.m_index <=> b.m_index; }

    private:
        friend class BlockedVector;
        const_iterator(const BlockedVector *owner, std::size_t index) : m_owner(owner), m_index(index) {}

        const BlockedVector *m_owner = nullptr;
        std::size_t m_index = 0;
    };

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T &operator[](std::size_t i) const
    {
        if (m_blocks.empty())
            return m_flat[i];
        const auto [block, offset] = locate(i);
        return m_blocks[block][offset];
    }
    const T &back() const { return (*this)[m_size - 1]; }

    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, m_size); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Position of the first entry equal to value, or size().
    std::size_t indexOf(const T &value) const
    {
        if (m_blocks.empty())
            return std::size_t(std::find(m_flat.begin(), m_flat.end(), value) - m_flat.begin());
        std::size_t start = 0;
        for (const std::vector<T> &block : m_blocks) {
            const auto it = std::find(block.begin(), block.end(), value);
            if (it != block.end())
                return start + std::size_t(it - block.begin());
            start += block.size();
        }
        return m_size;
    }

    void insert(std::size_t pos, T value)
    {
        ++m_size;
        if (m_blocks.empty()) {
            // The smallest heap block holds two pointers anyway: starting there spares a list of two
            // the second allocation.
            if (m_flat.capacity() == 0)
                m_flat.reserve(2);
            m_flat.insert(m_flat.begin() + std::ptrdiff_t(pos), std::move(value));
            if (m_flat.size() > MaxBlock) {
                m_blocks.push_back(std::move(m_flat));
                m_flat = {};
                m_starts.push_back(0);
                split(0);
            }
            return;
        }
        std::size_t block;
        std::size_t offset;
        if (pos + 1 >= m_size) {
            block = m_blocks.size() - 1;
            offset = m_blocks[block].size();
        } else {
            std::tie(block, offset) = locate(pos);
        }
        std::vector<T> &target = m_blocks[block];
        target.insert(target.begin() + std::ptrdiff_t(offset), std::move(value));
        for (std::size_t b = block + 1; b < m_starts.size(); ++b)
            ++m_starts[b];
        if (target.size() > MaxBlock)
            split(block);
    }
    void push_back(T value) { insert(m_size, std::move(value)); }

    void erase(std::size_t pos)
    {
        --m_size;
        if (m_blocks.empty()) {
            m_flat.erase(m_flat.begin() + std::ptrdiff_t(pos));
            return;
        }
        const auto [block, offset] = locate(pos);
        std::vector<T> &target = m_blocks[block];
        target.erase(target.begin() + std::ptrdiff_t(offset));
        for (std::size_t b = block + 1; b < m_starts.size(); ++b)
            --m_starts[b];
        if (target.empty()) {
            m_blocks.erase(m_blocks.begin() + std::ptrdiff_t(block));
            m_starts.erase(m_starts.begin() + std::ptrdiff_t(block));
        }
        if (m_blocks.empty())
            m_starts.clear();
    }

    void clear()
    {
        m_flat.clear();
        m_blocks.clear();
        m_starts.clear();
        m_size = 0;
    }

private:
    std::pair<std::size_t, std::size_t> locate(std::size_t i) const
    {
        const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), i);
        const std::size_t block = std::size_t(it - m_starts.begin()) - 1;
        return {block, i - m_starts[block]};
    }
    void split(std::size_t block)
    {
        std::vector<T> &full = m_blocks[block];
        const std::size_t half = full.size() / 2;
        std::vector<T> second(std::make_move_iterator(full.begin() + std::ptrdiff_t(half)),
                              std::make_move_iterator(full.end()));
        full.resize(half);
        const std::size_t start = m_starts[block] + half;
        m_blocks.insert(m_blocks.begin() + std::ptrdiff_t(block) + 1, std::move(second));
        m_starts.insert(m_starts.begin() + std::ptrdiff_t(block) + 1, start);
    }

    std::vector<T> m_flat;                // the values while there are at most MaxBlock
    std::vector<std::vector<T>> m_blocks; // beyond: the values in blocks, none empty
    std::vector<std::size_t> m_starts;    // position of the first value of each block
    std::size_t m_size = 0;
};

} // namespace kerno
