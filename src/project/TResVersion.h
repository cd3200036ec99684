#pragma once

#include "project/TResFile.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <vector>

namespace kerno {

class TResources;

// One version folder of a project's resource catalogue and the table files it holds.
class TResVersion
{
public:
    // `owner` is a back reference to the catalogue that owns this version.
    explicit TResVersion(TResources *owner = nullptr) : FOwner(owner) {}

    const QString &Version() const { return FVersion; }
    void setVersion(const QString &value) { FVersion = value; }
    const QString &FolderName() const { return FFolderName; }
    void setFolderName(const QString &value) { FFolderName = value; }
    const QDateTime &VerTime() const { return FVerTime; }
    void setVerTime(const QDateTime &value) { FVerTime = value; }
    TResources *Owner() const { return FOwner; }

    const std::vector<std::unique_ptr<TResFile>> &ResFileList() const { return FResFileList; }
    // Appends a file; the version owns it.
    TResFile *AddResFile(const QString &fileName, TResType type, const QDateTime &fileTime);
    TResFile *FindResFile(const QString &fileName) const;
    void RemoveResFile(const TResFile *file);

private:
    QString FVersion;
    QString FFolderName;
    std::vector<std::unique_ptr<TResFile>> FResFileList;
    QDateTime FVerTime;
    TResources *FOwner; // not owned
};

} // namespace kerno
