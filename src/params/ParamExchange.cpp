/*
 * Runs the editor's read, write and restore-default requests against a device and folds the
 * answers back into table items. Each request is a pair. The exchange* function makes the blocking
 * proxy calls and returns a plain reply struct. The matching apply* function takes only that
 * reply, updates the item and builds the tip. buildParamRows turns a loaded table into the grid
 * rows the editor walks.
 */
#include "params/ParamExchange.h"

#include "common/Text.h"
#include "params/ParamEditRules.h"
#include "params/TParamTable.h"
#include "proxy/TNetProxy.h"

namespace kerno {

ParamReadReply exchangeRead(TNetProxy *proxy, const TDevice &device, const QByteArray &paramID)
{
    ParamReadReply reply;
    if (proxy)
        reply.ok = proxy->ReadParam(device, paramID, reply.value);
    return reply;
}

QString applyRead(TParamItem &item, const QString &label, const ParamReadReply &reply)
{
    if (reply.ok)
        item.setValue(toText(reply.value));
    return (reply.ok ? QStringLiteral("Succeed read parameter [%1] value")
                     : QStringLiteral("Failed on read parameter [%1] value"))
        .arg(label);
}

ParamWriteReply exchangeWrite(TNetProxy *proxy, const TDevice &device, const QByteArray &paramID,
                              const QByteArray &value)
{
    ParamWriteReply reply;
    if (!proxy)
        return reply;
    // Stays null unless the device answered "Succ" with a value.
    reply.ok = proxy->WriteParam(device, paramID, value, reply.echoed);
    // The device took something else than what was sent: learn what it holds now, so the row does
    // not show a value the device no longer has.
    if (!reply.ok && !reply.echoed.isNull())
        reply.reread = proxy->ReadParam(device, paramID, reply.now);
    return reply;
}

ParamWriteOutcome applyWrite(TParamItem &item, const QString &label, const QString &value, const ParamWriteReply &reply)
{
    ParamWriteOutcome outcome;
    if (reply.ok) {
        // The reset word typed into a text row resets the parameter: the row shows the default the
        // device now holds, not the word.
        item.setValue(value == ParamEditRules::restoreDefaultValue() ? toText(reply.echoed) : value);
        outcome.kind = ParamWriteOutcome::Written;
        outcome.tip = QStringLiteral("Succeed write parameter [%1] value [%2]!").arg(label, value);
    } else {
        // Without a successful re-read the item keeps its earlier value, so the row goes back to
        // what it showed before the edit.
        if (reply.reread)
            item.setValue(toText(reply.now));
        outcome.kind = ParamWriteOutcome::Failed;
        outcome.tip = QStringLiteral("Failed on write parameter [%1] value [%2]!").arg(label, value);
    }
    // This is taken from the item after the update, so on failure it is the re-read or earlier
    // value, not the one sent.
    outcome.value = item.Value();
    return outcome;
}

ParamWriteReply exchangeRestoreDefault(TNetProxy *proxy, const TDevice &device, const QByteArray &paramID)
{
    ParamWriteReply reply;
    if (proxy)
        reply.ok = proxy->WriteParam(device, paramID, toBytes(ParamEditRules::restoreDefaultValue()), reply.echoed);
    return reply;
}

ParamWriteOutcome applyRestoreDefault(TParamItem &item, const QString &label, const ParamWriteReply &reply)
{
    ParamWriteOutcome outcome;
    if (reply.ok) {
        item.setValue(toText(reply.echoed));
        outcome.kind = ParamWriteOutcome::Written;
        outcome.tip = QStringLiteral("Succeed restore parameter [%1] default value!").arg(label);
    } else {
        outcome.kind = ParamWriteOutcome::Failed;
        outcome.tip = QStringLiteral("Failed on restore parameter [%1] default value!").arg(label);
    }
    outcome.value = item.Value();
    return outcome;
}

QString restoreDefaultRefusal(const TParamItem &item)
{
    const ParamRowKind kind = ParamEditRules::rowKind(item);
    // Unlike validateUserValue, hidden and label rows are refused here too, with the same message
    // as rows lacking write access.
    if (kind == ParamRowKind::Hidden || kind == ParamRowKind::Label || !ParamEditRules::isWritable(item))
        return QStringLiteral("Parameter %1 cannot be written.").arg(toText(item.ParamID()));
    return {};
}

std::vector<ParamSessionRow> buildParamRows(const TParamTable &table, const TResLanguageManager *languages)
{
    std::vector<ParamSessionRow> rows;
    for (int index = 0; index < TParamTable::GroupCountFixed; ++index) {
        ParamSessionRow category;
        category.groupIndex = index;
        category.caption = ParamEditRules::groupCaption(languages, index);
        // The category row is added before the null check, so the result always has one category
        // row per fixed group, even when the table lacks that group.
        rows.push_back(category);
        const TParamGroup *group = table.group(index);
        if (!group)
            continue;
        for (int i = 0; i < group->ItemCount(); ++i) {
            TParamItem *item = group->GetItems(i);
            const ParamRowKind kind = ParamEditRules::rowKind(*item);
            // Hidden items get no row, so a group whose members are all hidden shows only its
            // category row.
            if (kind == ParamRowKind::Hidden)
                continue;
            ParamSessionRow row;
            row.groupIndex = index;
            // The row keeps a pointer into the table, so rows must not outlive the table they were
            // built from.
            row.item = item;
            row.kind = kind;
            row.caption = item->ParamLabel(languages);
            rows.push_back(row);
        }
    }
    return rows;
}

} // namespace kerno
