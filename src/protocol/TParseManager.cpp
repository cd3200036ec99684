/*
 * Keeps the message registry as a vector searched front to back. Keys are built as the transport
 * key followed by the code bytes in upper-case hex. Every lookup is a linear scan, so the first
 * matching registration wins.
 */
#include "protocol/TParseManager.h"

namespace kerno {

QString TParseManager::makeKey(const QString &aTransType, const QByteArray &aCode)
{
    // toHex gives two digits per byte, so a two-byte code always adds four characters to the key.
    return aTransType + QString::fromLatin1(aCode.toHex().toUpper());
}

void TParseManager::AddParseClass(const QString &aTransType, const QByteArray &aCode,
                                  TParseClass aParseClass)
{
    FParseClassList.push_back(Entry{makeKey(aTransType, aCode), aTransType, aCode, aParseClass});
}

TParseClass TParseManager::GetParseClass(const QString &aTransType, const QByteArray &aCode) const
{
    return GetParseClass(makeKey(aTransType, aCode));
}

TParseClass TParseManager::GetParseClass(const QString &aKey) const
{
    for (const Entry &entry : FParseClassList) {
        // The stored key is always upper-case hex, so only a lookup key can differ in case.
        if (entry.key.compare(aKey, Qt::CaseInsensitive) == 0)
            return entry.parseClass;
    }
    return nullptr;
}

QByteArray TParseManager::GetParseClassCode(TParseClass aClass) const
{
    // Without this check, a null class would match any entry registered with a null class.
    if (!aClass)
        return {};
    for (const Entry &entry : FParseClassList) {
        if (entry.parseClass == aClass)
            return entry.code;
    }
    return {};
}

TParseManager &ParseManager()
{
    // A function-local static is initialised once, even when the first calls come from several
    // threads.
    static TParseManager manager;
    return manager;
}

} // namespace kerno
