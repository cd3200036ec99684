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

    // What went wrong with a listing beside the devices it gave.
    struct ListingTrouble
    {
        // Replies whose body was no device (not JSON, keys missing): no record is made of them.
        int damaged = 0;
        // The proxy sent more than kMaxListedDevices devices without ending the listing; it was cut
        // off and the link closed.
        bool overflow = false;
    };
    static constexpr int kMaxListedDevices = 100000;

    // The devices the proxy lists: its cache (aCache) or a fresh scan. Empty optional when the proxy
    // did not complete the listing (also when it was cut off). The session keeps the records.
    std::optional<std::vector<const TDevice *>> listDevices(bool aCache);
    const ListingTrouble &listingTrouble(bool aCache) const { return aCache ? m_cacheTrouble : m_scanTrouble; }

    // A free copy of the device named by aText (ten-digit number, serial number or IPv4 address),
    // looked up in the proxy's cache and, failing that, in a scan. Null when no device matches;
    // the caller owns the copy.
    std::unique_ptr<TDevice> resolve(const QString &aText);

    // Whether listings count their devices on a progress line (CliContext::showsProgress).
    void setProgress(bool aShow) { m_progress = aShow; }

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
    bool m_progress = false;
    ListingTrouble m_cacheTrouble;
    ListingTrouble m_scanTrouble;
};

// Opens the session and resolves the DEVICE argument; on failure aCode holds the exit code (the
// error is written) and null is returned.
std::unique_ptr<TDevice> openAndResolve(CliContext &aContext, LanSession &aSession, const QString &aDevice, int &aCode);

enum class StreamEnd { Completed, Failed, CutOff };

// No exchange of kerno is a stream this long; a proxy that sends more never ends it.
constexpr int kMaxStreamReplies = 100000;

// Takes the notices of one asynchronous command from aQueue, handing each reply to aOnReply, until
// the completion notice. Completed when the exchange completed with a reply; Failed on a time-out, a
// broken link, or when no notice came for aWaitMs (the command in flight is then cancelled). CutOff
// when aOnReply returns false or more than aMaxReplies replies came: a proxy that streams without
// end would otherwise hold kerno (and grow it) for ever. The command is then cancelled and the link
// closed, so that nothing more is posted to aQueue.
StreamEnd waitForStream(TNetProxy &aProxy, TCmdMessageQueue &aQueue, int aWaitMs,
                        const std::function<bool(const TTCPCmd &aReply)> &aOnReply,
                        int aMaxReplies = kMaxStreamReplies);
// waitForStream for callers that take every reply: true when it completed.
bool waitForCompletion(TNetProxy &aProxy, TCmdMessageQueue &aQueue, int aWaitMs,
                       const std::function<void(const TTCPCmd &aReply)> &aOnReply);

} // namespace kerno::cli
