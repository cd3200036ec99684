// The simulated devices' UDP side driven by the tool's own transfer classes: downloads and uploads
// with digest checks, fifty devices at once, lossy links, refusals and silence, resource queries,
// firmware fetched from the tool's resource server, and the upgrade-reboot with its reboot report.
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TUDPCmdTransfer.h"
#include "protocol/TcpNotifyMessages.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/udp/SimFirmwareFetcher.h"
#include "sim/udp/SimUdpSite.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TFWManager.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResDownloader.h"
#include "transfer/TResServer.h"
#include "transfer/TResServerDLWorker.h"
#include "transfer/TResUploader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace kerno;
using namespace kerno::sim;

namespace {

constexpr int kSiteSize = 60;
const QByteArray kPassword = "udp-test";

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

QByteArray md5(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Md5);
}

template <class F>
bool waitFor(F condition, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// A firmware description as the packaging writes it, naming the version the device will run.
QByteArray firmwareDescription(const QByteArray &version)
{
    return "[Device type]\r\nKD-IM7\r\n[Code info]\r\nAPP\r\n[Code size]\r\n4096\r\n[App Code]\r\n100231\r\n[App Ver]\r\n"
        + version + "\r\n[Res Code]\r\n8200";
}

} // namespace

class TstSimUdp : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHost> m_sim;
    std::unique_ptr<SimUdpSite> m_udp;
    std::unique_ptr<TUDPCmdTransfer> m_tool;
    quint16 m_simPort = 0;

    // The defaults are for exchanges that succeed: long enough that a starved simulator thread never
    // makes the tool send twice or give up.
    void setUpTransceiver(TFileTransceiverBase &t, int replyMs = 500, int finalMs = 2000)
    {
        t.Open(m_tool.get());
        t.setRemotePort(m_udp->port());
        t.setReplyTimeOut(replyMs);
        t.setFinalTimeOut(finalMs);
        t.setRebootTimeOut(finalMs);
    }

    QByteArray serialAt(int index) const { return m_udp->serials().at(size_t(index)); }
    QByteArray ipAt(int index) const { return m_udp->addressOf(serialAt(index)); }

    std::optional<QByteArray> deviceFile(const QByteArray &serial, const QString &path) const
    {
        const auto d = m_sim->device(serial);
        if (!d)
            return std::nullopt;
        const SimFileEntry *e = d->files.find(path);
        if (!e || e->isDir)
            return std::nullopt;
        return e->content;
    }

    // Blocking download through the tool's downloader; true when it ended done.
    bool download(TFileTransceiver &t, const QByteArray &ip, int resID, const QByteArray &data,
                  const QByteArray &name, const QByteArray &dir = {})
    {
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(ip);
        d.setResID(quint16(resID));
        d.setFileName(name);
        d.setDirName(dir);
        d.LoadResString(data);
        while (d.DownloadProcess()) {
        }
        return d.Finished();
    }

