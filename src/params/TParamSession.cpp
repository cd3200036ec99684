#include "params/TParamSession.h"

#include "common/Text.h"
#include "params/TParamTable.h"
#include "params/TParamTableFetcher.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"

namespace kerno {

TParamSession::TParamSession(TParamTableLib &lib, const TResLanguageManager *languages, ProxyProvider proxy)
    : m_lib(lib), m_languages(languages), m_proxy(std::move(proxy))
{
}

TNetProxy *TParamSession::proxy() const
{
    return m_proxy ? m_proxy() : nullptr;
}

QString TParamSession::label(const TParamItem &item) const
{
    return item.ParamLabel(m_languages);
}

QString TParamSession::loadTip(ParamLoadResult result)
{
    switch (result) {
    case ParamLoadResult::Loaded:
    case ParamLoadResult::NoVersion:
        break;
    case ParamLoadResult::NoProxy:
        return disconnectedText();
    case ParamLoadResult::DeviceInfoFailed:
        return QStringLiteral("Failed on read device information");
    case ParamLoadResult::VersionFailed:
        return QStringLiteral("Failed on read parameter table version");
    case ParamLoadResult::TableFailed:
        return QStringLiteral("Failed on load device parameter table");
    }
    return {};
}

QString TParamSession::readingTip(const TParamItem &item) const
{
    return QStringLiteral("Read parameter [%1] value ...").arg(label(item));
}

ParamLoadResult TParamSession::loadTable()
{
    FTableVersion.clear();
    FParamTable = nullptr;
    FParamLoaded = false;
    m_rows.clear();
    m_lastError.clear();

    TNetProxy *link = proxy();
    if (!link) {
        m_lastError = disconnectedText();
        return ParamLoadResult::NoProxy;
    }
    if (!FDevice) {
        m_lastError = QStringLiteral("No device is chosen.");
        return ParamLoadResult::DeviceInfoFailed;
    }
    const bool refreshed = FDevice->MFG_SN().isEmpty() ? link->LoadDeviceInfo(*FDevice)
                                                       : link->LoadDeviceInfoByMFG_SN(*FDevice);
    if (!refreshed) {
        m_lastError = loadTip(ParamLoadResult::DeviceInfoFailed);
        return ParamLoadResult::DeviceInfoFailed;
    }
    QByteArray version;
    if (!link->ReadParam(*FDevice, TParamTable::versionParamID(), version)) {
        m_lastError = loadTip(ParamLoadResult::VersionFailed);
        return ParamLoadResult::VersionFailed;
    }
    FTableVersion = version;
    if (FTableVersion.isEmpty())
        return ParamLoadResult::NoVersion;

    FParamTable = m_lib.FindTableByVersion(FTableVersion);
    if (!FParamTable && !fetchTable())
        return ParamLoadResult::TableFailed;
    buildRows();
    FParamLoaded = true;
    return ParamLoadResult::Loaded;
}

bool TParamSession::fetchTable()
{
    const QString failed = loadTip(ParamLoadResult::TableFailed);
    if (m_libDir.isEmpty()) {
        m_lastError = failed + QStringLiteral(": no library folder is set.");
        return false;
    }
    const QString target = ParamEditRules::tableFileName(m_libDir, FTableVersion);
    QString error;
    bool saved = false;
    if (m_fetch) {
        saved = m_fetch(*FDevice, FTableVersion, target, error);
    } else {
        TParamTableFetcher fetcher(m_transceiver);
        const Result<void> fetched = fetcher.fetch(FDevice->IP_Addr(), target);
        saved = fetched.ok();
        error = fetched.error();
    }
    if (!saved) {
        m_lastError = error.isEmpty() ? failed : failed + QStringLiteral(": ") + error;
        return false;
    }
    m_lib.AddFile(target);
    FParamTable = m_lib.FindTableByVersion(FTableVersion);
    if (!FParamTable) {
        m_lastError = failed + QStringLiteral(": the file %1 from the device holds no table of version %2.")
                                   .arg(target, toText(FTableVersion));
        return false;
    }
    return true;
}

void TParamSession::buildRows()
{
    m_rows.clear();
    if (!FParamTable)
        return;
    for (int index = 0; index < TParamTable::GroupCountFixed; ++index) {
        ParamSessionRow category;
        category.groupIndex = index;
        category.caption = ParamEditRules::groupCaption(m_languages, index);
        m_rows.push_back(category);
        const TParamGroup *group = FParamTable->group(index);
        if (!group)
            continue;
        for (int i = 0; i < group->ItemCount(); ++i) {
            TParamItem *item = group->GetItems(i);
            const ParamRowKind kind = ParamEditRules::rowKind(*item);
            if (kind == ParamRowKind::Hidden)
                continue;
            ParamSessionRow row;
            row.groupIndex = index;
            row.item = item;
            row.kind = kind;
            row.caption = label(*item);
            m_rows.push_back(row);
        }
    }
}

bool TParamSession::hasEditorRows() const
{
    for (const ParamSessionRow &row : m_rows)
        if (!row.isCategory())
            return true;
    return false;
}

bool TParamSession::readValue(TParamItem &item, QString *tip)
{
    TNetProxy *link = proxy();
    QByteArray value;
    const bool ok = link && FDevice && link->ReadParam(*FDevice, item.ParamID(), value);
    if (ok)
        item.setValue(toText(value));
    if (tip) {
        if (!link)
            *tip = disconnectedText();
        else
            *tip = (ok ? QStringLiteral("Succeed read parameter [%1] value")
                       : QStringLiteral("Failed on read parameter [%1] value"))
                       .arg(label(item));
    }
    return ok;
}

int TParamSession::readAll(const std::function<void(const ParamSessionRow &, bool, const QString &)> &afterRow)
{
    int failures = 0;
    for (const ParamSessionRow &row : m_rows) {
        if (row.isCategory())
            continue;
        QString tip;
        const bool ok = readValue(*row.item, &tip);
        if (!ok)
            ++failures;
        if (afterRow)
            afterRow(row, ok, tip);
    }
    return failures;
}

ParamWriteOutcome TParamSession::writeValue(TParamItem &item, const QString &typed)
{
    ParamWriteOutcome outcome;
    outcome.value = item.Value();
    TNetProxy *link = proxy();
    if (!link || !FDevice) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = link ? QStringLiteral("No device is chosen.") : disconnectedText();
        return outcome;
    }
    const Result<QString> checked = ParamEditRules::validateUserValue(item, typed);
    if (!checked) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = checked.error();
        return outcome;
    }
    const QString value = checked.value();
    if (ParamEditRules::isUnchanged(item, value)) {
        outcome.kind = ParamWriteOutcome::Unchanged;
        return outcome;
    }
    // Stays null unless the device answered "Succ" with a value.
    QByteArray echoed;
    if (link->WriteParam(*FDevice, item.ParamID(), toBytes(value), echoed)) {
        // The reset word typed into a text row resets the parameter: the row shows the default the
        // device now holds, not the word.
        item.setValue(value == ParamEditRules::restoreDefaultValue() ? toText(echoed) : value);
        outcome.kind = ParamWriteOutcome::Written;
        outcome.tip = QStringLiteral("Succeed write parameter [%1] value [%2]!").arg(label(item), value);
    } else {
        // The device took something else than what was sent: learn what it holds now, so the row
        // does not show a value the device no longer has.
        if (!echoed.isNull()) {
            QByteArray now;
            if (link->ReadParam(*FDevice, item.ParamID(), now))
                item.setValue(toText(now));
        }
        outcome.kind = ParamWriteOutcome::Failed;
        outcome.tip = QStringLiteral("Failed on write parameter [%1] value [%2]!").arg(label(item), value);
    }
    outcome.value = item.Value();
    return outcome;
}

