/*
 * Keeps the list of loaded download sets and fills it from a list file and from folder scans;
 * loads skip any path already held, compared as cleaned absolute paths. LoadDefault reads the
 * default folder's list file first, so its sets come before the other ".dfg" files, which ScanPath
 * adds in name order. SaveDefault writes every held set into a fresh list file in the default
 * folder, and DeleteConfig removes a set's file from disk before dropping the set.
 */
#include "project/TProjectFileManager.h"

#include "project/TDownloadFileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kerno {

namespace {

// Cleaned absolute form used for comparing paths, so "a/./b.dfg" and "a/b.dfg" count as the same
// set.
QString fullPath(const QString &fileName)
{
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

} // namespace

// The default path always ends with "/", e.g. base "C:/App" gives "C:/App/ProjectFiles/".
TProjectFileManager::TProjectFileManager(const QString &baseFolder)
    : FDefPath(QDir(baseFolder).filePath(QString::fromLatin1(kFolderName)) + QLatin1Char('/'))
{
}

void TProjectFileManager::LoadDefault()
{
    // Without the default folder nothing is loaded, and the folder is not created here.
    if (!QFileInfo(FDefPath).isDir())
        return;
    const QString listFile = QDir(FDefPath).filePath(QString::fromLatin1(kListFileName));
    if (QFileInfo::exists(listFile))
        LoadFromFile(listFile);
    ScanPath(FDefPath);
}

void TProjectFileManager::LoadFromFile(const QString &FileName)
{
    const std::optional<QStringList> paths = readListFile(FileName, kListFileType);
    // When no paths come back, the manager is left untouched, FFileName included.
    if (!paths)
        return;
    for (const QString &path : *paths) {
        if (!isLoaded(path))
            loadConfig(path);
    }
    // The list file's folder is scanned too, so sets lying beside it that the list omits are also
    // picked up.
    FFileName = FileName;
    ScanPath(QFileInfo(FileName).absolutePath());
}

void TProjectFileManager::ScanPath(const QString &Path)
{
    const QDir folder(Path);
    const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.dfg")}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        if (!isLoaded(info.absoluteFilePath()))
            loadConfig(info.absoluteFilePath());
    }
}

Result<void> TProjectFileManager::SaveDefault()
{
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("Root");
    root.append_attribute("FileType").set_value(kListFileType);
    pugi::xml_node files = root.append_child("FilesNode");
    // Nodes follow the order of FConfigs, and the list always goes to the default folder, whatever
    // FFileName holds.
    for (const auto &config : FConfigs)
        config->SaveToNode(files.append_child("File"));
    return saveXmlDocument(doc, QDir(FDefPath).filePath(QString::fromLatin1(kListFileName)));
}

TProjectFileConfig *TProjectFileManager::AddConfig(std::unique_ptr<TProjectFileConfig> Config)
{
    // No duplicate check here, unlike the loading paths.
    FConfigs.push_back(std::move(Config));
    return FConfigs.back().get();
}

Result<void> TProjectFileManager::DeleteConfig(TProjectFileConfig *Config)
{
    const auto it = std::find_if(FConfigs.begin(), FConfigs.end(),
                                 [Config](const auto &item) { return item.get() == Config; });
    if (it == FConfigs.end())
        return Result<void>::failure(QStringLiteral("The download set is not listed"));
    const QString fileName = Config->FileName();
    // A set never saved (empty name) or whose file is already gone is just removed; a failed
    // removal keeps the set listed.
    if (!fileName.isEmpty() && QFileInfo::exists(fileName) && !QFile::remove(fileName))
        return Result<void>::failure(QStringLiteral("Can't delete %1").arg(fileName));
    // Erasing destroys the set, so the caller's pointer dangles afterwards.
    FConfigs.erase(it);
    return {};
}

TProjectFileConfig *TProjectFileManager::FindConfigByName(const QString &Project, const QString &Remark) const
{
    for (const auto &config : FConfigs) {
        // Both fields must match exactly; the first match in list order wins.
        if (config->Project() == Project && config->Remark() == Remark)
            return config.get();
    }
    return nullptr;
}

bool TProjectFileManager::isLoaded(const QString &fileName) const
{
    const QString wanted = fullPath(fileName);
    return std::any_of(FConfigs.begin(), FConfigs.end(),
                       [&wanted](const auto &config) { return fullPath(config->FileName()) == wanted; });
}

void TProjectFileManager::loadConfig(const QString &fileName)
{
    auto config = std::make_unique<TProjectFileConfig>();
    // A file that fails to load is dropped; a kept set is loaded under its full path.
    if (config->LoadFromFile(fullPath(fileName)))
        FConfigs.push_back(std::move(config));
}

} // namespace kerno
