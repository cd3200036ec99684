/*
 * Drives the parameter editing of one device. LoadParameters refreshes the device's info and reads
 * its table version through the session service. versionRead then finds that table in the library
 * or fetches it into the library folder, tableFound fills the grid model, and readValues queues
 * the value reads in chunks whose answers valueRead applies row by row. Writes and restores go
 * through the same service and update one row when answered. A generation counter checked by the
 * callbacks lets a new load or cancelLoad make earlier answers be ignored, while m_loadCancel
 * stops the current load's queued operations.
 */
#include "app/models/DeviceParameterEditor.h"

#include "app/models/ParamGridModel.h"
#include "common/Text.h"
#include "common/TraceLog.h"
#include "params/ParamEditRules.h"
#include "params/ParamExchange.h"
#include "params/TParamSession.h"
#include "params/TParamTable.h"
#include "params/TParamTableFetcher.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "proxy/TNetProxy.h"
#include "transfer/TFileTransceiver.h"

#include <algorithm>

namespace kerno {

// Carries the first step of a load from the service's side to versionRead; result stays NoProxy
// when the operation ran without a proxy.
struct DeviceParameterEditor::LoadReply
{
    ParamLoadResult result = ParamLoadResult::NoProxy;
    QByteArray version;
    std::shared_ptr<const TDevice> device; // refreshed when the device answered
};

DeviceParameterEditor::TableFetch DeviceParameterEditor::udpTableFetch(TSessionService &service,
                                                                       TFileTransceiver *transceiver)
{
    // The returned function captures service by reference, so the service must outlive every copy
    // of this function.
    return [&service, transceiver](const TDevice &device, const QByteArray &, const QString &target, QObject *context,
                                   std::function<void(bool, const QString &)> done) {
        const QByteArray ip = device.IP_Addr();
        service.Run(
            context,
            [ip, target, transceiver](TNetProxy *) {
                // A transceiver of its own exists for this operation only and is opened only when
                // none was given.
                TFileTransceiver own;
                TFileTransceiver *link = transceiver;
                if (!link) {
                    // When the port cannot be opened, done receives false with a message naming
                    // the port.
                    if (!own.Open())
                        return std::make_pair(false, QStringLiteral("the file transfer port %1 cannot be opened")
                                                         .arg(own.LocalPort()));
                    link = &own;
                }
                TParamTableFetcher fetcher(link);
                const Result<void> fetched = fetcher.fetch(ip, target);
                return std::make_pair(fetched.ok(), fetched.error());
            },
            [done](std::pair<bool, QString> fetched) { done(fetched.first, fetched.second); });
    };
}

// device must not be null, since it is cloned at once. m_workDevice starts as that clone, and the
// fetch defaults to the file transfer port with a transceiver opened per fetch.
DeviceParameterEditor::DeviceParameterEditor(TSessionService &service, TParamTableLib &lib,
                                             const TResLanguageManager *languages, const QString &libDir,
                                             std::unique_ptr<TDevice> device, QObject *parent)
    : QObject(parent), m_service(service), m_lib(lib), m_languages(languages), m_libDir(libDir),
      m_device(std::move(device)), m_workDevice(m_device->Clone()), m_model(new ParamGridModel(this)),
      m_fetch(udpTableFetch(service))
{
}

DeviceParameterEditor::~DeviceParameterEditor()
{
    // Stops the operations of the last load that are still queued in the service.
    if (m_loadCancel)
        m_loadCancel->cancel();
}

QString DeviceParameterEditor::label(const TParamItem &item) const
{
    return item.ParamLabel(m_languages);
}

bool DeviceParameterEditor::canRestoreAll() const
{
    return m_model->hasEditorRows();
}

void DeviceParameterEditor::setTip(const QString &tip)
{
    m_tip = tip;
    emit tipChanged(m_tip);
}

void DeviceParameterEditor::setIcons(bool success, bool failure)
{
    // Emits only on a real change, so repeated calls with the same pair send no signal.
    if (m_successIcon == success && m_failureIcon == failure)
        return;
    m_successIcon = success;
    m_failureIcon = failure;
    emit iconsChanged();
}

void DeviceParameterEditor::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged(m_loading);
}

