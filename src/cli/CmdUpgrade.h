#pragma once

#include "cli/CliCommand.h"

namespace kerno::cli {

// kerno upgrade: firmware pushed to devices or fetched by them, followed to the end.
CliCommand upgradeCommand();

} // namespace kerno::cli
