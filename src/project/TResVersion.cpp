/*
 * Keeps the files of one version in the order they were added. Each file is created here with this
 * version as its owner and lives while it stays in the list.
 */
#include "project/TResVersion.h"

#include <algorithm>

namespace kerno {

TResFile *TResVersion::AddResFile(const QString &fileName, TResType type, const QDateTime &fileTime)
{
    auto file = std::make_unique<TResFile>(this);
    file->setFileName(fileName);
    file->setResType(type);
    file->setFileTime(fileTime);
    FResFileList.push_back(std::move(file));
    return FResFileList.back().get();
}

TResFile *TResVersion::FindResFile(const QString &fileName) const
{
    // AddResFile allows duplicate names, so the first match in list order wins.
    for (const auto &file : FResFileList) {
        if (file->FileName() == fileName)
            return file.get();
    }
    return nullptr;
}

void TResVersion::RemoveResFile(const TResFile *file)
{
    // Compares addresses, so only that exact object is removed and destroyed; a pointer not in the
    // list changes nothing.
    std::erase_if(FResFileList, [file](const auto &item) { return item.get() == file; });
}

} // namespace kerno
