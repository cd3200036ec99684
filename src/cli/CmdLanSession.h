#pragma once

#include "cli/CliTypes.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kerno {
class TCmdMessageQueue;
class TDevice;
class TNetProxy;
class TTCPCmd;
} // namespace kerno

namespace kerno::cli {

class CliContext;

// A session with the proxy for one run of a device command, on the local network (connected and
// logged in) or through a cloud relay (logged in to the relay and bound to the proxy), and the
// device list it has read so far (cache or scan), so that several DEVICE arguments cost one listing.
class LanSession
{
public:
    LanSession();
    ~LanSession();
    LanSession(const LanSession &) = delete;
    LanSession &operator=(const LanSession &) = delete;

    // Connects with the connection options: --proxy and --account log in on the local network
    // (password from KERNO_PASSWORD); --cloud, --cloud-account and --proxy-id log in to the relay
    // and bind (KERNO_CLOUD_PASSWORD, KERNO_PROXY_PASSWORD). Without the variable a terminal is
    // asked without echo; passwords are never printed or logged. Returns ExitDone, or the exit code
    // after writing the error sentence (usage 2; connection, login or bind 3).
    int open(CliContext &aContext);
    TNetProxy &proxy() { return *m_proxy; }

    // The devices the proxy lists: its cache (aCache) or a fresh scan. Empty optional when the proxy
    // did not complete the listing. The session keeps the records.
    std::optional<std::vector<const TDevice *>> listDevices(bool aCache);

    // A free copy of the device named by aText (ten-digit number, serial number or IPv4 address),
    // looked up in the proxy's cache and, failing that, in a scan. Null when no device matches;
    // the caller owns the copy.
    std::unique_ptr<TDevice> resolve(const QString &aText);

    // "0001 0101(01)" and the serial, for messages.
    static QString describe(const TDevice &aDevice);

private:
    int openCloud(CliContext &aContext);
    const TDevice *find(const std::vector<std::unique_ptr<TDevice>> &aList, const QString &aText) const;

    std::unique_ptr<TNetProxy> m_proxy;
    std::vector<std::unique_ptr<TDevice>> m_cache;
    std::vector<std::unique_ptr<TDevice>> m_scan;
    bool m_udpLinked = false;
    bool m_cacheRead = false;
    bool m_scanned = false;
};

// Opens the session and resolves the DEVICE argument; on failure aCode holds the exit code (the
// error is written) and null is returned.
std::unique_ptr<TDevice> openAndResolve(CliContext &aContext, LanSession &aSession, const QString &aDevice, int &aCode);

// Takes the notices of one asynchronous command from aQueue, handing each reply to aOnReply, until
// the completion notice. True when the exchange completed with a reply; false on a time-out, a
// broken link, or when no notice came for aWaitMs (the command in flight is then cancelled).
bool waitForCompletion(TNetProxy &aProxy, TCmdMessageQueue &aQueue, int aWaitMs,
                       const std::function<void(const TTCPCmd &aReply)> &aOnReply);

} // namespace kerno::cli
