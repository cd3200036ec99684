/*
 * Wraps libzip for read-only access to a package opened from a file or from memory. Both open
 * paths close any previous archive and then go through takeArchive, which lists the entries and
 * refuses the whole archive on the first unreadable entry or unsafe name. extractTo, read and
 * verify all share inflate, which streams an entry in 64 KiB chunks into a sink while holding it
 * to the limit and to its declared size. The member order keeps an in-memory buffer alive for as
 * long as the archive reads it.
 */
#include "project/TResArchive.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <array>

namespace kerno {

namespace {

// Turns a zip_open error code into its message text; the error struct must be finalized after use.
QString zipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

struct ZipFileCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

} // namespace

void TResArchive::ZipCloser::operator()(zip *archive) const
{
    // zip_discard closes without writing anything back, which fits an archive opened read-only.
    zip_discard(archive);
}

TResArchive::TResArchive() = default;
TResArchive::~TResArchive() = default;

bool TResArchive::isSafeEntryName(const QString &name)
{
    // Rejects an empty name, an absolute "/" name, any backslash and any embedded NUL.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0)))
        return false;
    // A ':' as second character catches drive-letter forms such as "C:x".
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    // Each "/" component is checked on its own, so "a/../b" is refused while "a..b" passes.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return false;
    }
    return true;
}

QString TResArchive::bareName(const QString &name)
{
    // Without a "/", lastIndexOf gives -1 and mid(0) returns the whole name; "fw/" gives "".
    return name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
}

Result<void> TResArchive::open(const QString &fileName)
{
    close();
    int errorCode = 0;
    zip *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &errorCode);
    if (!archive) {
        return Result<void>::failure(
            QStringLiteral("Can't open package %1: %2").arg(fileName, zipErrorText(errorCode)));
    }
    return takeArchive(archive, fileName);
}

Result<void> TResArchive::openData(const QByteArray &content, const QString &fileName)
{
    close();
    // The buffer source reads m_content in place (last argument 0: it never frees it), so the
    // content must stay until the archive is discarded.
    m_content = content;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(m_content.constData(), zip_uint64_t(m_content.size()), 0, &error);
    zip *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // When opening from the source fails, the source is still the caller's and must be freed
        // here.
        if (source)
            zip_source_free(source);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        // Dropping the content leaves the object fully closed after a failure.
        m_content.clear();
        return Result<void>::failure(QStringLiteral("Can't open package %1: %2").arg(fileName, text));
    }
    zip_error_fini(&error);
    return takeArchive(archive, fileName);
}

Result<void> TResArchive::takeArchive(zip *archive, const QString &fileName)
{
    // The holder discards the archive on every refusal path.
    std::unique_ptr<zip, ZipCloser> holder(archive);
    // The archive may read the content until it is discarded, so the content goes after it.
    const auto refuse = [&](const QString &why) {
        holder.reset();
        m_content.clear();
        return Result<void>::failure(why);
    };

    const zip_int64_t count = zip_get_num_entries(archive, 0);
    std::vector<TResArchiveEntry> entries;
    // A negative count reserves nothing and the loop does not run, so the archive then opens with
    // no entries.
    entries.reserve(count > 0 ? size_t(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // Name and size must both be present: the name is checked for safety and the size drives
        // the limit checks.
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)
            || !(st.valid & ZIP_STAT_SIZE)) {
            return refuse(
                QStringLiteral("Damaged package %1: entry %2 cannot be read").arg(fileName).arg(i));
        }
        TResArchiveEntry entry;
        entry.Name = QString::fromUtf8(st.name);
        entry.Size = st.size;
        entry.Index = zip_uint64_t(i);
        if (!isSafeEntryName(entry.Name)) {
            return refuse(
                QStringLiteral("Refused package %1: unsafe entry name \"%2\"").arg(fileName, entry.Name));
        }
        entries.push_back(std::move(entry));
    }
    // Members change only after every entry passed, so a refused archive leaves the object closed.
    m_zip = std::move(holder);
    m_entries = std::move(entries);
    m_fileName = fileName;
    return {};
}

