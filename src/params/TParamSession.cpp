/*
 * Drives the parameter editing of one device without any widgets. loadTable first clears the
 * version, table, rows and last error, then refreshes the device, reads the version parameter and
 * looks the table up in the library; only when the library has none does it fall back to
 * fetchTable, and it builds the rows last. Each exchange asks the proxy provider afresh, so a
 * session that went away between calls shows up as a disconnect. Reads, writes and restores pass
 * the device reply to a matching apply helper, which updates the item and builds the editor's tip
 * or outcome.
 */
#include "params/TParamSession.h"

#include "common/Text.h"
#include "params/ParamExchange.h"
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
    // An empty provider and a provider that returns null give the same null link, so callers only
    // check the pointer.
    return m_proxy ? m_proxy() : nullptr;
}

QString TParamSession::label(const TParamItem &item) const
{
    return item.ParamLabel(m_languages);
}

QString TParamSession::loadTip(ParamLoadResult result)
{
    // Loaded and NoVersion fall through to the empty text; for NoVersion the caller decides what
    // to show.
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
    // Reached for Loaded, NoVersion, and any enum value outside the listed cases.
    return {};
}

QString TParamSession::readingTip(const TParamItem &item) const
{
    return QStringLiteral("Read parameter [%1] value ...").arg(label(item));
}

ParamLoadResult TParamSession::loadTable()
{
    // Cleared first so that a load that stops early leaves rows() empty and ParamLoaded() false,
    // rather than showing the previous table.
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
    // A device with a serial number is refreshed by that number, any other by the plain lookup; if
    // either fails, the load stops before any parameter is read.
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
    // An empty version returns without setting lastError, because no table can be matched to it;
    // the rows stay empty.
    if (FTableVersion.isEmpty())
        return ParamLoadResult::NoVersion;

    FParamTable = m_lib.FindTableByVersion(FTableVersion);
    // fetchTable sets lastError itself when it fails, so this line only maps that failure to
    // TableFailed.
    if (!FParamTable && !fetchTable())
        return ParamLoadResult::TableFailed;
    buildRows();
    FParamLoaded = true;
    return ParamLoadResult::Loaded;
}

bool TParamSession::fetchTable()
{
    // Every failure sentence begins with the TableFailed tip, so lastError reads alike whichever
    // step failed.
    const QString failed = loadTip(ParamLoadResult::TableFailed);
    if (m_libDir.isEmpty()) {
        m_lastError = failed + QStringLiteral(": no library folder is set.");
        return false;
    }
    const QString target = ParamEditRules::tableFileName(m_libDir, FTableVersion);
    QString error;
    bool saved = false;
    // A hook set by setTableFetch replaces the built-in upload; otherwise the fetcher uses the
    // transceiver, and a null transceiver makes the fetch fail with the fetcher's own sentence.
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
    // The saved file is added to the library and the lookup is repeated; a file whose table
    // carries another version leaves the table null, and the message then names both the path and
    // the version.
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
    // Without a table the rows stay empty after the clear above.
    if (FParamTable)
        m_rows = buildParamRows(*FParamTable, m_languages);
}

bool TParamSession::hasEditorRows() const
{
    // Returns true at the first non-category row; a table made only of category rows gives false.
    for (const ParamSessionRow &row : m_rows)
        if (!row.isCategory())
            return true;
    return false;
}

bool TParamSession::readValue(TParamItem &item, QString *tip)
{
    TNetProxy *link = proxy();
    // Without a device no exchange is made, and a default-constructed reply is handed to applyRead
    // instead.
    const ParamReadReply reply = FDevice ? exchangeRead(link, *FDevice, item.ParamID()) : ParamReadReply{};
    const QString applied = applyRead(item, label(item), reply);
    if (tip)
        *tip = link ? applied : disconnectedText();
    return reply.ok;
}

int TParamSession::readAll(const std::function<void(const ParamSessionRow &, bool, const QString &)> &afterRow)
{
    int failures = 0;
    // Category rows are skipped, and a failed read is only counted, so the walk goes on. For
    // example, ten editor rows with two failures call afterRow ten times and return 2.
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
    // Starts as the item's current value, so a refused or unchanged write reports what the item
    // already holds.
    outcome.value = item.Value();
    TNetProxy *link = proxy();
    // This is checked before the rules are applied, so a missing proxy is reported even for a
    // value the rules would refuse; when the link and the device are both missing, the disconnect
    // text is used.
    if (!link || !FDevice) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = link ? QStringLiteral("No device is chosen.") : disconnectedText();
        return outcome;
    }
    // What is compared and sent below is the value the rules return, not the typed text.
    const Result<QString> checked = ParamEditRules::validateUserValue(item, typed);
    if (!checked) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = checked.error();
        return outcome;
    }
    const QString value = checked.value();
    // An unchanged value returns without any exchange.
    if (ParamEditRules::isUnchanged(item, value)) {
        outcome.kind = ParamWriteOutcome::Unchanged;
        return outcome;
    }
    // applyWrite receives both the value sent and the device reply, and decides the outcome kind
    // and tip from them.
    return applyWrite(item, label(item), value, exchangeWrite(link, *FDevice, item.ParamID(), toBytes(value)));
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
    // A non-empty refusal text stops the restore before anything is sent.
    if (const QString refusal = restoreDefaultRefusal(item); !refusal.isEmpty()) {
        outcome.kind = ParamWriteOutcome::Refused;
        outcome.tip = refusal;
        return outcome;
    }
    return applyRestoreDefault(item, label(item), exchangeRestoreDefault(link, *FDevice, item.ParamID()));
}

bool TParamSession::restoreAll(QString *tip)
{
    TNetProxy *link = proxy();
    // Because of short-circuiting, RestoreAllParam is never called without both a link and a
    // device.
    const bool ok = link && FDevice && link->RestoreAllParam(*FDevice);
    if (tip) {
        // A link without a device is reported as a failed restore, not as a disconnect.
        if (!link)
            *tip = disconnectedText();
        else
            *tip = ok ? QStringLiteral("Succeed restore all parameters!")
                      : QStringLiteral("Failed on restore all parameters!");
    }
    return ok;
}

} // namespace kerno
