#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct zip;

namespace kerno {

struct TResArchiveEntry
{
    QString Name;      // as stored, "/" separated
    quint64 Size = 0;  // uncompressed size as the archive declares it
    quint64 Index = 0; // position in the archive
};

// Read access to a resource package (zip). Packages come from outside, so opening refuses an archive
// that any entry name could use to climb out of the folder it is unpacked into, and extraction refuses
// entries that inflate beyond a limit, fail their CRC or end early. Not thread-safe; one per file.
class TResArchive
{
public:
    // Largest entry that is ever unpacked: firmware images are far below it, a zip bomb is not.
    static constexpr quint64 kMaxEntrySize = quint64(1) << 30;

    TResArchive();
    ~TResArchive();
    TResArchive(const TResArchive &) = delete;
    TResArchive &operator=(const TResArchive &) = delete;

    // Fails when the file is missing, is no zip, is truncated, or holds an unsafe entry name.
    Result<void> open(const QString &fileName);
    // The same for a package held in memory; fileName only names it in errors.
    Result<void> openData(const QByteArray &content, const QString &fileName);
    void close();

    // Entries in archive order.
    const std::vector<TResArchiveEntry> &entries() const { return m_entries; }

    // Unpacks one file entry into `folder` under the entry's bare file name and returns that path.
    // On failure nothing is left behind.
    Result<QString> extractTo(const TResArchiveEntry &entry, const QString &folder,
                              quint64 limit = kMaxEntrySize) const;
    // The whole content of one file entry.
    Result<QByteArray> read(const TResArchiveEntry &entry, quint64 limit = kMaxEntrySize) const;
    // Inflates one entry without keeping it: proves its CRC and its declared size.
    Result<void> verify(const TResArchiveEntry &entry, quint64 limit = kMaxEntrySize) const;

    // True for a relative "/" separated name without "..", backslashes, drive letters or NULs.
    static bool isSafeEntryName(const QString &name);
    // Last part of an entry name ("fw/APP1.txt" gives "APP1.txt"; a folder entry gives "").
    static QString bareName(const QString &name);

private:
    Result<void> takeArchive(zip *archive, const QString &fileName);

    template <typename Sink>
    Result<void> inflate(const TResArchiveEntry &entry, quint64 limit, Sink &&sink) const;

    struct ZipCloser
    {
        void operator()(zip *archive) const;
    };
    // What an archive opened from memory reads (shared, never written); declared first so that it
    // outlives the archive.
    QByteArray m_content;
    std::unique_ptr<zip, ZipCloser> m_zip;
    std::vector<TResArchiveEntry> m_entries;
    QString m_fileName;
};

} // namespace kerno
