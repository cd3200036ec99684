#pragma once

#include "cli/CliCommand.h"

// The entry of each command, one file per command.
namespace kerno::cli {

CliCommand projectShowCommand();
CliCommand compareCommand();
CliCommand packageVerifyCommand();
CliCommand packagePackCommand();

} // namespace kerno::cli
