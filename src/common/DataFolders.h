#pragma once

#include <QString>

namespace kerno {

// Where the program keeps its data folders ("Lib", "FWFile", "ProjectFiles", "DownloadLinkFiles") and
// its settings file. Beside the program, as installers expect to find them; the folder named by
// KERNO_HOME when it is set; the user's data folder when beside the program cannot be written (a
// system-wide install).
class DataFolders
{
public:
    // programDir: the folder of the executable (QCoreApplication::applicationDirPath() in practice).
    static QString home(const QString &programDir);

    // A folder below home(), e.g. sub("Lib"); not created here.
    static QString sub(const QString &programDir, const QString &name);

    static bool isWritableFolder(const QString &dir);
};

} // namespace kerno
