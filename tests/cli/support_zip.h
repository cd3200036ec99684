/*
 * Helpers that use libzip directly to build zip archives from name and content pairs and to read
 * an archive back for checking. writeZip adds one folder or file entry per pair and discards the
 * whole archive on the first failure. readZip walks the entries in index order and fills names,
 * stored flags and contents at matching positions. Its ok flag only records that the archive
 * opened.
 */
#pragma once

// Zip fixtures and readers for the command-line tests, written with libzip.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <zip.h>

namespace kerno::test {

// Entries as name and content; a name ending in "/" is a folder entry.
inline bool writeZip(const QString &aFileName, const QList<QPair<QByteArray, QByteArray>> &aEntries)
{
    int error = 0;
    // ZIP_TRUNCATE replaces any archive already at this path instead of adding to it.
    zip_t *archive = zip_open(QFile::encodeName(aFileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto &entry : aEntries) {
        zip_int64_t index;
        if (entry.first.endsWith('/')) {
            index = zip_dir_add(archive, entry.first.constData(), ZIP_FL_ENC_RAW);
        } else {
            // With freep 0 the buffer is neither copied nor owned by libzip. The entry data must
            // stay alive until zip_close, which holds while aEntries is in scope.
            zip_source_t *source =
                zip_source_buffer(archive, entry.second.constData(), zip_uint64_t(entry.second.size()), 0);
            index = zip_file_add(archive, entry.first.constData(), source, ZIP_FL_ENC_RAW);
            // A source that was not added still belongs to the caller and is freed here.
            if (index < 0)
                zip_source_free(source);
        }
        if (index < 0) {
            // zip_discard drops every entry added so far, so a failed call writes no archive.
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

struct ZipListing
{
    bool ok = false;
    QStringList names;
    QList<bool> stored;
    QList<QByteArray> contents;
};

inline ZipListing readZip(const QString &aFileName)
{
    ZipListing listing;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(aFileName).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return listing;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_index(archive, zip_uint64_t(i), 0, &st);
        listing.names << QString::fromUtf8(st.name);
        // The flag is true when the entry is stored uncompressed.
        listing.stored << (st.comp_method == ZIP_CM_STORE);
        // The buffer is sized from the stat result. If the entry cannot be opened, its content
        // stays all zero bytes.
        QByteArray content(qsizetype(st.size), '\0');
        if (zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(file, content.data(), st.size);
            zip_fclose(file);
        }
        listing.contents << content;
    }
    // The archive was opened read-only, so it is discarded instead of closed.
    zip_discard(archive);
    listing.ok = true;
    return listing;
}

} // namespace kerno::test