void TResArchive::close()
{
    // The archive goes before the content, which it may still be reading.
    m_zip.reset();
    m_entries.clear();
    m_fileName.clear();
    m_content.clear();
}

template <typename Sink>
Result<void> TResArchive::inflate(const TResArchiveEntry &entry, quint64 limit, Sink &&sink) const
{
    if (!m_zip)
        return Result<void>::failure(QStringLiteral("No package is open"));
    // The declared size is checked first, so an oversized entry fails without reading any data.
    if (entry.Size > limit) {
        return Result<void>::failure(QStringLiteral("Refused entry \"%1\": %2 bytes exceed the limit of %3")
                                         .arg(entry.Name)
                                         .arg(entry.Size)
                                         .arg(limit));
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(m_zip.get(), entry.Index, 0));
    if (!file) {
        return Result<void>::failure(QStringLiteral("Can't read entry \"%1\": %2")
                                         .arg(entry.Name, QString::fromUtf8(zip_strerror(m_zip.get()))));
    }
    std::array<char, 64 * 1024> buffer;
    quint64 total = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        // A read error, including a CRC mismatch that libzip reports at the end of an entry, ends
        // with a damage error.
        if (got < 0) {
            return Result<void>::failure(QStringLiteral("Damaged entry \"%1\": %2")
                                             .arg(entry.Name, QString::fromUtf8(zip_file_strerror(file.get()))));
        }
        if (got == 0)
            break;
        total += quint64(got);
        // The declared size is what the limit was checked against; data beyond it is a forged header.
        if (total > entry.Size || total > limit) {
            return Result<void>::failure(
                QStringLiteral("Refused entry \"%1\": it inflates beyond its declared size").arg(entry.Name));
        }
        if (!sink(buffer.data(), qint64(got)))
            return Result<void>::failure(QStringLiteral("Can't write entry \"%1\"").arg(entry.Name));
    }
    // Catches an entry that ends early: declared 100 bytes but 80 read gives "80 of 100 bytes".
    if (total != entry.Size) {
        return Result<void>::failure(
            QStringLiteral("Damaged entry \"%1\": %2 of %3 bytes").arg(entry.Name).arg(total).arg(entry.Size));
    }
    return {};
}

Result<QString> TResArchive::extractTo(const TResArchiveEntry &entry, const QString &folder, quint64 limit) const
{
    // The entry name is checked again because the entry passed in need not come from this
    // archive's list; folder entries such as "fw/" give an empty bare name and are refused.
    const QString name = bareName(entry.Name);
    if (!isSafeEntryName(entry.Name) || name.isEmpty() || name == QLatin1String("."))
        return Result<QString>::failure(QStringLiteral("Refused entry \"%1\": not a file").arg(entry.Name));
    const QString target = QDir(folder).filePath(name);
    QFile out(target);
    // Truncate overwrites an existing file, so two entries with the same bare name in different
    // folders land on the same path.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Result<QString>::failure(QStringLiteral("Can't create %1: %2").arg(target, out.errorString()));
    auto written = inflate(entry, limit, [&out](const char *data, qint64 size) {
        return out.write(data, size) == size;
    });
    // Closed first so that a partial file can be removed on failure.
    out.close();
    if (!written) {
        out.remove();
        return Result<QString>::failure(written.error());
    }
    return target;
}

Result<QByteArray> TResArchive::read(const TResArchiveEntry &entry, quint64 limit) const
{
    QByteArray content;
    // The content grows chunk by chunk, bounded by the limit that inflate enforces.
    auto done = inflate(entry, limit, [&content](const char *data, qint64 size) {
        content.append(data, size);
        return true;
    });
    if (!done)
        return Result<QByteArray>::failure(done.error());
    return content;
}

Result<void> TResArchive::verify(const TResArchiveEntry &entry, quint64 limit) const
{
    // The sink discards the data, yet the whole entry is still inflated, so the CRC and size
    // checks run.
    return inflate(entry, limit, [](const char *, qint64) { return true; });
}

} // namespace kerno
