#pragma once

#include <QString>

namespace kerno {

// Where the program keeps its data folders ("Lib", "FWFile", "ProjectFiles", "DownloadLinkFiles") and
// its settings file. Beside the program, as installers expect to find them; the folder named by
// KERNO_HOME when it is set; the user's data folder ($XDG_DATA_HOME/Kerno-Device, by default
// ~/.local/share/Kerno-Device) when the program is installed in a system folder such as /usr/bin or
// when beside the program cannot be written.
class DataFolders
{
public:
    // programDir: the folder of the executable (QCoreApplication::applicationDirPath() in practice).
    static QString home(const QString &programDir);

    // A folder below home(), e.g. sub("Lib"); not created here.
    static QString sub(const QString &programDir, const QString &name);

    static bool isWritableFolder(const QString &dir);
    // The folder the build installs programs to, or a system one (/usr/bin, /usr/local/bin, /bin).
    static bool isSystemProgramFolder(const QString &dir);
};

} // namespace kerno
