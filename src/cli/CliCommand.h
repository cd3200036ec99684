#pragma once

#include "cli/CliTypes.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kerno::cli {

class CliContext;

// One entry of the command table. Each command lives in its own file and hands out its entry; the
// runner parses the command's options from the entry, answers --help from it and then calls run.
struct CliCommand
{
    QStringList path;  // the words that name it: {"project", "show"}
    QString arguments; // positional arguments for the usage line: "FILE.KPF"
    QString summary;   // one line for the command list
    QString help;      // what the command does, its output and exit codes
    std::vector<OptionSpec> options;
    int minPositional = 0;
    int maxPositional = 0; // -1: no limit
    // Whether the command talks to the installation and so takes the connection options.
    bool usesConnection = false;
    int (*run)(CliContext &aContext, const ParsedArgs &aArgs) = nullptr;

    QString name() const { return path.join(QLatin1Char(' ')); }
};

// The commands, in the order the help lists them.
const std::vector<CliCommand> &commandTable();

} // namespace kerno::cli
