#pragma once

namespace kerno::cli {

// Makes TNetProxy able to open cloud links in this program: registers the relay transfer as its
// cloud transfer maker (once per process; later calls do nothing).
void registerCloudTransfer();

} // namespace kerno::cli
