#pragma once

#include "params/ParamSessionTypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace kerno {

class TDevice;
class TNetProxy;
class TParamItem;
class TParamTable;
class TResLanguageManager;

// The parameter editor's exchanges, each cut in two so that the device can be asked off the thread
// that owns the table: the exchange* half talks to the device (blocking, any thread, plain values
// only; a null proxy fails without sending), the apply* half puts the answer into the table's item
// and gives the tip the editor shows (the thread that owns the table).

struct ParamReadReply
{
    bool ok = false;
    QByteArray value;
};

ParamReadReply exchangeRead(TNetProxy *proxy, const TDevice &device, const QByteArray &paramID);
// On success the item's value becomes the value read. Returns "Succeed read parameter [label] value"
// or "Failed on read parameter [label] value".
QString applyRead(TParamItem &item, const QString &label, const ParamReadReply &reply);

struct ParamWriteReply
{
    bool ok = false;       // the device took the value (and, for a plain value, echoed it)
    QByteArray echoed;     // the value the device answered with; null when it answered none
    bool reread = false;   // the device answered with another value and was read again
    QByteArray now;        // what that read gave
};

// Writes value. When the device answered "Succ" with another value than the one sent, the parameter
// is read again so that the editor can show what the device holds.
ParamWriteReply exchangeWrite(TNetProxy *proxy, const TDevice &device, const QByteArray &paramID,
                              const QByteArray &value);
// value is what was sent (the checked form of what the installer typed).
ParamWriteOutcome applyWrite(TParamItem &item, const QString &label, const QString &value, const ParamWriteReply &reply);

// Asks the device for the parameter's default ("Default_Value").
ParamWriteReply exchangeRestoreDefault(TNetProxy *proxy, const TDevice &device, const QByteArray &paramID);
ParamWriteOutcome applyRestoreDefault(TParamItem &item, const QString &label, const ParamWriteReply &reply);
// Label rows, hidden rows and parameters without write access are never reset; the refusal's tip.
QString restoreDefaultRefusal(const TParamItem &item);

// The rows of a table in grid order: a category row per group (0 to 4) followed by the group's shown
// members. languages may be null.
std::vector<ParamSessionRow> buildParamRows(const TParamTable &table, const TResLanguageManager *languages);

} // namespace kerno
