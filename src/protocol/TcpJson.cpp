/*
 * Converts between the Qt byte and text types of the messages and the JSON values sent to and read
 * from devices. str and utf8Str make strings for TJson values, pack dumps a value compactly with
 * slashes escaped, and parseBody turns reply bytes into a value. TJsonReader wraps one object for
 * chained req and opt calls. The first missing required key or value that cannot be converted
 * marks it failed, after which every later read does nothing, so ok() at the end tells whether all
 * reads succeeded. textOf and intOf decide which JSON kinds count as text or as an int.
 */
#include "protocol/TcpJson.h"

#include "common/Text.h"

#include <limits>

namespace kerno {

namespace tcpjson {

std::string str(const QByteArray &bytes)
{
    // toText gives the bytes as text, which toStdString stores as UTF-8; pack's toBytes turns it
    // back into the same bytes.
    return toText(bytes).toStdString();
}

std::string str(const QString &text)
{
    return text.toStdString();
}

std::string utf8Str(const QString &text)
{
    // Read the UTF-8 bytes as if they were in the system code page; pack() converts them back to
    // exactly these bytes.
    return toText(text.toUtf8()).toStdString();
}

QByteArray pack(const TJson &value)
{
    // Compact dump; invalid UTF-8 inside a string becomes U+FFFD instead of throwing.
    std::string dumped = value.dump(-1, ' ', false, TJson::error_handler_t::replace);
    // Devices expect the slash escaped. A compact dump has no "/" outside string values and keys,
    // and in UTF-8 the byte 0x2F is never part of a longer character, so every one is in a string.
    std::string escaped;
    escaped.reserve(dumped.size() + 8);
    // For example {"Path":"/a/b"} is sent as {"Path":"\/a\/b"}.
    for (const char c : dumped) {
        if (c == '/')
            escaped += "\\/";
        else
            escaped += c;
    }
    return toBytes(QString::fromStdString(escaped));
}

std::optional<TJson> parseBody(const QByteArray &body)
{
    // An empty body is not JSON at all and fails before parsing.
    if (body.isEmpty())
        return std::nullopt;
    const std::string text = toText(body).trimmed().toStdString();
    // Without exceptions a syntax error yields a discarded value; any JSON kind passes here, and
    // TJsonReader rejects one that is not an object.
    TJson parsed = TJson::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::optional<int> toInt(const QString &text)
{
    bool ok = false;
    // " 42 " gives 42, while "", "0x10", "12abc" and values beyond int fail.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace tcpjson

TJsonReader::TJsonReader(const TJson &object)
    : m_object(object)
{
    // A reader over a non-object starts out failed, so every read returns at once and ok() stays
    // false.
    if (!m_object.is_object())
        m_ok = false;
}

const TJson *TJsonReader::value(const char *key) const
{
    // Once the reader has failed, every key looks absent, so has() is false after any earlier
    // failure.
    if (!m_ok)
        return nullptr;
    const auto it = m_object.find(key);
    return it == m_object.end() ? nullptr : &*it;
}

bool TJsonReader::has(const char *key) const
{
    return value(key) != nullptr;
}

std::optional<QString> TJsonReader::textOf(const TJson &value)
{
    // Numbers become decimal text (1.5 as "1.5"), booleans become "true" or "false" and null
    // becomes an empty string, so an optional key sent as null clears its field; arrays and
    // objects are not text.
    switch (value.type()) {
    case TJson::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string &>());
    case TJson::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case TJson::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case TJson::value_t::number_float:
        return QString::fromStdString(value.dump());
    case TJson::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case TJson::value_t::null:
        return QString();
    default:
        return std::nullopt;
    }
}

std::optional<int> TJsonReader::intOf(const TJson &value)
{
    switch (value.type()) {
    case TJson::value_t::number_integer: {
        const qint64 v = value.get<qint64>();
        // Values outside int, such as 3000000000, fail rather than wrap; floats and booleans fall
        // to the default and fail.
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(v);
    }
    case TJson::value_t::number_unsigned: {
        const quint64 v = value.get<quint64>();
        if (v > quint64(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(v);
    }
    case TJson::value_t::string:
        return tcpjson::toInt(QString::fromStdString(value.get_ref<const std::string &>()));
    default:
        return std::nullopt;
    }
}

template <class T, class Conv>
TJsonReader &TJsonReader::read(const char *key, T &out, bool required, Conv conv)
{
    if (!m_ok)
        return *this;
    const TJson *v = value(key);
    // An absent optional key leaves out as it was; the converters assign only on success, so a
    // failed conversion leaves it as it was too.
    if (!v) {
        if (required)
            m_ok = false;
        return *this;
    }
    if (!conv(*v, out))
        m_ok = false;
    return *this;
}

namespace {

bool toByteField(const TJson &v, QByteArray &out)
{
    const auto text = TJsonReader::textOf(v);
    if (!text)
        return false;
    out = toBytes(*text);
    return true;
}

bool toTextField(const TJson &v, QString &out)
{
    const auto text = TJsonReader::textOf(v);
    if (!text)
        return false;
    out = *text;
    return true;
}

bool toUtf8Field(const TJson &v, QString &out)
{
    const auto text = TJsonReader::textOf(v);
    if (!text)
        return false;
    // Reverses utf8Str: the text's bytes are read as UTF-8.
    out = QString::fromUtf8(toBytes(*text));
    return true;
}

bool toIntField(const TJson &v, int &out)
{
    const auto n = TJsonReader::intOf(v);
    if (!n)
        return false;
    out = *n;
    return true;
}

} // namespace

TJsonReader &TJsonReader::req(const char *key, QByteArray &out)
{
    return read(key, out, true, toByteField);
}

TJsonReader &TJsonReader::opt(const char *key, QByteArray &out)
{
    return read(key, out, false, toByteField);
}

TJsonReader &TJsonReader::req(const char *key, QString &out)
{
    return read(key, out, true, toTextField);
}

TJsonReader &TJsonReader::opt(const char *key, QString &out)
{
    return read(key, out, false, toTextField);
}

TJsonReader &TJsonReader::reqUtf8(const char *key, QString &out)
{
    return read(key, out, true, toUtf8Field);
}

TJsonReader &TJsonReader::optUtf8(const char *key, QString &out)
{
    return read(key, out, false, toUtf8Field);
}

TJsonReader &TJsonReader::req(const char *key, int &out)
{
    return read(key, out, true, toIntField);
}

TJsonReader &TJsonReader::opt(const char *key, int &out)
{
    return read(key, out, false, toIntField);
}

} // namespace kerno
