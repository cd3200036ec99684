#pragma once

#include "common/Result.h"
#include "packaging/TMultiFileZipper.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <vector>

namespace kerno {

// Packs each distinct set of files once: a later request for the same set answers from the cache.
// The cache lives as long as the manager and is not checked against later changes on disk.
// Not thread-safe: one manager belongs to one download workflow.
class TMultiFileZipperManager
{
public:
    // The packed stream for `FileList` (see TMultiFileZipper::Build for the failures; a failed build
    // is not cached). The caller owns the returned bytes.
    Result<QByteArray> GetZippStream(const QStringList &FileList);
    Result<QByteArray> GetZippStream(const std::vector<std::unique_ptr<TFileItem>> &FileList);

    const std::vector<std::unique_ptr<TMultiFileZipper>> &ZipperList() const { return FZipperList; }

private:
    std::vector<std::unique_ptr<TMultiFileZipper>> FZipperList;
};

} // namespace kerno
