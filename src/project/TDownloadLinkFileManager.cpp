/*
 * Keeps the in-memory list of link files for one folder and keeps that folder's FileList.lmf in
 * step with it. Loading reads the list file first, then scans for ".lnf" files. IsLinkFileExists
 * compares bare names without regard to case, so each file is loaded once and listed files come
 * first, in list order. AddLinkFile, UpdateFile and DeleteFile first write or remove the ".lnf"
 * file, then rewrite the list through SaveDefault in FFileList order.
 */
#include "project/TDownloadLinkFileManager.h"

#include "common/Text.h"
#include "project/TDownloadFileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kerno {

TDownloadLinkFileManager::TDownloadLinkFileManager(const QString &baseFolder)
    : m_folder(QDir(baseFolder).filePath(QString::fromLatin1(kFolderName)))
{
}

void TDownloadLinkFileManager::LoadDefault()
{
    // A missing folder leaves the list empty and creates nothing.
    if (!QFileInfo(m_folder).isDir())
        return;
    const QString listFile = QDir(m_folder).filePath(QString::fromLatin1(kListFileName));
    if (QFileInfo::exists(listFile))
        LoadFromFile(listFile);
    ScanDir(m_folder);
}

void TDownloadLinkFileManager::LoadFromFile(const QString &aFileName)
{
    const std::optional<QStringList> paths = readListFile(aFileName, kListFileType);
    if (!paths)
        return;
    for (const QString &path : *paths) {
        // Names already held are skipped, so reading the same list twice adds nothing.
        if (!IsLinkFileExists(QFileInfo(path).fileName()))
            loadLinkFile(path);
    }
    // Recorded only when the list parsed as a link list.
    FFileName = aFileName;
    // Under LoadDefault this scans m_folder, which LoadDefault scans again afterwards; that second
    // scan finds every name already held.
    ScanDir(QFileInfo(aFileName).absolutePath());
}

void TDownloadLinkFileManager::ScanDir(const QString &Path)
{
    // Sorted by name, so files missing from the list are appended in name order after the listed
    // ones.
    const QFileInfoList files = QDir(Path).entryInfoList({QStringLiteral("*.lnf")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        if (!IsLinkFileExists(info.fileName()))
            loadLinkFile(info.absoluteFilePath());
    }
}

QString TDownloadLinkFileManager::GetLinkFileName(const QByteArray &ModelType, const QByteArray &Remark)
{
    // Model "M1" with remark "R" gives "M1.RM_Update.R.lnf"; an empty remark gives
    // "M1.RM_Update..lnf".
    return toText(ModelType) + QLatin1String(".RM_Update.") + toText(Remark) + QLatin1String(".lnf");
}

bool TDownloadLinkFileManager::IsLinkFileExists(const QString &aFileName) const
{
    return std::any_of(FFileList.begin(), FFileList.end(), [&aFileName](const auto &link) {
        return link->FileName().compare(aFileName, Qt::CaseInsensitive) == 0;
    });
}

Result<QString> TDownloadLinkFileManager::targetFor(const TDownloadLinkFile &linkFile) const
{
    const QString name = GetLinkFileName(linkFile.ModelType(), linkFile.Remark());
    // Model and remark are typed by the installer; they must not steer the file out of the folder.
    if (!isBareFileName(name))
        return Result<QString>::failure(QStringLiteral("\"%1\" is not a valid file name").arg(name));
    // Always inside m_folder, whatever folder the file was loaded from.
    return QDir(m_folder).filePath(name);
}

Result<TDownloadLinkFile *> TDownloadLinkFileManager::AddLinkFile(std::unique_ptr<TDownloadLinkFile> linkFile)
{
    auto target = targetFor(*linkFile);
    if (!target)
        return Result<TDownloadLinkFile *>::failure(target.error());
    // The file is written before ownership is taken. On failure linkFile is destroyed here and
    // FFileList stays unchanged.
    if (auto saved = linkFile->SaveToFile(target.value()); !saved)
        return Result<TDownloadLinkFile *>::failure(saved.error());
    FFileList.push_back(std::move(linkFile));
    TDownloadLinkFile *added = FFileList.back().get();
    // When only the list rewrite fails, the link file is already on disk and in FFileList, yet the
    // caller gets a failure.
    if (auto listed = SaveDefault(); !listed)
        return Result<TDownloadLinkFile *>::failure(listed.error());
    return added;
}

Result<void> TDownloadLinkFileManager::UpdateFile(TDownloadLinkFile *linkFile)
{
    auto target = targetFor(*linkFile);
    if (!target)
        return Result<void>::failure(target.error());
    // Captured now because SaveToFile replaces FileName with the new name.
    const QString oldName = linkFile->FileName();
    if (auto saved = linkFile->SaveToFile(target.value()); !saved)
        return saved;
    // The old file is removed only after the new one was written. An unchanged name means the save
    // overwrote the file in place.
    if (!oldName.isEmpty() && oldName != linkFile->FileName()) {
        const QString oldPath = QDir(m_folder).filePath(oldName);
        if (QFileInfo::exists(oldPath) && !QFile::remove(oldPath))
            return Result<void>::failure(QStringLiteral("Can't delete %1").arg(oldPath));
    }
    return SaveDefault();
}

Result<void> TDownloadLinkFileManager::DeleteFile(TDownloadLinkFile *linkFile)
{
    // Matched by pointer identity. A pointer not held here fails without touching the disk.
    const auto it = std::find_if(FFileList.begin(), FFileList.end(),
                                 [linkFile](const auto &item) { return item.get() == linkFile; });
    if (it == FFileList.end())
        return Result<void>::failure(QStringLiteral("The link file is not listed"));
    // The file goes first. If it cannot be deleted, the entry stays listed.
    if (!linkFile->FileName().isEmpty()) {
        const QString path = QDir(m_folder).filePath(linkFile->FileName());
        if (QFileInfo::exists(path) && !QFile::remove(path))
            return Result<void>::failure(QStringLiteral("Can't delete %1").arg(path));
    }
    // Destroys the object, so the caller's pointer is no longer valid.
    FFileList.erase(it);
    return SaveDefault();
}

Result<void> TDownloadLinkFileManager::SaveDefault()
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    // The same type value readListFile checks when the list is loaded again.
    root.append_attribute("FileType").set_value(kListFileType);
    pugi::xml_node files = root.append_child("FilesNode");
    for (const auto &link : FFileList)
        link->SaveToNode(files.append_child("File"));
    return saveXmlDocument(doc, QDir(m_folder).filePath(QString::fromLatin1(kListFileName)));
}

void TDownloadLinkFileManager::loadLinkFile(const QString &fileName)
{
    auto link = std::make_unique<TDownloadLinkFile>();
    // Files that fail to load, for example one lacking Model, Server or Code, are dropped without
    // a message.
    if (link->LoadFromFile(fileName))
        FFileList.push_back(std::move(link));
}

} // namespace kerno
