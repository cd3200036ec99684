#pragma once

#include "common/Result.h"
#include "project/XmlValueReuse.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace kerno {

// Reads the attributes of one element of a project file. Required attributes that are absent and
// numbers that are not numbers are recorded as the first error, worded so that the installer can find
// the place: the element's path from the document root (with positions among same-named siblings)
// and the attribute name. Reads after a failure return empty values; the caller checks ok() once at
// the end and stores nothing when it failed.
//
// Attribute values are UTF-8 in the document; byte-string values are converted to the system code
// page, text values stay text.
class XmlElementReader
{
public:
    explicit XmlElementReader(const pugi::xml_node &aNode) : m_node(aNode) {}
    // For elements whose attributes are read in full (a project holds thousands of devices): the
    // attributes named in aNames are found in one walk over the element instead of one search per
    // read. aNames must outlive the reader; reads of other names still search the element. Only the
    // first attribute of a name counts, as with a search.
    XmlElementReader(const pugi::xml_node &aNode, std::span<const char *const> aNames);

    bool has(const char *aName) const;
    // The value as it stands in the document (UTF-8), null when the attribute is absent.
    const char *rawValue(const char *aName) const;

    // Required attributes.
    QString text(const char *aName);
    QByteArray bytes(const char *aName);
    int integer(const char *aName); // decimal, optional sign, surrounding blanks allowed

    // Optional attributes: the default when absent; a present integer must still be a number.
    QString text(const char *aName, const QString &aDefault);
    QByteArray bytes(const char *aName, const QByteArray &aDefault);
    int integer(const char *aName, int aDefault);
    // "1" is true, any other present value false.
    bool flag(const char *aName, bool aDefault);

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    Result<void> result() const { return ok() ? Result<void>() : Result<void>::failure(m_error); }
    // Records a failure of the caller's own (only the first one is kept).
    void fail(const QString &aError);

    // "Root/Buildings/Building[2]/Rooms/Room[1]": where aNode sits in its document.
    static QString elementPath(const pugi::xml_node &aNode);
    static QString missingAttributeError(const pugi::xml_node &aNode, const char *aName);
    static QString notANumberError(const pugi::xml_node &aNode, const char *aName, const QString &aValue);
    // Decimal integer with an optional sign; surrounding blanks allowed.
    static bool parseInteger(const QByteArray &aValue, int &aResult);
    static bool parseInteger(std::string_view aValue, int &aResult);

    // The most names a reader finds in one walk.
    static constexpr std::size_t kMaxNames = 24;

private:
    const char *required(const char *aName, XmlValueReuse::Slot **aSlot = nullptr);
    // The attribute's value (null when absent), and the reuse slot of its value when the name is one of
    // the listed. Values of listed names are taken in the one walk, so reading them calls no parser.
    const char *find(const char *aName, XmlValueReuse::Slot **aSlot = nullptr) const;

    pugi::xml_node m_node;
    QString m_error;
    std::span<const char *const> m_names;
    std::array<const char *, kMaxNames> m_values{};
    XmlValueReuse::Slot *m_slots = nullptr; // one per listed name while values are shared
    mutable std::size_t m_cursor = 0; // where find() starts looking among the listed names
};

// Text / byte string from a UTF-8 attribute value, and back.
QString xmlText(const char *aUtf8);
QByteArray xmlBytes(const char *aUtf8);
QByteArray xmlValue(const QString &aText);
QByteArray xmlValueOfBytes(const QByteArray &aBytes);

} // namespace kerno
