#include "cli/CliRunner.h"

#include "cli/CliCommand.h"
#include "cli/CliContext.h"
#include "common/TraceLog.h"

#include <optional>

namespace kerno::cli {

namespace {

const char *const kUsageHead =
    "Usage: kerno [--proxy HOST[:PORT] --account NAME | --cloud HOST[:PORT] --cloud-account NAME\n"
    "             --proxy-id ID] [--json] [--trace FILE] COMMAND [ARGS...]\n"
    "\n"
    "Engineering tool for IP intercom sites, on the command line.\n"
    "\n"
    "Options:\n"
    "  --help       Show this help.\n"
    "  --version    Show the version.\n"
    "  --json       Print results as JSON.\n"
    "  --trace FILE Write a trace log of the run to FILE.\n";

const char *const kExitCodes =
    "\n"
    "Exit codes: 0 done; 1 the device or file was refused, failed or did not answer, or a check\n"
    "found differences; 2 the command line was wrong; 3 no connection, login or bind.\n";

QString commandList()
{
    QString text = QStringLiteral("\nCommands:\n");
    qsizetype width = 0;
    for (const CliCommand &command : commandTable())
        width = qMax(width, command.name().size());
    for (const CliCommand &command : commandTable())
        text += QStringLiteral("  %1  %2\n").arg(command.name().leftJustified(width), command.summary);
    text += QStringLiteral("\nRun kerno COMMAND --help for the options of a command.\n");
    return text;
}

QString commandHelp(const CliCommand &aCommand)
{
    QString text = QStringLiteral("Usage: kerno [global options] %1").arg(aCommand.name());
    if (!aCommand.options.empty())
        text += QStringLiteral(" [options]");
    if (!aCommand.arguments.isEmpty())
        text += QLatin1Char(' ') + aCommand.arguments;
    text += QStringLiteral("\n\n%1\n").arg(aCommand.summary);
    if (!aCommand.help.isEmpty())
        text += QStringLiteral("\n%1\n").arg(aCommand.help);
    text += QStringLiteral("\nOptions:\n");
    std::vector<std::pair<QString, QString>> rows;
    for (const OptionSpec &option : aCommand.options) {
        QString spelling = option.shortName.isEmpty() ? option.name : option.shortName + QStringLiteral(", ") + option.name;
        if (!option.valueName.isEmpty())
            spelling += QLatin1Char(' ') + option.valueName;
        rows.emplace_back(spelling, option.description);
    }
    rows.emplace_back(QStringLiteral("--help"), QStringLiteral("Show this help."));
    qsizetype width = 0;
    for (const auto &row : rows)
        width = qMax(width, row.first.size());
    for (const auto &row : rows)
        text += QStringLiteral("  %1  %2\n").arg(row.first.leftJustified(width), row.second);
    text += QStringLiteral("\nGlobal options: --json, --trace FILE (see kerno --help).\n");
    return text;
}

// Splits "--name=value" into its parts; aValue stays empty without "=".
QString optionName(const QString &aArg, std::optional<QString> &aValue)
{
    const qsizetype eq = aArg.indexOf(QLatin1Char('='));
    if (aArg.startsWith(QLatin1String("--")) && eq > 2) {
        aValue = aArg.mid(eq + 1);
        return aArg.left(eq);
    }
    aValue.reset();
    return aArg;
}

struct GlobalParse
{
    GlobalOptions options;
    bool version = false;
    QStringList rest; // the command words and the command's own arguments
    QString error;
};

// Takes the global options out of the whole line (they may stand before or after the command), up to
// a "--", which ends option parsing for the command as well.
GlobalParse parseGlobals(const QStringList &aArgs)
{
    GlobalParse result;
    ConnectionOptions &c = result.options.connection;
    const std::pair<const char *, QString *> valued[] = {
        {"--trace", &result.options.traceFile}, {"--proxy", &c.proxy},           {"--account", &c.account},
        {"--cloud", &c.cloud},                  {"--cloud-account", &c.cloudAccount}, {"--proxy-id", &c.proxyId},
    };
    for (qsizetype i = 0; i < aArgs.size(); ++i) {
        const QString &arg = aArgs[i];
        if (arg == QLatin1String("--")) {
            result.rest += aArgs.mid(i);
            break;
        }
        std::optional<QString> inlineValue;
        const QString name = optionName(arg, inlineValue);
        if ((name == QLatin1String("--json") || name == QLatin1String("--version")) && inlineValue) {
            result.error = QStringLiteral("Option %1 takes no value.").arg(name);
            return result;
        }
        if (name == QLatin1String("--json")) {
            result.options.json = true;
            continue;
        }
        if (name == QLatin1String("--version")) {
            result.version = true;
            continue;
        }
        bool taken = false;
        for (const auto &[optionText, target] : valued) {
            if (name != QLatin1String(optionText))
                continue;
            taken = true;
            if (inlineValue) {
                *target = *inlineValue;
            } else if (i + 1 < aArgs.size()) {
                *target = aArgs[++i];
            } else {
                result.error = QStringLiteral("Option %1 needs a value.").arg(name);
                return result;
            }
            if (target->isEmpty()) {
                result.error = QStringLiteral("Option %1 needs a value that is not empty.").arg(name);
                return result;
            }
        }
        if (!taken)
            result.rest << arg;
    }
    return result;
}

// The command's own options and positional arguments. aHelp is set when --help was asked for.
QString parseCommandArgs(const CliCommand &aCommand, const QStringList &aArgs, ParsedArgs &aParsed, bool &aHelp)
{
    aHelp = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < aArgs.size(); ++i) {
        const QString &arg = aArgs[i];
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            aParsed.positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        std::optional<QString> inlineValue;
        const QString name = optionName(arg, inlineValue);
        if ((name == QLatin1String("--help") || name == QLatin1String("-h")) && !inlineValue) {
            aHelp = true;
            return {};
        }
        const OptionSpec *known = nullptr;
        for (const OptionSpec &option : aCommand.options) {
            if (name == option.name || (!option.shortName.isEmpty() && name == option.shortName))
                known = &option;
        }
        if (!known)
            return QStringLiteral("Unknown option %1 for kerno %2.").arg(name, aCommand.name());
        if (aParsed.has(known->name))
            return QStringLiteral("Option %1 is given twice.").arg(known->name);
        if (known->valueName.isEmpty()) {
            if (inlineValue)
                return QStringLiteral("Option %1 takes no value.").arg(known->name);
            aParsed.flags.insert(known->name);
            continue;
        }
        QString value;
        if (inlineValue)
            value = *inlineValue;
        else if (i + 1 < aArgs.size())
            value = aArgs[++i];
        else
            return QStringLiteral("Option %1 needs a value (%2).").arg(known->name, known->valueName);
        if (value.isEmpty())
            return QStringLiteral("Option %1 needs a value that is not empty.").arg(known->name);
        aParsed.values.insert(known->name, value);
    }
    const int count = int(aParsed.positional.size());
    if (count < aCommand.minPositional) {
        return QStringLiteral("kerno %1 needs %2.")
            .arg(aCommand.name(), aCommand.arguments.isEmpty() ? QStringLiteral("more arguments") : aCommand.arguments);
    }
    if (aCommand.maxPositional >= 0 && count > aCommand.maxPositional) {
        return QStringLiteral("kerno %1 does not take the argument %2.")
            .arg(aCommand.name(), aParsed.positional.at(aCommand.maxPositional));
    }
    return {};
}

const CliCommand *findCommand(const QStringList &aWords, qsizetype &aUsed)
{
    const CliCommand *best = nullptr;
    aUsed = 0;
    for (const CliCommand &command : commandTable()) {
        const qsizetype n = command.path.size();
        if (n > aUsed && aWords.size() >= n && aWords.mid(0, n) == command.path) {
            best = &command;
            aUsed = n;
        }
    }
    return best;
}

// The commands whose first word is aGroup ("project" -> "project show").
QStringList groupMembers(const QString &aGroup)
{
    QStringList names;
    for (const CliCommand &command : commandTable()) {
        if (command.path.size() > 1 && command.path.first() == aGroup)
            names << command.name();
    }
    return names;
}

} // namespace