bool DeviceParameterEditor::LoadParameters()
{
    if (!isConnected())
        return false;
    // Any earlier load still running is cancelled and the generation is raised, so none of its
    // answers can mix into the new grid.
    if (m_loadCancel)
        m_loadCancel->cancel();
    m_loadCancel = std::make_shared<TOpCancel>();
    // If a load with generation 3 is still answering when this one takes 4, its callbacks compare
    // 3 with 4 and drop their results.
    const quint64 generation = ++m_generation;

    // All results of the previous load are cleared and announced as empty before the first
    // exchange, so an old version is never shown beside new rows.
    FTableVersion.clear();
    FParamTable = nullptr;
    FParamLoaded = false;
    emit versionChanged(QString());
    setIcons(false, false);
    m_model->setRows({});
    m_readsDone = 0;
    m_readsTotal = 0;
    m_readingRow = -1;
    emit progressChanged(0, 0);
    setLoading(true);

    // The exchange works on a fresh clone; versionRead adopts it only when the device answered.
    std::shared_ptr<TDevice> device = m_device->Clone();
    m_service.Run(
        this,
        [device](TNetProxy *proxy) {
            auto reply = std::make_shared<LoadReply>();
            if (!proxy)
                return reply;
            const bool refreshed = device->MFG_SN().isEmpty() ? proxy->LoadDeviceInfo(*device)
                                                              : proxy->LoadDeviceInfoByMFG_SN(*device);
            if (!refreshed) {
                reply->result = ParamLoadResult::DeviceInfoFailed;
                return reply;
            }
            // The device is handed back as soon as its info is refreshed, even if the version read
            // below fails, so the window keeps the details just reported.
            reply->device = device;
            if (!proxy->ReadParam(*device, TParamTable::versionParamID(), reply->version)) {
                reply->result = ParamLoadResult::VersionFailed;
                return reply;
            }
            // An empty version is a successful read of a device with no table version: the load
            // ends with the success icon and no rows.
            reply->result = reply->version.isEmpty() ? ParamLoadResult::NoVersion : ParamLoadResult::Loaded;
            return reply;
        },
        [this, generation](std::shared_ptr<LoadReply> reply) {
            if (generation == m_generation)
                versionRead(std::move(reply));
        },
        m_loadCancel);
    return true;
}

void DeviceParameterEditor::versionRead(std::shared_ptr<LoadReply> reply)
{
    if (reply->device) {
        // Later exchanges go to the address and number the device just reported.
        m_workDevice = reply->device;
        m_device = reply->device->Clone();
    }
    // Each failure ends the load with the failure icon. NoProxy shows the disconnected text; every
    // other failure shows the tip TParamSession gives for that result.
    switch (reply->result) {
    case ParamLoadResult::NoProxy:
    case ParamLoadResult::DeviceInfoFailed:
    case ParamLoadResult::VersionFailed:
    case ParamLoadResult::TableFailed:
        setIcons(false, true);
        setTip(reply->result == ParamLoadResult::NoProxy ? disconnectedText() : TParamSession::loadTip(reply->result));
        finishLoad();
        return;
    case ParamLoadResult::NoVersion:
        setIcons(true, false);
        finishLoad();
        return;
    case ParamLoadResult::Loaded:
        break;
    }
    FTableVersion = reply->version;
    emit versionChanged(toText(FTableVersion));
    // The library is searched first; a table is fetched from the device only when the library has
    // none of this version.
    FParamTable = m_lib.FindTableByVersion(FTableVersion);
    if (FParamTable) {
        tableFound();
        return;
    }

    const QString failed = TParamSession::loadTip(ParamLoadResult::TableFailed);
    // Without a library folder to write into, or without a fetch set, the load stops here as a
    // table failure.
    if (m_libDir.isEmpty() || !m_fetch) {
        setIcons(false, true);
        setTip(failed);
        finishLoad();
        return;
    }
    const QString target = ParamEditRules::tableFileName(m_libDir, FTableVersion);
    // The generation is taken now, so a fetch that answers after a new load or a cancel changes
    // nothing.
    const quint64 generation = m_generation;
    m_fetch(*m_workDevice, FTableVersion, target, this, [this, generation, target, failed](bool ok, const QString &error) {
        if (generation != m_generation)
            return;
        if (ok) {
            // The fetched file is added to the library and the lookup is tried again. A file that
            // arrived but holds no table of this version still ends as a failure, and is logged
            // with that reason.
            m_lib.AddFile(target);
            FParamTable = m_lib.FindTableByVersion(FTableVersion);
        }
        if (!FParamTable) {
            WriteLog(QStringLiteral("%1 %2 for device %3: %4")
                         .arg(failed, toText(FTableVersion), toText(m_device->BD_RM_MSStr()),
                              ok ? QStringLiteral("the file holds no table of that version") : error));
            setIcons(false, true);
            setTip(failed);
            finishLoad();
            return;
        }
        tableFound();
    });
}

