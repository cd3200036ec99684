#include "protocol/TBaseUDPCmdTransfer.h"

namespace kerno {

TBaseUDPCmdTransfer::~TBaseUDPCmdTransfer() = default;

} // namespace kerno
