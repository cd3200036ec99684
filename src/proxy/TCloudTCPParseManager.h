#pragma once

#include "protocol/TParseManager.h"

#include <QString>
#include <QtGlobal>

namespace kerno {

// The registry of the relay messages, apart from the device messages' registry: keys are the
// direction ("TS" for what the tool sends, "TR" for what it receives) and four upper-case hex digits
// of the 16-bit code, e.g. "TS1000". Read-only once filled.
class TCloudTCPParseManager
{
public:
    void AddParseClass(const QString &aTransType, quint16 aCode, TParseClass aParseClass);
    template <class T>
    void AddParseClass(const QString &aTransType, quint16 aCode)
    {
        AddParseClass(aTransType, aCode, parseClassOf<T>());
    }
    // Null when nothing is registered under the key.
    TParseClass GetParseClass(const QString &aTransType, quint16 aCode) const;
    // The code of the first registration of aClass; 0 when it has none.
    quint16 GetParseClassCode(TParseClass aClass) const;

    const TParseManager &registry() const { return FParseClassList; }

private:
    TParseManager FParseClassList;
};

// Fills manager with the nine relay messages.
void RegisterCloudTCPParseClasses(TCloudTCPParseManager &manager);

// The process-wide relay registry, filled on first use.
const TCloudTCPParseManager &CloudParseManager();

} // namespace kerno
