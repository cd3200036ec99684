// kerno-sim: a simulated installation behind a LAN proxy, for trying the tool without hardware.

#include "sim/lib/SimHost.h"
#include "sim/lib/SimServer.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/discovery/SimDiscoveryResponder.h"
#include "sim/relay/SimRelay.h"
#include "sim/udp/SimFirmwareFetcher.h"
#include "sim/udp/SimUdpSite.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace kerno::sim;

namespace {

// The output is flushed after every line, so a process that drives the simulator through a pipe
// sees each answer at once.
void out(const QString &line)
{
    std::fputs(line.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int subCode(const QString &text, bool *ok)
{
    // Sub-codes are hexadecimal: "1A" gives 26. Text that does not parse clears `ok` and gives 0.
    return text.toInt(ok, 16);
}

// Control lines read from standard input; one command per line.
// "udp SN|all [drop=S] [duplicate=S] [reorder=S] [corrupt=S] [silent-after=N] [refuse=C] [silent]":
// replaces the UDP faults of one device or of all.
bool udpFaults(SimUdpSite *udp, const QStringList &w)
{
    // At least a target word ("all" or a serial) is needed; faults are optional.
    if (!udp || w.size() < 2)
        return false;
    // Each command starts from default faults, so keys left out go back to their defaults instead
    // of keeping earlier values.
    SimUdpFaults f;
    for (int i = 2; i < w.size(); ++i) {
        // The split is at the first '=': "drop=0.25" gives the key "drop" and the value "0.25",
        // while "silent" has an empty value. Values that are not numbers read as 0.
        const QString key = w[i].section(QLatin1Char('='), 0, 0);
        const QString value = w[i].section(QLatin1Char('='), 1);
        if (key == QLatin1String("drop"))
            f.drop = value.toDouble();
        else if (key == QLatin1String("duplicate"))
            f.duplicate = value.toDouble();
        else if (key == QLatin1String("reorder"))
            f.reorder = value.toDouble();
        else if (key == QLatin1String("corrupt"))
            f.corrupt = value.toDouble();
        else if (key == QLatin1String("silent-after"))
            f.silentAfterBlocks = value.toInt();
        else if (key == QLatin1String("refuse"))
            f.refuse = quint8(value.toUInt());
        else if (key == QLatin1String("silent"))
            f.silent = true;
        else if (key == QLatin1String("seed"))
            f.seed = value.toUInt();
        else
            return false;
    }
    if (w[1] == QLatin1String("all")) {
        udp->setFaults(f);
        return true;
    }
    // The result of the per-device call is passed back and becomes the ok or error answer.
    return udp->setFaults(w[1].toUtf8(), f);
}

void control(SimHost &sim, SimUdpSite *udp, const QString &line)
{
    // Runs of whitespace count as one separator, so extra spaces do not create empty words.
    const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return;
    const QString cmd = w.first();
    // For most commands the second word is the device serial; it is empty when missing.
    const QByteArray serial = w.value(1).toUtf8();
    const auto done = [&](bool ok) { out(ok ? QStringLiteral("ok") : QStringLiteral("error: no device %1").arg(w.value(1))); };
    if (cmd == QLatin1String("quit")) {
        // This only ends the event loop; the cleanup after `app.exec()` in `main` then runs.
        QCoreApplication::quit();
    } else if (cmd == QLatin1String("tip")) {
        done(sim.sendTip(serial));
    } else if (cmd == QLatin1String("nbrprog")) {
        done(sim.sendNumberProgramRequest(serial));
    } else if (cmd == QLatin1String("download")) {
        done(sim.sendDownloadRequest(serial, w.value(2).toUtf8()));
    } else if (cmd == QLatin1String("upgrade")) {
        SimUpgradeReport r;
        // The upgrade state, rates, resource number and code come from words 3 to 6; the state
        // defaults to "DOWNLOADING" and the rates to "0%".
        r.state = w.value(2, QStringLiteral("DOWNLOADING")).toUtf8();
        r.rates = w.value(3, QStringLiteral("0%")).toUtf8();
        r.resNbr = w.value(4).toUtf8();
        r.code = w.value(5).toUtf8();
        done(sim.sendUpgradeReport(serial, r));
    } else if (cmd == QLatin1String("reboot")) {
        done(sim.rebootDevice(serial));
    } else if (cmd == QLatin1String("offline") || cmd == QLatin1String("online")) {
        done(sim.setOnline(serial, cmd == QLatin1String("online")));
    } else if (cmd == QLatin1String("garbage")) {
        sim.sendGarbage(QByteArray::fromHex(w.value(1, QStringLiteral("DEADBEEF")).toLatin1()));
        out(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("close")) {
        sim.closeAllLinks();
        out(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("drop") || cmd == QLatin1String("corrupt")) {
        bool ok = false;
        // With no argument the sub-code is -1. `ok` is not checked, so text that is not hex gives
        // sub-code 0.
        const int sub = w.size() > 1 ? subCode(w.value(1), &ok) : -1;
        sim.addFault(cmd == QLatin1String("drop") ? SimFault::drop(sub) : SimFault::corrupt(sub));
        out(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("damage") || cmd == QLatin1String("endless")) {
        bool ok = false;
        const int sub = w.size() > 1 ? subCode(w.value(1), &ok) : -1;
        sim.addFault(cmd == QLatin1String("endless") ? SimFault::endless(sub)
                                                     : SimFault::damageBody(QByteArray::fromHex(w.value(2, QStringLiteral("DEADBEEF")).toLatin1()), sub));
        out(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("heartbeats")) {
        // Only the word "off" stops heartbeat answers; "on", any other word or no word turns them
        // back on.
        sim.setIgnoreHeartbeats(w.value(1) == QLatin1String("off"));
        out(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("clear")) {
        sim.clearFaults();
        out(QStringLiteral("ok"));
    } else if (cmd == QLatin1String("udp")) {
        // `udpFaults` fails when no UDP site runs (`--udp` not given) as well as for bad
        // arguments, hence the combined message.
        out(udpFaults(udp, w) ? QStringLiteral("ok") : QStringLiteral("error: udp SN|all [drop=S] [duplicate=S] [reorder=S] [corrupt=S] [silent-after=N] [refuse=C] [silent] (needs --udp)"));
    } else if (cmd == QLatin1String("stats")) {
        // `stats()` returns a copy, so the counters printed belong to one moment.
        const SimStats s = sim.stats();
        out(QStringLiteral("links %1 connections %2 requests %3 heartbeats %4 bad %5 cancels %6 notifications %7")
                .arg(sim.linkCount()).arg(s.connections).arg(s.requests).arg(s.heartbeats)
                .arg(s.badFrames).arg(s.cancels).arg(s.notifications));
    } else {
        out(QStringLiteral("error: commands are tip, nbrprog, download, upgrade, reboot, online, offline, "
                           "garbage, close, drop, corrupt, damage, endless, heartbeats on|off, clear, udp, stats, quit"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kerno-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KERNO_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated intercom installation behind a LAN proxy.\n"
        "Control lines on standard input: tip SN | nbrprog SN | download SN RES | "
        "upgrade SN STATE RATES [RES] [CODE] | reboot SN | online SN | offline SN | garbage HEX | "
        "close | drop [SUB] | corrupt [SUB] | damage [SUB [HEX]] | endless [SUB] | heartbeats on|off | clear | "
        "udp SN|all FAULTS | stats | quit\n"
        "With --fetch-firmware HOST:PORT CODE the program acts as --fetch-count devices fetching that\n"
        "firmware from a resource server, prints one line per device and exits (1 when one failed)."));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("TCP port (0 = any free one)."), QStringLiteral("port"), QStringLiteral("8900"));
    const QCommandLineOption bind(QStringLiteral("bind"), QStringLiteral("Address to listen on."), QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption siteFile(QStringLiteral("site"), QStringLiteral("Site file (JSON)."), QStringLiteral("file"));
    const QCommandLineOption devices(QStringLiteral("devices"), QStringLiteral("Generate a site of this many devices."), QStringLiteral("n"), QStringLiteral("50"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the generated site."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption writeSite(QStringLiteral("write-site"), QStringLiteral("Write the site as JSON to this file and exit."), QStringLiteral("file"));
    const QCommandLineOption account(QStringLiteral("account"), QStringLiteral("Login account (default admin)."), QStringLiteral("name"));
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
        QStringLiteral("File holding the login password (else $KERNO_SIM_PASSWORD, else the site's, else empty)."), QStringLiteral("file"));
    const QCommandLineOption noLogin(QStringLiteral("no-login"), QStringLiteral("Answer requests without a login."));
    const QCommandLineOption streamEnd(QStringLiteral("stream-end"), QStringLiteral("How streams end: empty (an empty frame with response ID 0) or data (the last data reply has ID 0)."), QStringLiteral("empty|data"), QStringLiteral("empty"));
    const QCommandLineOption rebootDelay(QStringLiteral("reboot-delay"), QStringLiteral("Milliseconds a rebooted device stays offline."), QStringLiteral("ms"), QStringLiteral("3000"));
    const QCommandLineOption packSize(QStringLiteral("pack-size"), QStringLiteral("Body bytes per pack of a multi-packet reply."), QStringLiteral("bytes"), QStringLiteral("8192"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("Write every frame in pieces of this many bytes."), QStringLiteral("bytes"), QStringLiteral("0"));
    const QCommandLineOption chunkDelay(QStringLiteral("chunk-delay"), QStringLiteral("Pause between pieces."), QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption dropSub(QStringLiteral("drop"), QStringLiteral("Never answer requests of this sub-code (hex)."), QStringLiteral("sub"));
    const QCommandLineOption corruptSub(QStringLiteral("corrupt"), QStringLiteral("Corrupt the checksum of replies of this sub-code (hex)."), QStringLiteral("sub"));
    const QCommandLineOption delayMs(QStringLiteral("delay"), QStringLiteral("Delay every reply by this many ms."), QStringLiteral("ms"));
    const QCommandLineOption noHeartbeat(QStringLiteral("ignore-heartbeats"), QStringLiteral("Do not answer heartbeats."));
    const QCommandLineOption discovery(QStringLiteral("discovery"),
                                       QStringLiteral("Answer multicast proxy searches, joining the group on this interface address (e.g. 127.0.0.1)."),
                                       QStringLiteral("interface"));
    const QCommandLineOption discoveryPort(QStringLiteral("discovery-port"), QStringLiteral("Multicast discovery port."),
                                           QStringLiteral("port"), QStringLiteral("25007"));
    const QCommandLineOption discoveryAddress(QStringLiteral("discovery-address"),
                                              QStringLiteral("Address the proxy's discovery side answers from (default 127.0.0.2)."),
                                              QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption udp(QStringLiteral("udp"), QStringLiteral("Every online device answers file transfers on its own address (UDP)."));
    const QCommandLineOption udpPort(QStringLiteral("udp-port"), QStringLiteral("The devices' UDP port (0 = a free one)."), QStringLiteral("port"), QStringLiteral("25008"));
    const QCommandLineOption udpToolPort(QStringLiteral("udp-tool-port"), QStringLiteral("Where devices send results (default: the devices' port)."), QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption udpFirst(QStringLiteral("udp-first-address"), QStringLiteral("Address of the first device; the next ones count up."), QStringLiteral("address"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption udpVersion(QStringLiteral("udp-upgrade-version"), QStringLiteral("Version after an upgrade whose firmware names none."), QStringLiteral("version"));
    const QCommandLineOption udpDrop(QStringLiteral("udp-drop"), QStringLiteral("Share of datagrams lost (0 to 1)."), QStringLiteral("share"));
    const QCommandLineOption udpDuplicate(QStringLiteral("udp-duplicate"), QStringLiteral("Share of datagrams doubled."), QStringLiteral("share"));
    const QCommandLineOption udpReorder(QStringLiteral("udp-reorder"), QStringLiteral("Share of datagrams held back behind the next."), QStringLiteral("share"));
    const QCommandLineOption udpCorrupt(QStringLiteral("udp-corrupt"), QStringLiteral("Share of datagrams corrupted."), QStringLiteral("share"));
    const QCommandLineOption udpSilentAfter(QStringLiteral("udp-silent-after"), QStringLiteral("Devices go silent after this many download blocks."), QStringLiteral("blocks"));
    const QCommandLineOption udpRefuse(QStringLiteral("udp-refuse"), QStringLiteral("Refuse download and upload requests with this code."), QStringLiteral("code"));
    const QCommandLineOption fetchFirmware(QStringLiteral("fetch-firmware"),
        QStringLiteral("Act as devices fetching firmware CODE (the positional argument) from the resource server at HOST:PORT, then exit."), QStringLiteral("host:port"));
    const QCommandLineOption fetchCount(QStringLiteral("fetch-count"), QStringLiteral("How many devices fetch at once."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption relayPort(QStringLiteral("relay-port"),
        QStringLiteral("Also run a cloud relay on this port (0 = a free one), with the accounts and proxies of the "
                       "site file's \"relay\" member; proxies without a port are this simulator. The proxy then "
                       "answers without a device login, as behind a relay. Control line: relay-offline ID."),
        QStringLiteral("port"));
    const QCommandLineOption verbose(QStringLiteral("verbose"), QStringLiteral("Log every link event on standard error."));
    p.addOptions({port, bind, siteFile, devices, seed, writeSite, account, passwordFile, noLogin, streamEnd, rebootDelay, discovery, discoveryPort, discoveryAddress,
                  packSize, chunk, chunkDelay, dropSub, corruptSub, delayMs, noHeartbeat, verbose,
                  udp, udpPort, udpToolPort, udpFirst, udpVersion, udpDrop, udpDuplicate, udpReorder, udpCorrupt, udpSilentAfter, udpRefuse,
                  fetchFirmware, fetchCount, relayPort});
    p.addPositionalArgument(QStringLiteral("code"), QStringLiteral("Firmware code for --fetch-firmware."), QStringLiteral("[CODE]"));
    p.process(app);

    // Firmware fetch mode runs on its own and returns before any server, listener or control input
    // is set up.
    if (p.isSet(fetchFirmware)) {
        const QString target = p.value(fetchFirmware);
        // The last colon is used, so the host part may itself contain colons; "name:9000" gives
        // port 9000.
        const int colon = int(target.lastIndexOf(QLatin1Char(':')));
        bool portOk = false;
        // A colon at position 0 means an empty host, and it gets no port; a missing port, port 0
        // or a missing CODE all lead to exit status 2.
        const quint16 fwPort = colon > 0 ? quint16(target.mid(colon + 1).toUInt(&portOk)) : 0;
        if (!portOk || fwPort == 0 || p.positionalArguments().size() != 1) {
            std::fprintf(stderr, "kerno-sim: --fetch-firmware HOST:PORT CODE\n");
            return 2;
        }
        const QByteArray code = p.positionalArguments().first().toLatin1();
        // The count is at least 1, even for values that are not numbers.
        const int count = qMax(1, p.value(fetchCount).toInt());
        const auto results = SimFirmwareFetcher::fetchMany(target.left(colon), fwPort, code, count);
        int failed = 0;
        for (size_t i = 0; i < results.size(); ++i) {
            const SimFetchResult &r = results[i];
            if (r.ok)
                out(QStringLiteral("fetch %1 ok %2 bytes version %3 %4 ms").arg(i + 1).arg(r.image.size())
                        .arg(r.version.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(r.version)).arg(r.milliseconds));
            else
                out(QStringLiteral("fetch %1 error: %2").arg(i + 1).arg(r.error));
            failed += r.ok ? 0 : 1;
        }
        // The exit status is 1 when any single fetch failed.
        return failed ? 1 : 0;
    }

    SimConfig cfg;
    cfg.port = quint16(p.value(port).toUInt());
    cfg.bindAddress = p.value(bind);
    // Without `--account` the account stays at the `SimConfig` default.
    if (p.isSet(account))
        cfg.account = p.value(account).toUtf8();
    if (p.isSet(passwordFile)) {
        QFile f(p.value(passwordFile));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "kerno-sim: cannot read %s\n", qPrintable(p.value(passwordFile)));
            return 2;
        }
        // Only the first line of the file is used, with surrounding whitespace and the newline
        // trimmed.
        cfg.password = f.readLine().trimmed();
    } else {
        // With the variable unset, the password is empty.
        cfg.password = qgetenv("KERNO_SIM_PASSWORD");
    }
    // The simulated proxy cannot tell the relay's link from a LAN link, and a relay link carries no
    // device login.
    cfg.requireLogin = !p.isSet(noLogin) && !p.isSet(relayPort);
    // Any value other than "data" selects an empty final frame.
    cfg.streamEnd = p.value(streamEnd) == QLatin1String("data") ? SimStreamEnd::DataInFinalFrame : SimStreamEnd::EmptyFinalFrame;
    cfg.rebootDelayMs = p.value(rebootDelay).toInt();
    // The pack size is at least 1.
    cfg.packSize = qMax(1, p.value(packSize).toInt());

    SimSite site;
    if (p.isSet(siteFile)) {
        auto loaded = SimSite::loadFile(p.value(siteFile));
        if (!loaded) {
            std::fprintf(stderr, "kerno-sim: %s\n", qPrintable(loaded.error()));
            return 2;
        }
        site = std::move(loaded).value();
    } else {
        // A `--devices` value that is not a number reads as 0 and gives a site without devices.
        site = SimSiteGenerator::generate(p.value(devices).toInt(), p.value(seed).toUInt());
    }
    // Explicit settings win over the site's own login.
    if (p.isSet(account))
        site.account.clear();
    // The variable counts as set even when it is empty, so an empty `KERNO_SIM_PASSWORD` still
    // clears the site's password.
    if (p.isSet(passwordFile) || qEnvironmentVariableIsSet("KERNO_SIM_PASSWORD"))
        site.password.clear();

    if (p.isSet(writeSite)) {
        QSaveFile f(p.value(writeSite));
        // `QSaveFile` writes to a temporary file and replaces the target only on `commit()`, so a
        // failed write leaves an existing file as it was. The written site already has the login
        // fields cleared above.
        if (!f.open(QIODevice::WriteOnly) || f.write(site.toJson()) < 0 || !f.commit()) {
            std::fprintf(stderr, "kerno-sim: cannot write %s\n", qPrintable(p.value(writeSite)));
            return 2;
        }
        return 0;
    }

    SimHost sim(cfg, std::move(site));
    if (p.isSet(verbose))
        sim.setLogSink([](const QString &line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
    if (p.isSet(chunk))
        sim.setChunkedWrites(p.value(chunk).toInt(), p.value(chunkDelay).toInt());
    // The result carries the port actually bound, which matters when `--port` is 0.
    auto started = sim.start();
    if (!started) {
        std::fprintf(stderr, "kerno-sim: %s\n", qPrintable(started.error()));
        return 1;
    }
    bool ok = false;
    if (p.isSet(dropSub)) {
        const int sub = subCode(p.value(dropSub), &ok);
        // Command-line faults are added only when the sub-code parses as hex; bad text is ignored
        // without a message.
        if (ok)
            sim.addFault(SimFault::drop(sub, -1));
    }
    if (p.isSet(corruptSub)) {
        const int sub = subCode(p.value(corruptSub), &ok);
        if (ok)
            sim.addFault(SimFault::corrupt(sub, -1));
    }
    if (p.isSet(delayMs))
        sim.addFault(SimFault::delay(p.value(delayMs).toInt(), -1, -1));
    if (p.isSet(noHeartbeat))
        sim.setIgnoreHeartbeats(true);
    if (p.isSet(chunk))
        sim.setChunkedWrites(p.value(chunk).toInt(), p.value(chunkDelay).toInt());

    // The "listening" line reports the actual port, so a caller that passed port 0 can read it
    // here.
    out(QStringLiteral("listening %1:%2").arg(cfg.bindAddress).arg(started.value()));

    std::unique_ptr<SimUdpSite> udpSite;
    if (p.isSet(udp)) {
        SimUdpConfig uc;
        uc.port = quint16(p.value(udpPort).toUInt());
        uc.toolPort = quint16(p.value(udpToolPort).toUInt());
        uc.firstAddress = p.value(udpFirst).toLatin1();
        uc.upgradeVersion = p.value(udpVersion).toLatin1();
        uc.faults.drop = p.value(udpDrop).toDouble();
        uc.faults.duplicate = p.value(udpDuplicate).toDouble();
        uc.faults.reorder = p.value(udpReorder).toDouble();
        uc.faults.corrupt = p.value(udpCorrupt).toDouble();
        // Without `--udp-silent-after` the `SimUdpFaults` default stays. The other shares read as
        // 0 when not given.
        if (p.isSet(udpSilentAfter))
            uc.faults.silentAfterBlocks = p.value(udpSilentAfter).toInt();
        uc.faults.refuse = quint8(p.value(udpRefuse).toUInt());
        udpSite = std::make_unique<SimUdpSite>(sim, uc);
        auto udpStarted = udpSite->start();
        if (!udpStarted) {
            std::fprintf(stderr, "kerno-sim: udp: %s\n", qPrintable(udpStarted.error()));
            return 1;
        }
        const auto serials = udpSite->serials();
        // The line gives the device count, the first device's address ("-" when there is none) and
        // the bound UDP port.
        out(QStringLiteral("udp %1 devices from %2 port %3").arg(serials.size())
                .arg(serials.empty() ? QStringLiteral("-") : QString::fromLatin1(udpSite->addressOf(serials.front())))
                .arg(udpStarted.value()));
    }

    // The proxy found by a search names the address the TCP side listens on.
    std::unique_ptr<SimDiscoveryResponder> responder;
    if (p.isSet(discovery)) {
        SimDiscoveryConfig dc;
        dc.joinInterface = p.value(discovery).toLatin1();
        dc.port = quint16(p.value(discoveryPort).toUInt());
        dc.deviceAddress = p.value(discoveryAddress).toLatin1();
        // `site()` is read once into a copy, and the proxy's identity is taken from that copy.
        const SimSite snapshot = sim.site();
        // Without a proxy device, the answer and identity fields keep their defaults; only the
        // address and device count are filled.
        if (const SimDevice *proxy = snapshot.proxy()) {
            dc.answer.deviceAddr = proxy->number;
            dc.answer.mfgSn = proxy->serial;
            dc.answer.name = proxy->name1;
            dc.answer.name2 = proxy->name2;
            dc.answer.version = QString::fromLatin1(proxy->swVer);
            dc.answer.deviceType = proxy->kind;
            dc.identity.mfgSn = proxy->serial;
            dc.identity.bdRmMsNbr = proxy->number;
            dc.identity.name = QString::fromLatin1(proxy->name1);
        }
        dc.answer.ipAddr = cfg.bindAddress.toLatin1();
        // The advertised cache count is the number of devices on the site.
        dc.answer.cacheNbr = int(snapshot.devices().size());
        responder = std::make_unique<SimDiscoveryResponder>(dc);
        if (auto ok = responder->start(); !ok) {
            std::fprintf(stderr, "kerno-sim: discovery: %s\n", qPrintable(ok.error()));
            return 1;
        }
        out(QStringLiteral("discovery %1:%2 on %3").arg(QString::fromLatin1(dc.group)).arg(dc.port).arg(p.value(discovery)));
    }

    std::unique_ptr<SimRelay> relay;
    if (p.isSet(relayPort)) {
        QJsonObject relayJson;
        // The relay settings come from the site file's "relay" member, read again here. Without a
        // site file the object stays empty and the checks below exit with status 2.
        if (p.isSet(siteFile)) {
            QFile f(p.value(siteFile));
            if (f.open(QIODevice::ReadOnly))
                relayJson = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("relay")).toObject();
        }
        // The object is turned back into compact JSON bytes because `SimRelayConfig::fromJson`
        // takes bytes.
        auto relayConfig = SimRelayConfig::fromJson(QJsonDocument(relayJson).toJson(QJsonDocument::Compact));
        if (!relayConfig || relayConfig.value().accounts.empty() || relayConfig.value().proxies.empty()) {
            std::fprintf(stderr, "kerno-sim: --relay-port needs a site file whose \"relay\" member names accounts and proxies%s%s\n",
                         relayConfig ? "" : ": ", relayConfig ? "" : qPrintable(relayConfig.error()));
            return 2;
        }
        SimRelayConfig config = relayConfig.value();
        config.port = quint16(p.value(relayPort).toUInt());
        config.bindAddress = cfg.bindAddress;
        for (auto &entry : config.proxies) {
            // A proxy entry with port 0 stands for this simulator: it gets the bind address, the
            // TCP port actually bound and, with `--udp`, the devices' UDP port.
            if (entry.second.port == 0) {
                entry.second.host = cfg.bindAddress;
                entry.second.port = started.value();
                if (udpSite)
                    entry.second.udpPort = udpSite->port();
            }
        }
        if (udpSite) {
            // The relay plays the proxy's UDP side for tunnelled commands: the devices answer it at
            // their tool port on this address.
            config.udp = true;
            config.udpAddress = cfg.bindAddress;
            const quint16 toolPort = quint16(p.value(udpToolPort).toUInt());
            // With no tool port set, the relay uses the devices' own UDP port, matching where the
            // devices send results.
            config.udpLocalPort = toolPort ? toolPort : udpSite->port();
        }
        relay = std::make_unique<SimRelay>(config);
        auto relayStarted = relay->start();
        if (!relayStarted) {
            std::fprintf(stderr, "kerno-sim: relay: %s\n", qPrintable(relayStarted.error()));
            return 1;
        }
        out(QStringLiteral("relay %1:%2").arg(cfg.bindAddress).arg(relayStarted.value()));
        if (relay->udpPort() != 0)
            out(QStringLiteral("relay udp %1:%2").arg(cfg.bindAddress).arg(relay->udpPort()));
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // `pending` keeps a partial line across reads: reading "sta" and then "ts\n" runs a single
    // "stats" command.
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false); // end of input: keep serving until killed
            return;
        }
        pending.append(buf, n);
        qsizetype nl;
        while ((nl = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(nl));
            const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // "relay-offline" is handled here because `control` has no access to the relay.
            if (words.value(0) == QLatin1String("relay-offline")) {
                if (relay && words.size() == 2)
                    relay->reportProxyOffline(words[1].toUtf8());
                // The answer is an error when no relay runs or the command does not have exactly
                // one ID.
                out(relay && words.size() == 2 ? QStringLiteral("ok") : QStringLiteral("error: relay-offline ID (needs --relay-port)"));
            } else {
                control(sim, udpSite.get(), line);
            }
            // The consumed line is removed together with its newline, and the loop goes on to any
            // further complete lines.
            pending.remove(0, nl + 1);
        }
    });
    const int rc = app.exec();
    // After the event loop ends, the relay, the discovery responder, the UDP site and then the TCP
    // side are stopped in turn.
    if (relay)
        relay->stop();
    if (responder)
        responder->stop();
    udpSite.reset(); // before the site it stores into
    sim.stop();
    return rc;
}
