/*
 * Implements kerno upgrade. A firmware package is checked, each target is resolved through a
 * LanSession proxy and added to a TFirmwareUpgrade engine, and the engine is driven until it
 * finishes or the proxy link drops. One of three delivery paths is set up before Start: a UDP push
 * through a TransferLink with separate transfer and install transceivers, a cloud pull that
 * uploads the package to the relay's FTP server, or a local pull served by a TResServer from a
 * temporary store. Upgrade reports taken from the proxy feed the engine, and drawBars redraws one
 * line per device. Any device not upgraded fails the exit.
 */
#include "cli/CmdUpgrade.h"

#include "cli/CliContext.h"
#include "common/Text.h"
#include "cli/CmdLanSession.h"
#include "cli/CmdTransferLink.h"
#include "project/TDevice.h"
#include "protocol/TTCPCmd.h"
#include "proxy/LocalIPList.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TCloudFileUploadManagement.h"
#include "transfer/TFTPFileTransfer.h"
#include "transfer/TFWManager.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TFirmwareUpgrade.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kerno::cli {

namespace {

// Maps an outcome to its JSON text; furRunning leaves the switch and shares the final "running"
// with any value not listed.
const char *resultName(TFirmwareUpgradeResult aResult)
{
    switch (aResult) {
    case furUpgraded: return "upgraded";
    case furFailed: return "failed";
    case furTimeout: return "timeout";
    case furRunning: break;
    }
    return "running";
}

QString line(const TFirmwareUpgradeDevice &aDevice, int aWidth)
{
    // The percentage is clamped to 0..100 before scaling, so the bar never overruns its width. At
    // width 30, 45% gives 45*30/100 = 13 hash marks and 17 dots.
    const int filled = qBound(0, aDevice.Percent, 100) * aWidth / 100;
    // The field width of -15 left-aligns the IP in 15 columns, the length of the longest dotted
    // IPv4 address, so the bars line up.
    return QStringLiteral("%1 [%2%3] %4")
        .arg(QString::fromLatin1(aDevice.Target.IP), -15)
        .arg(QString(filled, QLatin1Char('#')), QString(aWidth - filled, QLatin1Char('.')), aDevice.StateText);
}

void drawBars(const std::vector<std::unique_ptr<TFirmwareUpgradeDevice>> &aDevices, bool aFirst)
{
    QByteArray text;
    // After the first draw, the cursor moves up one line per device, so each redraw overwrites the
    // previous block instead of scrolling. With 3 devices this is ESC[3A.
    if (!aFirst)
        text += "\x1b[" + QByteArray::number(qsizetype(aDevices.size())) + "A";
    for (const auto &d : aDevices)
        text += "\r\x1b[2K" + escapeControls(line(*d, 30)).toLocal8Bit() + "\n";
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}

// "HOST[:PORT]" of --server: where the resource server listens and what devices are told.
bool parseServer(const QString &aText, QByteArray &aHost, quint16 &aPort)
{
    const qsizetype colon = aText.lastIndexOf(QLatin1Char(':'));
    const QString host = colon >= 0 ? aText.left(colon) : aText;
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (colon >= 0) {
        bool ok = false;
        const uint port = aText.mid(colon + 1).toUInt(&ok);
        if (!ok || port > 65535)
            return false;
        aPort = quint16(port);
    }
    aHost = host.toLatin1();
    return true;
}

int run(CliContext &aContext, const ParsedArgs &aArgs)
{
    const QString fileName = aArgs.value(QStringLiteral("--firmware"));
    if (fileName.isEmpty())
        return aContext.usageError(QStringLiteral("kerno upgrade needs --firmware PACKAGE.zip."));
    const bool pull = aArgs.has(QStringLiteral("--pull"));
    // The default is the engine's wait in whole seconds. An explicit --wait is limited to 1..3600
    // and multiplied back to milliseconds for setWaitMs.
    int waitSeconds = TFirmwareUpgrade::DefaultWaitMs / 1000;
    if (aArgs.has(QStringLiteral("--wait"))) {
        bool ok = false;
        waitSeconds = aArgs.value(QStringLiteral("--wait")).toInt(&ok);
        if (!ok || waitSeconds < 1 || waitSeconds > 3600)
            return aContext.usageError(QStringLiteral("--wait needs a number of seconds from 1 to 3600."));
    }
    QByteArray serverHost;
    quint16 serverPort = TResServer::DefaultPort;
    if (aArgs.has(QStringLiteral("--server"))
        && !parseServer(aArgs.value(QStringLiteral("--server")), serverHost, serverPort))
        return aContext.usageError(QStringLiteral("--server needs an IPv4 address, optionally with :PORT."));
    // --ftp-port is checked in every mode, but only the cloud pull hands it on.
    quint16 ftpPort = TFTPFileTransfer::DefaultPort;
    if (aArgs.has(QStringLiteral("--ftp-port"))) {
        bool ok = false;
        const uint port = aArgs.value(QStringLiteral("--ftp-port")).toUInt(&ok);
        if (!ok || port < 1 || port > 65535)
            return aContext.usageError(QStringLiteral("--ftp-port needs a port from 1 to 65535."));
        ftpPort = quint16(port);
    }
    // Checked before the package is read, since every mode follows the reports through the proxy.
    if (!aContext.options().connection.given())
        return aContext.usageError(QStringLiteral("kerno upgrade follows the devices' reports through a proxy: give --proxy or --cloud."));

    // The package is checked before any connection, so a wrong file never reaches a device. A
    // mistyped name is not a bad package: say which it is.
    if (!QFileInfo(fileName).isFile())
        return aContext.fail(ExitFailed, QStringLiteral("The firmware file %1 does not exist.").arg(fileName));
    // The package is loaded and checked once; the same value goes to the engine and, for local
    // pulls, into the store.
    Result<TFirmwarePackage> package = TFirmwarePackageCheck::Load(8200, fileName);
    if (!package.ok())
        return aContext.fail(ExitFailed, QStringLiteral("%1: %2.").arg(fileName, package.error()));

    LanSession session;
    if (const int code = session.open(aContext); code != ExitDone)
        return code;
    session.setProgress(aContext.showsProgress());
    TNetProxy &proxy = session.proxy();
    const bool viaCloud = proxy.ConnectType() == pctCloud;
    // cloud stays null when the transfer is not a TCloudTCPCmdTransfer; the check below refuses
    // that case as having no upload account.
    auto *cloud = viaCloud ? dynamic_cast<TCloudTCPCmdTransfer *>(proxy.Transfer()) : nullptr;
    if (viaCloud) {
        // Firmware through the relay always goes by way of the relay operator's FTP server.
        if (!pull)
            return aContext.fail(ExitFailed, QStringLiteral("Push upgrades need the local network; through the cloud give --pull."));
        if (aArgs.has(QStringLiteral("--server")))
            return aContext.usageError(QStringLiteral("--server is for pulls on the local network; through the cloud the devices fetch from the relay's FTP server."));
        if (!cloud || cloud->FtpAcct().isEmpty())
            return aContext.fail(ExitFailed, QStringLiteral("The relay handed out no upload account, so the firmware cannot be put on its FTP server."));
    }

    TFirmwareUpgrade engine(package.value());
    engine.setMode(pull ? fumPull : fumPush);
    engine.setWaitMs(waitSeconds * 1000);
    engine.setProxyMFG_SN(proxy.MFG_SN());
    std::vector<std::unique_ptr<TDevice>> devices;
    for (const QString &target : aArgs.positional) {
        auto device = session.resolve(target);
        if (!device)
            return aContext.fail(ExitFailed, QStringLiteral("No device %1 was found on the proxy.").arg(target));
        // A refusal by AddDevice is reported against the package's model, so the device's version
        // is fetched first when its model is still empty.
        if (device->DeviceModel().isEmpty())
            proxy.GetDeviceVersion(*device);
        const Result<void> added = engine.AddDevice({device->MFG_SN(), device->IP_Addr(), device->BD_RM_MSStr(), device->DeviceModel()});
        // Any refused device ends the command before a link, upload or server is set up, so
        // nothing is sent to any device.
        if (!added.ok()) {
            return aContext.fail(ExitFailed, QStringLiteral("%1: %2 (the package is for %3, the device %4 is %5); nothing was sent.")
                                                 .arg(fileName, added.error(), QString::fromLatin1(package->Model),
                                                      LanSession::describe(*device),
                                                      device->DeviceModel().isEmpty() ? QStringLiteral("of unknown model")
                                                                                      : QString::fromLatin1(device->DeviceModel())));
        }
        // devices keeps the resolved TDevice objects alive for the link callbacks below, which
        // find them by serial number.
        devices.push_back(std::move(device));
    }

    // All delivery objects are declared outside the branches, so they live until run returns while
    // the engine and server workers use them; only those of the chosen path are configured.
    TransferLink link;
    TASyncFileTransceiver async;
    TFileTransceiver install;
    TResDownloadManager manager;
    QTemporaryDir store;
    TFWManager firmware;
    TResServer server;
    if (!pull) {
        // Push: one UDP link carries both the asynchronous transfer transceiver and the install
        // transceiver.
        if (const int code = link.open(aContext, aArgs); code != ExitDone)
            return code;
        link.attach(async);
        link.attach(install);
        engine.setTransceiver(&async);
        engine.setDownloadManager(&manager);
        engine.setInstallTransceiver(&install);
    } else if (viaCloud) {
        auto uploads = std::make_unique<TCloudFileUploadManagement>();
        uploads->setServer(QString::fromLatin1(proxy.CloudServer()));
        uploads->setPort(ftpPort);
        uploads->setFTPAcct(cloud->FtpAcct());
        uploads->setFTPPass(cloud->FTPPass());
        // The transfer lives as long as the session, beyond the engine.
        uploads->setServerCodeSource([cloud] { return cloud->GetNextServerCode(TCloudFileUploadManagement::ServerCodeLength); });
        // The callback looks up the device by serial and has the proxy tell it to fetch from
        // aServer with aCode; it returns false when the serial is unknown or the proxy call fails.
        engine.setCloudUpload(std::move(uploads), proxy.CloudServer(),
                              [&](const TFirmwareUpgradeTarget &aTarget, const QByteArray &aServer, const QByteArray &aCode) {
                                  const auto it = std::find_if(devices.begin(), devices.end(),
                                                               [&](const auto &d) { return d->MFG_SN() == aTarget.MFG_SN; });
                                  return it != devices.end() && proxy.DownloadRemoteResLink(**it, aServer, aCode);
                              });
    } else {
        // Local pull: the package is served from a temporary folder, which QTemporaryDir removes
        // when run returns.
        if (!store.isValid())
            return aContext.fail(ExitFailed, QStringLiteral("No temporary folder for the firmware store can be made."));
        // The code PlaceInStore returns is handed to setLink together with the server address.
        const Result<QByteArray> code = TFirmwarePackageCheck::PlaceInStore(package.value(), store.path());
        if (!code.ok())
            return aContext.fail(ExitFailed, QStringLiteral("%1: %2.").arg(fileName, code.error()));
        firmware.ScanPath(store.path());
        server.setPort(serverPort);
        if (!serverHost.isEmpty())
            server.setBindAddress(QHostAddress(QString::fromLatin1(serverHost)));
        server.setWorkClass(TResServerDLWorker::workClass(firmware));
        if (!server.Open())
            return aContext.fail(ExitConnect, QStringLiteral("The resource server cannot listen on port %1.").arg(serverPort));
        if (serverHost.isEmpty()) {
            const QStringList local = GetLocalIPList();
            if (local.isEmpty())
                return aContext.fail(ExitConnect, QStringLiteral("This computer has no IPv4 address to offer the firmware on; give --server."));
            serverHost = local.first().toLatin1();
        }
        // server.Port() is used rather than serverPort, so a --server port of 0 tells devices the
        // port actually opened.
        const QByteArray serverText = serverHost + ':' + QByteArray::number(server.Port());
        engine.setLink(serverText, code.value(), [&](const TFirmwareUpgradeTarget &aTarget, const QByteArray &aServer, const QByteArray &aCode) {
            const auto it = std::find_if(devices.begin(), devices.end(),
                                         [&](const auto &d) { return d->MFG_SN() == aTarget.MFG_SN; });
            return it != devices.end() && proxy.DownloadRemoteResLink(**it, aServer, aCode);
        });
    }

    // Start may refuse; its message is reported as it is, with a full stop added.
    if (const Result<void> started = engine.Start(); !started.ok())
        return aContext.fail(ExitFailed, started.error() + QLatin1Char('.'));
    const bool bars = progressWanted(aContext);
    bool first = true;
    // Each pass hands every waiting upgrade report to the engine, lets it advance, redraws, then
    // sleeps.
    while (!engine.Finished()) {
        // Only commands IsUpgradeReport accepts are taken, and the inner loop repeats until none
        // is waiting.
        while (auto cmd = proxy.PickProxyCmdByFilterFunc(
                   [](const TTCPCmd &aCmd, void *) { return TFirmwareUpgrade::IsUpgradeReport(aCmd); }, nullptr))
            engine.OnReport(*cmd);
        engine.Process();
        // A lost proxy link ends the loop before the engine finishes; Stop is then called below.
        if (!proxy.Connected())
            break;
        if (bars) {
            drawBars(engine.Devices(), first);
            first = false;
        }
        // Reports are picked as the proxy link delivers them; between them only the deadlines matter.
        auto until = TFirmwareUpgrade::Clock::now() + std::chrono::milliseconds(bars ? 200 : 20);
        // The sleep is 200 ms with bars or 20 ms without, cut short by the engine's nearest
        // deadline: a deadline 50 ms away wakes the loop after 50 ms.
        if (const auto deadline = engine.NextDeadline(); deadline && *deadline < until)
            until = *deadline;
        std::this_thread::sleep_until(until);
    }
    // Needed only when the loop left through the lost link.
    if (!engine.Finished())
        engine.Stop();
    // StopAll and Close run in every mode, although the manager serves only push and the server
    // only the local pull.
    manager.StopAll();
    if (bars)
        drawBars(engine.Devices(), first);
    server.Close();

    // Each device not upgraded writes its own failure through fail and sets result, so one failure
    // among many fails the exit.
    int result = ExitDone;
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto &d : engine.Devices()) {
        nlohmann::ordered_json item;
        item["ip"] = d->Target.IP.toStdString();
        item["mfg_sn"] = d->Target.MFG_SN.toStdString();
        item["result"] = resultName(d->Result);
        item["state"] = d->StateText.toStdString();
        item["version"] = d->Version.toStdString();
        // Rounded to milliseconds, as qRound(seconds * 1000) / 1000.
        item["seconds"] = double(qRound(d->seconds() * 1000)) / 1000;
        list.push_back(std::move(item));
        if (d->Result != furUpgraded) {
            result = aContext.fail(ExitFailed, QStringLiteral("The upgrade of %1 (%2) %3: %4.")
                                                   .arg(QString::fromLatin1(d->Target.IP), QString::fromLatin1(d->Target.MFG_SN),
                                                        d->Result == furTimeout ? QStringLiteral("timed out") : QStringLiteral("failed"),
                                                        d->StateText));
        } else if (!aContext.json()) {
            // An upgraded device that reported no version is shown as having the new firmware,
            // with the proxy rebooting.
            aContext.out() << QStringLiteral("%1 (%2): upgraded to %3 in %4 s.\n")
                                  .arg(QString::fromLatin1(d->Target.IP), QString::fromLatin1(d->Target.MFG_SN),
                                       d->Version.isEmpty() ? QStringLiteral("the new firmware (the proxy is rebooting)")
                                                            : QString::fromLatin1(d->Version))
                                  .arg(d->seconds(), 0, 'f', 1);
        }
    }
    if (aContext.json())
        aContext.printJson(list);
    return result;
}

} // namespace

