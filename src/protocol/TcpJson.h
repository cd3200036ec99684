#pragma once

#include "protocol/TBaseParse.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Declares a message field FName with its property pair Name() / setName(). Members declared after
// it are public.
#define KERNO_FIELD(Type, Name)                                                                    \
protected:                                                                                         \
    Type F##Name{};                                                                                \
                                                                                                   \
public:                                                                                            \
    const Type &Name() const { return F##Name; }                                                   \
    void set##Name(const Type &aValue) { F##Name = aValue; }

namespace kerno {

using TJson = nlohmann::ordered_json;

// Writing request bodies. A body is compact JSON in the system code page; values go into the JSON
// tree as UTF-8 text and the whole text is converted once at the end, so a multi-byte code page
// never has a trail byte mistaken for a quote or a backslash.
namespace tcpjson {

// A byte-string field (system code page) as a JSON string value.
std::string str(const QByteArray &bytes);
// A text field as a JSON string value.
std::string str(const QString &text);
// A text field that devices read as UTF-8 from inside a body that is otherwise in the system code
// page ("name2_utf8"): after the final conversion the value's bytes are its UTF-8 form.
std::string utf8Str(const QString &text);

// The body bytes: compact, keys in insertion order, "/" written as "\/", in the system code page.
QByteArray pack(const TJson &value);

// The JSON text of a body: converted from the system code page, trimmed, parsed. Empty when the
// body is empty or is not valid JSON (both are "nothing to read" for a reply, not a failure).
std::optional<TJson> parseBody(const QByteArray &body);

// A decimal integer in text, surrounding blanks allowed; empty when it is not one or does not fit
// 32 bits.
std::optional<int> toInt(const QString &text);

} // namespace tcpjson

// Reads the keys of one JSON object in the order a message lists them. A required key that is
// missing, or any value of the wrong kind (an object or array where text or a number is expected),
// fails the reader; every later read is then skipped, so the fields read before the failure keep
// their values and the later ones stay empty, and the caller reports ok() as its parse result.
// Text values may come as JSON strings or numbers (a number gives its text); integers as numbers
// or numeric strings.
class TJsonReader
{
public:
    explicit TJsonReader(const TJson &object);

    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    // Whether the key is present (and the reader has not failed).
    bool has(const char *key) const;
    // The value of a present key, or nullptr.
    const TJson *value(const char *key) const;

    // Byte string: the text converted to the system code page.
    TJsonReader &req(const char *key, QByteArray &out);
    TJsonReader &opt(const char *key, QByteArray &out);
    // Text as it stands.
    TJsonReader &req(const char *key, QString &out);
    TJsonReader &opt(const char *key, QString &out);
    // Text whose bytes in the body are UTF-8 ("name2_utf8").
    TJsonReader &reqUtf8(const char *key, QString &out);
    TJsonReader &optUtf8(const char *key, QString &out);
    // A whole number; text that is not one fails.
    TJsonReader &req(const char *key, int &out);
    TJsonReader &opt(const char *key, int &out);

    // The text of a scalar JSON value; empty for an object or an array.
    static std::optional<QString> textOf(const TJson &value);
    static std::optional<int> intOf(const TJson &value);

private:
    template <class T, class Conv>
    TJsonReader &read(const char *key, T &out, bool required, Conv conv);

    const TJson &m_object;
    bool m_ok = true;
};

// The base of every TCP device message (requests, replies and relayed notifications).
class TBaseTCPParse : public TBaseParse
{
public:
    // Whether the body was a JSON object whose keys were all read. False for an empty body, one that
    // is not JSON and one whose keys failed, although only the last makes DoParse fail: a message
    // that carries a record (a device of a scan) has none unless this holds.
    bool BodyRead() const { return m_bodyRead; }

protected:
    explicit TBaseTCPParse(TParseClass parseClass) : TBaseParse(parseClass) {}

    // The common steps of every reply: a body that is empty or not JSON leaves every field empty
    // and is no failure (a relayed report is still kept and dispatched by its code); a top level
    // that is not an object is. readKeys(TJsonReader &) reads the keys and returns the result.
    template <class ReadKeys>
    bool parseObject(ReadKeys &&readKeys)
    {
        m_bodyRead = false;
        const std::optional<TJson> json = tcpjson::parseBody(FCmdData);
        if (!json)
            return true;
        TJsonReader reader(*json);
        if (!reader.ok())
            return false;
        m_bodyRead = readKeys(reader);
        return m_bodyRead;
    }

private:
    bool m_bodyRead = false;
};

} // namespace kerno
