#include "project/XmlElementReader.h"

#include "common/Text.h"

#include <QStringList>

#include <algorithm>
#include <cstring>

namespace kerno {

namespace {

// Attribute names are a few bytes long: comparing them here costs less than the call into the C
// library's general comparison, which was the largest single cost of reading a device.
inline bool sameName(const char *aA, const char *aB)
{
    while (*aA && *aA == *aB) {
        ++aA;
        ++aB;
    }
    return *aA == *aB;
}

} // namespace

QString xmlText(const char *aUtf8)
{
    return QString::fromUtf8(aUtf8);
}

namespace {

QByteArray bytesOf(const char *aUtf8, XmlValueReuse::Slot *aSlot)
{
    // Numbers, serials and addresses are plain ASCII, which reads the same in UTF-8 and in every system
    // code page: copied as they stand instead of going through text. Empty values keep the form the
    // conversion gives them.
    if (!aUtf8 || !*aUtf8) {
        static const QByteArray empty = toBytes(QString::fromUtf8(""));
        return aUtf8 ? empty : toBytes(QString::fromUtf8(aUtf8));
    }
    const char *end = aUtf8;
    bool ascii = true;
    for (; *end; ++end)
        ascii = ascii && uchar(*end) < 0x80;
    if (ascii)
        return XmlValueReuse::bytes(aSlot, aUtf8, std::size_t(end - aUtf8));
    return toBytes(QString::fromUtf8(aUtf8, qsizetype(end - aUtf8)));
}

} // namespace

QByteArray xmlBytes(const char *aUtf8)
{
    return bytesOf(aUtf8, nullptr);
}

QByteArray xmlValue(const QString &aText)
{
    return aText.toUtf8();
}

QByteArray xmlValueOfBytes(const QByteArray &aBytes)
{
    return toText(aBytes).toUtf8();
}

XmlElementReader::XmlElementReader(const pugi::xml_node &aNode, std::span<const char *const> aNames)
    : m_node(aNode)
    , m_names(aNames.first(std::min(aNames.size(), kMaxNames)))
    , m_slots(XmlValueReuse::slotsOf(m_names))
{
    // Files list the attributes in the order they are read, so the name after the last match is tried
    // first and the walk costs one comparison per attribute.
    const std::size_t count = m_names.size();
    std::size_t next = 0;
    for (pugi::xml_attribute attr = m_node.first_attribute(); attr; attr = attr.next_attribute()) {
        const char *name = attr.name();
        std::size_t i = next < count ? next : 0;
        for (std::size_t tried = 0; tried < count; ++tried, i = i + 1 == count ? 0 : i + 1) {
            if (sameName(name, m_names[i])) {
                // An attribute's value is never null, so null marks a name not found yet.
                if (!m_values[i])
                    m_values[i] = attr.value();
                next = i + 1;
                break;
            }
        }
    }
}

const char *XmlElementReader::find(const char *aName, XmlValueReuse::Slot **aSlot) const
{
    const auto found = [this, aSlot](std::size_t aIndex) {
        if (aSlot && m_slots)
            *aSlot = m_slots + aIndex;
        return m_values[aIndex];
    };
    // Callers pass the same literals they listed, so the address usually settles it; and they mostly
    // read in the listed order, so the name after the last one asked for is tried first.
    const std::size_t count = m_names.size();
    const auto at = [this, count, &found](std::size_t aIndex) {
        m_cursor = aIndex + 1 == count ? 0 : aIndex + 1;
        return found(aIndex);
    };
    if (m_cursor < count && m_names[m_cursor] == aName)
        return at(m_cursor);
    for (std::size_t i = 0; i < count; ++i) {
        if (m_names[i] == aName)
            return at(i);
    }
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (std::strcmp(m_names[i], aName) == 0)
            return found(i);
    }
    const pugi::xml_attribute attr = m_node.attribute(aName);
    return attr.empty() ? nullptr : attr.value();
}

bool XmlElementReader::has(const char *aName) const
{
    return find(aName) != nullptr;
}

const char *XmlElementReader::rawValue(const char *aName) const
{
    return find(aName);
}

const char *XmlElementReader::required(const char *aName, XmlValueReuse::Slot **aSlot)
{
    if (!ok())
        return nullptr;
    const char *value = find(aName, aSlot);
    if (!value)
        fail(missingAttributeError(m_node, aName));
    return value;
}

