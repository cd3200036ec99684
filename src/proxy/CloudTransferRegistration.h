#pragma once

#include <QtGlobal>

namespace kerno {

// Plugs the relay transfer into the proxy session so that a cloud connect has a transfer to make:
// the session's cloud fields (server, port, account, proxy identifier and their passwords) go to a
// new TCloudTCPCmdTransfer, and the relay's "proxy offline" report becomes ProxyBreaked.
// phaseTimeoutMs is the wait for each login and bind answer (tests shorten it). Replaces any earlier
// registration; call it before connecting (the application and the command line both do).
void registerCloudTransfer(qint32 phaseTimeoutMs = 10000);

} // namespace kerno
