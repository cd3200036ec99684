/*
 * Implements LanSession, which connects to a proxy either directly on the local network or through
 * a cloud relay. It lists the devices the proxy sees and resolves a device typed by the user
 * against those lists. open must succeed before listDevices or resolve are used. The cache listing
 * and the scan listing each stay stored once one completes, each with its own trouble record.
 * waitForStream drains a command's reply queue, handing each reply to a callback, and cuts the
 * command off with a disconnect when the callback refuses a reply or too many replies arrive.
 */
#include "cli/CmdLanSession.h"
#include "cli/CliSecret.h"

#include "proxy/CloudTransferRegistration.h"
#include "proxy/CloudUDPLink.h"
#include "cli/CliCommand.h"
#include "cli/CliContext.h"
#include "cli/ProgressLine.h"
#include "common/Address.h"
#include "common/Text.h"
#include "project/DeviceNumber.h"
#include "project/TDevice.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"
#include "ops/TConnectSequence.h"
#include "protocol/TUDPCmdTransferManager.h"
#include "proxy/TCloudMessages.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"

#include <cstdio>
#include <mutex>
#include <string>


namespace kerno::cli {

namespace {

// The port used when --proxy gives none.
constexpr quint16 kDefaultProxyPort = 8900;
// The proxy answers each reply of a listing within the command's time-out; this only bounds a
// stalled queue.
constexpr int kListingWaitMs = 15000;

// The TCP parse classes are registered with the shared ParseManager once per process.
void registerMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { RegisterTCPParseClasses(ParseManager()); });
}


// "HOST[:PORT]"; false when the port is not a number from 1 to 65535 or the host is empty.
bool splitHostPort(const QString &aText, quint16 aDefaultPort, QString &aHost, quint16 &aPort)
{
    aHost = aText.trimmed();
    aPort = aDefaultPort;
    if (const qsizetype colon = aHost.lastIndexOf(QLatin1Char(':')); colon >= 0) {
        bool ok = false;
        const uint value = aHost.mid(colon + 1).toUInt(&ok);
        // A port that is not a number, is 0, or is above 65535 (for example "h:70000") fails.
        if (!ok || value == 0 || value > 65535)
            return false;
        aPort = quint16(value);
        aHost = aHost.left(colon);
    }
    return !aHost.isEmpty();
}

} // namespace

LanSession::LanSession() = default;
LanSession::~LanSession()
{
    // Only openCloud installs the UDP link and sets this flag, so a local session has nothing to
    // undo.
    if (!m_udpLinked)
        return;
    // The tunnel runs over the session's relay transfer: it goes first, and the list forgets this
    // session before it is freed.
    UDPCmdTransferManager().Clear();
    UDPCmdTransferManager().setProxyLink({});
}

