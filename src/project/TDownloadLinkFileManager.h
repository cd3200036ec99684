#pragma once

#include "common/Result.h"
#include "project/TDownloadLinkFile.h"

#include <QString>

#include <memory>
#include <vector>

namespace kerno {

// The resource link files of the folder "DownloadLinkFiles" under a base folder (beside the program,
// or where the installation keeps its data). One instance for the application, on the user-interface
// thread.
class TDownloadLinkFileManager
{
public:
    static constexpr const char *kFolderName = "DownloadLinkFiles";
    static constexpr const char *kListFileName = "FileList.lmf";
    static constexpr const char *kListFileType = "Kerno-DownloadLinkFiles";

    explicit TDownloadLinkFileManager(const QString &baseFolder);

    // Reads "FileList.lmf" of the folder when present, then every other ".lnf" there. Unreadable or
    // foreign files are skipped silently.
    void LoadDefault();
    void LoadFromFile(const QString &aFileName);
    void ScanDir(const QString &Path);

    // model + ".RM_Update." + remark + ".lnf"
    static QString GetLinkFileName(const QByteArray &ModelType, const QByteArray &Remark);
    bool IsLinkFileExists(const QString &aFileName) const;

    // Saves the file under GetLinkFileName, takes ownership, rewrites the list. Fails (and keeps
    // nothing) when model and remark make no plain file name or the file cannot be written.
    Result<TDownloadLinkFile *> AddLinkFile(std::unique_ptr<TDownloadLinkFile> linkFile);
    // Saves the file under the name its present model and remark give; the old file goes only once
    // the new one is written.
    Result<void> UpdateFile(TDownloadLinkFile *linkFile);
    Result<void> DeleteFile(TDownloadLinkFile *linkFile);
    Result<void> SaveDefault();

    const std::vector<std::unique_ptr<TDownloadLinkFile>> &FileList() const { return FFileList; }
    const QString &FileName() const { return FFileName; }
    const QString &Folder() const { return m_folder; }

private:
    void loadLinkFile(const QString &fileName);
    Result<QString> targetFor(const TDownloadLinkFile &linkFile) const;

    std::vector<std::unique_ptr<TDownloadLinkFile>> FFileList;
    QString FFileName;
    QString m_folder;
};

} // namespace kerno
