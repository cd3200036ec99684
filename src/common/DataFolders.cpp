#include "common/DataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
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

bool DataFolders::isSystemProgramFolder(const QString &dir)
{
    const QString clean = QDir::cleanPath(QDir(dir).absolutePath());
    const QStringList systemFolders{QStringLiteral(KERNO_INSTALL_BINDIR), QStringLiteral("/usr/bin"),
                                    QStringLiteral("/usr/local/bin"), QStringLiteral("/bin")};
    for (const QString &folder : systemFolders) {
        if (clean == QDir::cleanPath(folder))
            return true;
    }
    return false;
}

QString DataFolders::home(const QString &programDir)
{
    const QString env = qEnvironmentVariable("KERNO_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(env).absolutePath());
    // An installed program shares its folder with every other program: root could write there, but
    // nobody would look for site data in /usr/bin.
    if (!isSystemProgramFolder(programDir) && isWritableFolder(programDir))
        return QDir::cleanPath(programDir);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::cleanPath(base + QStringLiteral("/Kerno-Device"));
}

QString DataFolders::sub(const QString &programDir, const QString &name)
{
    return QDir(home(programDir)).filePath(name);
}

} // namespace kerno
