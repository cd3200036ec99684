/*
 * Supplies the --lib option shared by the parameter commands and works out which folder it names.
 */
#include "cli/CmdLanParamTables.h"

#include "common/DataFolders.h"

#include <QCoreApplication>

namespace kerno::cli {

OptionSpec paramLibOption()
{
    return {QStringLiteral("--lib"), {}, QStringLiteral("DIR"),
            QStringLiteral("Folder of the parameter tables and label languages (default: Lib of the program).")};
}

QString paramLibDir(const ParsedArgs &aArgs)
{
    if (aArgs.has(QStringLiteral("--lib")))
        return aArgs.value(QStringLiteral("--lib"));
    // Without --lib, the Lib folder that DataFolders::sub derives from the executable's directory
    // is used.
    return DataFolders::sub(QCoreApplication::applicationDirPath(), QStringLiteral("Lib"));
}

} // namespace kerno::cli
