/*
 * Gets a password from an environment variable or, failing that, from one line typed on a terminal
 * with echo off. readSecret picks the source and promptPassword handles the terminal.
 */
#include "cli/CliSecret.h"

#include "common/Text.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace kerno::cli {

namespace {

std::optional<QByteArray> promptPassword(const char *aPrompt)
{
    if (!isatty(STDIN_FILENO))
        return std::nullopt;
    std::fputs(aPrompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // If the terminal settings cannot be read, the line is still read, but echo stays on and
    // nothing is restored.
    const bool haveTerm = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveTerm) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (haveTerm)
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputs("\n", stderr);
    QByteArray password = toBytes(QString::fromLocal8Bit(line.data(), qsizetype(line.size())));
    std::fill(line.begin(), line.end(), '\0');
    return password;
}

} // namespace

std::optional<QByteArray> readSecret(const char *aVariable, const char *aPrompt)
{
    // A variable that is set but empty still counts, and its empty value is returned without a
    // prompt.
    if (qEnvironmentVariableIsSet(aVariable))
        return qgetenv(aVariable);
    return promptPassword(aPrompt);
}

} // namespace kerno::cli
