/*
 * Parses one kerno command line in two passes and hands it to a command from commandTable().
 * parseGlobals pulls the global and connection options from anywhere in the line with a CLI11
 * parser, and what that parser leaves over becomes the command words. findCommand picks the
 * longest command path that matches those words, and parseCommandArgs runs a second parser built
 * from that command's OptionSpec list. Both passes keep every use of a valued option, so repeats,
 * missing values and unknown options are reported in our own sentences, with "Did you mean" hints
 * from closestMatch. runCli maps each fault to an exit code, wraps the command's run in the trace
 * log and fills connection defaults from the environment only for commands that use a connection.
 */
#include "cli/CliRunner.h"

#include "cli/CliCommand.h"
#include "cli/CliContext.h"
#include "cli/CliSuggest.h"
#include "common/TraceLog.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace kerno::cli {

namespace {

// usageText joins this head, the generated command list, the environment section and the exit
// codes, in that order.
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

const char *const kEnvironment =
    "\n"
    "Environment:\n"
    "  KERNO_PROXY, KERNO_ACCOUNT     --proxy and --account when the command line gives no\n"
    "                                 relay option.\n"
    "  KERNO_CLOUD, KERNO_CLOUD_ACCOUNT, KERNO_PROXY_ID\n"
    "                                 --cloud, --cloud-account and --proxy-id when the command\n"
    "                                 line gives no local-network option.\n"
    "  KERNO_PASSWORD                 the login password on the local network.\n"
    "  KERNO_CLOUD_PASSWORD, KERNO_PROXY_PASSWORD\n"
    "                                 the relay account's and the proxy's password.\n"
    "Without a password variable kerno asks on the terminal. A DEVICE is a ten-digit number (also\n"
    "as listed, \"0001 0101(01)\"), a serial number or an IP address.\n";

const char *const kExitCodes =
    "\n"
    "Exit codes: 0 done; 1 the device or file was refused, failed or did not answer, or a check\n"
    "found differences; 2 the command line was wrong; 3 no connection, login or bind.\n";

// Makes two passes over the table: the first finds the widest command name, and the second pads
// every name to that width so the summaries line up. For example, with "scan" and "project show"
// both names are padded to 12 characters.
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

// Help for "kerno COMMAND --help": a usage line, the summary, the optional long help, then an
// aligned option table. The "--help" row is added by hand because parseCommandArgs registers that
// flag for every command itself rather than through OptionSpec.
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
        // Help shows the short name first ("-o, --output FILE"), while parseCommandArgs registers
        // the long name first; both spellings reach the same option.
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

// Used only as the candidate list for hints. A global option added to parseGlobals must also be
// added here, or a misspelling of it gets no suggestion.
const char *const kGlobalOptions[] = {"--help", "--version", "--json", "--trace", "--proxy", "--account",
                                      "--cloud", "--cloud-account", "--proxy-id"};

QStringList globalOptionNames()
{
    QStringList names;
    for (const char *name : kGlobalOptions)
        names << QLatin1String(name);
    return names;
}

// Hint candidates inside a command are the global options plus the command's long names; short
// names are never offered.
QStringList optionNames(const CliCommand &aCommand)
{
    QStringList names = globalOptionNames();
    for (const OptionSpec &option : aCommand.options)
        names << option.name;
    return names;
}

// The first words of the commands: "scan", "project", ...
QStringList commandWords()
{
    QStringList words;
    // A word is kept once, at its first appearance, so a group such as "project" is a single
    // candidate however many commands it has.
    for (const CliCommand &command : commandTable()) {
        if (!words.contains(command.path.first()))
            words << command.path.first();
    }
    return words;
}

// " Did you mean scan?" when a candidate is close to the typo; empty otherwise.
QString didYouMean(const QString &aTyped, const QStringList &aCandidates)
{
    const QString match = closestMatch(aTyped, aCandidates);
    return match.isEmpty() ? QString() : QStringLiteral(" Did you mean %1?").arg(match);
}

std::string toStd(const QString &aText)
{
    return aText.toStdString();
}

QString fromStd(const std::string &aText)
{
    return QString::fromStdString(aText);
}

// Stands for "no value followed the option": the parser hands an option with an optional value its
// default when none follows, which tells "--trace" at the end of the line from "--trace ''".
const std::string kNoValue("\x1f");

// A valued option that takes at most one value per use and keeps every use, so that repeats and
// missing values are told apart after parsing with our own sentences.
CLI::Option *addValued(CLI::App &aApp, const QString &aNames)
{
    // expected(0, 1) lets the option stand without a value, so the parser fills in kNoValue
    // instead of raising its own error. TakeAll keeps one result per use, which makes count() > 1
    // reveal a repeat.
    return aApp.add_option(toStd(aNames))
        ->expected(0, 1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->default_str(kNoValue);
}

CLI::Option *addFlag(CLI::App &aApp, const QString &aNames)
{
    // With flag overrides disabled, "--json=yes" becomes a parse error instead of a value for the
    // flag; parseErrorSentence rewrites that error.
    return aApp.add_flag(toStd(aNames))->disable_flag_override();
}

// A parser of our own wording: no help flag of its own, unknown arguments kept in order for the
// caller to report.
void configure(CLI::App &aApp)
{
    // Removing the built-in help flag leaves "--help" to the caller: parseGlobals passes it on in
    // rest, and parseCommandArgs registers it explicitly. allow_extras puts unknown arguments into
    // remaining() instead of throwing.
    aApp.set_help_flag();
    aApp.allow_extras();
}

// The parser's one complaint that survives the settings above: "--json=yes" for a flag.
QString parseErrorSentence(const CLI::ParseError &aError)
{
    const std::string text = aError.what();
    // The text before the phrase is taken as the option name without dashes, so "json was given a
    // disallowed flag override" becomes "Option --json takes no value."
    const std::string::size_type at = text.find(" was given a disallowed flag override");
    if (at != std::string::npos)
        return QStringLiteral("Option --%1 takes no value.").arg(fromStd(text.substr(0, at)));
    // Any other parser message is passed on with a full stop added.
    return fromStd(text) + QLatin1Char('.');
}

std::vector<std::string> toArgv(const QStringList &aArgs)
{
    std::vector<std::string> args;
    args.reserve(std::size_t(aArgs.size()));
    // The parser takes the arguments last first.
    for (auto it = aArgs.crbegin(); it != aArgs.crend(); ++it)
        args.push_back(toStd(*it));
    return args;
}

// What the parser left over, in command-line order; the "--" that ends the options is not one.
QStringList leftOver(const CLI::App &aApp, bool aKeepMark)
{
    QStringList rest;
    for (const std::string &arg : aApp.remaining()) {
        // parseGlobals keeps the "--" so the second parse also stops reading options there.
        // parseCommandArgs drops it so it is not counted as a positional argument.
        if (arg == "--" && !aKeepMark)
            continue;
        rest << fromStd(arg);
    }
    return rest;
}

// The last value given to a valued option; aError is set when the last use had none.
QString lastValue(const CLI::Option &aOption, const QString &aName, QString &aError)
{
    const std::vector<std::string> &results = aOption.results();
    // An option that never stood on the line has no results; it yields an empty string and leaves
    // aError untouched.
    if (results.empty())
        return {};
    // Only the last use is checked. A repeated global option therefore takes its last value, while
    // parseCommandArgs rejects repeats before it gets here.
    const std::string &value = results.back();
    if (value == kNoValue)
        aError = QStringLiteral("Option %1 needs a value.").arg(aName);
    else if (value.empty())
        aError = QStringLiteral("Option %1 needs a value that is not empty.").arg(aName);
    // The value is returned even when aError was set; callers check aError first.
    return fromStd(value);
}

struct GlobalParse
{
    GlobalOptions options;
    bool version = false;
    QStringList rest; // the command words and the command's own arguments
    // One sentence, empty on success; when it is set, options may be only partly filled.
    QString error;
};

// Takes the global options out of the whole line (they may stand before or after the command), up to
// a "--", which ends option parsing for the command as well.
GlobalParse parseGlobals(const QStringList &aArgs)
{
    GlobalParse result;
    ConnectionOptions &c = result.options.connection;
    CLI::App app;
    configure(app);
    CLI::Option *json = addFlag(app, QStringLiteral("--json"));
    CLI::Option *version = addFlag(app, QStringLiteral("--version"));
    // Pairs each valued global option with the field it fills. The loop below indexes this table
    // in step with options, and its order decides which fault is reported when several options
    // have one.
    const std::pair<const char *, QString *> valued[] = {
        {"--trace", &result.options.traceFile}, {"--proxy", &c.proxy},           {"--account", &c.account},
        {"--cloud", &c.cloud},                  {"--cloud-account", &c.cloudAccount}, {"--proxy-id", &c.proxyId},
    };
    std::vector<std::pair<CLI::Option *, QString *>> options;
    for (const auto &[name, target] : valued)
        options.emplace_back(addValued(app, QLatin1String(name)), target);
    try {
        std::vector<std::string> args = toArgv(aArgs);
        // The command's own options, "--help" and the command words all pass through this parse as
        // extras, because unknown arguments are allowed.
        app.parse(args);
    } catch (const CLI::ParseError &error) {
        result.error = parseErrorSentence(error);
        return result;
    }
    // A flag given twice is simply count 2 and is accepted.
    result.options.json = json->count() > 0;
    result.version = version->count() > 0;
    // Options in the order they stand in the table; the first fault is the one reported.
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto &[option, target] = options[i];
        *target = lastValue(*option, QLatin1String(valued[i].first), result.error);
        if (!result.error.isEmpty())
            return result;
    }
    // rest keeps the "--" so the second parse of the command arguments stops reading options there
    // as well.
    result.rest = leftOver(app, true);
    return result;
}

// The command's own options and positional arguments. aHelp is set when --help was asked for.
QString parseCommandArgs(const CliCommand &aCommand, const QStringList &aArgs, ParsedArgs &aParsed, bool &aHelp)
{
    aHelp = false;
    CLI::App app;
    configure(app);
    CLI::Option *help = addFlag(app, QStringLiteral("--help,-h"));
    std::vector<std::pair<const OptionSpec *, CLI::Option *>> options;
    for (const OptionSpec &spec : aCommand.options) {
        // Both spellings go to one option, so "-o X" and "--output X" count together in the repeat
        // check below.
        const QString names = spec.shortName.isEmpty() ? spec.name : spec.name + QLatin1Char(',') + spec.shortName;
        options.emplace_back(&spec, spec.valueName.isEmpty() ? addFlag(app, names) : addValued(app, names));
    }
    std::vector<std::string> positional;
    // The name has no dashes, so the parser treats it as positional; expected(0, -1) lets it take
    // any number of values, none included.
    app.add_option("arguments", positional)->expected(0, -1);
    try {
        std::vector<std::string> args = toArgv(aArgs);
        app.parse(args);
    } catch (const CLI::ParseError &error) {
        return parseErrorSentence(error);
    }
    // Help is checked before unknown options and argument counts, so "--help" wins over those
    // faults once parsing has succeeded.
    if (help->count() > 0) {
        aHelp = true;
        return {};
    }
    const QStringList unknown = leftOver(app, false);
    // By this point a leftover beginning with '-' can only be an unknown option. Only the part
    // before '=' is named and matched: "--sconds=5" becomes "--sconds", and "sconds" against
    // "seconds" is distance 1, within the limit of 1, so the hint is "--seconds".
    for (const QString &arg : unknown) {
        if (arg.startsWith(QLatin1Char('-'))) {
            const QString name = arg.section(QLatin1Char('='), 0, 0);
            return QStringLiteral("Unknown option %1 for kerno %2.%3").arg(name, aCommand.name(), didYouMean(name, optionNames(aCommand)));
        }
    }
    // Options are walked in OptionSpec order, so the first faulty option in the command's table is
    // the one reported.
    for (const auto &[spec, option] : options) {
        if (option->count() == 0)
            continue;
        if (option->count() > 1)
            return QStringLiteral("Option %1 is given twice.").arg(spec->name);
        // Flags are recorded by long name only, which is what ParsedArgs::has looks up.
        if (spec->valueName.isEmpty()) {
            aParsed.flags.insert(spec->name);
            continue;
        }
        QString error;
        const QString value = lastValue(*option, spec->name, error);
        if (!error.isEmpty()) {
            // For a missing value the sentence also names the expected value, as in "needs a value
            // (N)"; for an empty value lastValue's sentence stands.
            return option->results().back() == kNoValue
                ? QStringLiteral("Option %1 needs a value (%2).").arg(spec->name, spec->valueName)
                : error;
        }
        aParsed.values.insert(spec->name, value);
    }
    for (const std::string &arg : positional)
        aParsed.positional << fromStd(arg);
    // Values the parser matched as positional come first, then the leftovers; none of the
    // leftovers starts with '-' by now.
    aParsed.positional << unknown;
    const int count = int(aParsed.positional.size());
    if (count < aCommand.minPositional) {
        return QStringLiteral("kerno %1 needs %2.")
            .arg(aCommand.name(), aCommand.arguments.isEmpty() ? QStringLiteral("more arguments") : aCommand.arguments);
    }
    // A negative maxPositional means no upper limit. The first extra argument is named: with
    // maxPositional 1 and arguments "a b", "b" is reported.
    if (aCommand.maxPositional >= 0 && count > aCommand.maxPositional) {
        return QStringLiteral("kerno %1 does not take the argument %2.")
            .arg(aCommand.name(), aParsed.positional.at(aCommand.maxPositional));
    }
    return {};
}

// The longest command path that is a prefix of aWords wins, because only a strictly longer match
// replaces the best; ties keep the earlier table entry. aUsed is the number of words that make up
// the command name, and it is 0 with nullptr when nothing matches.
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
    return QString::fromLatin1(kUsageHead) + commandList() + QString::fromLatin1(kEnvironment)
        + QString::fromLatin1(kExitCodes);
}