private slots:
    void initTestCase()
    {
        RegisterFTParseClasses(ParseManager());
        RegisterTCPParseClasses(ParseManager());
    }

    void init()
    {
        SimConfig cfg;
        cfg.port = 0;
        cfg.password = kPassword;
        cfg.rebootDelayMs = 100;
        m_sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(kSiteSize, 11));
        auto started = m_sim->start();
        QVERIFY(started.ok());
        m_simPort = started.value();

        m_tool = std::make_unique<TUDPCmdTransfer>();
        m_tool->setLocalAddress("127.0.0.1");
        m_tool->setLocalPort(0);
        QVERIFY(m_tool->Start());

        SimUdpConfig uc;
        uc.port = 0;
        uc.toolPort = quint16(m_tool->LocalPort());
        uc.firstAddress = "127.0.0.20";
        m_udp = std::make_unique<SimUdpSite>(*m_sim, uc);
        auto udp = m_udp->start();
        QVERIFY2(udp.ok(), qPrintable(udp.error()));
        m_tool->setRemotePort(m_udp->port());
    }

    void cleanup()
    {
        m_udp.reset();
        m_tool.reset();
        m_sim.reset();
    }

    // Every online device has its own address, and the proxy reports it there.
    void addresses()
    {
        const SimSite site = m_sim->site();
        int online = 0;
        for (const SimDevice &d : site.devices()) {
            if (!d.online) {
                QVERIFY(m_udp->addressOf(d.serial).isEmpty());
                continue;
            }
            ++online;
            QCOMPARE(d.ip, m_udp->addressOf(d.serial));
            QCOMPARE(m_udp->serialAt(d.ip), d.serial);
        }
        QCOMPARE(m_udp->deviceCount(), online);
        QVERIFY(online > 50);
    }

    // A named file and a resource go down and come back up unchanged; the device keeps them in
    // its file tree, where the TCP side sees them too.
    void downloadThenUpload_data()
    {
        QTest::addColumn<int>("resID");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("dir");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("size");
        QTest::newRow("named file") << 8888 << QByteArray("notes.txt") << QByteArray("/mnt/data/in") << QStringLiteral("/mnt/data/in/notes.txt") << 5003;
        QTest::newRow("resource") << 8000 << QByteArray("R8000.zip") << QByteArray() << QStringLiteral("/res/8000/R8000.zip") << 12000;
        QTest::newRow("one block") << 8020 << QByteArray("table.ptf") << QByteArray() << QStringLiteral("/res/8020/table.ptf") << 1000;
        QTest::newRow("empty file") << 8888 << QByteArray("empty") << QByteArray("/tmp") << QStringLiteral("/tmp/empty") << 0;
    }

    void downloadThenUpload()
    {
        QFETCH(int, resID);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, dir);
        QFETCH(QString, path);
        QFETCH(int, size);
        TFileTransceiver t;
        setUpTransceiver(t);
        const QByteArray data = randomBytes(size, quint32(resID + size));
        QVERIFY(download(t, ipAt(0), resID, data, name, dir));
        QCOMPARE(deviceFile(serialAt(0), path), std::optional<QByteArray>(data));
        QCOMPARE(m_udp->stats(serialAt(0)).completed, 1);

        TResUploader up;
        up.setTransceiver(&t);
        up.setIP(ipAt(0));
        up.setResID(quint16(resID));
        up.setUpFileName(name);
        up.setUpDir(dir);
        while (up.UploadProcess()) {
        }
        QCOMPARE(up.State(), rusDone);
        QVERIFY(up.MD5Verified());
        QCOMPARE(up.ResStream(), data);
        QCOMPARE(up.ResFileName(), QString::fromLatin1(name));
        QCOMPARE(m_udp->stats(serialAt(0)).uploadVerdict, 0);

        QByteArray digest;
        QDateTime when;
        QCOMPARE(t.QueryRes(ipAt(0), resID == 8888 ? 8001 : resID, digest, when), quint8(resID == 8888 ? 1 : 0));
        if (resID != 8888)
            QCOMPARE(digest, md5(data));
    }

    // A second download of a resource replaces the first; an upload of what the device lacks is refused.
    void replaceAndMissing()
    {
        TFileTransceiver t;
        setUpTransceiver(t);
        QVERIFY(download(t, ipAt(1), 8100, randomBytes(3000, 1), "old.zip"));
        QVERIFY(download(t, ipAt(1), 8100, randomBytes(2000, 2), "new.zip"));
        QVERIFY(!deviceFile(serialAt(1), QStringLiteral("/res/8100/old.zip")));
        QCOMPARE(deviceFile(serialAt(1), QStringLiteral("/res/8100/new.zip")), std::optional<QByteArray>(randomBytes(2000, 2)));

        TResUploader up;
        up.setTransceiver(&t);
        up.setIP(ipAt(1));
        up.setResID(8888);
        up.setUpFileName("absent.bin");
        up.setUpDir("/nowhere");
        while (up.UploadProcess()) {
        }
        QCOMPARE(up.State(), rusError);
        QCOMPARE(up.ErrorCode(), rueReqRefuse);
    }

    // Refusal, silence from the start and silence in the middle of a transfer end the download in
    // error and leave the device without the file.
    void deviceFaults_data()
    {
        QTest::addColumn<int>("refuse");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("silentAfter");
        QTest::newRow("refused") << 3 << false << -1;
        QTest::newRow("silent") << 0 << true << -1;
        QTest::newRow("silent after 4 blocks") << 0 << false << 4;
    }

    void deviceFaults()
    {
        QFETCH(int, refuse);
        QFETCH(bool, silent);
        QFETCH(int, silentAfter);
        // Short enough that the silent cases end soon, long enough that a starved simulator thread
        // still answers the others in time.
        TFileTransceiver t;
        setUpTransceiver(t, 300, 1000);
        SimUdpFaults f;
        f.refuse = quint8(refuse);
        f.silent = silent;
        f.silentAfterBlocks = silentAfter;
        QVERIFY(m_udp->setFaults(serialAt(2), f));
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(ipAt(2));
        d.setResID(8000);
        d.setFileName("R8000.zip");
        d.LoadResString(randomBytes(10 * 1000, 3));
        while (d.DownloadProcess()) {
        }
        QCOMPARE(d.State(), rdsError);
        if (silentAfter > 0) {
            QCOMPARE(d.ErrorCode(), rdeTransFail);
            QCOMPARE(int(d.CurrLen()), silentAfter * 1000);
        } else {
            QCOMPARE(d.ErrorCode(), rdeReqRefuse);
            QCOMPARE(d.ErrorPlace(), refuse ? rdepSendReqFail : rdepSendReq);
        }
        QVERIFY(!deviceFile(serialAt(2), QStringLiteral("/res/8000/R8000.zip")));
        m_udp->setFaults(serialAt(2), {});
        QVERIFY(download(t, ipAt(2), 8000, randomBytes(2500, 4), "R8000.zip"));
    }

    // Fifty devices at once through the download threads.
    void fiftyDevices()
    {
        TASyncFileTransceiver t;
        setUpTransceiver(t);
        TResDownloadManager manager;
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (int i = 0; i < 50; ++i) {
            auto job = std::make_unique<TResDownloadJob>();
            job->setTransceiver(&t);
            job->setIP(ipAt(i));
            job->setResID(8100);
            job->setResFile(QStringLiteral("C:\\Res\\custom%1.zip").arg(i));
            job->LoadResString(randomBytes(40000 + i * 101, quint32(500 + i)));
            jobs.push_back(std::move(job));
        }
        for (auto &job : jobs)
            manager.AddJob(job.get());
        for (auto &job : jobs)
            QVERIFY(job->waitDropped(60000));
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(jobs[i]->State(), rdsDone);
            QCOMPARE(deviceFile(serialAt(i), QStringLiteral("/res/8100/custom%1.zip").arg(i)),
                     std::optional<QByteArray>(randomBytes(40000 + i * 101, quint32(500 + i))));
        }
        QCOMPARE(m_udp->totals().completed, 50);
    }

    // With a tenth of the datagrams lost and a tenth doubled (both ways), every download that ends
    // done left the device holding exactly its file, every other one ended in error, and the
    // device kept no damaged file.
    void lossAndDuplication()
    {
        constexpr int Devices = 10;
        TASyncFileTransceiver t;
        setUpTransceiver(t, 60, 150);
        TResDownloadManager manager;
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (int i = 0; i < Devices; ++i) {
            SimUdpFaults f;
            f.drop = 0.10;
            f.duplicate = 0.10;
            f.seed = quint32(70 + i);
            m_udp->setFaults(serialAt(i), f);
            auto job = std::make_unique<TResDownloadJob>();
            job->setTransceiver(&t);
            job->setIP(ipAt(i));
            job->setResID(8001);
            job->setResFile(QStringLiteral("R8001.zip"));
            job->LoadResString(randomBytes(15 * 1400 + 9, quint32(900 + i)));
            jobs.push_back(std::move(job));
        }
        for (auto &job : jobs)
            manager.AddJob(job.get());
        for (auto &job : jobs)
            QVERIFY(job->waitDropped(120000));
        int done = 0;
        for (int i = 0; i < Devices; ++i) {
            const auto held = deviceFile(serialAt(i), QStringLiteral("/res/8001/R8001.zip"));
            if (jobs[i]->State() == rdsDone) {
                ++done;
                QCOMPARE(held, std::optional<QByteArray>(randomBytes(15 * 1400 + 9, quint32(900 + i))));
            } else {
                QCOMPARE(jobs[i]->State(), rdsError);
                if (held)
                    QCOMPARE(*held, randomBytes(15 * 1400 + 9, quint32(900 + i)));
            }
        }
        qInfo("%d of %d downloads done", done, Devices);
        QVERIFY(done > 0);
        QVERIFY(m_udp->totals().repeated + m_udp->totals().outOfOrder > 0);
    }

    // One datagram lost or doubled at a chosen point of a transfer: a block's result after the device
    // took the block, the end's result after the device kept the file, a block delivered twice. Pushed
    // by a download job and by the blocking downloader, the file arrives whole and is kept once: the
    // block or the end is asked again and the device's answer to the repeat is taken. Time-outs are
    // the design's (1500 ms, 5000 ms): the repeats come from the measured round trip, well before.
    void oneDatagramLost_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("blocking");
        const char *names[] = {"block result lost", "end result lost", "block doubled"};
        for (int fault = 0; fault < 3; ++fault) {
            QTest::newRow(qPrintable(QStringLiteral("%1, job").arg(QLatin1String(names[fault])))) << fault << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, blocking").arg(QLatin1String(names[fault])))) << fault << true;
        }
    }

    void oneDatagramLost()
    {
        QFETCH(int, fault);
        QFETCH(bool, blocking);
        const int device = 5 + fault * 2 + (blocking ? 1 : 0);
        const QByteArray serial = serialAt(device);
        SimUdpFaults f;
        if (fault == 0)
            f.loseResultOfBlock = 7;
        else if (fault == 1)
            f.loseEndResult = true;
        else
            f.duplicateBlock = 7;
        QVERIFY(m_udp->setFaults(serial, f));
        const QByteArray data = randomBytes(20 * 1400 + 33, quint32(600 + device));
        if (blocking) {
            TFileTransceiver t;
            setUpTransceiver(t, FTReplyTimeOut, FTFinalTimeOut);
            QVERIFY(download(t, ipAt(device), 8000, data, "R8000.zip"));
        } else {
            TASyncFileTransceiver t;
            setUpTransceiver(t, FTReplyTimeOut, FTFinalTimeOut);
            TResDownloadManager manager;
            TResDownloadJob job;
            job.setTransceiver(&t);
            job.setIP(ipAt(device));
            job.setResID(8000);
            job.setPackLen(1400);
            job.setResFile(QStringLiteral("R8000.zip"));
            job.LoadResString(data);
            manager.AddJob(&job);
            QVERIFY(job.waitDropped(60000));
            QCOMPARE(job.State(), rdsDone);
        }
        QCOMPARE(deviceFile(serial, QStringLiteral("/res/8000/R8000.zip")), std::optional<QByteArray>(data));
        const SimUdpDeviceStats stats = m_udp->stats(serial);
        QCOMPARE(stats.completed, 1);
        QCOMPARE(stats.outOfOrder, 0);
        if (fault == 1)
            QVERIFY(stats.repeatedEnds >= 1);
        else
            QVERIFY(stats.repeated >= 1);
    }

    // A device that goes silent in the middle of a push fails it with the design's texts once the
    // design's time-outs ran out, whatever its round trip was: never done, the file never kept.
    void silentDeviceFails_data()
    {
        QTest::addColumn<bool>("blocking");
        QTest::newRow("job") << false;
        QTest::newRow("blocking") << true;
    }

    void silentDeviceFails()
    {
        QFETCH(bool, blocking);
        const int device = blocking ? 12 : 13;
        const QByteArray serial = serialAt(device);
        SimUdpFaults f;
        f.silentAfterBlocks = 10;
        QVERIFY(m_udp->setFaults(serial, f));
        constexpr int ReplyMs = 300;
        constexpr int FinalMs = 1000;
        const QByteArray data = randomBytes(40 * 1000, quint32(700 + device));
        QElapsedTimer timer;
        timer.start();
        if (blocking) {
            TFileTransceiver t;
            setUpTransceiver(t, ReplyMs, FinalMs);
            TResDownloader d;
            d.setTransceiver(&t);
            d.setIP(ipAt(device));
            d.setResID(8000);
            d.setFileName("R8000.zip");
            d.LoadResString(data);
            while (d.DownloadProcess()) {
            }
            QCOMPARE(d.State(), rdsError);
            QCOMPARE(d.ErrorCode(), rdeTransFail);
            QCOMPARE(d.ErrorStr(), QStringLiteral("Error on transfer"));
            QCOMPARE(int(d.CurrLen()), 10 * 1000);
            // Three sends' worth of the acknowledgement's time-out, then a cancel as long again.
            QVERIFY(timer.elapsed() >= 3 * ReplyMs);
        } else {
            TASyncFileTransceiver t;
            setUpTransceiver(t, ReplyMs, FinalMs);
            TResDownloadManager manager;
            TResDownloadJob job;
            job.setTransceiver(&t);
            job.setIP(ipAt(device));
            job.setResID(8000);
            job.setPackLen(1000);
            job.setResFile(QStringLiteral("R8000.zip"));
            job.LoadResString(data);
            manager.AddJob(&job);
            QVERIFY(job.waitDropped(60000));
            QCOMPARE(job.State(), rdsError);
            QCOMPARE(job.ErrorCode(), rdeBadPackTrans);
            QCOMPARE(job.ErrorStr(), QStringLiteral("Error on transfer"));
            QCOMPARE(int(job.CurrLen()), 10 * 1000);
            // Each of the block's three tries waited out the acknowledgement's time-out.
            QVERIFY(timer.elapsed() >= TResDownloadJob::MaxBlockAttempts * ReplyMs);
        }
        QVERIFY(!deviceFile(serial, QStringLiteral("/res/8000/R8000.zip")));
        QCOMPARE(m_udp->stats(serial).completed, 0);
    }

    // Simulated devices fetch a firmware from the tool's resource server and check it.
    void firmwareFetch()
    {
        QTemporaryDir store;
        QVERIFY(store.isValid());
        QVERIFY(QDir(store.path()).mkpath(QStringLiteral("123456")));
        const QByteArray image = randomBytes(5000, 42);
        {
            QFile f(store.filePath(QStringLiteral("123456/123456")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(image);
            QFile g(store.filePath(QStringLiteral("123456/123456.txt")));
            QVERIFY(g.open(QIODevice::WriteOnly));
            g.write(firmwareDescription("V7.1.0"));
        }
        TFWManager fw;
        fw.ScanPath(store.path());
        TResServer server;
        server.setPort(0);
        server.setBindAddress(QHostAddress::LocalHost);
        server.setWorkClass(TResServerDLWorker::workClass(fw));
        QVERIFY(server.Open());
        const auto results = SimFirmwareFetcher::fetchMany(QStringLiteral("127.0.0.1"), server.Port(), "123456", 8);
        for (const SimFetchResult &r : results) {
            QVERIFY2(r.ok, qPrintable(r.error));
            QCOMPARE(r.image, image);
            QCOMPARE(r.version, QByteArray("V7.1.0"));
        }
        const SimFetchResult missing = SimFirmwareFetcher::fetch(QStringLiteral("127.0.0.1"), server.Port(), "654321");
        QVERIFY(!missing.ok);
        QVERIFY2(missing.error.contains(QLatin1String("no firmware")), qPrintable(missing.error));
        server.Close();
    }

    // The upgrade-reboot of a received firmware reboots the device, which reports on the proxy link
    // with the new version; a firmware the device did not receive whole is refused.
    void upgradeReboot()
    {
        auto proxy = std::make_unique<TNetProxy>();
        proxy->setProxyIP("127.0.0.1");
        proxy->setProxyPort(m_simPort);
        proxy->setAccount("admin");
        proxy->setPassword(kPassword);
        QVERIFY(proxy->Connect());
        QVERIFY(proxy->Login());

        TFileTransceiver t;
        setUpTransceiver(t);
        const QByteArray ip = ipAt(4);
        const QByteArray serial = serialAt(4);
        const QByteArray firmware = randomBytes(3000, 9) + firmwareDescription("V5.0.2") + randomBytes(1000, 10);
        QVERIFY(!t.Upgrade_Reboot(ip, 8200, quint32(firmware.size()), 1000, md5(firmware)));
        QVERIFY(download(t, ip, 8200, firmware, "100231.zip"));
        QVERIFY(!t.Upgrade_Reboot(ip, 8200, quint32(firmware.size()), 1000, md5("something else")));
        QVERIFY(t.Upgrade_Reboot(ip, 8200, quint32(firmware.size()), 1000, md5(firmware)));

        std::unique_ptr<TTCPCmd> report;
        QVERIFY(waitFor([&] { return bool(report = proxy->PickSpCmd(QByteArray("\x04\x02", 2))); }, 5000));
        const auto *r = dynamic_cast<const TParse_TCP_Reboot_Report *>(report->Parse());
        QVERIFY(r);
        QCOMPARE(r->MFG_SN(), serial);
        QCOMPARE(r->FW_AppVer(), QByteArray("V5.0.2"));
        QCOMPARE(m_sim->device(serial)->appVer, QByteArray("V5.0.2"));
        QCOMPARE(m_udp->stats(serial).reboots, 1);

        quint8 ret = 255;
        QString version;
        quint32 size = 0;
        QByteArray digest;
        QVERIFY(t.Upgrade_Check(ip, 8200, ret, version, size, digest));
        QCOMPARE(ret, quint8(0));
        QCOMPARE(version, QStringLiteral("V5.0.2"));
        QCOMPARE(size, quint32(firmware.size()));
        QCOMPARE(digest, md5(firmware));
    }
};

QTEST_GUILESS_MAIN(TstSimUdp)
#include "tst_sim_udp.moc"
