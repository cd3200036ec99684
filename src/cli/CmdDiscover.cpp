/*
 * Implements the discover command. It checks --seconds, --port and --interface, opens a multicast
 * proxy search with those settings and drains replies from a TProxySearchQueue until the time
 * limit runs out. Replies are deduplicated by proxy address and serial number. In text mode they
 * are printed as they arrive; with --json they are collected and printed as one array at the end.
 * The sockets must be open and listening before StartProxySearch, and they are closed before the
 * JSON is printed.
 */
#include "cli/CliContext.h"
#include "cli/CliHelpers.h"
#include "cli/CmdDeviceTools.h"
#include "common/Address.h"
#include "common/Text.h"
#include "project/DeviceType.h"
#include "proxy/TMulticastThread.h"
#include "proxy/TProxySearchQueue.h"

#include <QElapsedTimer>
#include <QSet>

#include <nlohmann/json.hpp>

namespace kerno::cli {

namespace {

using json = nlohmann::ordered_json;

constexpr int kDefaultSeconds = 3;
constexpr quint16 kDefaultPort = 25007;

// Byte fields go through toText before jsonText, while Name2, Version and CacheTime are passed to
// jsonText directly. The keys match the list in the command's help text.
json proxyJson(const TProxyInfo &aInfo)
{
    json object;
    object["proxy_ip"] = jsonText(toText(aInfo.ProxyIP()));
    object["ip"] = jsonText(toText(aInfo.IP_Addr()));
    object["number"] = jsonText(toText(aInfo.BD_RM_MS_Nbr()));
    object["mfg_sn"] = jsonText(toText(aInfo.MFG_SN()));
    object["name"] = jsonText(toText(aInfo.Name()));
    object["name2"] = jsonText(aInfo.Name2());
    object["type"] = jsonText(toText(DeviceTypeToStr(aInfo.DevType())));
    object["version"] = jsonText(aInfo.Version());
    object["linked"] = aInfo.Linked();
    object["priority"] = aInfo.Priority();
    object["cache_count"] = aInfo.CacheCount();
    object["cache_time"] = jsonText(aInfo.CacheTime());
    return object;
}

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    int seconds = kDefaultSeconds;
    if (aArgs.has(QStringLiteral("--seconds"))) {
        bool ok = false;
        seconds = aArgs.value(QStringLiteral("--seconds")).toInt(&ok);
        // Anything toInt cannot read, such as "10s", or any value outside 1 to 600, such as "0",
        // ends with a usage exit.
        if (!ok || seconds < 1 || seconds > 600)
            return aContext.usageError(QStringLiteral("--seconds %1 is not a number from 1 to 600.")
                                           .arg(aArgs.value(QStringLiteral("--seconds"))));
    }
    TMulticastOptions options;
    if (aArgs.has(QStringLiteral("--port"))) {
        bool ok = false;
        const uint port = aArgs.value(QStringLiteral("--port")).toUInt(&ok);
        // Port 0 is refused, and the upper bound keeps the cast to quint16 exact; 65536 would
        // otherwise wrap to 0.
        if (!ok || port == 0 || port > 65535)
            return aContext.usageError(QStringLiteral("--port %1 is not a number from 1 to 65535.")
                                           .arg(aArgs.value(QStringLiteral("--port"))));
        options.port = quint16(port);
    } else {
        options.port = kDefaultPort;
    }
    if (aArgs.has(QStringLiteral("--interface"))) {
        const QString address = aArgs.value(QStringLiteral("--interface"));
        if (!isValidIPv4(address))
            return aContext.usageError(QStringLiteral("--interface %1 is not an IPv4 address.").arg(address));
        // The normalised form is what the search uses and what the error message further down
        // prints back through toText.
        options.interfaceAddress = normalizeIPv4(toBytes(address));
    }