int runCli(const QStringList &aArgs, QTextStream &aOut, QTextStream &aErr)
{
    // Writes the sentence to the error stream and returns ExitUsage; it serves faults found before
    // a CliContext exists.
    const auto usage = [&aErr](const QString &aSentence) {
        aErr << aSentence << Qt::endl;
        return int(ExitUsage);
    };

    GlobalParse globals = parseGlobals(aArgs);
    if (!globals.error.isEmpty())
        return usage(globals.error + QStringLiteral(" Run kerno --help for the usage."));
    // --version is answered before any command is looked up, so the words after it are ignored.
    if (globals.version) {
        aOut << "kerno " << KERNO_VERSION << '\n';
        return ExitDone;
    }
    const QStringList &rest = globals.rest;
    if (rest.isEmpty() || rest.first() == QLatin1String("--help") || rest.first() == QLatin1String("-h")
        || rest.first() == QLatin1String("help")) {
        // A global option with no command is an error: "kerno --json" exits 2, while a bare
        // "kerno" prints the usage and exits 0.
        if (rest.isEmpty() && (globals.options.json || !globals.options.traceFile.isEmpty()
                               || globals.options.connection.given()))
            return usage(QStringLiteral("No command given. Run kerno --help for the commands."));
        aOut << usageText();
        return ExitDone;
    }

    // Command words come before anything else in rest, so a leading dash word is an unknown global
    // option. A leading "--" is not handled here.
    if (rest.first().startsWith(QLatin1Char('-')) && rest.first() != QLatin1String("--"))
        return usage(QStringLiteral("Unknown option %1.%2 Run kerno --help for the usage.")
                         .arg(rest.first(), didYouMean(rest.first().section(QLatin1Char('='), 0, 0), globalOptionNames())));

    qsizetype used = 0;
    const CliCommand *command = findCommand(rest, used);
    if (!command) {
        const QStringList members = groupMembers(rest.first());
        if (members.isEmpty()) {
            return usage(QStringLiteral("Unknown command: %1.%2 Run kerno --help for the commands.")
                             .arg(rest.first(), didYouMean(rest.first(), commandWords())));
        }
        // "kerno project --help" lists the group's commands and exits 0 instead of failing.
        const bool askedHelp = rest.size() > 1 && (rest[1] == QLatin1String("--help") || rest[1] == QLatin1String("-h"));
        const QString list = QStringLiteral("kerno ") + members.join(QStringLiteral(", kerno "));
        if (askedHelp) {
            aOut << QStringLiteral("Commands of kerno %1: %2.\n").arg(rest.first(), list);
            return ExitDone;
        }
        // A second word that is not an option is taken as a misspelt subcommand. The hint compares
        // it only against what follows the group word in each member's name.
        if (rest.size() > 1 && !rest[1].startsWith(QLatin1Char('-'))) {
            QStringList words;
            for (const QString &member : members)
                words << member.section(QLatin1Char(' '), 1);
            const QString match = closestMatch(rest[1], words);
            const QString hint = match.isEmpty() ? QString()
                                                 : QStringLiteral(" Did you mean kerno %1 %2?").arg(rest.first(), match);
            return usage(QStringLiteral("Unknown command: %1 %2.%3 The %1 commands are %4.")
                             .arg(rest.first(), rest[1], hint, list));
        }
        // Reached when there is no second word or it is an option.
        return usage(QStringLiteral("kerno %1 needs a subcommand: %2.").arg(rest.first(), list));
    }

    ParsedArgs parsed;
    bool help = false;
    GlobalOptions &options = globals.options;
    CliContext context(*command, options, aOut, aErr);
    // rest.mid(used) skips the command words, so only the command's own arguments reach its
    // parser.
    if (const QString error = parseCommandArgs(*command, rest.mid(used), parsed, help); !error.isEmpty())
        return context.usageError(error);
    if (help) {
        aOut << commandHelp(*command);
        return ExitDone;
    }
    // Recorded before the environment fills the fields; afterwards given() could no longer tell
    // the command line from the environment.
    options.connection.onCommandLine = options.connection.given();
    if (!command->usesConnection && options.connection.onCommandLine) {
        // firstGiven names the first option set, checked in the fixed order proxy, account, cloud,
        // cloud-account, proxy-id.
        return context.usageError(QStringLiteral("kerno %1 works on files only and takes no %2.")
                                      .arg(command->name(), options.connection.firstGiven()));
    }
    // Environment defaults are read only for commands that use a connection, so a variable left
    // set never makes a file-only command fail the check above.
    if (command->usesConnection)
        options.connection.addEnvironmentDefaults();

    const bool tracing = !options.traceFile.isEmpty();
    if (tracing) {
        // If the trace file cannot be opened, the command is not run and the result is a usage
        // exit.
        if (Result<void> opened = OpenLogFile(options.traceFile); !opened) {
            return context.fail(ExitUsage,
                                QStringLiteral("The trace file %1 cannot be written: %2.").arg(options.traceFile, opened.error()));
        }
        SetTraceEnabled(true);
        // Only the command name: later arguments may carry account names or passwords.
        WriteLog(QStringLiteral("kerno %1 started").arg(command->name()));
    }
    const int code = command->run(context, parsed);
    // Flushing before the closing log entry and the return makes sure all of the command's output
    // is written whichever way it ends.
    aOut.flush();
    if (tracing) {
        WriteLog(QStringLiteral("kerno %1 ended with exit code %2").arg(command->name()).arg(code));
        CloseLogFile();
    }
    return code;
}

void ConnectionOptions::addEnvironmentDefaults()
{
    // The kind chosen on the command line decides what the environment may fill. With only
    // "--cloud h" given, cloudChosen is true and lanChosen false, so KERNO_PROXY is ignored and
    // cloudAccount and proxyId come from their variables. With nothing given, all five are filled.
    // If both kinds were given, nothing is filled.
    const bool cloudChosen = !cloud.isEmpty() || !cloudAccount.isEmpty() || !proxyId.isEmpty();
    const bool lanChosen = !proxy.isEmpty() || !account.isEmpty();
    const auto fill = [](QString &aTarget, const char *aVariable) {
        if (aTarget.isEmpty())
            aTarget = qEnvironmentVariable(aVariable).trimmed();
    };
    if (!cloudChosen) {
        fill(proxy, "KERNO_PROXY");
        fill(account, "KERNO_ACCOUNT");
    }
    if (!lanChosen) {
        fill(cloud, "KERNO_CLOUD");
        fill(cloudAccount, "KERNO_CLOUD_ACCOUNT");
        fill(proxyId, "KERNO_PROXY_ID");
    }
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