void DeviceParameterEditor::tableFound()
{
    FParamLoaded = true;
    // Rows are built from the table before any read, so each parameter row is shown while its
    // value is still unread.
    m_model->setRows(buildParamRows(*FParamTable, m_languages));
    readValues();
}

void DeviceParameterEditor::readValues()
{
    const std::vector<ParamSessionRow> &rows = m_model->rows();
    const quint64 generation = m_generation;
    std::vector<int> editorRows;
    // Category rows carry no value and are skipped; editorRows keeps the model row index of each
    // parameter.
    for (int row = 0; row < int(rows.size()); ++row) {
        if (!rows[size_t(row)].isCategory())
            editorRows.push_back(row);
    }
    m_readsTotal = int(editorRows.size());
    // A few parameters per operation: each answer still shows at once, the rows fill in small steps,
    // and a write or a Cancel waits for a few reads at most.
    for (size_t from = 0; from < editorRows.size(); from += ReadsPerOperation) {
        std::vector<std::pair<int, QByteArray>> chunk;
        for (size_t i = from; i < std::min(editorRows.size(), from + ReadsPerOperation); ++i)
            chunk.emplace_back(editorRows[i], rows[size_t(editorRows[i])].item->ParamID());
        m_service.Run(
            this,
            [device = m_workDevice, chunk](TNetProxy *proxy) {
                std::vector<std::pair<int, ParamReadReply>> replies;
                for (const auto &[row, id] : chunk)
                    replies.emplace_back(row, exchangeRead(proxy, *device, id));
                return replies;
            },
            [this, generation](std::vector<std::pair<int, ParamReadReply>> replies) {
                for (const auto &[row, reply] : replies) {
                    // The generation is checked before each row, because handling a row emits
                    // signals whose slots may start another load or cancel this one.
                    if (generation != m_generation)
                        return;
                    valueRead(row, reply.ok, reply.value);
                }
            },
            m_loadCancel);
    }
    // Progress is announced once every chunk is queued, when the total is known; the answers
    // arrive later through the service.
    emit progressChanged(0, m_readsTotal);
    // A table with no parameters ends the load at once with the success icon, and keeps any
    // failure icon already shown.
    if (editorRows.empty()) {
        setIcons(true, m_failureIcon);
        finishLoad();
        return;
    }
    // Only the first parameter is marked Reading here; valueRead moves the mark on as answers come
    // in.
    const int first = editorRows.front();
    m_readingRow = first;
    m_model->setState(first, ParamGridModel::RowState::Reading);
    setTip(QStringLiteral("Read parameter [%1] value ...").arg(rows[size_t(first)].caption));
    emit readingRowChanged(first);
}

void DeviceParameterEditor::valueRead(int row, bool ok, const QByteArray &value)
{
    const std::vector<ParamSessionRow> &rows = m_model->rows();
    TParamItem &item = *rows[size_t(row)].item;
    ParamReadReply reply;
    reply.ok = ok;
    reply.value = value;
    const QString tip = applyRead(item, label(item), reply);
    // On success the shown text comes from the item's value after applyRead; on failure it is the
    // item's failed-read text.
    m_model->showValue(row,
                       ok ? ParamEditRules::displayText(item, item.Value()) : ParamEditRules::failedReadText(item),
                       ok ? ParamGridModel::RowState::Read : ParamGridModel::RowState::ReadFailed);
    // A failed read adds the failure icon and leaves the success icon as it was.
    if (!ok)
        setIcons(m_successIcon, true);
    setTip(tip);
    ++m_readsDone;
    emit progressChanged(m_readsDone, m_readsTotal);

    // When the last answer arrives, for example the 20th of 20, the load ends with the success
    // icon. A failure icon set by any failed read stays on.
    if (m_readsDone >= m_readsTotal) {
        setIcons(true, m_failureIcon);
        finishLoad();
        return;
    }
    // The Reading mark moves to the first parameter row after the one just answered, skipping
    // categories.
    for (int next = row + 1; next < int(rows.size()); ++next) {
        if (rows[size_t(next)].isCategory())
            continue;
        m_readingRow = next;
        m_model->setState(next, ParamGridModel::RowState::Reading);
        emit readingRowChanged(next);
        break;
    }
}

void DeviceParameterEditor::finishLoad()
{
    m_readingRow = -1;
    setLoading(false);
    // After a restore all, the end of the reload reports the restore instead of the last read's
    // tip.
    if (m_tipAfterLoad) {
        m_tipAfterLoad = false;
        setTip(QStringLiteral("Succeed restore all parameters!"));
    }
    emit loadFinished();
}

