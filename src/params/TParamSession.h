#pragma once

#include "params/ParamSessionTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace kerno {

class TDevice;
class TFileTransceiver;
class TNetProxy;
class TParamItem;
class TParamTable;
class TParamTableLib;
class TResLanguageManager;

// The parameter editor of one device, apart from its widgets: reads the device's table version,
// finds the matching table in the library (fetching and storing it when the library has none),
// lists the rows the editor shows, reads every shown parameter, writes one value, and restores one
// or all parameters to their defaults. The parameter dialog and `kerno param list` sit on it.
//
// Threads: every call blocks the calling thread on device exchanges; call from one thread only (the
// user-interface thread in the program). Values read are stored in the items of the library's table,
// as the editor shows them from there.
//
// Ownership: the library, the languages, the device and the transceiver are not owned and must
// outlive the session. The proxy session is asked for before every exchange (it may go away while
// the editor is open); when there is none, nothing is sent and the call fails with
// disconnectedText().
class TParamSession
{
public:
    using ProxyProvider = std::function<TNetProxy *()>;
    // Fetches the table of version for device into targetFile; true when the file was saved. error
    // receives one sentence on failure. The program opens its upload window here.
    using TableFetch = std::function<bool(const TDevice &device, const QByteArray &version,
                                          const QString &targetFile, QString &error)>;

    // languages may be null (captions fall back to the IDs and the built-in group names). proxy names
    // the session to use at each exchange (null when there is none); an empty provider means none.
    TParamSession(TParamTableLib &lib, const TResLanguageManager *languages, ProxyProvider proxy);

    void SetDevice(TDevice *device) { FDevice = device; }
    TDevice *Device() const { return FDevice; }

    // The folder fetched tables are saved in ("Lib" of the program).
    void setLibDir(const QString &dir) { m_libDir = dir; }
    const QString &libDir() const { return m_libDir; }
    // The file transfer link a missing table is fetched over when no fetch hook is set (not owned).
    void setTransceiver(TFileTransceiver *transceiver) { m_transceiver = transceiver; }
    // Replaces the built-in fetch; an empty function restores it.
    void setTableFetch(TableFetch fetch) { m_fetch = std::move(fetch); }

    // Loading, up to the rows: refreshes the device information (by serial number when the device has
    // one), reads the table version (parameter 1200) and finds the table, fetching it when missing.
    // Clears the version, the table and the rows first. lastError() then holds one sentence.
    ParamLoadResult loadTable();
    // The rows of the loaded table in grid order; empty before a successful load.
    const std::vector<ParamSessionRow> &rows() const { return m_rows; }
    bool hasEditorRows() const;

    // Reads one parameter; on success the item's value becomes the value read. tip receives the
    // editor's tip. False without a device, a proxy session or an answer.
    bool readValue(TParamItem &item, QString *tip = nullptr);
    // Reads every editor row in grid order (a failed read does not stop the others); afterRow, when
    // given, is called after each read, e.g. to repaint. Returns the number of failed reads.
    int readAll(const std::function<void(const ParamSessionRow &row, bool ok, const QString &tip)> &afterRow = {});

    // Writes a value the installer typed. The table's rules are checked first: a value they refuse,
    // a read-only or hidden parameter, and one without write access are refused before anything is
    // sent; an unchanged value sends nothing. A write counts only when the device echoes the value.
    // When the device answered with another value, the parameter is read again so that the item
    // holds what the device holds.
    ParamWriteOutcome writeValue(TParamItem &item, const QString &typed);
    // Asks the device to restore one parameter's default; the item then holds the default the device
    // reports. Refused for label rows, hidden rows and parameters without write access.
    ParamWriteOutcome restoreDefault(TParamItem &item);
    // Asks the device to restore every parameter; the caller loads again afterwards.
    bool restoreAll(QString *tip = nullptr);

    const QByteArray &TableVersion() const { return FTableVersion; }
    // The table in use (owned by the library), or null.
    TParamTable *ParamTable() const { return FParamTable; }
    bool ParamLoaded() const { return FParamLoaded; }
    const QString &lastError() const { return m_lastError; }

    // The label of a parameter (language entry "MESG_TEXT_" + ID, or the ID).
    QString label(const TParamItem &item) const;

    static QString disconnectedText() { return QStringLiteral("The proxy is disconnected!"); }
    // The tip shown for a load that stopped; empty for Loaded and NoVersion.
    static QString loadTip(ParamLoadResult result);
    // "Read parameter [label] value ...", shown while one read runs.
    QString readingTip(const TParamItem &item) const;

private:
    TNetProxy *proxy() const;
    bool fetchTable();
    void buildRows();

    TParamTableLib &m_lib;
    const TResLanguageManager *m_languages = nullptr; // not owned
    ProxyProvider m_proxy;
    TDevice *FDevice = nullptr;                        // not owned
    TFileTransceiver *m_transceiver = nullptr;         // not owned
    TableFetch m_fetch;
    QString m_libDir;

    QByteArray FTableVersion;
    TParamTable *FParamTable = nullptr; // owned by the library
    bool FParamLoaded = false;
    std::vector<ParamSessionRow> m_rows;
    QString m_lastError;
};

} // namespace kerno
