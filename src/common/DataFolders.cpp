#include "common/DataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace kerno {

bool DataFolders::isWritableFolder(const QString &dir)
{
    // QFileInfo::isWritable only reads permission bits; a read-only mount or an ACL still refuses, so
    // try to create a file for real.
    if (!QFileInfo(dir).isDir())
        return false;
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".kerno-write-test-XXXXXX")));
    return probe.open();
}

QString DataFolders::home(const QString &programDir)
{
    const QString env = qEnvironmentVariable("KERNO_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(env).absolutePath());
    if (isWritableFolder(programDir))
        return QDir::cleanPath(programDir);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/Kerno-Device"));
}

QString DataFolders::sub(const QString &programDir, const QString &name)
{
    return QDir(home(programDir)).filePath(name);
}

} // namespace kerno
