#pragma once

#include "ops/TSessionService.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kerno {

class ParamGridModel;
class TDevice;
class TFileTransceiver;
class TParamItem;
class TParamTable;
class TParamTableLib;
class TResLanguageManager;

// What the parameter dialog does, apart from its widgets: loads the device's table (version, lookup,
// fetch when the library lacks it), fills the grid model, reads every shown value, writes a value the
// installer changed, restores one or all parameters to their defaults.
//
// Every device exchange is an operation of the session service, so the window never waits on the
// network: the reads of a load are queued one per parameter and each row fills as its answer comes
// back; cancelLoad() drops the reads not yet done. The table's items belong to the library and are
// touched only here, on the user-interface thread; the exchanges work on a copy of the device.
class DeviceParameterEditor : public QObject
{
    Q_OBJECT

public:
    // Fetches the table of version from the device into target; done(ok, error) on context's thread.
    using TableFetch = std::function<void(const TDevice &device, const QByteArray &version, const QString &target,
                                          QObject *context, std::function<void(bool ok, const QString &error)> done)>;

    // The fetch over the file transfer port: transceiver when given (not owned, must outlive the
    // service's operations), otherwise one opened on the tool's file transfer port for the fetch.
    static TableFetch udpTableFetch(TSessionService &service, TFileTransceiver *transceiver = nullptr);

    // service, lib and languages are not owned and must outlive the editor; languages may be null.
    DeviceParameterEditor(TSessionService &service, TParamTableLib &lib, const TResLanguageManager *languages,
                          const QString &libDir, std::unique_ptr<TDevice> device, QObject *parent = nullptr);
    ~DeviceParameterEditor() override;

    void setTableFetch(TableFetch fetch) { m_fetch = std::move(fetch); }

    ParamGridModel *model() const { return m_model; }
    const TDevice &device() const { return *m_device; }
    bool isConnected() const { return m_service.isConnected(); }

    // The steps below return false, doing nothing, when there is no proxy session: the window then
    // shows disconnectedText().
    bool LoadParameters();
    void cancelLoad();
    // row: a position in the model's rows().
    bool writeValue(int row, const QString &typed);
    bool restoreDefault(int row);
    bool restoreAll();

    static QString disconnectedText() { return QStringLiteral("The proxy is disconnected!"); }
    // Parameters read by one operation of the service.
    static constexpr size_t ReadsPerOperation = 8;

    const QByteArray &TableVersion() const { return FTableVersion; }
    TParamTable *ParamTable() const { return FParamTable; }
    bool ParamLoaded() const { return FParamLoaded; }
    bool isLoading() const { return m_loading; }
    bool successIcon() const { return m_successIcon; }
    bool failureIcon() const { return m_failureIcon; }
    const QString &tip() const { return m_tip; }
    int readsDone() const { return m_readsDone; }
    int readsTotal() const { return m_readsTotal; }
    // Whether "Restore All To Default" may be pressed: the grid has parameter rows.
    bool canRestoreAll() const;
    // The row being read (to scroll it into view), or -1.
    int readingRow() const { return m_readingRow; }

signals:
    void tipChanged(const QString &tip);
    void versionChanged(const QString &version);
    void iconsChanged();
    void loadingChanged(bool loading);
    void progressChanged(int done, int total);
    void readingRowChanged(int row);
    // A load ended (finished, stopped or failed); rows read so far stay.
    void loadFinished();
    // A restore of one parameter ended; the window moves the focus away and back.
    void restoreDone(int row);

private:
    struct LoadReply;

    void setTip(const QString &tip);
    void setIcons(bool success, bool failure);
    void setLoading(bool loading);
    void versionRead(std::shared_ptr<LoadReply> reply);
    void tableFound();
    void readValues();
    void valueRead(int row, bool ok, const QByteArray &value);
    void finishLoad();
    QString label(const TParamItem &item) const;

    TSessionService &m_service;
    TParamTableLib &m_lib;
    const TResLanguageManager *m_languages;
    QString m_libDir;
    std::unique_ptr<TDevice> m_device;           // the window's copy
    std::shared_ptr<const TDevice> m_workDevice; // what the exchanges use on the service's thread
    ParamGridModel *m_model = nullptr;
    TableFetch m_fetch;

    QByteArray FTableVersion;
    TParamTable *FParamTable = nullptr; // owned by the library
    bool FParamLoaded = false;
    bool m_loading = false;
    bool m_successIcon = false;
    bool m_failureIcon = false;
    bool m_tipAfterLoad = false; // "restore all" reports once its load is over
    QString m_tip;
    int m_readsDone = 0;
    int m_readsTotal = 0;
    int m_readingRow = -1;
    quint64 m_generation = 0;    // a load's answers are dropped once another load started
    TOpCancelPtr m_loadCancel;
};

} // namespace kerno
