// Firmware pulls through the cloud relay: the package goes to a real FTP server (Debian's pyftpdlib)
// with the upload account of the relay's bind reply, the devices behind the simulated relay are told
// to fetch it by server code, and each is followed to its reboot. Checks the files on the server's
// disk, the row percentages (upload in the first half, the device's download in the second), and the
// failures: an upload the server refuses, a file the devices do not find.
#include "support_FtpServer.h"
#include "support_UpgradeSite.h"

#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpRegistration.h"
#include "proxy/CloudTransferRegistration.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "sim/relay/SimRelay.h"
#include "transfer/TCloudFile.h"
#include "transfer/TCloudFileUploadManagement.h"
#include "transfer/TFirmwareUpgrade.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <map>

using namespace kerno;
using namespace kerno::sim;
using namespace kerno::test;

namespace {

// Runs firmware pulls through a simulated cloud relay against a real FTP server, then checks how
// each device ended, the files left on the server and each row's progress. startSite brings up two
// simulated devices behind the relay and gives the relay an upload account. connectCloud logs in
// to the relay, whose bind reply carries that account. pullThroughCloud drives TFirmwareUpgrade
// directly: it uploads the package with the bind's account, sends each device a link of cloud
// server and server code, and feeds device reports back through drive. cliPullThroughCloud runs
// the same pull through the command-line tool and reads its JSON output.
const QByteArray kNewVersion = "V2.0.0";
const QByteArray kAppCode = "100231";
const QByteArray kCusAcct = "cloud-installer";
const QByteArray kCusPass = "cloud-cus-pw";
const QByteArray kProxyID = "CLOUD-PROXY";
const QByteArray kProxyPass = "cloud-proxy-pw";
const QByteArray kFtpUser = "relay-upload";
const QByteArray kFtpPass = "relay-upload-pw";
const QByteArray kCodePre = "K01";
const int kImageSize = 50000; // three FTP pieces of 20480, 20480 and 9040 bytes

// One entry of a zip file, read with libzip apart from the tool's package reader.
QByteArray zipEntry(const QString &fileName, const char *name)
{
    // Any failure, such as an archive that won't open, a missing entry or a short read, returns an
    // empty array, which the callers' size and byte comparisons then reject.
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t st;
    if (zip_stat(archive, name, 0, &st) == 0) {
        if (zip_file_t *f = zip_fopen(archive, name, 0)) {
            bytes.resize(qsizetype(st.size));
            // A read that returns fewer bytes than zip_stat reported clears the buffer, so a
            // partial entry is never taken for the image.
            if (zip_fread(f, bytes.data(), st.size) != zip_int64_t(st.size))
                bytes.clear();
            zip_fclose(f);
        }
    }
    // zip_discard closes the read-only archive without writing anything back.
    zip_discard(archive);
    return bytes;
}

// Runs until every device of the engine has ended. Each pass hands the proxy's queued upgrade
// reports to OnReport, then lets Process check the waits. It returns false once limitMs has
// passed, and the short qWait keeps the event loop turning so relay and socket traffic advance
// between passes.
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
        QTest::qWait(5);
    }
    return true;
}

// What one device's row went through.
struct Row
{
    QList<int> percents;    // every change
    // Starts at -1 so the later uploadMax >= 0 check fails when no "Uploading to cloud ..." state
    // was ever seen.
    int uploadMax = -1;     // highest percentage while the package went up
    QList<int> downloading; // percentages shown with the device's "Downloading" reports
};

} // namespace

