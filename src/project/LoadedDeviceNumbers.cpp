/*
 * Scopes form a per-thread stack: constructing one makes it current, destroying it restores the
 * outer one, and add records into the innermost scope only.
 */
#include "project/LoadedDeviceNumbers.h"

namespace kerno {

namespace {

thread_local LoadedDeviceNumbers::Scope *t_current = nullptr;

} // namespace

LoadedDeviceNumbers::Scope::Scope() : m_outer(t_current)
{
    t_current = this;
}

LoadedDeviceNumbers::Scope::~Scope()
{
    t_current = m_outer;
}

void LoadedDeviceNumbers::add(const pugi::xml_node &aNode, const char *aBD, const char *aRM, const char *aMS)
{
    if (t_current)
        t_current->m_entries.push_back(Entry{aNode, {aBD, aRM, aMS}});
}

} // namespace kerno
