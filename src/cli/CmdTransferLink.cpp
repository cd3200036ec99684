/*
 * Implements TransferLink. It registers the file transfer parse classes once per process and
 * checks --udp-bind and --udp-port. It then starts a TUDPCmdTransfer that uses the same port
 * locally and toward the devices, and transceivers are attached to it. resolveTargets turns TARGET
 * arguments into IPv4 addresses, opening one LanSession only when some target is not an address.
 */
#include "cli/CmdTransferLink.h"

#include "cli/CliContext.h"
#include "cli/CmdLanSession.h"
#include "common/Text.h"
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmdTransfer.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TFileTransceiverBase.h"

#include <QHostAddress>

#include <cstdio>
#include <unistd.h>

namespace kerno::cli {

namespace {

bool isIPv4(const QString &aText)
{
    QHostAddress a;
    return a.setAddress(aText) && a.protocol() == QAbstractSocket::IPv4Protocol && aText.count(QLatin1Char('.')) == 3;
}

void registerOnce()
{
    // A function-local static is initialized once, so repeated opens register the classes only the
    // first time.
    static const bool done = [] {
        RegisterFTParseClasses(ParseManager());
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

TransferLink::TransferLink() = default;
TransferLink::~TransferLink()
{
    // The transport exists only once open has got that far, so a link that was never opened stops
    // nothing.
    if (m_transfer)
        m_transfer->Stop();
}

void TransferLink::addOptions(std::vector<OptionSpec> &aOptions)
{
    aOptions.push_back({QStringLiteral("--udp-bind"), {}, QStringLiteral("ADDR"),
                        QStringLiteral("Local address for the UDP transfers (default: all).")});
    aOptions.push_back({QStringLiteral("--udp-port"), {}, QStringLiteral("PORT"),
                        QStringLiteral("UDP port of the tool and of the devices (default 25008).")});
}

int TransferLink::open(CliContext &aContext, const ParsedArgs &aArgs)
{
    registerOnce();
    QByteArray bind;
    if (aArgs.has(QStringLiteral("--udp-bind"))) {
        const QString text = aArgs.value(QStringLiteral("--udp-bind"));
        if (!isIPv4(text))
            return aContext.usageError(QStringLiteral("--udp-bind %1 is not an IPv4 address.").arg(text));
        bind = text.toLatin1();
    }
    if (aArgs.has(QStringLiteral("--udp-port"))) {
        bool ok = false;
        const uint port = aArgs.value(QStringLiteral("--udp-port")).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return aContext.usageError(QStringLiteral("--udp-port %1 is not a port from 1 to 65535.")
                                           .arg(aArgs.value(QStringLiteral("--udp-port"))));
        // Without --udp-port, m_port keeps its default of 25008.
        m_port = quint16(port);
    }
    m_transfer = std::make_unique<TUDPCmdTransfer>();
    // An empty bind address means all local addresses, as the error sentence below says.
    m_transfer->setLocalAddress(bind);
    m_transfer->setLocalPort(m_port);
    m_transfer->setRemotePort(m_port);
    if (!m_transfer->Start()) {
        return aContext.fail(ExitConnect, QStringLiteral("The UDP port %1 cannot be bound on %2.")
                                              .arg(m_port)
                                              .arg(bind.isEmpty() ? QStringLiteral("all addresses") : QString::fromLatin1(bind)));
    }
    return ExitDone;
}

void TransferLink::attach(TFileTransceiverBase &aTransceiver) const
{
    aTransceiver.Open(m_transfer.get());
    aTransceiver.setRemotePort(m_port);
}

int TransferLink::resolveTargets(CliContext &aContext, const QStringList &aTargets, QList<QByteArray> &aAddresses)
{
    // The session is opened only at the first target that is not an address, then reused for the
    // later ones.
    std::unique_ptr<LanSession> session;
    for (const QString &target : aTargets) {
        if (isIPv4(target)) {
            aAddresses << target.toLatin1();
            continue;
        }
        if (!aContext.options().connection.given()) {
            return aContext.usageError(QStringLiteral("%1 is not an IPv4 address; name devices by number or serial "
                                                      "only with --proxy.").arg(target));
        }
        if (!session) {
            session = std::make_unique<LanSession>();
            if (const int code = session->open(aContext); code != ExitDone)
                return code;
            // The session's listings count devices on a progress line when the context shows
            // progress.
            session->setProgress(aContext.showsProgress());
        }
        const auto device = session->resolve(target);
        if (!device)
            return aContext.fail(ExitFailed, QStringLiteral("No device %1 was found on the proxy.").arg(target));
        // A device found on the proxy can still lack a usable IPv4 address, which the UDP transfer
        // needs.
        if (!isIPv4(QString::fromLatin1(device->IP_Addr())))
            return aContext.fail(ExitFailed, QStringLiteral("The device %1 has no IPv4 address.").arg(target));
        aAddresses << device->IP_Addr();
    }
    return ExitDone;
}

bool progressWanted(const CliContext &aContext)
{
    // Bars go to stderr, so it is stderr that must be a terminal.
    return !aContext.json() && ::isatty(STDERR_FILENO) == 1;
}

} // namespace kerno::cli
