#pragma once

#include "common/Result.h"
#include "project/TResVersion.h"

#include <QDateTime>
#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <vector>

namespace kerno {

class TProject;

// The resource catalogue of a design project: the versions kept in the project's resource folder and
// the table files of each. Lives on the user-interface thread with its project.
class TResources
{
public:
    // `project` is a back reference to the owning project (may be null in tests).
    explicit TResources(TProject *project = nullptr) : FProject(project) {}

    // Reads "LastResVersion" and one version per child node (with its "ResFile" children), appending
    // to what is held. A missing required attribute or an unreadable number or time fails with the
    // reason; what was read before the failure stays.
    Result<void> LoadFromNode(const pugi::xml_node &node);

    // Reconciles the catalogue with the version folders ("V*" holding at least one known "R8*.txt")
    // under `path`: adds new versions and files, drops those no longer on disk.
    void ScanFromFolder(const QString &path);

    const std::vector<std::unique_ptr<TResVersion>> &VersionList() const { return FVersionList; }
    int LastResVersion() const { return FLastResVersion; }
    void setLastResVersion(int value) { FLastResVersion = value; }
    const QString &FolderName() const { return FFolderName; }
    const QDateTime &LastVerDate() const { return FLastVerDate; }
    TProject *Project() const { return FProject; }

    TResVersion *AddVersion(const QString &version, const QString &folderName, const QDateTime &verTime);
    TResVersion *FindVersionByFolder(const QString &folderName) const;

private:
    std::vector<std::unique_ptr<TResVersion>> FVersionList;
    int FLastResVersion = 0;
    QString FFolderName;
    QDateTime FLastVerDate;
    TProject *FProject; // not owned
};

} // namespace kerno
