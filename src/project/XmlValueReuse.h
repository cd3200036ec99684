#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace kerno {

// Byte-string values that repeat from element to element of a project file (building and room
// numbers, device types, address policy, mask and gateway) are shared between the records while the
// file is read, so that ten thousand devices hold one copy of "255.255.255.0" instead of ten thousand
// heap blocks. Shared byte strings are copied on write, so a record never sees another's change.
//
// Sharing is on while a Scope lives on the reading thread (the project load opens one); without a
// scope every value gets its own copy, as before. The remembered values go with the scope.
class XmlValueReuse
{
public:
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        std::unique_ptr<XmlValueReuse> m_reuse;
        XmlValueReuse *m_outer;
    };

    // The recent values of one attribute: a few, since rooms hold a monitor and an outdoor station and
    // MS numbers alternate.
    class Slot
    {
    public:
        QByteArray bytes(const char *aValue, std::size_t aSize);

    private:
        // Longer values are IDs, serials and names: unique, not worth remembering.
        static constexpr std::size_t kMaxSharedSize = 16;

        std::array<QByteArray, 4> m_recent;
        std::size_t m_next = 0;
        std::size_t m_last = 0; // the value that matched or was added last
        unsigned m_hits = 0;
        unsigned m_misses = 0;
        bool m_off = false;
    };
    // The slots of one list of attribute names (null when no scope is open) (an element kind), identified by the list's address.
    static Slot *slotsOf(std::span<const char *const> aNames);
    // aValue (ASCII, aSize bytes) as a byte string, shared with an earlier equal value of the slot
    // when there is one.
    static QByteArray bytes(Slot *aSlot, const char *aValue, std::size_t aSize);

    // Scopes make these; a reuse object alone shares nothing.
    XmlValueReuse() = default;
    XmlValueReuse(const XmlValueReuse &) = delete;
    XmlValueReuse &operator=(const XmlValueReuse &) = delete;
    ~XmlValueReuse();

private:
    struct Family;
    std::vector<std::unique_ptr<Family>> m_families;
};

} // namespace kerno
