#pragma once

#include "common/Result.h"
#include "params/TParamItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace kerno {

class TResLanguageManager;

// What the parameter editor shows for one parameter, chosen from its table entry.
enum class ParamRowKind {
    Hidden, // not effective, no access, or an editor kind the editor does not have
    Label,  // read-only: shows the value
    List,   // drop-down of the integers from min to max
    Spin,   // integer editor between spin limits
    Text,   // text editor with a length limit
};

// The editor's rules for a parameter table entry, apart from any device exchange: which row a
// parameter gets, its limits, how values read from the device are shown, and whether a value the
// installer typed may be sent. Pure functions; safe on any thread.
class ParamEditRules
{
public:
    static ParamRowKind rowKind(const TParamItem &item);
    // Writing is allowed for write-only and read-write parameters.
    static bool isWritable(const TParamItem &item);

    // Text rows: max when it is written as plain digits, else 40. 0 means no limit, as a text editor
    // given a maximum length of 0 has always taken it.
    static int textMaxLength(const TParamItem &item);
    // Spin rows: min when written as plain digits, else 0; max when plain digits, else 65535.
    static int spinMinimum(const TParamItem &item);
    static int spinMaximum(const TParamItem &item);
    // List rows: the integers from min to max (empty for any other row).
    static QList<int> listEntries(const TParamItem &item);

    // "Value Range" beside the grid: max alone for label and text rows, "min - max" for the others.
    static QString valueRangeText(const TParamItem &item);

    // The caption of group groupIndex (0 to 4): the language label "MESG_TEXT_ICON_ParaGroup" + n, or
    // "Paramter Group " + n without one (n = groupIndex + 1). languages may be null.
    static QString groupCaption(const TResLanguageManager *languages, int groupIndex);

    // A value read from the device as a spin or list row shows it; none when it is not an integer.
    static std::optional<int> displayInteger(const QString &value);
    // What a row shows for a value read from the device: the text itself for label and text rows,
    // the integer for spin and list rows (empty when the device sent something else).
    static QString displayText(const TParamItem &item, const QString &value);
    // What a row shows when reading its value failed: "Error" on label and text rows, nothing else.
    static QString failedReadText(const TParamItem &item);

    // Checks a value the installer typed against the table before anything is sent. Gives the value
    // to send (a text row's text, the decimal form of a spin or list row's integer) or a message
    // naming the parameter that says why the value cannot be written.
    static Result<QString> validateUserValue(const TParamItem &item, const QString &typed);
    // True when the value to send equals the parameter's current value: then nothing is written.
    static bool isUnchanged(const TParamItem &item, const QString &valueToSend)
    {
        return valueToSend == item.Value();
    }

    // A default value the table's own limits refuse; empty when the default is fine or not checked.
    static QString checkDefault(const TParamItem &item);

    // Where a table fetched from a device is saved: libDir + "/paramtable_" + version + ".ptf". The
    // version comes from the device, so characters that would leave the folder or that file names
    // cannot hold become "_".
    static QString tableFileName(const QString &libDir, const QByteArray &version);

    // The value that asks a device to restore one parameter's default.
    static QString restoreDefaultValue() { return QStringLiteral("Default_Value"); }

private:
    static Result<QString> checkValue(const TParamItem &item, ParamRowKind kind, const QString &typed,
                                      const QString &what);
};

} // namespace kerno
