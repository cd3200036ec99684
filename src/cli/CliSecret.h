#pragma once

#include <QByteArray>

#include <optional>

namespace kerno::cli {

// A password for the command line: the environment variable when it is set, else a line typed on
// the terminal with echo off. Never from the command line, where other users could read it. Empty
// optional when the variable is unset and standard input is not a terminal. The caller wipes the
// value (fill('\0')) once it has been used.
std::optional<QByteArray> readSecret(const char *aVariable, const char *aPrompt);

} // namespace kerno::cli