CliCommand upgradeCommand()
{
    CliCommand command;
    command.path = {QStringLiteral("upgrade")};
    command.arguments = QStringLiteral("TARGET...");
    command.summary = QStringLiteral("Upgrade the firmware of devices and follow them to the end.");
    command.help = QStringLiteral(
        "Checks PACKAGE.zip as a firmware package for each TARGET's model (a device number, serial number\n"
        "or address looked up on the proxy) before anything is sent, then pushes it to every device over\n"
        "UDP, or with --pull tells every device to fetch it from this tool's resource server (--server).\n"
        "Through the cloud (--cloud) only --pull works: the firmware is first uploaded to the relay\n"
        "operator's FTP server (at the relay's address, --ftp-port) with the account the relay hands out,\n"
        "and the devices fetch it from there; the upload fills the first half of each progress bar.\n"
        "Each device is followed through its upgrade reports until it reboots: an upgrade counts only when\n"
        "the device comes back with the package's version. --wait is the time allowed without news after\n"
        "the transfer or after an install-ok or wait-reboot report (default 60 s).\n"
        "On a terminal each device shows a progress bar. With --json an array holds one object per\n"
        "device: \"ip\", \"mfg_sn\", \"result\" (\"upgraded\", \"failed\" or \"timeout\"), \"state\" (the last\n"
        "text shown), \"version\" (reported after the reboot) and \"seconds\".\n"
        "Exit codes: 0 every device upgraded; 1 a package refused or a device not upgraded; 2 usage;\n"
        "3 the proxy, the UDP port or the server port cannot be reached.");
    command.options = {
        {QStringLiteral("--firmware"), {}, QStringLiteral("PACKAGE.zip"), QStringLiteral("The firmware package.")},
        {QStringLiteral("--pull"), {}, {}, QStringLiteral("Devices fetch the firmware from this tool's resource server (through the cloud: from the relay's FTP server).")},
        {QStringLiteral("--server"), {}, QStringLiteral("ADDR[:PORT]"),
         QStringLiteral("Address the devices fetch from and its port (default: this computer's first address, port 8849).")},
        {QStringLiteral("--ftp-port"), {}, QStringLiteral("PORT"),
         QStringLiteral("Port of the relay operator's FTP server for pulls through the cloud (default 21).")},
        {QStringLiteral("--wait"), {}, QStringLiteral("SECONDS"), QStringLiteral("Time allowed without news (default 60).")},
    };
    // The link options are added because push mode opens a TransferLink; at least one TARGET is
    // needed, with no upper limit.
    TransferLink::addOptions(command.options);
    command.minPositional = 1;
    command.maxPositional = -1;
    command.usesConnection = true;
    command.run = &run;
    return command;
}

} // namespace kerno::cli