QString XmlElementReader::text(const char *aName)
{
    const char *value = required(aName);
    return value ? xmlText(value) : QString();
}

QByteArray XmlElementReader::bytes(const char *aName)
{
    XmlValueReuse::Slot *slot = nullptr;
    const char *value = required(aName, &slot);
    return value ? bytesOf(value, slot) : QByteArray();
}

int XmlElementReader::integer(const char *aName)
{
    const char *text = required(aName);
    if (!text)
        return 0;
    int value = 0;
    if (!parseInteger(std::string_view(text), value)) {
        fail(notANumberError(m_node, aName, xmlText(text)));
        return 0;
    }
    return value;
}

QString XmlElementReader::text(const char *aName, const QString &aDefault)
{
    const char *value = find(aName);
    return value ? xmlText(value) : aDefault;
}

QByteArray XmlElementReader::bytes(const char *aName, const QByteArray &aDefault)
{
    XmlValueReuse::Slot *slot = nullptr;
    const char *value = find(aName, &slot);
    return value ? bytesOf(value, slot) : aDefault;
}

int XmlElementReader::integer(const char *aName, int aDefault)
{
    const char *text = find(aName);
    if (!text)
        return aDefault;
    int value = 0;
    if (!parseInteger(std::string_view(text), value)) {
        fail(notANumberError(m_node, aName, xmlText(text)));
        return aDefault;
    }
    return value;
}

bool XmlElementReader::flag(const char *aName, bool aDefault)
{
    const char *value = find(aName);
    return value ? std::strcmp(value, "1") == 0 : aDefault;
}

void XmlElementReader::fail(const QString &aError)
{
    if (m_error.isEmpty())
        m_error = aError;
}

QString XmlElementReader::elementPath(const pugi::xml_node &aNode)
{
    QStringList parts;
    for (pugi::xml_node node = aNode; node && node.type() == pugi::node_element; node = node.parent()) {
        QString part = xmlText(node.name());
        const pugi::xml_node parent = node.parent();
        int position = 0;
        int sameName = 0;
        for (pugi::xml_node sibling = parent.child(node.name()); sibling;
             sibling = sibling.next_sibling(node.name())) {
            ++sameName;
            if (sibling == node)
                position = sameName;
        }
        if (sameName > 1)
            part += QStringLiteral("[%1]").arg(position);
        parts.prepend(part);
    }
    return parts.join(QLatin1Char('/'));
}

QString XmlElementReader::missingAttributeError(const pugi::xml_node &aNode, const char *aName)
{
    return QStringLiteral("Element %1 lacks the required attribute \"%2\"")
        .arg(elementPath(aNode), QString::fromUtf8(aName));
}

QString XmlElementReader::notANumberError(const pugi::xml_node &aNode, const char *aName,
                                          const QString &aValue)
{
    return QStringLiteral("Element %1: attribute \"%2\" is not a number: \"%3\"")
        .arg(elementPath(aNode), QString::fromUtf8(aName), aValue);
}

bool XmlElementReader::parseInteger(std::string_view aValue, int &aResult)
{
    // Short ASCII digits (the usual case) are read here; anything else takes the general path below.
    std::size_t begin = 0, end = aValue.size();
    if (end - begin <= 9 && end > begin) {
        int value = 0;
        bool digits = true;
        for (std::size_t i = begin; i < end && digits; ++i) {
            digits = aValue[i] >= '0' && aValue[i] <= '9';
            value = value * 10 + (aValue[i] - '0');
        }
        if (digits) {
            aResult = value;
            return true;
        }
    }
    return parseInteger(QByteArray(aValue.data(), qsizetype(aValue.size())), aResult);
}

bool XmlElementReader::parseInteger(const QByteArray &aValue, int &aResult)
{
    const QByteArray trimmed = aValue.trimmed();
    int start = 0;
    if (!trimmed.isEmpty() && (trimmed.at(0) == '-' || trimmed.at(0) == '+'))
        start = 1;
    if (trimmed.size() == start)
        return false;
    for (int i = start; i < trimmed.size(); ++i) {
        if (trimmed.at(i) < '0' || trimmed.at(i) > '9')
            return false;
    }
    bool ok = false;
    const int value = trimmed.toInt(&ok, 10);
    if (!ok)
        return false;
    aResult = value;
    return true;
}

} // namespace kerno