ParamWriteOutcome TParamSession::restoreDefault(TParamItem &item)
{
    ParamWriteOutcome outcome;
    outcome.value = item.Value();
    TNetProxy *link = proxy();
    if (!link || !FDevice) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = link ? QStringLiteral("No device is chosen.") : disconnectedText();
        return outcome;
    }
    const ParamRowKind kind = ParamEditRules::rowKind(item);
    if (kind == ParamRowKind::Hidden || kind == ParamRowKind::Label || !ParamEditRules::isWritable(item)) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = QStringLiteral("Parameter %1 cannot be written.").arg(toText(item.ParamID()));
        return outcome;
    }
    QByteArray echoed;
    if (link->WriteParam(*FDevice, item.ParamID(), toBytes(ParamEditRules::restoreDefaultValue()), echoed)) {
        item.setValue(toText(echoed));
        outcome.kind = ParamWriteOutcome::Written;
        outcome.tip = QStringLiteral("Succeed restore parameter [%1] default value!").arg(label(item));
    } else {
        outcome.kind = ParamWriteOutcome::Failed;
        outcome.tip = QStringLiteral("Failed on restore parameter [%1] default value!").arg(label(item));
    }
    outcome.value = item.Value();
    return outcome;
}

bool TParamSession::restoreAll(QString *tip)
{
    TNetProxy *link = proxy();
    const bool ok = link && FDevice && link->RestoreAllParam(*FDevice);
    if (tip) {
        if (!link)
            *tip = disconnectedText();
        else
            *tip = ok ? QStringLiteral("Succeed restore all parameters!")
                      : QStringLiteral("Failed on restore all parameters!");
    }
    return ok;
}

} // namespace kerno
