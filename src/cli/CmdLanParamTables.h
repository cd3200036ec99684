#pragma once

#include "cli/CliTypes.h"

#include <QString>

namespace kerno::cli {

// The --lib option of the parameter commands: the folder of the parameter tables and label
// languages, "Lib" of the program's data folder when not given.
OptionSpec paramLibOption();
QString paramLibDir(const ParsedArgs &aArgs);

} // namespace kerno::cli
