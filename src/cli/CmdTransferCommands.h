#pragma once

#include "cli/CliCommand.h"

// The commands that move files to and from devices over UDP, and the firmware server.
namespace kerno::cli {

CliCommand transferDownloadCommand();
CliCommand transferUploadCommand();
CliCommand transferServeFirmwareCommand();

} // namespace kerno::cli
