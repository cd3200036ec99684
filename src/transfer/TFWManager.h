#pragma once

#include "transfer/TFWFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

namespace kerno {

// The firmware store: every firmware found in one folder ("FWFile" beside the program). A firmware is
// a sub-folder whose name is exactly six digits holding the binary image named like the folder and
// the text companion named folder + ".txt"; anything else in the folder is ignored.
//
// Only codes of exactly six ASCII digits ever become a path, so nothing a device asks for can reach a
// file outside the store. Entries are never removed; a firmware copied into the folder after the scan
// is found when first asked for. Thread-safe: one lock guards the list and the reference counts.
class TFWManager
{
public:
    static constexpr int CodeLength = 6;
    static inline const QString DefaultFolderName = QStringLiteral("FWFile");

    TFWManager() = default;
    TFWManager(const TFWManager &) = delete;
    TFWManager &operator=(const TFWManager &) = delete;

    // ScanPath on the store folder of the program's data folders (common/DataFolders.h).
    void ScanDefPath(const QString &programDir);
    // Adds every firmware of Path not known yet and remembers Path for later look-ups.
    void ScanPath(const QString &Path);
    QString Path() const;

    // A loaded firmware with a reference taken for the caller, or nullptr when Code is not a firmware
    // of the store or its files cannot be loaded. The caller gives the reference back with FreeFWRef.
    TFWFile *GetFWFile(QByteArrayView Code);
    void FreeFWRef(TFWFile *file);

    // The codes known, in the order found.
    QList<QByteArray> codes() const;
    // The reference count of a code (0 when unknown); for diagnostics and tests.
    int refCount(QByteArrayView Code) const;

    // Exactly six characters, each 0 to 9.
    static bool isFirmwareCode(QByteArrayView code);
    // folder/code/code and folder/code/code.txt are both files.
    static bool isFirmwareFolder(const QString &folder, QByteArrayView code);

private:
    TFWFile *find(QByteArrayView code) const; // caller holds FLock
    void addFile(const QString &folder, QByteArrayView code); // caller holds FLock

    std::vector<std::unique_ptr<TFWFile>> FFileList;
    mutable std::mutex FLock;
    QString FPath;
};

} // namespace kerno