    TProxySearchQueue replies;
    TMulticastThread search(options);
    search.setMsgReceiver(&replies);
    if (!search.Open())
        return aContext.fail(ExitConnect, QStringLiteral("The discovery sockets cannot be opened."));
    // The sockets opened but no address can listen, so they are closed before the failure is
    // reported. The message depends on whether --interface limited the search.
    if (search.listeningAddresses().isEmpty()) {
        search.Close();
        return aContext.fail(ExitConnect, options.interfaceAddress.isEmpty()
                                              ? QStringLiteral("No local address can listen on discovery port %1.").arg(options.port)
                                              : QStringLiteral("The address %1 cannot listen on discovery port %2.")
                                                    .arg(toText(options.interfaceAddress))
                                                    .arg(options.port));
    }
    search.StartProxySearch();

    // A proxy answers every repetition of the search; each is listed once.
    std::vector<std::unique_ptr<TProxyInfo>> found;
    QSet<QByteArray> seen;
    QElapsedTimer clock;
    clock.start();
    // With the default 3 seconds, the limit is 3000 ms.
    const qint64 limit = qint64(seconds) * 1000;
    while (clock.elapsed() < limit) {
        // take waits no longer than the time still left, so the loop ends close to the limit. An
        // empty result only means nothing arrived during the wait, and the loop goes back to the
        // time check.
        auto info = replies.take(int(limit - clock.elapsed()));
        if (!info)
            continue;
        // The same address with the same serial counts once, while two proxies that share an
        // address but differ in serial are both listed.
        const QByteArray key = info->ProxyIP() + '/' + info->MFG_SN();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        // Each text line is flushed as soon as it is written, so proxies show up before the wait
        // is over.
        if (!aContext.json()) {
            aContext.out() << QStringLiteral("%1  %2  %3 %4  SN %5  %6%7\n")
                                  .arg(toText(info->ProxyIP()), toText(info->BD_RM_MS_Nbr()),
                                       toText(DeviceTypeToStr(info->DevType())).leftJustified(4),
                                       info->Name().isEmpty() ? QStringLiteral("-") : toText(info->Name()),
                                       toText(info->MFG_SN()), info->Version(),
                                       info->Linked() ? QStringLiteral("  (linked)") : QString());
            aContext.out().flush();
        }
        found.push_back(std::move(info));
    }
    search.Close();

    if (aContext.json()) {
        json list = json::array();
        for (const auto &info : found)
            list.push_back(proxyJson(*info));
        aContext.printJson(list);
    } else {
        // Printed even when nothing answered ("0 proxies."), and the exit code is still 0.
        aContext.out() << QStringLiteral("%1 proxies.\n").arg(found.size());
    }
    return ExitDone;
}

} // namespace

CliCommand discoverCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("discover")};
    command.summary = QStringLiteral("Find the proxies on the local network.");
    command.help = QStringLiteral(
        "Sends the multicast proxy search from every local address (or only --interface) and lists each\n"
        "proxy that answers within --seconds. With --json an array of objects with \"proxy_ip\", \"ip\",\n"
        "\"number\", \"mfg_sn\", \"name\", \"name2\", \"type\", \"version\", \"linked\" (already serving\n"
        "another tool), \"priority\", \"cache_count\", \"cache_time\".\n"
        "Exit codes: 0 done (also when none answered); 2 usage; 3 the discovery port cannot be opened.");
    // Each option has a valueName and so is parsed as a valued option that takes one value; none
    // has a short name.
    command.options = {
        {QStringLiteral("--seconds"), {}, QStringLiteral("N"), QStringLiteral("How long to wait for answers (default 3).")},
        {QStringLiteral("--interface"), {}, QStringLiteral("ADDR"),
         QStringLiteral("Search from this local IPv4 address only (e.g. 127.0.0.1).")},
        {QStringLiteral("--port"), {}, QStringLiteral("PORT"), QStringLiteral("The discovery port (default 25007).")},
    };
    command.run = &run;
    return command;
}

} // namespace kerno::cli
