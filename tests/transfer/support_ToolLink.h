#pragma once

// The tool side of the file transfer tests: a UDP transport on 127.0.0.1 (port picked by the system)
// whose acknowledgements go to the devices' common port, and the file transfer messages registered.

#include "protocol/TParseManager.h"
#include "protocol/TUDPCmdTransfer.h"
#include "transfer/FTParseClasses.h"

#include <memory>

namespace ftdev {

inline void registerFTMessagesOnce()
{
    static const bool done = [] {
        kerno::RegisterFTParseClasses(kerno::ParseManager());
        return true;
    }();
    Q_UNUSED(done);
}

struct ToolLink
{
    std::unique_ptr<kerno::TUDPCmdTransfer> transfer;

    bool start()
    {
        registerFTMessagesOnce();
        transfer = std::make_unique<kerno::TUDPCmdTransfer>();
        transfer->setLocalAddress("127.0.0.1");
        transfer->setLocalPort(0);
        return transfer->Start();
    }
    quint16 port() const { return quint16(transfer->LocalPort()); }
};

} // namespace ftdev
