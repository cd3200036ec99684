/*
 * Caches one built zipper per distinct set of file names. A request answers from the first zipper
 * whose set matches; otherwise it builds a new zipper, keeps it only if the build succeeded, and
 * returns its stream.
 */
#include "packaging/TMultiFileZipperManager.h"

namespace kerno {

Result<QByteArray> TMultiFileZipperManager::GetZippStream(const QStringList &FileList)
{
    for (const auto &zipper : FZipperList) {
        if (zipper->IsFilesSame(FileList))
            return zipper->GetStream();
    }
    auto zipper = std::make_unique<TMultiFileZipper>();
    zipper->AddFile(FileList);
    if (auto built = zipper->Build(); !built)
        return Result<QByteArray>::failure(built.error());
    FZipperList.push_back(std::move(zipper));
    return FZipperList.back()->GetStream();
}

// Reduces the items to their names so both overloads share one cache.
Result<QByteArray> TMultiFileZipperManager::GetZippStream(const std::vector<std::unique_ptr<TFileItem>> &FileList)
{
    QStringList names;
    for (const auto &item : FileList)
        names.append(item->FileName());
    return GetZippStream(names);
}

} // namespace kerno
