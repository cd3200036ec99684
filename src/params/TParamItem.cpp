/*
 * Fills one parameter entry from a table file's "value=," line, finding each cell through the
 * column line by name rather than by position. Numeric codes for access, value type and editor
 * kind become enums. Once min and max are read, the list flag is recomputed from their span.
 * Problems go into an optional notes list, and the return value says only whether the line was
 * taken.
 */
#include "params/TParamItem.h"

#include "common/Numbers.h"
#include "common/Text.h"
#include "i18n/QuotedFields.h"
#include "i18n/TResLanguageManager.h"
#include "params/TParamColumnDesc.h"

#include <optional>

namespace kerno {

namespace {

const QLatin1String kValuePrefix("value=,");

// A limit as the table file's integer conversion reads it: the whole byte string, no blanks around.
Result<int> limitAsInt(const QByteArray &limit, const char *which)
{
    bool ok = false;
    const int value = limit.toInt(&ok, 10);
    if (!ok)
        return Result<int>::failure(QStringLiteral("%1 \"%2\" is not an integer")
                                        .arg(QLatin1String(which), toText(limit)));
    return value;
}

bool isInteger(const QString &text)
{
    bool ok = false;
    text.trimmed().toInt(&ok, 10);
    return ok;
}

} // namespace

TParamProtpery TParamItem::propertyFromCode(int code)
{
    switch (code) {
    // Any code other than 1 to 3 means no access, which rowKind hides. That includes 0 and the -1
    // an empty cell gives.
    case 1: return ppReadOnly;
    case 2: return ppWriteOnly;
    case 3: return ppReadWrite;
    default: return ppNoAccess;
    }
}

TParamType TParamItem::paramTypeFromCode(int code)
{
    switch (code) {
    // The file's codes do not follow the enum's order: 0 is integer and 1 is text.
    case 0: return ptInteger;
    case 1: return ptString;
    default: return ptUnknown;
    }
}

TEditType TParamItem::editTypeFromCode(int code)
{
    switch (code) {
    case 0: return etText;
    case 1: return etComboBox;
    default: return etUnknown;
    }
}

Result<void> TParamItem::updateIsListValue()
{
    // The flag is cleared first so that limits that are blank or not plain digits leave a non-list
    // entry; a signed min such as "-1" therefore never makes a list.
    FIsListValue = false;
    if (FMinValue.isEmpty() || FMaxValue.isEmpty() || !isDigitsOnly(FMinValue)
        || !isDigitsOnly(FMaxValue))
        return {};
    const auto range = ValueRange();
    if (!range)
        return Result<void>::failure(range.error());
    // A span under 50 makes a list: min "0" with max "49" spans 49 and gives 50 values, while max
    // "50" does not.
    FIsListValue = range.value() < 50;
    return {};
}

Result<qint64> TParamItem::ValueRange() const
{
    const auto minValue = MinIntValue();
    if (!minValue)
        return Result<qint64>::failure(minValue.error());
    const auto maxValue = MaxIntValue();
    if (!maxValue)
        return Result<qint64>::failure(maxValue.error());
    // The difference is taken in 64 bits, so min "0" with max "2147483647" does not overflow.
    return qint64(maxValue.value()) - qint64(minValue.value());
}

Result<int> TParamItem::MinIntValue() const
{
    return limitAsInt(FMinValue, "min");
}

Result<int> TParamItem::MaxIntValue() const
{
    return limitAsInt(FMaxValue, "max");
}

QString TParamItem::ParamLabel(const TResLanguageManager *languages) const
{
    const QString id = toText(FParamID);
    if (!languages)
        return id;
    return languages->GetLabelValue(QStringLiteral("MESG_TEXT_") + id, id);
}

bool TParamItem::ConvertFromCVSStr(const QString &line, const TParamColumnDesc &ColumnDesc,
                                   QStringList *notes)
{
    auto note = [notes](const QString &text) {
        if (notes)
            notes->append(text);
    };
    if (!line.startsWith(kValuePrefix)) {
        note(QStringLiteral("not a \"value=,\" line"));
        return false;
    }
    QString rest = line.mid(kValuePrefix.size());
    // Only one trailing comma is dropped, so a line ending in ",," keeps an empty last cell.
    if (rest.endsWith(u','))
        rest.chop(1);
    if (rest.isEmpty()) {
        note(QStringLiteral("the value line holds no cells"));
        return false;
    }
    // Tabs are removed before splitting; blanks stay and are trimmed off each cell later.
    rest.remove(u'\t');
    const QuotedFields split = splitQuotedFields(rest);
    if (split.unterminatedQuote)
        note(QStringLiteral("a double quote is not closed; the last cell runs to the end of the line"));
    else if (split.textAfterQuote)
        note(QStringLiteral("text follows a closing double quote"));
    const QStringList &cells = split.fields;

    // A short line still counts as parsed: every field keeps the value it had, and only the note
    // tells. Cells beyond the columns are ignored on full lines.
    if (cells.size() < ColumnDesc.ColumnCount()) {
        note(QStringLiteral("%1 cells for %2 columns; the parameter is kept without an ID or settings")
                 .arg(cells.size())
                 .arg(ColumnDesc.ColumnCount()));
        return true;
    }

    // A column missing from the column line yields nullopt, and the field it feeds keeps its
    // current value. The index is in range because cells holds at least as many entries as there
    // are columns.
    auto cell = [&](const char *column) -> std::optional<QString> {
        const int index = ColumnDesc.GetColumnIndex(QLatin1String(column));
        if (index < 0)
            return std::nullopt;
        return cells.at(index).trimmed();
    };
    // Integer cells: an empty cell quietly takes the default, other text is worth a word.
    auto intCell = [&](const char *column, int defaultValue, int *field) {
        const auto text = cell(column);
        if (!text)
            return;
        *field = intOrDefault(*text, defaultValue);
        // An empty cell takes the default without a note, while group "x" notes that -1 is used.
        if (!text->isEmpty() && !isInteger(*text))
            note(QStringLiteral("%1 \"%2\" is not an integer; %3 is used")
                     .arg(QLatin1String(column), *text)
                     .arg(defaultValue));
    };

    if (const auto v = cell("paraId"))
        FParamID = toBytes(*v);
    if (const auto v = cell("name"))
        FParamName = toBytes(*v);
    if (const auto v = cell("min"))
        FMinValue = toBytes(*v);
    if (const auto v = cell("max"))
        FMaxValue = toBytes(*v);
    if (const auto v = cell("default"))
        FDefValue = *v;
    if (const auto v = cell("value"))
        FValue = *v;
    intCell("effective", 0, &FEffective);
    intCell("common", -1, &FCommon);
    intCell("level", -1, &FLevel);
    intCell("group", -1, &FGroupIndex);
    intCell("source", -1, &FSource);

    if (const auto v = cell("property")) {
        const int code = intOrDefault(*v, -1);
        FParamProperty = propertyFromCode(code);
        // An empty property cell gives code -1, and so no access, without a note.
        if (!v->isEmpty() && (code < 0 || code > 3))
            note(QStringLiteral("property \"%1\" is not 0 to 3; the parameter is not accessible")
                     .arg(*v));
    }
    if (const auto v = cell("valueType")) {
        const int code = intOrDefault(*v, -1);
        FParamType = paramTypeFromCode(code);
        if (!v->isEmpty() && FParamType == ptUnknown)
            note(QStringLiteral("valueType \"%1\" is not 0 (integer) or 1 (text); the type is unknown")
                     .arg(*v));
    }
    if (const auto v = cell("editType")) {
        const int code = intOrDefault(*v, -1);
        FEditType = editTypeFromCode(code);
        if (!v->isEmpty() && FEditType == etUnknown)
            note(QStringLiteral("editType \"%1\" is not 0 (text) or 1 (list); the parameter gets no "
                                "editor")
                     .arg(*v));
    }

    // This runs after min and max are read, so the flag reflects this line's limits. Digit-only
    // limits outside the int range reject the line, although every other field is already set.
    const auto listValue = updateIsListValue();
    if (!listValue) {
        note(QStringLiteral("%1 (out of the 32-bit range)").arg(listValue.error()));
        return false;
    }
    return true;
}

} // namespace kerno
