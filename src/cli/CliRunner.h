#pragma once

#include <QStringList>
#include <QTextStream>

namespace kerno::cli {

// Runs one kerno command line (without the program name): global options, the command named by the
// leading words, the command's own options. Returns the exit code (CliTypes.h).
int runCli(const QStringList &aArgs, QTextStream &aOut, QTextStream &aErr);

// The general help text.
QString usageText();

} // namespace kerno::cli
