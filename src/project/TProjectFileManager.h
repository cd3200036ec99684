#pragma once

#include "common/Result.h"
#include "project/TProjectFileConfig.h"

#include <QString>

#include <memory>
#include <vector>

namespace kerno {

// The saved download sets of the folder "ProjectFiles" under a base folder (beside the program, or
// where the installation keeps its data). One instance for the application, on the user-interface
// thread.
class TProjectFileManager
{
public:
    static constexpr const char *kFolderName = "ProjectFiles";
    static constexpr const char *kListFileName = "FileList.lmf";
    static constexpr const char *kListFileType = "Kerno-ProjectFiles";

    explicit TProjectFileManager(const QString &baseFolder);

    // Reads "FileList.lmf" of the default folder when present, then every other ".dfg" there.
    // Unreadable or foreign files are skipped silently.
    void LoadDefault();
    void LoadFromFile(const QString &FileName);
    void ScanPath(const QString &Path);
    Result<void> SaveDefault();

    // The manager takes ownership.
    TProjectFileConfig *AddConfig(std::unique_ptr<TProjectFileConfig> Config);
    // Deletes the set's file and the set itself.
    Result<void> DeleteConfig(TProjectFileConfig *Config);
    TProjectFileConfig *FindConfigByName(const QString &Project, const QString &Remark) const;

    const std::vector<std::unique_ptr<TProjectFileConfig>> &Configs() const { return FConfigs; }
    const QString &FileName() const { return FFileName; }
    const QString &DefPath() const { return FDefPath; }

private:
    bool isLoaded(const QString &fileName) const;
    void loadConfig(const QString &fileName);

    std::vector<std::unique_ptr<TProjectFileConfig>> FConfigs;
    QString FFileName;
    QString FDefPath;
};

} // namespace kerno
