#pragma once

#include <functional>

namespace kerno {

class TNetProxy;
class TUDPCmdTransferManager;

// Tells the UDP transfer list about the proxy connection, so that it hands out the cloud tunnel
// while the proxy is a cloud proxy and LAN transports otherwise. proxy names the live session at the
// moment of each call (the session service's, the command line's); it is called on whatever thread
// asks the manager for a transport, with the manager's lock held.
//
// The tunnel is created on first demand over the session's relay transfer, started, and stored as
// that transfer's UDPTransfer, so that the relay's Disconnect stops it; the manager owns it. Call
// manager.Clear() before the session is replaced, as with LAN transports.
void installCloudUDPLink(TUDPCmdTransferManager &manager, std::function<TNetProxy *()> proxy);

} // namespace kerno
