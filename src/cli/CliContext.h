#pragma once

#include "cli/CliTypes.h"

#include <QTextStream>

#include <nlohmann/json_fwd.hpp>

namespace kerno::cli {

struct CliCommand;

// What a running command is given: the global options and the two output streams. Results go to
// stdout (text, or JSON with --json); errors go to stderr as one sentence.
class CliContext
{
public:
    CliContext(const CliCommand &aCommand, const GlobalOptions &aOptions, QTextStream &aOut, QTextStream &aErr)
        : m_command(aCommand), m_options(aOptions), m_out(aOut), m_err(aErr)
    {
    }

    const CliCommand &command() const { return m_command; }
    const GlobalOptions &options() const { return m_options; }
    bool json() const { return m_options.json; }
    // Whether a long read may show a progress line: standard error is a terminal and no --json.
    bool showsProgress() const;
    QTextStream &out() { return m_out; }

    // Writes aSentence to stderr and returns aCode, so that a command can `return ctx.fail(...)`.
    int fail(ExitCode aCode, const QString &aSentence);
    // A warning on stderr that does not end the command.
    void warn(const QString &aSentence);
    // A usage error of this command: the sentence and where to find the usage.
    int usageError(const QString &aSentence);
    // The value as indented UTF-8 JSON on stdout.
    void printJson(const nlohmann::ordered_json &aValue);

private:
    const CliCommand &m_command;
    const GlobalOptions &m_options;
    QTextStream &m_out;
    QTextStream &m_err;
};

} // namespace kerno::cli
