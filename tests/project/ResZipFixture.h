/*
 * Builds zip archives on disk with libzip for tests, plus small whole-file read and write helpers.
 * writeZip creates or truncates the archive and adds each entry in list order: folder entries for
 * names ending in "/", file entries otherwise, deflated unless marked stored. Any failed entry
 * discards the archive and returns false. writeFirmwarePackage is built on writeZip: it pairs a
 * CRLF-sectioned description from firmwareDescription with the payload. readAll returns an empty
 * array and writeAll returns false when the file cannot be opened; writeAll also returns false on
 * a short write.
 */
#pragma once

// Zip fixtures written on the fly with libzip, shared by the project and packaging tests.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <zip.h>

namespace kerno::test {

struct ZipEntry
{
    QByteArray name;    // a name ending in "/" is a folder entry
    QByteArray content;
    bool store = false; // stored instead of deflated
};

inline bool writeZip(const QString &fileName, const QList<ZipEntry> &entries)
{
    QFile::remove(fileName);
    int error = 0;
    // The libzip error code is not looked at; a null archive simply returns false.
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const ZipEntry &entry : entries) {
        zip_int64_t index = -1;
        if (entry.name.endsWith('/')) {
            index = zip_dir_add(archive, entry.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // libzip keeps the buffer until zip_close; the entries list outlives that call.
            zip_source_t *source =
                zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
            // On failure the buffer source was not taken by the archive, so it is freed here; on
            // success the archive owns it.
            index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_RAW);
            if (index < 0)
                zip_source_free(source);
            else if (entry.store)
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
        }
        // zip_discard drops the archive without writing, so a failed entry leaves no archive at
        // fileName, which was removed above.
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
    }
    // The archive is only written at zip_close, so its result is the real success of the whole
    // write.
    return zip_close(archive) == 0;
}

inline QByteArray firmwareDescription(const QByteArray &devType, const QByteArray &appCode,
                                      const QByteArray &appVer = "1.2.3", const QByteArray &extra = {})
{
    // Sections are CRLF-separated header/value pairs; for example devType "X" and appCode "C" give
    // "[Device type]\r\nX\r\n...[App Code]\r\nC\r\n[App Ver]\r\n1.2.3\r\n", then extra appended
    // raw.
    return "[Device type]\r\n" + devType + "\r\n[Code info]\r\nmain board\r\n[Code size]\r\n4096\r\n"
           + "[App Code]\r\n" + appCode + "\r\n[App Ver]\r\n" + appVer + "\r\n" + extra;
}

// A firmware package: <code>.txt describing <code>.zip.
inline bool writeFirmwarePackage(const QString &fileName, const QByteArray &code, const QByteArray &devType,
                                 const QByteArray &payload, const QByteArray &appCode = {})
{
    // With no appCode the description names the package code itself, so "abc" yields abc.txt with
    // App Code "abc" next to abc.zip.
    return writeZip(fileName, {{code + ".txt", firmwareDescription(devType, appCode.isEmpty() ? code : appCode)},
                               {code + ".zip", payload}});
}

inline QByteArray readAll(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    // The write must return the full size; a short write counts as failure even though the file
    // was opened.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

} // namespace kerno::test
