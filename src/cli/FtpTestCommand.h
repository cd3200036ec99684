#pragma once

#include "cli/CliCommand.h"

namespace kerno::cli {

// kerno ftp-test: uploads one file to an FTP server as the cloud downloads do.
CliCommand ftpTestCommand();

} // namespace kerno::cli
