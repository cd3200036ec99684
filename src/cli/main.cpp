/*
 * Wraps stdout and stderr in escaping devices read through text streams, runs the command line
 * with the arguments after the program name and exits with its code.
 */
#include "cli/CliRunner.h"
#include "cli/TerminalOutput.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kerno"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KERNO_VERSION));
    kerno::cli::TerminalOutput stdOut(stdout);
    kerno::cli::TerminalOutput stdErr(stderr);
    QTextStream out(&stdOut);
    QTextStream err(&stdErr);
    const int code = kerno::cli::runCli(app.arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return code;
}
