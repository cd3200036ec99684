/*
 * Build turns the list of file names into FZippedStream: a single file is read into memory as it
 * is, while several files are copied into a temporary folder and stored uncompressed into an
 * archive there with libzip. That archive is then read back into memory. AddFile only appends
 * names. GetStream hands out the built bytes and fails until a Build has succeeded. IsFilesSame
 * compares name sets, which lets TMultiFileZipperManager reuse a zipper for a repeated request.
 */
#include "packaging/TMultiFileZipper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <algorithm>

namespace kerno {

namespace {

// Deleter for the early returns: zip_discard frees the archive without writing it.
struct ZipDiscarder
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};

} // namespace

void TMultiFileZipper::AddFile(const QStringList &aFileList)
{
    for (const QString &name : aFileList)
        FFileList.push_back(std::make_unique<TFileItem>(name));
}

void TMultiFileZipper::AddFile(const std::vector<std::unique_ptr<TFileItem>> &aFileList)
{
    // Only the name is taken, so the caller keeps its items and each one is stored here as a plain
    // TFileItem.
    for (const auto &item : aFileList)
        FFileList.push_back(std::make_unique<TFileItem>(item->FileName()));
}

QStringList TMultiFileZipper::fileNames() const
{
    QStringList names;
    for (const auto &item : FFileList)
        names.append(item->FileName());
    return names;
}

bool TMultiFileZipper::IsFilesSame(const QStringList &CompFileList) const
{
    // Set equality, not inclusion: a request for fewer files must not get an archive with extra
    // files, and a request for one file must get that file itself.
    const QStringList own = fileNames();
    // Only membership is checked, so {"a", "a"} and {"a"} compare equal.
    const auto inOwn = [&own](const QString &name) { return own.contains(name); };
    const auto inComp = [&CompFileList](const QString &name) { return CompFileList.contains(name); };
    return std::all_of(CompFileList.begin(), CompFileList.end(), inOwn)
           && std::all_of(own.begin(), own.end(), inComp);
}

Result<void> TMultiFileZipper::Build()
{
    if (FFileList.empty())
        return Result<void>::failure(QStringLiteral("None resource file to zip"));
    // One file needs no archive; its bytes become the stream unchanged.
    if (FFileList.size() == 1) {
        const QString &name = FFileList.front()->FileName();
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            return Result<void>::failure(QStringLiteral("Can't read %1: %2").arg(name, file.errorString()));
        // FZippedStream is replaced only on success; a failed Build leaves any earlier stream in
        // place.
        FZippedStream = file.readAll();
        return {};
    }
    auto zipped = zipFiles();
    if (!zipped)
        return Result<void>::failure(zipped.error());
    FZippedStream = std::move(zipped).value();
    return {};
}

Result<QByteArray> TMultiFileZipper::zipFiles() const
{
    // The temporary folder and everything in it are removed when temp goes out of scope, on
    // success and on failure alike.
    QTemporaryDir temp;
    if (!temp.isValid())
        return Result<QByteArray>::failure(QStringLiteral("Can't create temporary directory!"));
    const QDir folder(temp.path());

    // The files are copied first so that the archive holds one consistent snapshot, and so that two
    // files of the same name are caught before anything is packed.
    QStringList copies;
    for (const auto &item : FFileList) {
        // Entries use bare names, so "/a/x.bin" and "/b/x.bin" both map to "x.bin" and the second
        // one fails the exists check.
        const QString target = folder.filePath(QFileInfo(item->FileName()).fileName());
        if (QFileInfo::exists(target) || !QFile::copy(item->FileName(), target)) {
            return Result<QByteArray>::failure(
                QStringLiteral("Can't copy file %1 to temporary path").arg(item->FileName()));
        }
        copies.append(target);
    }

    const QString archiveName = folder.filePath(QString::fromLatin1(kArchiveName));
    int errorCode = 0;
    // ZIP_EXCL makes the open fail if the archive name already exists in the folder, for example
    // when one of the copied files is itself named R8300.zip.
    std::unique_ptr<zip_t, ZipDiscarder> archive(
        zip_open(QFile::encodeName(archiveName).constData(), ZIP_CREATE | ZIP_EXCL, &errorCode));
    if (!archive)
        return Result<QByteArray>::failure(QStringLiteral("Can't create %1").arg(archiveName));
    for (const QString &copy : copies) {
        const QString entryName = QFileInfo(copy).fileName();
        // Offset 0 and length -1 take the whole file; libzip reads it when the archive is closed.
        zip_source_t *source = zip_source_file(archive.get(), QFile::encodeName(copy).constData(), 0, -1);
        if (!source)
            return Result<QByteArray>::failure(QStringLiteral("Can't read %1").arg(copy));
        const zip_int64_t index =
            zip_file_add(archive.get(), entryName.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // A source that zip_file_add did not accept still belongs to the caller and must be
            // freed here.
            zip_source_free(source);
            return Result<QByteArray>::failure(QStringLiteral("Can't add %1 to %2: %3")
                                                   .arg(entryName, QString::fromLatin1(kArchiveName),
                                                        QString::fromUtf8(zip_strerror(archive.get()))));
        }
        // Stores the entry without compression.
        zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    // Writes the archive; if this fails, the handle is still valid for zip_strerror and the
    // unique_ptr discards it.
    if (zip_close(archive.get()) != 0) {
        return Result<QByteArray>::failure(QStringLiteral("Can't write %1: %2")
                                               .arg(QString::fromLatin1(kArchiveName),
                                                    QString::fromUtf8(zip_strerror(archive.get()))));
    }
    // After a successful zip_close the handle is already freed; releasing it stops the deleter
    // from freeing it a second time.
    archive.release(); // zip_close freed it

    QFile file(archiveName);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(QStringLiteral("Can't read %1").arg(archiveName));
    return file.readAll();
}

Result<QByteArray> TMultiFileZipper::GetStream() const
{
    if (!FZippedStream)
        return Result<QByteArray>::failure(QStringLiteral("Invalid Zip stream"));
    return *FZippedStream;
}

} // namespace kerno
