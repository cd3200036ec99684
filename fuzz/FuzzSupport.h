#pragma once

// Helpers shared by the fuzz targets whose readers take a file name rather than bytes.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace kerno::fuzz {

inline QByteArray inputBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// One temporary folder for the whole run; removed when the process ends normally.
inline const QTemporaryDir &scratchDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Writes bytes to name inside the scratch folder (replacing what was there) and returns the path.
inline QString writeScratchFile(const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(scratchDir().path()).filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    return path;
}

// An empty sub-folder of the scratch folder, made afresh for each input.
inline QString freshScratchFolder(const QString &name)
{
    QDir folder(QDir(scratchDir().path()).filePath(name));
    folder.removeRecursively();
    QDir(scratchDir().path()).mkpath(name);
    return folder.path();
}

} // namespace kerno::fuzz
