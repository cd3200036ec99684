#pragma once

#include "protocol/TBaseParse.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kerno {

// The message registry: maps a transport key plus the code bytes of a message to its class.
// Filled once at start-up by the registration routines, read-only afterwards; reading from several
// threads without a lock is safe only because nothing writes after start-up.
class TParseManager
{
public:
    struct Entry
    {
        QString key;        // transport key + upper-case hex of the code, e.g. "TR820A"
        QString transType;  // the transport key alone, e.g. "TR"
        QByteArray code;    // the code bytes, e.g. 82 0A
        TParseClass parseClass;
    };

    TParseManager() = default;
    TParseManager(const TParseManager &) = delete;
    TParseManager &operator=(const TParseManager &) = delete;

    // Appends without checking for duplicates; lookups find the earliest registration of a key.
    void AddParseClass(const QString &aTransType, const QByteArray &aCode, TParseClass aParseClass);
    template <class T>
    void AddParseClass(const QString &aTransType, const QByteArray &aCode)
    {
        AddParseClass(aTransType, aCode, parseClassOf<T>());
    }

    // The earliest class registered under aTransType + hex(aCode), compared without regard to
    // letter case; nullptr when there is none.
    TParseClass GetParseClass(const QString &aTransType, const QByteArray &aCode) const;
    // The same lookup by the whole key text ("tr820a" finds "TR820A").
    TParseClass GetParseClass(const QString &aKey) const;
    // The code bytes of the earliest registration of aClass; empty when it is not registered.
    QByteArray GetParseClassCode(TParseClass aClass) const;

    // In registration order.
    const std::vector<Entry> &ParseClassList() const { return FParseClassList; }

    static QString makeKey(const QString &aTransType, const QByteArray &aCode);

private:
    std::vector<Entry> FParseClassList;
};

// The process-wide registry, created on first use (before any registration routine runs) and
// freed at exit.
TParseManager &ParseManager();

} // namespace kerno
