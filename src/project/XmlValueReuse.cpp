#include "project/XmlValueReuse.h"

#include <cstring>

namespace kerno {

namespace {

thread_local XmlValueReuse *t_current = nullptr;

} // namespace

struct XmlValueReuse::Family
{
    const char *const *names;
    std::vector<Slot> recent;
};

XmlValueReuse::Scope::Scope() : m_reuse(std::make_unique<XmlValueReuse>()), m_outer(t_current)
{
    t_current = m_reuse.get();
}

XmlValueReuse::Scope::~Scope()
{
    t_current = m_outer;
}

XmlValueReuse::~XmlValueReuse() = default;

XmlValueReuse::Slot *XmlValueReuse::slotsOf(std::span<const char *const> aNames)
{
    if (!t_current || aNames.empty())
        return nullptr;
    for (const auto &family : t_current->m_families) {
        if (family->names == aNames.data())
            return family->recent.data();
    }
    auto family = std::make_unique<Family>();
    family->names = aNames.data();
    family->recent.resize(aNames.size());
    Slot *result = family->recent.data();
    t_current->m_families.push_back(std::move(family));
    return result;
}

QByteArray XmlValueReuse::Slot::bytes(const char *aValue, std::size_t aSize)
{
    if (m_off || aSize > kMaxSharedSize)
        return QByteArray(aValue, qsizetype(aSize));
    // The values are short: compared here rather than through a call per remembered value.
    const auto same = [aValue, aSize](const QByteArray &aSeen) {
        if (std::size_t(aSeen.size()) != aSize || aSeen.isNull())
            return false;
        const char *seen = aSeen.constData();
        for (std::size_t i = 0; i < aSize; ++i) {
            if (seen[i] != aValue[i])
                return false;
        }
        return true;
    };
    // The value that matched last time is the likeliest to match again.
    if (same(m_recent[m_last])) {
        ++m_hits;
        return m_recent[m_last];
    }
    for (std::size_t i = 0; i < m_recent.size(); ++i) {
        if (i != m_last && same(m_recent[i])) {
            ++m_hits;
            m_last = i;
            return m_recent[i];
        }
    }
    // An attribute whose values never repeat (addresses of a site with fixed ones) stops costing the
    // comparisons.
    if (++m_misses > 64 && m_misses > 4 * m_hits)
        m_off = true;
    QByteArray value(aValue, qsizetype(aSize));
    m_recent[m_next] = value;
    m_last = m_next;
    m_next = (m_next + 1) % m_recent.size();
    return value;
}

QByteArray XmlValueReuse::bytes(Slot *aSlot, const char *aValue, std::size_t aSize)
{
    return aSlot ? aSlot->bytes(aValue, aSize) : QByteArray(aValue, qsizetype(aSize));
}

} // namespace kerno
