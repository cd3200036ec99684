#pragma once

#include "cli/CliTypes.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace kerno {
class TUDPCmdTransfer;
class TFileTransceiverBase;
} // namespace kerno

namespace kerno::cli {

class CliContext;

// The UDP side of a transfer command: the transport bound on --udp-bind/--udp-port (devices are
// addressed on the same port, as on a site), the file transfer messages registered, and the
// device addresses the TARGET arguments name.
class TransferLink
{
public:
    TransferLink();
    ~TransferLink();
    TransferLink(const TransferLink &) = delete;
    TransferLink &operator=(const TransferLink &) = delete;

    // Binds the transport. ExitDone, or the exit code after writing the error sentence.
    int open(CliContext &aContext, const ParsedArgs &aArgs);
    // Points a transceiver at the transport and the device port.
    void attach(TFileTransceiverBase &aTransceiver) const;
    // Stops the transport: exchanges still waiting for an answer fail at once. The transceivers stay
    // attached to the stopped transport until the link is destroyed.
    void close();

    // The IPv4 address of every target, in order: an address as given; with a proxy given, a
    // device number or serial is looked up through the proxy. ExitDone, or the exit code after
    // writing the error sentence (a target that is neither is an error before anything is sent).
    static int resolveTargets(CliContext &aContext, const QStringList &aTargets, QList<QByteArray> &aAddresses);

    static void addOptions(std::vector<OptionSpec> &aOptions);

private:
    std::unique_ptr<TUDPCmdTransfer> m_transfer;
    quint16 m_port = 25008;
};

// A terminal wants progress bars; pipes and --json do not.
bool progressWanted(const CliContext &aContext);

} // namespace kerno::cli
