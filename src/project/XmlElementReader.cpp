#include "project/XmlElementReader.h"

#include "common/Text.h"

#include <QStringList>

#include <cstring>

namespace kerno {

QString xmlText(const char *aUtf8)
{
    return QString::fromUtf8(aUtf8);
}

QByteArray xmlBytes(const char *aUtf8)
{
    return toBytes(QString::fromUtf8(aUtf8));
}

QByteArray xmlValue(const QString &aText)
{
    return aText.toUtf8();
}

QByteArray xmlValueOfBytes(const QByteArray &aBytes)
{
    return toText(aBytes).toUtf8();
}

bool XmlElementReader::has(const char *aName) const
{
    return !m_node.attribute(aName).empty();
}

pugi::xml_attribute XmlElementReader::required(const char *aName)
{
    if (!ok())
        return {};
    pugi::xml_attribute attr = m_node.attribute(aName);
    if (attr.empty())
        fail(missingAttributeError(m_node, aName));
    return attr;
}

QString XmlElementReader::text(const char *aName)
{
    const pugi::xml_attribute attr = required(aName);
    return attr.empty() ? QString() : xmlText(attr.value());
}

QByteArray XmlElementReader::bytes(const char *aName)
{
    const pugi::xml_attribute attr = required(aName);
    return attr.empty() ? QByteArray() : xmlBytes(attr.value());
}

int XmlElementReader::integer(const char *aName)
{
    const pugi::xml_attribute attr = required(aName);
    if (attr.empty())
        return 0;
    int value = 0;
    if (!parseInteger(QByteArray(attr.value()), value)) {
        fail(notANumberError(m_node, aName, xmlText(attr.value())));
        return 0;
    }
    return value;
}

QString XmlElementReader::text(const char *aName, const QString &aDefault)
{
    const pugi::xml_attribute attr = m_node.attribute(aName);
    return attr.empty() ? aDefault : xmlText(attr.value());
}

QByteArray XmlElementReader::bytes(const char *aName, const QByteArray &aDefault)
{
    const pugi::xml_attribute attr = m_node.attribute(aName);
    return attr.empty() ? aDefault : xmlBytes(attr.value());
}

int XmlElementReader::integer(const char *aName, int aDefault)
{
    const pugi::xml_attribute attr = m_node.attribute(aName);
    if (attr.empty())
        return aDefault;
    int value = 0;
    if (!parseInteger(QByteArray(attr.value()), value)) {
        fail(notANumberError(m_node, aName, xmlText(attr.value())));
        return aDefault;
    }
    return value;
}

bool XmlElementReader::flag(const char *aName, bool aDefault)
{
    const pugi::xml_attribute attr = m_node.attribute(aName);
    return attr.empty() ? aDefault : std::strcmp(attr.value(), "1") == 0;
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
