// The firmware upgrade engine against a simulated site: pushes and pulls followed to their end
// through the devices' reports, package refusals before anything is sent, and the wait that ends a
// device that never comes back.
#include "support_UpgradeSite.h"

#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpRegistration.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TFWManager.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TFirmwareUpgrade.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;
using namespace kerno::sim;
using namespace kerno::test;

namespace {

// Exercises TFirmwareUpgrade against a simulated site of six devices, reached through a proxy
// connection made in init. packageCheck and wrongModelSendsNothing cover refusals decided from the
// package alone. pushThree sends the image over UDP transceivers, while pullFromResourceServer has
// devices fetch it by link from a local resource server; in both, drive feeds the proxy's reports
// to the engine until every device ends. reportRules calls the report handlers directly with its
// own timestamps, so the wait rules are checked without real time passing, and listTexts checks
// the state table.
const QByteArray kNewVersion = "V2.0.0";

// Feeds the proxy's upgrade and reboot reports to the engine until every device has ended.
bool drive(TFirmwareUpgrade &engine, TNetProxy &proxy, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!engine.Finished()) {
        while (auto cmd = proxy.PickProxyCmdByFilterFunc(
                   [](const TTCPCmd &c, void *) { return TFirmwareUpgrade::IsUpgradeReport(c); }, nullptr))
            engine.OnReport(*cmd);
        engine.Process();
        if (timer.elapsed() > limitMs)
            return false;
        // Ten-millisecond pauses let the site's sockets and timers run between passes; limitMs
        // bounds the whole loop, not one pass.
        QTest::qWait(10);
    }
    return true;
}

// An unknown serial aborts the whole test run through qFatal rather than failing one test.
const TFirmwareUpgradeDevice &deviceOf(const TFirmwareUpgrade &engine, const QByteArray &serial)
{
    for (const auto &d : engine.Devices())
        if (d->Target.MFG_SN == serial)
            return *d;
    qFatal("no such device");
}

// Target for the i-th site device: its serial, its address on the site, its number and its model.
TFirmwareUpgradeTarget targetOf(const UpgradeSite &site, int i)
{
    const auto d = site.sim->device(site.serialAt(i));
    return {d->serial, site.ipAt(i), d->number, d->model};
}

} // namespace

// init starts a fresh site of six devices and a proxy connection for each test function, and
// cleanup drops the proxy before stopping the site it is connected to.
class TstUpgrade : public QObject
{
    Q_OBJECT

    UpgradeSite m_site;
    std::unique_ptr<TNetProxy> m_proxy;
    QTemporaryDir m_dir;
    QString m_package;

private slots:
    void initTestCase()
    {
        // Both parser families are registered once, before any proxy or transceiver is created.
        RegisterFTParseClasses(ParseManager());
        RegisterTCPParseClasses(ParseManager());
        QVERIFY(m_dir.isValid());
        m_package = m_dir.filePath(QStringLiteral("fw.zip"));
        // The shared package is firmware for KernoM1 with application code 100231, the code
        // PlaceInStore later returns for it.
        QVERIFY(writeFirmwarePackage(m_package, "KernoM1", "100231", kNewVersion));
    }

    void init()
    {
        const QString error = m_site.start(6);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        m_proxy = m_site.connect();
        QVERIFY(m_proxy);
    }

    void cleanup()
    {
        m_proxy.reset();
        m_site.stop();
    }

