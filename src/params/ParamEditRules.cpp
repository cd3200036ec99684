/*
 * Decides which editor row each parameter gets from its table entry, then derives the rest from
 * that choice: limits, range text, how device values are shown, and whether a typed value may be
 * sent. rowKind is the hub. listEntries, valueRangeText, displayText, failedReadText, checkValue
 * and its callers all branch on it, so changing its order of checks changes every one of them. A
 * min or max counts only when written as plain digits; otherwise a default applies. Every function
 * is static and keeps no state.
 */
#include "params/ParamEditRules.h"

#include "common/Numbers.h"
#include "common/Text.h"
#include "i18n/TResLanguageManager.h"
#include "params/TParamTable.h"

#include <limits>

namespace kerno {

namespace {

constexpr int kDefaultTextLength = 40;
constexpr int kDefaultSpinMax = 65535;

// A limit written as plain digits (and not empty), as an int; digits beyond the int range clamp.
std::optional<int> digitsLimit(const QByteArray &limit)
{
    if (limit.isEmpty() || !isDigitsOnly(limit))
        return std::nullopt;
    bool ok = false;
    // A failed conversion of this all-digit text clamps as well, just like an in-range but
    // oversized value such as "3000000000".
    const qulonglong value = limit.toULongLong(&ok, 10);
    if (!ok || value > qulonglong(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return int(value);
}

std::optional<int> parseInteger(const QString &text)
{
    bool ok = false;
    // Surrounding blanks and a sign are accepted: " 12 " gives 12 and "-3" gives -3, while "1.5"
    // or an empty string give none.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

ParamRowKind ParamEditRules::rowKind(const TParamItem &item)
{
    // The checks run in this order so that an ineffective or inaccessible entry is hidden whatever
    // its editor, and a read-only entry becomes a label whatever its editor kind.
    if (item.Effective() == 0 || item.ParamProperty() == ppNoAccess)
        return ParamRowKind::Hidden;
    if (item.ParamProperty() == ppReadOnly)
        return ParamRowKind::Label;
    // A combo box that is not flagged as a list becomes a spin, and so does a text editor on an
    // integer parameter. Any other editor kind, such as etSpin or etIP, ends up hidden.
    if (item.EditType() == etComboBox)
        return item.IsListValue() ? ParamRowKind::List : ParamRowKind::Spin;
    if (item.EditType() == etText)
        return item.ParamType() == ptInteger ? ParamRowKind::Spin : ParamRowKind::Text;
    return ParamRowKind::Hidden;
}

bool ParamEditRules::isWritable(const TParamItem &item)
{
    return item.ParamProperty() == ppWriteOnly || item.ParamProperty() == ppReadWrite;
}

int ParamEditRules::textMaxLength(const TParamItem &item)
{
    // For text rows max is a length, not a value: max "8" allows 8 characters.
    return digitsLimit(item.MaxValue()).value_or(kDefaultTextLength);
}

int ParamEditRules::spinMinimum(const TParamItem &item)
{
    // A negative min such as "-5" is not plain digits, so the spin starts at 0.
    return digitsLimit(item.MinValue()).value_or(0);
}

int ParamEditRules::spinMaximum(const TParamItem &item)
{
    return digitsLimit(item.MaxValue()).value_or(kDefaultSpinMax);
}

QList<int> ParamEditRules::listEntries(const TParamItem &item)
{
    QList<int> entries;
    if (rowKind(item) != ParamRowKind::List)
        return entries;
    const auto minValue = item.MinIntValue();
    const auto maxValue = item.MaxIntValue();
    // A limit that does not convert to int leaves the list empty; checkValue then refuses every
    // value for the row.
    if (!minValue || !maxValue)
        return entries;
    // v is 64-bit so that ++v past a max of INT_MAX ends the loop instead of overflowing. Min "3"
    // and max "7" give 3, 4, 5, 6, 7; a min above max gives nothing.
    for (qint64 v = minValue.value(); v <= maxValue.value(); ++v)
        entries.append(int(v));
    return entries;
}

QString ParamEditRules::valueRangeText(const TParamItem &item)
{
    const ParamRowKind kind = rowKind(item);
    // For a text row max is its length limit. The raw limit text is shown, not the defaults that
    // textMaxLength or the spin limits fall back to.
    if (kind == ParamRowKind::Label || kind == ParamRowKind::Text)
        return toText(item.MaxValue());
    return toText(item.MinValue()) + QStringLiteral(" - ") + toText(item.MaxValue());
}

QString ParamEditRules::groupCaption(const TResLanguageManager *languages, int groupIndex)
{
    // Captions count from 1: groupIndex 0 looks up "MESG_TEXT_ICON_ParaGroup1".
    const QString number = QString::number(groupIndex + 1);
    const QString fallback = QStringLiteral("Paramter Group ") + number;
    if (!languages)
        return fallback;
    return languages->GetLabelValue(QStringLiteral("MESG_TEXT_ICON_ParaGroup") + number, fallback);
}

std::optional<int> ParamEditRules::displayInteger(const QString &value)
{
    return parseInteger(value);
}

QString ParamEditRules::displayText(const TParamItem &item, const QString &value)
{
    const ParamRowKind kind = rowKind(item);
    if (kind == ParamRowKind::Spin || kind == ParamRowKind::List) {
        // A device value " 42 " shows as "42", while "abc" shows as empty, so numeric rows never
        // display other text.
        const auto number = displayInteger(value);
        return number ? QString::number(*number) : QString();
    }
    return value;
}

QString ParamEditRules::failedReadText(const TParamItem &item)
{
    const ParamRowKind kind = rowKind(item);
    return kind == ParamRowKind::Spin || kind == ParamRowKind::List ? QString()
                                                                    : QStringLiteral("Error");
}

Result<QString> ParamEditRules::checkValue(const TParamItem &item, ParamRowKind kind,
                                           const QString &typed, const QString &what)
{
    const QString id = toText(item.ParamID());
    switch (kind) {
    case ParamRowKind::Text: {
        const int maxLength = textMaxLength(item);
        // size() counts UTF-16 code units, so a character outside the Basic Multilingual Plane
        // counts as two.
        if (maxLength > 0 && typed.size() > maxLength)
            return Result<QString>::failure(
                QStringLiteral("Parameter %1: %2 is %3 characters long; at most %4 are allowed.")
                    .arg(id, what)
                    .arg(typed.size())
                    .arg(maxLength));
        // Values travel as byte strings in the system code page; a character it cannot hold would
        // reach the device as something else.
        if (toText(toBytes(typed)) != typed)
            return Result<QString>::failure(
                QStringLiteral("Parameter %1: %2 holds characters that cannot be sent to the device.")
                    .arg(id, what));
        return typed;
    }
    case ParamRowKind::Spin:
    case ParamRowKind::List: {
        // The decimal form of the parsed number is what gets sent, so " 007" goes out as "7".
        const auto number = parseInteger(typed);
        if (!number)
            return Result<QString>::failure(
                QStringLiteral("Parameter %1: %2 \"%3\" is not a whole number.").arg(id, what, typed));
        int low = spinMinimum(item);
        int high = spinMaximum(item);
        // A list row's bounds are the int conversions of min and max, not the spin limits with
        // their 0 and 65535 defaults.
        if (kind == ParamRowKind::List) {
            const QList<int> entries = listEntries(item);
            if (entries.isEmpty())
                return Result<QString>::failure(
                    QStringLiteral("Parameter %1: the table allows no value (min %2, max %3).")
                        .arg(id, toText(item.MinValue()), toText(item.MaxValue())));
            low = entries.first();
            high = entries.last();
        } else if (low > high) {
            return Result<QString>::failure(
                QStringLiteral("Parameter %1: the table allows no value (min %2 is above max %3).")
                    .arg(id)
                    .arg(low)
                    .arg(high));
        }
        // Both bounds are inclusive: min "1" and max "10" accept 1 and 10 but refuse 0 and 11.
        if (*number < low || *number > high)
            return Result<QString>::failure(
                QStringLiteral("Parameter %1: %2 %3 is outside the range %4 - %5.")
                    .arg(id, what)
                    .arg(*number)
                    .arg(low)
                    .arg(high));
        return QString::number(*number);
    }
    case ParamRowKind::Label:
        return Result<QString>::failure(
            QStringLiteral("Parameter %1 is read-only.").arg(id));
    case ParamRowKind::Hidden:
        break;
    }
    return Result<QString>::failure(
        QStringLiteral("Parameter %1 is not shown by the editor and cannot be written.").arg(id));
}

Result<QString> ParamEditRules::validateUserValue(const TParamItem &item, const QString &typed)
{
    const ParamRowKind kind = rowKind(item);
    // Hidden and label rows skip this check so that checkValue reports them as not shown or
    // read-only. Only shown, editable rows without write access get this message.
    if (kind != ParamRowKind::Hidden && kind != ParamRowKind::Label && !isWritable(item))
        return Result<QString>::failure(
            QStringLiteral("Parameter %1 cannot be written.").arg(toText(item.ParamID())));
    return checkValue(item, kind, typed, QStringLiteral("the value"));
}

QString ParamEditRules::checkDefault(const TParamItem &item)
{
    // An empty default is not checked, and neither is the table version parameter's default.
    if (item.DefValue().isEmpty() || item.ParamID() == TParamTable::versionParamID())
        return {};
    // Parameters named in any fixed group's ID list are skipped too; groups are numbered from 1
    // here.
    for (int g = 1; g <= TParamTable::GroupCountFixed; ++g)
        if (TParamTable::groupParamIDs(g).contains(item.ParamID()))
            return {};
    const ParamRowKind kind = rowKind(item);
    // Rows the editor never writes are not checked, so a read-only parameter with an out-of-range
    // default gives no message.
    if (kind == ParamRowKind::Hidden || kind == ParamRowKind::Label)
        return {};
    const auto checked = checkValue(item, kind, item.DefValue(), QStringLiteral("the default value"));
    return checked ? QString() : checked.error();
}

QString ParamEditRules::tableFileName(const QString &libDir, const QByteArray &version)
{
    QString safe = toText(version);
    for (QChar &c : safe) {
        // Control characters and the characters Windows file names cannot hold become "_": version
        // "1.2/3" gives "paramtable_1.2_3.ptf".
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"/\\|?*").contains(c))
            c = u'_';
    }
    QString dir = libDir;
    // A separator is added only when libDir lacks one at its end; an empty libDir gives a bare
    // file name.
    if (!dir.isEmpty() && !dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'/';
    return dir + QStringLiteral("paramtable_") + safe + QStringLiteral(".ptf");
}

} // namespace kerno
