/*
 * Keeps the firmware entries in one list under one mutex and fills it by scanning a folder for
 * sub-folders that pass isFirmwareFolder. GetFWFile lends an entry out by code with a reference
 * taken, and FreeFWRef gives the reference back. When a code is unknown, GetFWFile checks the
 * remembered folder again, so a firmware copied in later is added on demand. find and addFile
 * assume the caller holds FLock, and every public method that reads or changes the list takes it
 * first.
 */
#include "transfer/TFWManager.h"

#include "common/DataFolders.h"

#include <QDir>
#include <QFileInfo>

namespace kerno {

bool TFWManager::isFirmwareCode(QByteArrayView code)
{
    if (code.size() != CodeLength)
        return false;
    // Bytes outside ASCII fall outside '0' to '9' whether char is signed or not, so "12345a" and
    // any non-ASCII name both fail.
    for (char c : code) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool TFWManager::isFirmwareFolder(const QString &folder, QByteArrayView code)
{
    // An empty folder would make the path start at "/", the file system root, so it is refused
    // before any path is built.
    if (folder.isEmpty() || !isFirmwareCode(code))
        return false;
    const QString name = QString::fromLatin1(code);
    const QString dir = folder + QLatin1Char('/') + name + QLatin1Char('/');
    return QFileInfo(dir).isDir() && QFileInfo(dir + name).isFile()
           && QFileInfo(dir + name + QStringLiteral(".txt")).isFile();
}

void TFWManager::ScanDefPath(const QString &programDir)
{
    ScanPath(DataFolders::sub(programDir, DefaultFolderName));
}

void TFWManager::ScanPath(const QString &Path)
{
    // cleanPath drops a trailing separator, so the '/' added by isFirmwareFolder and addFile is
    // never doubled. The listing is read before the lock so look-ups are not held up by the disk.
    QString folder = QDir::cleanPath(Path);
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    std::lock_guard guard(FLock);
    for (const QString &name : names) {
        const QByteArray code = name.toLatin1();
        // Codes already in the list are skipped, so scanning a folder twice adds nothing. Entries
        // from an earlier folder stay, with their own paths.
        if (name.size() == CodeLength && isFirmwareFolder(folder, code) && !find(code))
            addFile(folder, code);
    }
    // The folder is remembered even when it held no firmware; later look-ups of unknown codes
    // search it.
    FPath = folder;
}

QString TFWManager::Path() const
{
    std::lock_guard guard(FLock);
    return FPath;
}

TFWFile *TFWManager::GetFWFile(QByteArrayView Code)
{
    // Checked before anything else: the code comes from the network and is the only part of a path
    // that a device chooses.
    if (!isFirmwareCode(Code))
        return nullptr;
    std::lock_guard guard(FLock);
    TFWFile *file = find(Code);
    // An unknown code is added only when its folder holds both files; back() is the entry just
    // pushed.
    if (!file && isFirmwareFolder(FPath, Code)) {
        addFile(FPath, Code);
        file = FFileList.back().get();
    }
    if (!file)
        return nullptr;
    // When the load fails, the DecRef puts the count back to where it was and the caller gets
    // nullptr. The entry itself stays in the list.
    file->AddRef();
    if (!file->ResLoaded()) {
        file->DecRef();
        return nullptr;
    }
    return file;
}

void TFWManager::FreeFWRef(TFWFile *file)
{
    if (!file)
        return;
    std::lock_guard guard(FLock);
    // The same lock as GetFWFile, so an unload on the last release cannot interleave with a new
    // AddRef loading the same entry.
    file->DecRef();
}

QList<QByteArray> TFWManager::codes() const
{
    std::lock_guard guard(FLock);
    QList<QByteArray> result;
    for (const auto &file : FFileList)
        result.append(file->ResCode());
    return result;
}

int TFWManager::refCount(QByteArrayView Code) const
{
    std::lock_guard guard(FLock);
    const TFWFile *file = find(Code);
    return file ? file->RefCount() : 0;
}

TFWFile *TFWManager::find(QByteArrayView code) const
{
    for (const auto &file : FFileList) {
        if (file->ResCode() == code)
            return file.get();
    }
    return nullptr;
}

void TFWManager::addFile(const QString &folder, QByteArrayView code)
{
    const QString name = QString::fromLatin1(code);
    FFileList.push_back(std::make_unique<TFWFile>(folder + QLatin1Char('/') + name + QLatin1Char('/'), code.toByteArray()));
}

} // namespace kerno