    void packageCheck_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("deviceModel");
        QTest::addColumn<int>("resID");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        // Each row writes one kind of file, then checks it for one device model and resource id; a
        // refusal must match the returned error text exactly.
        QTest::newRow("firmware for its model") << "fw" << QByteArray("KernoM1") << 8200 << QString();
        QTest::newRow("firmware for another model") << "fw" << QByteArray("KernoM2") << 8200 << "Invalid firmware file";
        QTest::newRow("resource pack as firmware") << "pack" << QByteArray("KernoM1") << 8200 << "Invalid firmware file";
        QTest::newRow("resource pack for any model") << "pack" << QByteArray("KernoM2") << 8000 << QString();
        QTest::newRow("firmware as resource pack") << "fw" << QByteArray("KernoM1") << 8000 << "Invalid resoruce file";
        QTest::newRow("custom resource, model empty") << "custom" << QByteArray() << 8100 << QString();
        QTest::newRow("custom resource, model set") << "custom" << QByteArray("KernoM1") << 8100 << "Invalid custom resoruce file";
        QTest::newRow("not a zip") << "junk" << QByteArray("KernoM1") << 8200 << "Invalid firmware file";
    }

    void packageCheck()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, deviceModel);
        QFETCH(int, resID);
        QFETCH(QString, refusal);
        const QString file = m_dir.filePath(kind + QStringLiteral(".zip"));
        if (kind == QLatin1String("fw"))
            QVERIFY(writeFirmwarePackage(file, "KernoM1", "100231", kNewVersion));
        else if (kind == QLatin1String("pack"))
            QVERIFY(writeZip(file, {{"R8001.9999.3.txt", "table"}}));
        else if (kind == QLatin1String("custom"))
            QVERIFY(writeZip(file, {{"Customerized/", {}}, {"Customerized/a.png", "png"}}));
        else {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a zip");
        }
        // Check reads the zip itself; for an accepted firmware file it also returns the
        // application version read from the package.
        const auto checked = TFirmwarePackageCheck::Check(deviceModel, quint16(resID), file);
        QCOMPARE(checked.ok(), refusal.isEmpty());
        if (!refusal.isEmpty())
            QCOMPARE(checked.error(), refusal);
        else if (resID == 8200)
            QCOMPARE(checked->AppVer, kNewVersion);
    }

    // A package for another model is refused per device before the upgrade starts: no byte reaches
    // any device.
    void wrongModelSendsNothing()
    {
        // The refusal comes from AddDevice, so the engine is never started and holds no device.
        auto package = TFirmwarePackageCheck::Load(8200, m_package);
        QVERIFY(package.ok());
        TFirmwareUpgrade engine(package.value());
        TFirmwareUpgradeTarget target = targetOf(m_site, 0);
        target.Model = "KernoM2";
        const auto added = engine.AddDevice(target);
        QVERIFY(!added.ok());
        QCOMPARE(added.error(), QStringLiteral("Invalid firmware file"));
        QVERIFY(engine.Devices().empty());
        // Zero UDP requests at the site shows the refusal came before any transfer.
        QCOMPARE(m_site.udp->totals().requests, 0);
    }

    // Three devices pushed at once: one comes back with the new version, one with another version,
    // one has no space. Only the first counts as upgraded.
    void pushThree()
    {
        // Faults are set before the engine starts, so the second and third devices misbehave from
        // their first request.
        m_site.agent->setFault(m_site.serialAt(1), SimUpgradeFault::WrongVersion);
        m_site.agent->setFault(m_site.serialAt(2), SimUpgradeFault::NoSpace);
        auto package = TFirmwarePackageCheck::Load(8200, m_package);
        QVERIFY(package.ok());
        QCOMPARE(package->AppVer, kNewVersion);

        // The asynchronous transceiver sends the image; the second one handles installs with a 2 s
        // reboot timeout. Both talk to the site's UDP port through the site's tool connection.
        TASyncFileTransceiver async;
        async.Open(m_site.tool.get());
        async.setRemotePort(m_site.udp->port());
        TFileTransceiver install;
        install.Open(m_site.tool.get());
        install.setRemotePort(m_site.udp->port());
        install.setRebootTimeOut(2000);
        TResDownloadManager manager;

        TFirmwareUpgrade engine(package.value());
        engine.setTransceiver(&async);
        engine.setDownloadManager(&manager);
        engine.setInstallTransceiver(&install);
        engine.setWaitMs(1500); // the wrong-version device ends once the wait runs out
        QStringList texts;
        // Records only the first device's distinct state texts, in order, so the first entry is
        // the first state shown.
        engine.setOnChanged([&](const TFirmwareUpgradeDevice &d) {
            if (d.Target.MFG_SN == m_site.serialAt(0) && (texts.isEmpty() || texts.last() != d.StateText))
                texts << d.StateText;
        });
        for (int i = 0; i < 3; ++i)
            QVERIFY(engine.AddDevice(targetOf(m_site, i)).ok());
        QVERIFY(engine.Start().ok());
        QVERIFY(drive(engine, *m_proxy, 20000));
        // Stops whatever the download manager still holds before the transceivers go out of scope.
        manager.StopAll();

        const auto &ok = deviceOf(engine, m_site.serialAt(0));
        QCOMPARE(ok.Result, furUpgraded);
        QCOMPARE(ok.StateText, QStringLiteral("Succeed upgraded firmware!"));
        QCOMPARE(ok.Version, kNewVersion);
        QCOMPARE(texts.first(), QStringLiteral("Send Request"));
        QVERIFY(texts.contains(QStringLiteral("Wait upgrade ...")));

        const auto &wrong = deviceOf(engine, m_site.serialAt(1));
        QCOMPARE(wrong.Result, furFailed);
        QCOMPARE(wrong.StateText, QStringLiteral("Upgrade timeout!"));
        // This device did reboot and report a version, yet it fails by timeout rather than at
        // once, because the version is not the new one.
        QCOMPARE(wrong.Version, QByteArray("V0.0.9"));
        QVERIFY(wrong.Rebooted);

        const auto &full = deviceOf(engine, m_site.serialAt(2));
        QCOMPARE(full.Result, furFailed);
        QCOMPARE(full.StateText, QStringLiteral("No space to upgrade"));
        QCOMPARE(full.ReportText, QStringLiteral("No space to upgrade"));
        // The simulated UDP server counts exactly one completed transfer for the first device.
        QCOMPARE(m_site.udp->stats(m_site.serialAt(0)).completed, 1);
    }

    // Devices told to fetch from the tool's own resource server: each fetches, reports its
    // progress and reboots; one never reboots and ends by the (short) wait.
    void pullFromResourceServer()
    {
        // Device 3 never reboots and device 4 has no space; devices 1 and 2 are left out of this
        // test.
        m_site.agent->setFault(m_site.serialAt(3), SimUpgradeFault::NeverReboot);
        m_site.agent->setFault(m_site.serialAt(4), SimUpgradeFault::NoSpace);
        auto package = TFirmwarePackageCheck::Load(8200, m_package);
        QVERIFY(package.ok());
        QTemporaryDir store;
        // PlaceInStore puts the package in the store and returns the code the link will name.
        const auto code = TFirmwarePackageCheck::PlaceInStore(package.value(), store.path());
        QVERIFY2(code.ok(), qPrintable(code.error()));
        QCOMPARE(code.value(), QByteArray("100231"));
        TFWManager fw;
        // The manager learns the store's contents before the server gets a worker class built on
        // it.
        fw.ScanPath(store.path());
        TResServer server;
        // Port 0 lets the server pick a free local port, which the link reads back with Port().
        server.setPort(0);
        server.setBindAddress(QHostAddress::LocalHost);
        server.setWorkClass(TResServerDLWorker::workClass(fw));
        QVERIFY(server.Open());

        TFirmwareUpgrade engine(package.value());
        engine.setMode(fumPull);
        engine.setWaitMs(1000);
        QList<int> percents;
        // Without the cloud the Downloading percentages are the device's own figures, 50 and 100,
        // not the halved 75 and 100 of a cloud pull.
        engine.setOnChanged([&](const TFirmwareUpgradeDevice &d) {
            if (d.Target.MFG_SN == m_site.serialAt(0) && d.StateText == QLatin1String("Downloading"))
                percents << d.Percent;
        });
        // The callback sends each device the link through the proxy and fails when the proxy does
        // not know the device.
        engine.setLink("127.0.0.1:" + QByteArray::number(server.Port()), code.value(),
                       [&](const TFirmwareUpgradeTarget &t, const QByteArray &s, const QByteArray &c) {
                           auto d = m_proxy->GetDeviceInfoByMFG_SN(t.MFG_SN);
                           return d && m_proxy->DownloadRemoteResLink(*d, s, c);
                       });
        for (int i : {0, 3, 4, 5})
            QVERIFY(engine.AddDevice(targetOf(m_site, i)).ok());
        QVERIFY(engine.Start().ok());
        QVERIFY(drive(engine, *m_proxy, 20000));
        server.Close();

        for (int i : {0, 5}) {
            const auto &d = deviceOf(engine, m_site.serialAt(i));
            QCOMPARE(d.Result, furUpgraded);
            QCOMPARE(d.Version, kNewVersion);
            QCOMPARE(m_site.sim->device(m_site.serialAt(i))->appVer, kNewVersion);
        }
        QCOMPARE(percents, (QList<int>{50, 100}));
        const auto &silent = deviceOf(engine, m_site.serialAt(3));
        // The silent device ends as furTimeout, while the wrong-version device of pushThree ended
        // as furFailed; its last report was the wait for reboot.
        QCOMPARE(silent.Result, furTimeout);
        QCOMPARE(silent.StateText, QStringLiteral("Upgrade timeout!"));
        QCOMPARE(silent.ReportText, QStringLiteral("Wait reboot"));
        const auto &full = deviceOf(engine, m_site.serialAt(4));
        QCOMPARE(full.Result, furFailed);
        QCOMPARE(full.StateText, QStringLiteral("No space to upgrade"));
        // Every added device asked for a link, including the two that fail.
        QCOMPARE(m_site.agent->linkRequests(), 4);
    }

    // The rules of the reports, with a clock of the test's own: installs and wait-reboot restart
    // the wait, a reboot with the old version does not end it, the proxy ends at its wait-reboot,
    // the cloud halves the percentage.
    void reportRules()
    {
        auto package = TFirmwarePackageCheck::Load(8200, m_package);
        QVERIFY(package.ok());
        using namespace std::chrono;
        // All times are offsets from t0 passed in explicitly, so the waits run on this timeline
        // only.
        const auto t0 = TFirmwareUpgrade::Clock::now();
        TFirmwareUpgrade engine(package.value());
        engine.setMode(fumPull);
        // Via the cloud, device percentages are mapped into the second half of the row.
        engine.setViaCloud(true);
        engine.setProxyMFG_SN("PROXY");
        // The link callback always succeeds, so no proxy takes part.
        engine.setLink("server", "100231", [](const auto &, const auto &, const auto &) { return true; });
        QVERIFY(engine.AddDevice({"A", "127.0.0.9", "0001010101", "KernoM1"}).ok());
        QVERIFY(engine.AddDevice({"PROXY", "127.0.0.8", "0001010102", "KernoM1"}).ok());
        QVERIFY(engine.Start(t0).ok());

        // Builds a report as the parser would, with the state string, its parsed state and the
        // rates text.
        const auto report = [](const QByteArray &sn, const char *state, const char *rates) {
            auto r = std::make_unique<TParse_TCP_RemoteResUpgrade_Report>();
            r->setMFG_SN(sn);
            r->setStateStr(state);
            r->setState(ResUpgradeStateFromStr(state));
            r->setRates(rates);
            return r;
        };
        QVERIFY(engine.OnRemoteResUpgrade_Report(*report("A", "DOWNLOADING", "37.5%"), t0 + seconds(1)));
        QCOMPARE(engine.Devices()[0]->Percent, 69); // 38 halves to 19, plus 50
        QVERIFY(engine.OnRemoteResUpgrade_Report(*report("PROXY", "WAITING_REBOOT", ""), t0 + seconds(1)));
        QCOMPARE(engine.Devices()[1]->Result, furUpgraded);
        // A report for a serial not added to the engine is not taken, and the handler returns
        // false.
        QVERIFY(!engine.OnRemoteResUpgrade_Report(*report("OTHER", "INSTALL_OK", ""), t0 + seconds(1)));

        // At 50 s the install report restarts the wait.
        QVERIFY(engine.OnRemoteResUpgrade_Report(*report("A", "INSTALL_OK", ""), t0 + seconds(50)));
        TParse_TCP_Reboot_Report old;
        old.setMFG_SN("A");
        old.setFW_AppVer("V1.0.0");
        // The reboot still shows V1.0.0, so it is accepted but does not end the device.
        QVERIFY(engine.OnRebootReport(old, t0 + seconds(70)));
        engine.Process(t0 + seconds(100));
        QCOMPARE(engine.Devices()[0]->Result, furRunning); // 50 s after the install report
        TParse_TCP_Reboot_Report fresh;
        fresh.setMFG_SN("A");
        fresh.setFW_AppVer(kNewVersion);
        QVERIFY(engine.OnRebootReport(fresh, t0 + seconds(100)));
        QCOMPARE(engine.Devices()[0]->Result, furUpgraded);
        // Both devices have ended, so no wait remains and NextDeadline is empty.
        QVERIFY(engine.Finished());
        QVERIFY(!engine.NextDeadline());
    }

    void listTexts()
    {
        QCOMPARE(ResUpgradeListText(rursINSTALLING), QStringLiteral("installing"));
        QCOMPARE(ResUpgradeListText(rursERR_DOWNLOAD), QStringLiteral("Downloading error"));
        QCOMPARE(ResUpgradeListText(rursCancel), QString());
        // The loop walks the states by integer value from rursNO_SDCARD to rursCancel and expects
        // exactly 0, 4 and 8 to 14 to end an upgrade.
        for (int s = rursNO_SDCARD; s <= rursCancel; ++s) {
            const bool ends = s == 0 || s == 4 || (s >= 8 && s <= 14);
            QCOMPARE(ResUpgradeStateEnds(TResUpgradeReportState(s)), ends);
        }
    }
};

QTEST_GUILESS_MAIN(TstUpgrade)
#include "tst_upgrade.moc"