QString usageText()
{
    return QString::fromLatin1(kUsageHead) + commandList() + QString::fromLatin1(kExitCodes);
}

int runCli(const QStringList &aArgs, QTextStream &aOut, QTextStream &aErr)
{
    const auto usage = [&aErr](const QString &aSentence) {
        aErr << aSentence << Qt::endl;
        return int(ExitUsage);
    };

    GlobalParse globals = parseGlobals(aArgs);
    if (!globals.error.isEmpty())
        return usage(globals.error + QStringLiteral(" Run kerno --help for the usage."));
    if (globals.version) {
        aOut << "kerno " << KERNO_VERSION << '\n';
        return ExitDone;
    }
    const QStringList &rest = globals.rest;
    if (rest.isEmpty() || rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("-h")
        || rest.first() == QLatin1String("help")) {
        if (rest.isEmpty() && (globals.options.json || !globals.options.traceFile.isEmpty()
                               || globals.options.connection.given()))
            return usage(QStringLiteral("No command given. Run kerno --help for the commands."));
        aOut << usageText();
        return ExitDone;
    }

    if (rest.first().startsWith(QLatin1Char('-')) && rest.first() != QLatin1String("--"))
        return usage(QStringLiteral("Unknown option %1. Run kerno --help for the usage.").arg(rest.first()));

    qsizetype used = 0;
    const CliCommand *command = findCommand(rest, used);
    if (!command) {
        const QStringList members = groupMembers(rest.first());
        if (members.isEmpty()) {
            return usage(QStringLiteral("Unknown command: %1. Run kerno --help for the commands.").arg(rest.first()));
        }
        const bool askedHelp = rest.size() > 1 && (rest[1] == QLatin1String("--help") || rest[1] == QLatin1String("-h"));
        const QString list = QStringLiteral("kerno ") + members.join(QStringLiteral(", kerno "));
        if (askedHelp) {
            aOut << QStringLiteral("Commands of kerno %1: %2.\n").arg(rest.first(), list);
            return ExitDone;
        }
        if (rest.size() > 1 && !rest[1].startsWith(QLatin1Char('-'))) {
            return usage(QStringLiteral("Unknown command: %1 %2. The %1 commands are %3.")
                             .arg(rest.first(), rest[1], list));
        }
        return usage(QStringLiteral("kerno %1 needs a subcommand: %2.").arg(rest.first(), list));
    }

    ParsedArgs parsed;
    bool help = false;
    GlobalOptions &options = globals.options;
    CliContext context(*command, options, aOut, aErr);
    if (const QString error = parseCommandArgs(*command, rest.mid(used), parsed, help); !error.isEmpty())
        return context.usageError(error);
    if (help) {
        aOut << commandHelp(*command);
        return ExitDone;
    }
    if (!command->usesConnection && options.connection.given()) {
        return context.usageError(QStringLiteral("kerno %1 works on files only and takes no %2.")
                                      .arg(command->name(), options.connection.firstGiven()));
    }

    const bool tracing = !options.traceFile.isEmpty();
    if (tracing) {
        if (Result<void> opened = OpenLogFile(options.traceFile); !opened) {
            return context.fail(ExitUsage,
                                QStringLiteral("The trace file %1 cannot be written: %2.").arg(options.traceFile, opened.error()));
        }
        SetTraceEnabled(true);
        // Only the command name: later arguments may carry account names or passwords.
        WriteLog(QStringLiteral("kerno %1 started").arg(command->name()));
    }
    const int code = command->run(context, parsed);
    aOut.flush();
    if (tracing) {
        WriteLog(QStringLiteral("kerno %1 ended with exit code %2").arg(command->name()).arg(code));
        CloseLogFile();
    }
    return code;
}

QString ConnectionOptions::firstGiven() const
{
    if (!proxy.isEmpty())
        return QStringLiteral("--proxy");
    if (!account.isEmpty())
        return QStringLiteral("--account");
    if (!cloud.isEmpty())
        return QStringLiteral("--cloud");
    if (!cloudAccount.isEmpty())
        return QStringLiteral("--cloud-account");
    if (!proxyId.isEmpty())
        return QStringLiteral("--proxy-id");
    return {};
}

} // namespace kerno::cli
