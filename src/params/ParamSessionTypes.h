#pragma once

#include "params/ParamEditRules.h"

#include <QString>

namespace kerno {

class TParamItem;

// How loading a device's table ended; each failure has the tip the editor shows for it.
enum class ParamLoadResult {
    Loaded,           // the table was found (or fetched); rows are available
    NoVersion,        // the device reports an empty table version: nothing to show, not a failure
    NoProxy,          // no proxy session exists
    DeviceInfoFailed, // "Failed on read device information"
    VersionFailed,    // "Failed on read parameter table version"
    TableFailed,      // "Failed on load device parameter table"
};

// One row of the editor in grid order: a category row (item null) heads each of the five groups,
// followed by one row per shown member. An item that is in several groups has a row in each.
struct ParamSessionRow
{
    int groupIndex = 0;          // 0 to 4
    TParamItem *item = nullptr;  // owned by the table of the library; null on a category row
    ParamRowKind kind = ParamRowKind::Hidden;
    QString caption;             // the group caption, or the parameter's label

    bool isCategory() const { return item == nullptr; }
};

// How writing (or restoring) one value ended.
struct ParamWriteOutcome
{
    enum Kind {
        Written,   // the device took the value and echoed it
        Unchanged, // the value equals the current one: nothing was sent
        Refused,   // the table, the row or the session refuses it: nothing was sent
        Failed,    // the device refused it, answered with another value, or did not answer
    };
    Kind kind = Failed;
    QString value;   // what the row shows now (the item's value after the exchange)
    QString tip;     // the editor's tip, or the reason of a refusal

    bool ok() const { return kind == Written || kind == Unchanged; }
};

} // namespace kerno
