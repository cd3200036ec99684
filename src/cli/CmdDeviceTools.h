#pragma once

#include "cli/CliCommand.h"

// The device tools (about, network state, backup and restore, file manager, shell) and the proxy
// search; they work on the local network and through a relay alike.
namespace kerno::cli {

CliCommand discoverCommand();
CliCommand lanAboutCommand();
CliCommand lanNetStateCommand();
CliCommand lanBackupCommand();
CliCommand lanRestoreCommand();
CliCommand lanFsLsCommand();
CliCommand lanFsInfoCommand();
CliCommand lanFsRmCommand();
CliCommand lanFsMvCommand();
CliCommand lanFsCpCommand();
CliCommand lanShellCommand();

} // namespace kerno::cli
