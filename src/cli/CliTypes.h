#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace kerno::cli {

// What a run of kerno ends with; scripts go by these.
enum ExitCode {
    ExitDone = 0,
    // The device refused, failed or did not answer; a file was refused; a verification found faults.
    ExitFailed = 1,
    // The command line was wrong.
    ExitUsage = 2,
    // The proxy or relay could not be reached, logged in to or bound.
    ExitConnect = 3,
};

// How to reach the installation. Parsed for every command so that the commands that talk to devices
// share one spelling; commands that work on files refuse them.
struct ConnectionOptions
{
    QString proxy;        // --proxy HOST[:PORT]
    QString account;      // --account NAME
    QString cloud;        // --cloud HOST[:PORT]
    QString cloudAccount; // --cloud-account NAME
    QString proxyId;      // --proxy-id ID
    // Whether any of the above stood on the command line; the rest may come from the environment.
    bool onCommandLine = false;

    // The first option set, as spelled on the command line ("--proxy"); empty when none is.
    QString firstGiven() const;
    bool given() const { return !firstGiven().isEmpty(); }
    // Fills the options the command line left empty from KERNO_PROXY, KERNO_ACCOUNT (local network)
    // or KERNO_CLOUD, KERNO_CLOUD_ACCOUNT, KERNO_PROXY_ID (relay): only those of the kind the
    // command line chose, every one when it chose none.
    void addEnvironmentDefaults();
};

struct GlobalOptions
{
    bool json = false;
    QString traceFile;
    ConnectionOptions connection;
};

// One option a command accepts. A flag has an empty valueName.
struct OptionSpec
{
    QString name;      // "--running"
    QString shortName; // "-o" or empty
    QString valueName; // "SCAN.json", empty for a flag
    QString description;
};

// A command's own arguments after parsing: options by their long name, positional arguments in order.
struct ParsedArgs
{
    QMap<QString, QString> values;
    QSet<QString> flags;
    QStringList positional;

    bool has(const QString &aName) const { return values.contains(aName) || flags.contains(aName); }
    QString value(const QString &aName) const { return values.value(aName); }
};

} // namespace kerno::cli
