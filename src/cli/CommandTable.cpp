#include "cli/CliCommand.h"
#include "cli/CmdLanCommands.h"
#include "cli/CmdTransferCommands.h"
#include "cli/Commands.h"

namespace kerno::cli {

const std::vector<CliCommand> &commandTable()
{
    // New commands join here, in the order the help should list them.
    static const std::vector<CliCommand> table{
        projectShowCommand(),
        compareCommand(),
        packageVerifyCommand(),
        packagePackCommand(),
        lanScanCommand(),
        lanInfoCommand(),
        lanVersionCommand(),
        lanRebootCommand(),
        lanRingCommand(),
        lanParamGetCommand(),
        lanParamSetCommand(),
        lanParamRestoreCommand(),
        lanProgramNbrCommand(),
        lanProgramIPCommand(),
        transferDownloadCommand(),
        transferUploadCommand(),
        transferServeFirmwareCommand(),
    };
    return table;
}

} // namespace kerno::cli
