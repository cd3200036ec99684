#pragma once

#include "cli/CliCommand.h"

// The commands that talk to devices through a proxy on the local network, one file each.
namespace kerno::cli {

CliCommand lanScanCommand();
CliCommand lanInfoCommand();
CliCommand lanVersionCommand();
CliCommand lanRebootCommand();
CliCommand lanRingCommand();
CliCommand lanParamGetCommand();
CliCommand lanParamSetCommand();
CliCommand lanParamRestoreCommand();
CliCommand lanParamListCommand();
CliCommand lanProgramNbrCommand();
CliCommand lanProgramIPCommand();

} // namespace kerno::cli