int LanSession::open(CliContext &aContext)
{
    const ConnectionOptions &c = aContext.options().connection;
    // Any cloud option selects the relay. Giving a local option as well is a usage error rather
    // than a choice between them.
    const bool cloud = !c.cloud.isEmpty() || !c.cloudAccount.isEmpty() || !c.proxyId.isEmpty();
    if (cloud && (!c.proxy.isEmpty() || !c.account.isEmpty())) {
        return aContext.usageError(QStringLiteral(
            "Give either --proxy and --account (local network) or --cloud, --cloud-account and --proxy-id, not both."));
    }
    if (cloud)
        return openCloud(aContext);
    if (c.proxy.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --proxy HOST[:PORT] or --cloud HOST[:PORT].")
                                       .arg(aContext.command().name()));
    if (c.account.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --account NAME.").arg(aContext.command().name()));

    QString host;
    quint16 port = 0;
    // The host must be a dotted IPv4 address, checked after the port is split off.
    if (!splitHostPort(c.proxy, kDefaultProxyPort, host, port))
        return aContext.usageError(QStringLiteral("The port in --proxy %1 is not a number from 1 to 65535.").arg(c.proxy));
    if (!isValidIPv4(host))
        return aContext.usageError(QStringLiteral("The address in --proxy %1 is not an IPv4 address.").arg(c.proxy));

    // The password comes from KERNO_PASSWORD or a terminal prompt. Having none is a usage error,
    // not a connection failure.
    std::optional<QByteArray> password = readSecret("KERNO_PASSWORD", "Password: ");
    if (!password) {
        return aContext.usageError(
            QStringLiteral("No password: set KERNO_PASSWORD or run kerno on a terminal to be asked for it."));
    }

    registerMessages();
    TLocalTarget target;
    // Spaces are removed from the host before it becomes the target IP.
    target.IP = toBytes(host.remove(QLatin1Char(' ')));
    target.Port = port;
    target.Account = toBytes(c.account);
    target.Password = *password;
    // Each copy of the password is zeroed once it is no longer needed: the read buffer after it is
    // copied into the target, and the target's copy after the connect attempt, whether or not it
    // succeeded.
    password->fill('\0');
    TConnectOutcome outcome;
    m_proxy = TConnectSequence().ConnectLocal(target, outcome);
    target.Password.fill('\0');
    // A failed connect returns ExitConnect with the connect sequence's own message.
    if (!m_proxy)
        return aContext.fail(ExitConnect, outcome.text);
    return ExitDone;
}

int LanSession::openCloud(CliContext &aContext)
{
    const ConnectionOptions &c = aContext.options().connection;
    const QString name = aContext.command().name();
    // These checks run only when some cloud option was given, so the message names the first one
    // given.
    if (c.cloud.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --cloud HOST[:PORT] with %2.").arg(name, c.firstGiven()));
    if (c.cloudAccount.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --cloud-account NAME for the relay.").arg(name));
    if (c.proxyId.isEmpty())
        return aContext.usageError(QStringLiteral("kerno %1 needs --proxy-id ID for the relay.").arg(name));
    QString host;
    quint16 port = 0;
    if (!splitHostPort(c.cloud, TCloudTCPCmdTransfer::DefaultPort, host, port))
        return aContext.usageError(QStringLiteral("--cloud %1 is not HOST or HOST:PORT with a port from 1 to 65535.").arg(c.cloud));

    std::optional<QByteArray> accountPassword = readSecret("KERNO_CLOUD_PASSWORD", "Cloud account password: ");
    if (!accountPassword) {
        return aContext.usageError(QStringLiteral(
            "No cloud account password: set KERNO_CLOUD_PASSWORD or run kerno on a terminal to be asked for it."));
    }
    // The proxy password is asked for only after the account password was obtained. If it is
    // missing, the account password is zeroed before returning.
    std::optional<QByteArray> proxyPassword = readSecret("KERNO_PROXY_PASSWORD", "Proxy password: ");
    if (!proxyPassword) {
        accountPassword->fill('\0');
        return aContext.usageError(QStringLiteral(
            "No proxy password: set KERNO_PROXY_PASSWORD or run kerno on a terminal to be asked for it."));
    }

    // Cut to the relay's field it could only fail as a wrong password: refused here, with the reason.
    const bool accountFits = cloudPassFits(*accountPassword);
    const bool proxyFits = cloudPassFits(*proxyPassword);
    // If both passwords are too long, the account password is named, because the message tests
    // accountFits; a fitting account password with an oversized proxy password names the proxy.
    if (!accountFits || !proxyFits) {
        accountPassword->fill('\0');
        proxyPassword->fill('\0');
        return aContext.usageError(QStringLiteral("The %1 password is too long: the relay takes at most %2 bytes.")
                                       .arg(accountFits ? QStringLiteral("proxy") : QStringLiteral("cloud account"))
                                       .arg(kCloudPassSize));
    }

    registerMessages();
    kerno::registerCloudTransfer();
    // UDP work behind the relay (downloads, uploads) goes through its tunnel over this session.
    kerno::installCloudUDPLink(UDPCmdTransferManager(), [this] { return m_proxy.get(); });
    m_udpLinked = true;
    TCloudTarget target;
    target.Server = toBytes(host);
    target.Port = port;
    target.Acct = toBytes(c.cloudAccount);
    target.AcctPass = *accountPassword;
    target.ProxyID = toBytes(c.proxyId);
    target.ProxyPass = *proxyPassword;
    accountPassword->fill('\0');
    proxyPassword->fill('\0');
    TConnectOutcome outcome;
    m_proxy = TConnectSequence().ConnectCloud(target, outcome);
    target.AcctPass.fill('\0');
    target.ProxyPass.fill('\0');
    if (!m_proxy)
        return aContext.fail(ExitConnect, outcome.text);
    return ExitDone;
}

std::optional<std::vector<const TDevice *>> LanSession::listDevices(bool aCache)
{
    // These references pick either the cache or the scan members, so each mode keeps its own
    // devices, done flag and trouble record.
    std::vector<std::unique_ptr<TDevice>> &target = aCache ? m_cache : m_scan;
    bool &done = aCache ? m_cacheRead : m_scanned;
    ListingTrouble &trouble = aCache ? m_cacheTrouble : m_scanTrouble;
    // A completed listing is reused: later calls build the pointer list from the stored devices
    // without asking the proxy again.
    if (!done) {
        // A listing cut off closed the link.
        if (!m_proxy->Connected())
            return std::nullopt;
        // A retry after a failed listing starts with an empty list and a fresh trouble record.
        target.clear();
        trouble = ListingTrouble();
        TCmdMessageQueue queue;
        ProgressLine progress(m_progress);
        const QString what = aCache ? QStringLiteral("Reading the proxy's cache: %1 devices so far")
                                    : QStringLiteral("Scanning: %1 devices so far");
        progress.show(what.arg(0));
        // The listing request posts its replies to the local queue, which waitForStream drains
        // below.
        if (aCache)
            m_proxy->R8012_GetCache(&queue, 1);
        else
            m_proxy->R8012_Scan(&queue, 1);
        const StreamEnd end = waitForStream(*m_proxy, queue, kListingWaitMs, [&](const TTCPCmd &aReply) {
            // An empty frame only ends the stream; a final frame with a body still carries a device.
            if (!aReply.Parse() || aReply.CmdData().isEmpty())
                return true;
            const TBaseParse *parse = aReply.Parse();
            // A scan reply carries one device. A reply that cannot become a device only adds to
            // the damaged count.
            if (parse->parseClass() == parseClassOf<TParse_TCP_R8012_R>()) {
                if (auto device = static_cast<const TParse_TCP_R8012_R *>(parse)->ToDevice())
                    target.push_back(std::move(device));
                else
                    ++trouble.damaged;
            } else if (parse->parseClass() == parseClassOf<TParse_TCP_R8012_Get_Cache_R>()) {
                const auto *cache = static_cast<const TParse_TCP_R8012_Get_Cache_R *>(parse);
                for (const auto &info : cache->DeviceList())
                    target.push_back(info->ToDevice());
                // The devices read before a damaged one are kept; the rest of the reply is lost.
                if (!cache->BodyRead())
                    ++trouble.damaged;
            }
            progress.show(what.arg(target.size()));
            // Returning false once the list exceeds kMaxListedDevices makes waitForStream cut the
            // command off and disconnect.
            return target.size() <= size_t(kMaxListedDevices);
        });
        // A cut-off list is discarded whole and marked as overflow. done stays false, so a later
        // call finds the link closed and returns nullopt.
        if (end == StreamEnd::CutOff) {
            trouble.overflow = true;
            target.clear();
        }
        // A failed listing also leaves done false, so a later call asks the proxy again.
        if (end != StreamEnd::Completed)
            return std::nullopt;
        done = true;
    }
    // The returned pointers stay owned by the session. They remain valid until the same listing is
    // fetched again or the session is destroyed.
    std::vector<const TDevice *> list;
    list.reserve(target.size());
    for (const auto &device : target)
        list.push_back(device.get());
    return list;
}

const TDevice *LanSession::find(const std::vector<std::unique_ptr<TDevice>> &aList, const QString &aText) const
{
    // A number may be typed as printed in lists ("0001 0101(01)").
    const std::optional<QByteArray> asNumber = DeviceNbrFromText(aText);
    // A parsed number is compared with BD_RM_MSStr. Otherwise an IPv4 text is compared after both
    // sides are normalized, and any other text is compared with MFG_SN. The first match in list
    // order wins.
    const QByteArray key = asNumber ? *asNumber : toBytes(aText);
    const bool number = asNumber.has_value();
    const bool address = !number && isValidIPv4(aText);
    for (const auto &device : aList) {
        if (number ? device->BD_RM_MSStr() == key
                   : address ? normalizeIPv4(device->IP_Addr()) == normalizeIPv4(key) : device->MFG_SN() == key)
            return device.get();
    }
    return nullptr;
}

std::unique_ptr<TDevice> LanSession::resolve(const QString &aText)
{
    // The cache listing is tried first; the scan runs only when the cache listing fails or lacks
    // the device. A clone is returned, so the caller's device does not point into the session's
    // lists.
    if (listDevices(true))
        if (const TDevice *found = find(m_cache, aText))
            return found->Clone();
    if (listDevices(false))
        if (const TDevice *found = find(m_scan, aText))
            return found->Clone();
    return nullptr;
}

QString LanSession::describe(const TDevice &aDevice)
{
    // For example, "NUMBER (SN SERIAL)", with the number in its display form.
    return QStringLiteral("%1 (SN %2)").arg(toText(aDevice.BD_RM_MSDisp()), toText(aDevice.MFG_SN()));
}

std::unique_ptr<TDevice> openAndResolve(CliContext &aContext, LanSession &aSession, const QString &aDevice, int &aCode)
{
    aCode = aSession.open(aContext);
    if (aCode != ExitDone)
        return nullptr;
    aSession.setProgress(aContext.showsProgress());
    auto device = aSession.resolve(aDevice);
    // When either listing was cut off, the device may have been among the dropped entries, so the
    // message says so instead of a plain "not found".
    if (!device && (aSession.listingTrouble(true).overflow || aSession.listingTrouble(false).overflow)) {
        aCode = aContext.fail(ExitFailed, QStringLiteral("The proxy listed more than %1 devices without ending the list; "
                                                         "it was cut off and %2 was not found.")
                                              .arg(LanSession::kMaxListedDevices)
                                              .arg(aDevice));
    } else if (!device) {
        aCode = aContext.fail(ExitFailed, QStringLiteral("No device %1 was found on the proxy.").arg(aDevice));
    }
    return device;
}

} // namespace kerno::cli

namespace kerno::cli {

// Each reply goes to aOnReply first, and the count rises only when the callback accepts. So
// aMaxReplies accepted replies pass, and the next one still reaches aOnReply before the cut.
StreamEnd waitForStream(TNetProxy &aProxy, TCmdMessageQueue &aQueue, int aWaitMs,
                        const std::function<bool(const TTCPCmd &aReply)> &aOnReply, int aMaxReplies)
{
    int replies = 0;
    while (auto message = aQueue.waitMessage(aWaitMs)) {
        if (message->retCmd && (!aOnReply(*message->retCmd) || ++replies > aMaxReplies)) {
            aProxy.CancelCurrentCmd();
            // A cancelled command gets no completion notice, and a proxy that ignores the cancel goes
            // on sending: only a closed link guarantees that nothing is posted to a queue that is gone.
            aProxy.Disconnect();
            return StreamEnd::CutOff;
        }
        // A completion message ends the wait. It counts as Completed only when it also carries a
        // reply.
        if (message->completion)
            return message->retCmd != nullptr ? StreamEnd::Completed : StreamEnd::Failed;
    }
    // A time-out with no message cancels the command but leaves the link open.
    aProxy.CancelCurrentCmd();
    return StreamEnd::Failed;
}

bool waitForCompletion(TNetProxy &aProxy, TCmdMessageQueue &aQueue, int aWaitMs,
                       const std::function<void(const TTCPCmd &aReply)> &aOnReply)
{
    // The callback always accepts, so only a time-out, a completion without a reply, or the reply
    // limit keeps the result from Completed.
    return waitForStream(aProxy, aQueue, aWaitMs, [&aOnReply](const TTCPCmd &aReply) {
               aOnReply(aReply);
               return true;
           }) == StreamEnd::Completed;
}

} // namespace kerno::cli