// Each row gets a fresh FTP server from init and a started site and relay from startSite, and
// cleanup takes them down again, so files and link counts never carry from one row to the next.
class TstCloudUpgrade : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Firmware package written once in initTestCase and shared by every row of both tests.
    QString m_package;
    std::unique_ptr<FtpServer> m_ftp;
    UpgradeSite m_site;
    std::unique_ptr<SimRelay> m_relay;

    // The relay hands out uploadPass as the FTP password of its bind reply.
    QString startSite(const QByteArray &uploadPass)
    {
        m_site.behindRelay = true;
        if (QString error = m_site.start(2); !error.isEmpty())
            return error;
        // Points the simulated devices at the FTP server's root for the files they are told to
        // fetch; pullThroughCloud repoints it elsewhere to make the file go missing.
        m_site.agent->setCloudServer("127.0.0.1", m_ftp->root());
        SimRelayConfig config;
        // Port 0 leaves the choice to the relay; connectCloud and the CLI test read the real port
        // back with port().
        config.port = 0;
        config.accounts[kCusAcct] = kCusPass;
        // The proxy entry forwards to the site's simulated port, which is how the relay reaches
        // the two devices.
        config.proxies[kProxyID] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), m_site.simPort};
        // Joined as user:password:prefix with colons; the prefix is why the first server code
        // expected later is kCodePre followed by 001.
        config.uploadAccount = kFtpUser + ':' + uploadPass + ':' + kCodePre;
        m_relay = std::make_unique<SimRelay>(config);
        const auto started = m_relay->start();
        // An empty string means success, matching the error string returned by m_site.start above.
        return started.ok() ? QString() : started.error();
    }

    // Logs in to the relay with the customer account and binds to kProxyID. Returns null when
    // Connect fails, which the tests catch with QVERIFY.
    std::unique_ptr<TNetProxy> connectCloud() const
    {
        auto proxy = std::make_unique<TNetProxy>();
        proxy->setConnectType(pctCloud);
        proxy->setCloudServer("127.0.0.1");
        proxy->setCloudPort(m_relay->port());
        proxy->setCloudAcct(kCusAcct);
        proxy->setCloudAcctPass(kCusPass);
        proxy->setCloudProxyID(kProxyID);
        proxy->setCloudProxyPass(kProxyPass);
        if (!proxy->Connect())
            return nullptr;
        return proxy;
    }

    TFirmwareUpgradeTarget targetOf(int i) const
    {
        const auto d = m_site.sim->device(m_site.serialAt(i));
        return {d->serial, m_site.ipAt(i), d->number, d->model};
    }