void DeviceParameterEditor::cancelLoad()
{
    // With no load running there is nothing to stop, and the tip is left as it is.
    if (!m_loading)
        return;
    if (m_loadCancel)
        m_loadCancel->cancel();
    // Raising the generation drops the answers of reads the service already did but has not yet
    // delivered.
    ++m_generation;
    // The row marked Reading goes back to Unread; rows already read keep their values.
    if (m_readingRow >= 0)
        m_model->setState(m_readingRow, ParamGridModel::RowState::Unread);
    // A reload that follows a restore all does not report success when it is cancelled.
    m_tipAfterLoad = false;
    setTip(QStringLiteral("Stopped reading the parameters: %1 of %2 read.").arg(m_readsDone).arg(m_readsTotal));
    finishLoad();
}

bool DeviceParameterEditor::writeValue(int row, const QString &typed)
{
    if (!isConnected())
        return false;
    const std::vector<ParamSessionRow> &rows = m_model->rows();
    // An out-of-range or category row returns true with nothing done; false means only that there
    // is no session.
    if (row < 0 || row >= int(rows.size()) || rows[size_t(row)].isCategory())
        return true;
    TParamItem *item = rows[size_t(row)].item;
    // The typed text is checked first; a rejected value shows the rules' message in the tip and is
    // not sent.
    const Result<QString> checked = ParamEditRules::validateUserValue(*item, typed);
    if (!checked) {
        setTip(checked.error());
        return true;
    }
    const QString value = checked.value();
    if (ParamEditRules::isUnchanged(*item, value))
        return true;
    m_model->setState(row, ParamGridModel::RowState::Writing);
    const quint64 generation = m_generation;
    m_service.Run(
        this,
        [device = m_workDevice, id = item->ParamID(), bytes = toBytes(value)](TNetProxy *proxy) {
            return exchangeWrite(proxy, *device, id, bytes);
        },
        [this, generation, row, item, value](ParamWriteReply reply) {
            // applyWrite runs and its tip is shown for every answer. The row is redrawn only when
            // no load began since, because a new load resets the model rows.
            const ParamWriteOutcome outcome = applyWrite(*item, label(*item), value, reply);
            if (generation == m_generation)
                m_model->showValue(row, ParamEditRules::displayText(*item, outcome.value), ParamGridModel::RowState::Read);
            setTip(outcome.tip);
        });
    return true;
}

bool DeviceParameterEditor::restoreDefault(int row)
{
    if (!isConnected())
        return false;
    const std::vector<ParamSessionRow> &rows = m_model->rows();
    if (row < 0 || row >= int(rows.size()) || rows[size_t(row)].isCategory())
        return true;
    TParamItem *item = rows[size_t(row)].item;
    if (const QString refusal = restoreDefaultRefusal(*item); !refusal.isEmpty()) {
        setTip(refusal);
        return true;
    }
    // The state before the restore is kept, so an outcome other than Written puts the row back as
    // it was, read or unread.
    const ParamGridModel::RowState before = m_model->state(row);
    m_model->setState(row, ParamGridModel::RowState::Writing);
    const quint64 generation = m_generation;
    m_service.Run(
        this,
        [device = m_workDevice, id = item->ParamID()](TNetProxy *proxy) {
            return exchangeRestoreDefault(proxy, *device, id);
        },
        [this, generation, row, item, before](ParamWriteReply reply) {
            const ParamWriteOutcome outcome = applyRestoreDefault(*item, label(*item), reply);
            if (generation == m_generation) {
                if (outcome.kind == ParamWriteOutcome::Written)
                    m_model->showValue(row, ParamEditRules::displayText(*item, outcome.value),
                                       ParamGridModel::RowState::Read);
                else
                    m_model->setState(row, before);
            }
            setTip(outcome.tip);
            // restoreDone is emitted only while the rows are still those of the load that was
            // current when the restore was queued.
            if (generation == m_generation)
                emit restoreDone(row);
        });
    return true;
}

bool DeviceParameterEditor::restoreAll()
{
    if (!isConnected())
        return false;
    m_service.Run(
        this,
        [device = m_workDevice](TNetProxy *proxy) { return proxy && proxy->RestoreAllParam(*device); },
        [this](bool ok) {
            if (!ok) {
                setTip(QStringLiteral("Failed on restore all parameters!"));
                return;
            }
            // The flag is set before the reload, so finishLoad shows the restore message when the
            // reload ends. If the session is gone by then, the flag is cleared and the
            // disconnected text is shown instead.
            m_tipAfterLoad = true;
            if (!LoadParameters()) {
                m_tipAfterLoad = false;
                setTip(disconnectedText());
            }
        });
    return true;
}

} // namespace kerno
