#pragma once

#include "common/Result.h"
#include "packaging/TFileItem.h"

#include <QByteArray>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kerno {

// Packs a set of resource files into one stream: one file travels unchanged, several files become
// the archive "R8300.zip" with every file stored (not compressed) under its bare name, in list order.
class TMultiFileZipper
{
public:
    // Appends copies of the given files (only their names are kept).
    void AddFile(const QStringList &aFileList);
    void AddFile(const std::vector<std::unique_ptr<TFileItem>> &aFileList);

    // Fails with "None resource file to zip", "Can't create temporary directory!" or
    // "Can't copy file <path> to temporary path" (also for two files of the same name). Writes only
    // inside a temporary folder of its own, which is gone afterwards.
    Result<void> Build();

    // A copy of the built stream; fails with "Invalid Zip stream" before a successful Build.
    Result<QByteArray> GetStream() const;

    // True when `CompFileList` names exactly the files of this zipper, in any order.
    bool IsFilesSame(const QStringList &CompFileList) const;

    QStringList fileNames() const;

    static constexpr const char *kArchiveName = "R8300.zip";

private:
    Result<QByteArray> zipFiles() const;

    std::vector<std::unique_ptr<TFileItem>> FFileList;
    std::optional<QByteArray> FZippedStream;
};

} // namespace kerno