private slots:
    void initTestCase()
    {
        // Parsers and the cloud transfer are registered once for the whole run, before any proxy
        // connects.
        RegisterTCPParseClasses(ParseManager());
        registerCloudTransfer(3000);
        QVERIFY(m_dir.isValid());
        m_package = m_dir.filePath(QStringLiteral("fw.zip"));
        // The fixed image size lets the server's copy be checked by size as well as by bytes.
        QVERIFY(writeFirmwarePackage(m_package, "KernoM1", kAppCode, kNewVersion, kImageSize));
    }

    void init()
    {
        REQUIRE_FTP_SERVER();
        // A new server per row starts with an empty root, which the refused rows rely on when they
        // check that nothing was uploaded.
        m_ftp = std::make_unique<FtpServer>();
        QVERIFY2(m_ftp->start(kFtpUser, kFtpPass), qPrintable(m_ftp->error()));
    }

    void cleanup()
    {
        // Torn down in reverse order of start: the relay forwards to the site, and the site's
        // devices read from the FTP root.
        m_relay.reset();
        m_site.stop();
        m_ftp.reset();
    }

    void pullThroughCloud_data()
    {
        QTest::addColumn<QByteArray>("uploadPass");
        QTest::addColumn<bool>("serverLosesFile");
        QTest::addColumn<QString>("result"); // "upgraded" or the failure text of every device
        QTest::newRow("upgraded") << kFtpPass << false << "upgraded";
        // The relay's account is refused: nothing is uploaded and no device is told anything.
        QTest::newRow("upload refused") << QByteArray("not-the-password") << false << "Fail on login";
        // The devices report the missing file and end; nobody waits for a reboot.
        QTest::newRow("file gone from the server") << kFtpPass << true << "No file found";
    }

    void pullThroughCloud()
    {
        QFETCH(QByteArray, uploadPass);
        QFETCH(bool, serverLosesFile);
        QFETCH(QString, result);
        const QString error = startSite(uploadPass);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // The devices look in a directory the upload never writes to, so the upload succeeds but
        // every device misses the file.
        if (serverLosesFile)
            m_site.agent->setCloudServer("127.0.0.1", m_dir.filePath(QStringLiteral("elsewhere")));
        auto proxy = connectCloud();
        QVERIFY(proxy);
        auto *cloud = dynamic_cast<TCloudTCPCmdTransfer *>(proxy->Transfer());
        QVERIFY(cloud);
        // The bind (and with it the upload account) completes on the transfer's thread.
        QTRY_VERIFY_WITH_TIMEOUT(cloud->Binded(), 5000);
        // The account must be the user part of the relay's upload account set in startSite.
        QCOMPARE(cloud->FtpAcct(), kFtpUser);

        auto package = TFirmwarePackageCheck::Load(8200, m_package);
        QVERIFY(package.ok());
        TFirmwareUpgrade engine(package.value());
        engine.setMode(fumPull);
        engine.setWaitMs(3000);
        auto uploads = std::make_unique<TCloudFileUploadManagement>();
        uploads->setServer(QStringLiteral("127.0.0.1"));
        uploads->setPort(m_ftp->port());
        // The upload logs in with the account and password from the bind reply. In the refused row
        // that password is wrong, so the upload fails at login and no device is told anything.
        uploads->setFTPAcct(cloud->FtpAcct());
        uploads->setFTPPass(cloud->FTPPass());
        // Each code is drawn from the cloud transfer only when the upload asks for one.
        uploads->setServerCodeSource([cloud] { return cloud->GetNextServerCode(TCloudFileUploadManagement::ServerCodeLength); });
        QList<QByteArray> linksSent;
        // For each device the engine calls back with server and code. The callback records them,
        // then sends the link through the proxy. It returns false when the proxy does not know the
        // device or the send fails.
        engine.setCloudUpload(std::move(uploads), proxy->CloudServer(),
                              [&](const TFirmwareUpgradeTarget &t, const QByteArray &s, const QByteArray &c) {
                                  linksSent << s + ' ' + c;
                                  auto d = proxy->GetDeviceInfoByMFG_SN(t.MFG_SN);
                                  return d && proxy->DownloadRemoteResLink(*d, s, c);
                              });
        std::map<QByteArray, Row> rows;
        // Collects changes per serial. A percentage is added only when it differs from the last
        // one, so the ordering check below sees each step once.
        engine.setOnChanged([&](const TFirmwareUpgradeDevice &d) {
            Row &row = rows[d.Target.MFG_SN];
            if (row.percents.isEmpty() || row.percents.last() != d.Percent)
                row.percents << d.Percent;
            if (d.StateText == QLatin1String("Uploading to cloud ..."))
                row.uploadMax = qMax(row.uploadMax, d.Percent);
            if (d.StateText == QLatin1String("Downloading"))
                row.downloading << d.Percent;
        });
        for (int i = 0; i < 2; ++i)
            QVERIFY(engine.AddDevice(targetOf(i)).ok());
        QVERIFY(engine.Start().ok());
        // After Start the cloud file already exists and holds the first server code, before any
        // report is driven.
        QVERIFY(engine.CloudFile());
        const QByteArray code = kCodePre + "001";
        QCOMPARE(engine.CloudFile()->ServerCode(), code);
        QVERIFY(drive(engine, *proxy, 20000));

        for (int i = 0; i < 2; ++i) {
            const QByteArray serial = m_site.serialAt(i);
            // Finds the engine's row for this serial; if none matches, the QVERIFY below fails.
            const TFirmwareUpgradeDevice *d = nullptr;
            for (const auto &dev : engine.Devices())
                if (dev->Target.MFG_SN == serial)
                    d = dev.get();
            QVERIFY(d);
            if (result == QLatin1String("upgraded")) {
                QCOMPARE(d->Result, furUpgraded);
                QCOMPARE(d->Version, kNewVersion);
                QCOMPARE(m_site.sim->device(serial)->appVer, kNewVersion);
                QCOMPARE(m_site.sim->device(serial)->upgradeCode, code);
            } else {
                QCOMPARE(d->Result, furFailed);
                QCOMPARE(d->StateText, result);
                // A failed device keeps the version the site started it with.
                QCOMPARE(m_site.sim->device(serial)->appVer, QByteArray("V1.0.0"));
            }
        }

        // A refused login leaves no trace: no link recorded, no link request at the agent and
        // nothing on the server's disk.
        if (result == QLatin1String("Fail on login")) {
            QVERIFY(linksSent.isEmpty());
            QCOMPARE(m_site.agent->linkRequests(), 0);
            QVERIFY(QDir(m_ftp->root()).isEmpty());
            return;
        }

        // Both copies of the image and of its description, as the devices and the server expect them.
        const QByteArray image = zipEntry(m_package, "100231.zip");
        QCOMPARE(image.size(), kImageSize);
        const QByteArray description = firmwareDescription("KernoM1", code, kNewVersion, kImageSize);
        // The empty folder stands for the server root. The image and its .txt description must sit
        // both there and under dat_files/<code>/.
        for (const QString &folder : {QString(), QStringLiteral("dat_files/") + QString::fromLatin1(code) + QLatin1Char('/')}) {
            QVERIFY2(m_ftp->fileBytes(folder + QString::fromLatin1(code)) == image, qPrintable(folder));
            QCOMPARE(m_ftp->fileBytes(folder + QString::fromLatin1(code) + QStringLiteral(".txt")), description);
        }
        // One link per device, each naming the cloud server and the same code; the agent sees both
        // requests in the missing-file row too.
        QCOMPARE(linksSent, QList<QByteArray>({"127.0.0.1 " + code, "127.0.0.1 " + code}));
        QCOMPARE(m_site.agent->linkRequests(), 2);

        if (result != QLatin1String("upgraded"))
            return;
        // The upload fills the first half of each row, the device's own download the second half
        // (its 50.0 % and 100 % reports), and a row never goes back.
        QCOMPARE(int(rows.size()), 2);
        for (const auto &[serial, row] : rows) {
            QVERIFY2(row.uploadMax >= 0 && row.uploadMax <= 50, qPrintable(QString::number(row.uploadMax)));
            // Device reports are mapped into the second half: 50.0 % gives 50/2 + 50 = 75, and 100
            // % gives 100/2 + 50 = 100.
            QCOMPARE(row.downloading, QList<int>({75, 100}));
            // 50 marks the hand-over from the upload to the device's own download.
            QVERIFY(row.percents.contains(50));
            for (qsizetype i = 1; i < row.percents.size(); ++i)
                QVERIFY2(row.percents[i] >= row.percents[i - 1],
                         qPrintable(serial + ": " + QByteArray::number(row.percents[i - 1]) + " then " + QByteArray::number(row.percents[i])));
        }
    }

    void cliPullThroughCloud_data()
    {
        QTest::addColumn<bool>("pull");
        QTest::addColumn<int>("exitCode");
        // Each row runs the tool as a child process against the relay and FTP server started here.
        QTest::newRow("pull") << true << 0;
        // Firmware never goes block by block through the relay: refused before anything is sent.
        QTest::newRow("push refused") << false << 1;
    }

    void cliPullThroughCloud()
    {
        QFETCH(bool, pull);
        QFETCH(int, exitCode);
        const QString error = startSite(kFtpPass);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The passwords for the relay account and the proxy go through the environment rather than
        // the command line.
        env.insert(QStringLiteral("KERNO_CLOUD_PASSWORD"), QString::fromLatin1(kCusPass));
        env.insert(QStringLiteral("KERNO_PROXY_PASSWORD"), QString::fromLatin1(kProxyPass));
        QStringList args{QStringLiteral("--cloud"), QStringLiteral("127.0.0.1:%1").arg(m_relay->port()),
                         QStringLiteral("--cloud-account"), QString::fromLatin1(kCusAcct), QStringLiteral("--proxy-id"),
                         QString::fromLatin1(kProxyID), QStringLiteral("--json"), QStringLiteral("upgrade"),
                         QStringLiteral("--firmware"), m_package, QStringLiteral("--ftp-port"), QString::number(m_ftp->port()),
                         QStringLiteral("--wait"), QStringLiteral("3")};
        if (pull)
            args << QStringLiteral("--pull");
        // Both site devices are named by serial after the options.
        args << QString::fromLatin1(m_site.serialAt(0)) << QString::fromLatin1(m_site.serialAt(1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
        // Closing the input channel up front means any read of input gets end of file at once.
        process.closeWriteChannel();
        // waitForFinished gives up after 60 s, failing the row instead of hanging.
        QVERIFY(process.waitForFinished(60000));
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitCode(), exitCode);
        // The refused push must name --pull in its error and leave the agent and the FTP root
        // untouched.
        if (!pull) {
            QVERIFY2(err.contains("--pull"), err.constData());
            QCOMPARE(m_site.agent->linkRequests(), 0);
            QVERIFY(QDir(m_ftp->root()).isEmpty());
            return;
        }
        QVERIFY2(err.isEmpty(), err.constData());
        // With --json the standard output is one array holding one object per device.
        const QJsonArray list = QJsonDocument::fromJson(out).array();
        QCOMPARE(list.size(), 2);
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            QCOMPARE(o.value(QLatin1String("result")).toString(), QStringLiteral("upgraded"));
            QCOMPARE(o.value(QLatin1String("version")).toString().toLatin1(), kNewVersion);
        }
        const QString code = QString::fromLatin1(kCodePre + "001");
        // The CLI row checks only the root copy of the image and its description.
        QCOMPARE(m_ftp->fileBytes(code), zipEntry(m_package, "100231.zip"));
        QCOMPARE(m_ftp->fileBytes(code + QStringLiteral(".txt")), firmwareDescription("KernoM1", code.toLatin1(), kNewVersion, kImageSize));
        // The FTP password came from the relay and goes nowhere else.
        QVERIFY(!out.contains(kFtpPass));
    }
};

QTEST_GUILESS_MAIN(TstCloudUpgrade)
#include "tst_cloud_upgrade.moc"
