#pragma once

#include "cli/CliTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kerno {
class TDevice;
class TNetProxy;
} // namespace kerno

namespace kerno::cli {

class CliContext;

// A logged-in session with the proxy for one run of a LAN command, and the device list it has read
// so far (cache or scan), so that several DEVICE arguments cost one listing.
class LanSession
{
public:
    LanSession();
    ~LanSession();
    LanSession(const LanSession &) = delete;
    LanSession &operator=(const LanSession &) = delete;

    // Connects and logs in with the connection options. The password comes from KERNO_PASSWORD or,
    // on a terminal, from a prompt without echo; it is never printed or logged. Returns ExitDone, or
    // the exit code after writing the error sentence (usage 2, connection or login 3).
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
    const TDevice *find(const std::vector<std::unique_ptr<TDevice>> &aList, const QString &aText) const;

    std::unique_ptr<TNetProxy> m_proxy;
    std::vector<std::unique_ptr<TDevice>> m_cache;
    std::vector<std::unique_ptr<TDevice>> m_scan;
    bool m_cacheRead = false;
    bool m_scanned = false;
};

// Opens the session and resolves the DEVICE argument; on failure aCode holds the exit code (the
// error is written) and null is returned.
std::unique_ptr<TDevice> openAndResolve(CliContext &aContext, LanSession &aSession, const QString &aDevice, int &aCode);

} // namespace kerno::cli
