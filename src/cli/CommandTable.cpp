/*
 * Builds the single table of every CLI command, in help order, once per process.
 */
#include "cli/CliCommand.h"
#include "cli/CmdDeviceTools.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdTransferCommands.h"
#include "cli/CmdUpgrade.h"
#include "cli/Commands.h"
#include "cli/FtpTestCommand.h"

namespace kerno::cli {

// The function-local static is initialised on the first call, thread-safely since C++11. Each
// command's entry function therefore runs once, and every call returns the same vector.
const std::vector<CliCommand> &commandTable()
{
    // New commands join here, in the order the help should list them.
    static const std::vector<CliCommand> table{
        projectShowCommand(),
        compareCommand(),
        packageVerifyCommand(),
        packagePackCommand(),
        ftpTestCommand(),
        discoverCommand(),
        lanScanCommand(),
        lanInfoCommand(),
        lanAboutCommand(),
        lanNetStateCommand(),
        lanVersionCommand(),
        lanRebootCommand(),
        lanRingCommand(),
        lanParamGetCommand(),
        lanParamSetCommand(),
        lanParamRestoreCommand(),
        lanParamListCommand(),
        lanProgramNbrCommand(),
        lanProgramIPCommand(),
        lanBackupCommand(),
        lanRestoreCommand(),
        lanFsLsCommand(),
        lanFsInfoCommand(),
        lanFsRmCommand(),
        lanFsMvCommand(),
        lanFsCpCommand(),
        lanShellCommand(),
        transferDownloadCommand(),
        transferUploadCommand(),
        transferServeFirmwareCommand(),
        upgradeCommand(),
    };
    return table;
}

} // namespace kerno::cli
