#pragma once

#include <pugixml.hpp>

#include <vector>

namespace kerno {

// The devices read while a project file is loaded, with the values of their number attributes as
// they stand in the document, so that the loader can look for a number used twice without walking
// the whole document again. Collecting is on while a Scope lives on the reading thread; the values
// point into the document and are valid as long as it is.
class LoadedDeviceNumbers
{
public:
    struct Entry
    {
        pugi::xml_node node;
        // First "BD_Nbr", "RM_Nbr", "MS_Nbr" attribute values (UTF-8), null when absent.
        const char *parts[3];
    };

    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

        // Every device read inside the scope, in the order read (document order).
        const std::vector<Entry> &entries() const { return m_entries; }

    private:
        friend class LoadedDeviceNumbers;
        std::vector<Entry> m_entries;
        Scope *m_outer;
    };

    // Notes a device element read successfully; does nothing outside a scope.
    static void add(const pugi::xml_node &aNode, const char *aBD, const char *aRM, const char *aMS);
};

} // namespace kerno
