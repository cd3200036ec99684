// The blocking and non-blocking file transceivers, the blocking downloader and the uploader against
// simulated devices on 127.0.0.x (support_FtDevice), over the real UDP transport.
#include "support_FtDevice.h"
#include "support_ToolLink.h"

#include "common/Digest.h"
#include "protocol/TUDPCmd.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloader.h"
#include "transfer/TResUploader.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace kerno;
using ftdev::FtDevice;

namespace {

// A QRandomGenerator with a fixed seed makes the data reproducible, so a failing case sends the
// same bytes on every run.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// A check reports an outcome once (the transport forgets the command then), so it is polled here by
// hand rather than through QTRY_*, which evaluates its expression again at the end.
template <class Check>
int settle(Check check, int timeoutMs = 3000)
{
    QElapsedTimer timer;
    timer.start();
    // Returns the last result. This is still Waiting if timeoutMs passed without an outcome.
    int result = check();
    while (result == TASyncFileTransceiver::Waiting && timer.elapsed() < timeoutMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        result = check();
    }
    return result;
}

} // namespace

class TstTransceiver : public QObject
{
    Q_OBJECT

private:
    ftdev::ToolLink m_tool;
    std::vector<std::unique_ptr<FtDevice>> m_devices;
    FtDevice *m_dev = nullptr;

    // Attaches the transceiver to the tool's shared transport and aims it at the one simulated
    // device. Both time-outs are in milliseconds.
    template <class T>
    // The defaults are for exchanges that succeed: long enough that a starved device thread never
    // makes the tool send twice or give up. Cases with a silent device pass shorter ones, still
    // several scheduler stalls long, because those time-outs are what the case waits for.
    void setUp(T &transceiver, int replyMs = 500, int finalMs = 2000)
    {
        transceiver.Open(m_tool.transfer.get());
        transceiver.setRemotePort(m_dev->port());
        transceiver.setReplyTimeOut(replyMs);
        transceiver.setFinalTimeOut(finalMs);
    }

    // Drives a blocking downloader to its end.
    static void run(TResDownloader &d)
    {
        // Each DownloadProcess call advances one step and returns false once the transfer has
        // ended. The bound of 100000 calls stops the loop if it never ends.
        for (int i = 0; i < 100000 && d.DownloadProcess();)
            ++i;
    }
    static void run(TResUploader &u)
    {
        for (int i = 0; i < 100000 && u.UploadProcess();)
            ++i;
    }

private slots:
    // One device is made and kept for every test. The tool's transport is aimed at that device's
    // port.
    void initTestCase()
    {
        QVERIFY(m_tool.start());
        m_devices = ftdev::makeDevices(1, 2, m_tool.port());
        QCOMPARE(int(m_devices.size()), 1);
        m_dev = m_devices.front().get();
        m_tool.transfer->setRemotePort(m_dev->port());
    }

    // Resets every device behaviour that a test can set, so that a fault from one case does not
    // carry into the next.
    void init()
    {
        m_dev->setSilent(false);
        m_dev->setRefuse(0);
        m_dev->setEndResult(0);
        m_dev->setFaults({});
        m_dev->setAckOnly(false);
    }

    void blockingDownloadKeepsFileAndName()
    {
        TFileTransceiver t;
        setUp(t);
        // If blocks are 1000 bytes, 10017 bytes need ceil(10017 / 1000) = 11 block steps, with a
        // 17-byte last block. The test expects two steps beyond those.
        const QByteArray data = randomBytes(10 * 1000 + 17, 7);
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(m_dev->address());
        d.setResID(8001);
        d.setFileName("table.bin");
        d.LoadResString(data);
        QCOMPARE(d.TotalStep(), 11 + 2);
        run(d);
        QCOMPARE(d.State(), rdsDone);
        QCOMPARE(d.TransPercent(), 100);
        QCOMPARE(m_dev->file(8001), data);
        QCOMPARE(m_dev->fileName(8001), QByteArray("table.bin"));
    }

    void blockingDownloadFromFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("res.zip"));
        const QByteArray data = randomBytes(2500, 9);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(data);
        }
        TFileTransceiver t;
        setUp(t);
        TResDownloader d;
        // A missing file fails to load. The real file then loads, and its MD5 string matches the
        // MD5 of its contents.
        QVERIFY(!d.LoadFromFile(dir.filePath(QStringLiteral("missing.zip"))));
        QVERIFY(d.LoadFromFile(path));
        QCOMPARE(d.MD5Str(), md5(data));
        d.setTransceiver(&t);
        d.setIP(m_dev->address());
        d.setResID(8002);
        run(d);
        QCOMPARE(d.State(), rdsDone);
        QCOMPARE(m_dev->file(8002), data);
    }

    // A device that refuses, stays silent or finds a wrong digest ends the transfer in the error state
    // with the step that failed.
    void blockingDownloadFailures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << 1 << int(rdeReqRefuse) << int(rdepSendReqFail) << "Download request rejected";
        QTest::newRow("silent") << 2 << int(rdeReqRefuse) << int(rdepSendReq) << "Failed on send request";
        QTest::newRow("wrong digest") << 3 << int(rdeEndFail) << int(rdepSendEndFail) << "Error on end download";
    }

    void blockingDownloadFailures()
    {
        QFETCH(int, fault);
        QFETCH(int, error);
        QFETCH(int, place);
        QFETCH(QString, text);
        // Fault 1 makes the device refuse with code 4, fault 2 makes it silent, and fault 3 makes
        // it end with result 5. Each maps to a row's expected error code, place and text.
        if (fault == 1)
            m_dev->setRefuse(4);
        if (fault == 2)
            m_dev->setSilent(true);
        if (fault == 3)
            m_dev->setEndResult(5);
        TFileTransceiver t;
        // Shorter reply and final time-outs keep the silent case brief.
        setUp(t, 300, 1000);
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(m_dev->address());
        d.setResID(8003);
        d.LoadResString(randomBytes(3000, 3));
        run(d);
        QCOMPARE(d.State(), rdsError);
        QCOMPARE(int(d.ErrorCode()), error);
        QCOMPARE(int(d.ErrorPlace()), place);
        QCOMPARE(d.ErrorStr(), text);
        QVERIFY(!d.Finished());
        // After any of these failures the device keeps no file under the resource ID.
        QVERIFY(!m_dev->hasFile(8003));
    }

    void uploadChecksDigest_data()
    {
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<bool>("shortBlock");
        QTest::newRow("intact") << false << false;
        QTest::newRow("short block asked again") << false << true;
        QTest::newRow("wrong digest") << true << false;
    }

    // A file whose bytes do not match the device's digest is reported as a failed upload, and the
    // device hears verdict 1.
    void uploadChecksDigest()
    {
        QFETCH(bool, wrongDigest);
        QFETCH(bool, shortBlock);
        // 5 * 700 + 3 = 3503 bytes with a packLen of 700 makes five full blocks and a 3-byte last
        // one.
        const QByteArray data = randomBytes(5 * 700 + 3, 11);
        ftdev::UploadFile file;
        file.data = data;
        file.packLen = 700;
        file.name = "backup.cfg";
        file.shortBlock = shortBlock;
        // Only the wrong-digest row sets a digest, taken from unrelated text, so it cannot match
        // the data.
        if (wrongDigest)
            file.digest = md5("something else");
        m_dev->setUploadFile(FTNamedFileResID, file);

        TFileTransceiver t;
        setUp(t);
        TResUploader u;
        u.setTransceiver(&t);
        u.setIP(m_dev->address());
        u.setResID(FTNamedFileResID);
        u.setUpFileName("backup.cfg");
        u.setUpDir("/mnt/data");
        run(u);
        QCOMPARE(u.PackLen(), 700);
        QCOMPARE(u.ResFileName(), QStringLiteral("backup.cfg"));
        // The received bytes equal the device's data even in the wrong-digest row: the transfer
        // itself is complete, and only the verification fails.
        QCOMPARE(u.ResStream(), data);
        // The name record names the file on the device.
        QVERIFY(m_dev->lastUploadRequestBody().contains("\"dir\":\"/mnt/data\",\"name\":\"backup.cfg\""));
        if (wrongDigest) {
            QCOMPARE(u.State(), rusError);
            QVERIFY(!u.MD5Verified());
            QVERIFY(!u.Finished());
            QCOMPARE(u.ErrorCode(), rueBadCRC);
            QCOMPARE(m_dev->uploadVerdict(), 1);
        } else {
            QCOMPARE(u.State(), rusDone);
            QVERIFY(u.MD5Verified());
            QCOMPARE(u.TransPercent(), 100);
            QCOMPARE(m_dev->uploadVerdict(), 0);
        }
    }

    void uploadRefusedOrSilent_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("place");
        QTest::newRow("refused") << false << int(ruepSendReq); // a refusal arrives as 255
        QTest::newRow("silent") << true << int(ruepSendReq);
    }

    void uploadRefusedOrSilent()
    {
        QFETCH(bool, silent);
        QFETCH(int, place);
        m_dev->setSilent(silent);
        // The refusal code 3 is set only when the device is not silent. In both rows the failure
        // is placed at the request.
        m_dev->setRefuse(silent ? 0 : 3);
        TFileTransceiver t;
        setUp(t, 300, 1000);
        TResUploader u;
        u.setTransceiver(&t);
        u.setIP(m_dev->address());
        u.setResID(8020);
        run(u);
        QCOMPARE(u.State(), rusError);
        QCOMPARE(u.ErrorCode(), rueReqRefuse);
        QCOMPARE(int(u.ErrorPlace()), place);
    }

    void cancelResults()
    {
        TFileTransceiver t;
        setUp(t, 300, 1000);
        // A responsive device confirms both cancels. Once it is silent, a cancel returns false.
        QVERIFY(t.Download_Cancel(m_dev->address(), 8000));
        QVERIFY(t.Upload_Cancel(m_dev->address(), 8000));
        m_dev->setSilent(true);
        QVERIFY(!t.Download_Cancel(m_dev->address(), 8000));
    }

    void openWithoutTransport()
    {
        TFileTransceiver t;
        // Without a transport, Open fails and the blocking End returns FTExchangeFailed. The
        // non-blocking End returns no command object.
        QVERIFY(!t.Open(nullptr));
        QCOMPARE(t.Download_End("127.0.0.2", 1), FTExchangeFailed);
        TASyncFileTransceiver a;
        QVERIFY(!a.Download_End("127.0.0.2", 1));
    }

    // The non-blocking checks: waiting, the device's byte, no acknowledgement, no result.
    void asyncChecks()
    {
        TASyncFileTransceiver t;
        setUp(t, 500, 1000);
        std::unique_ptr<TUDPCmd> cmd = t.Download_Req(m_dev->address(), 8005, 10, 1400, md5("0123456789"), "a", "");
        QVERIFY(cmd);
        int result = TASyncFileTransceiver::Waiting;
        // 0 is the device's answer to an accepted request. With refuse set to 6, the same check
        // returns 6.
        result = settle([&] { return t.CheckDownload_Req_Return(*cmd); });
        QCOMPARE(result, 0);

        m_dev->setRefuse(6);
        cmd = t.Download_Req(m_dev->address(), 8005, 10, 1400, md5("0123456789"), "a", "");
        result = settle([&] { return t.CheckDownload_Req_Return(*cmd); });
        QCOMPARE(result, 6);

        m_dev->setSilent(true);
        cmd = t.Download_End(m_dev->address(), 8005);
        // Checked at once, before any time-out can pass, so the command is still Waiting. Only
        // settle later turns it into NoReply.
        QCOMPARE(t.CheckDownload_End_Return(*cmd), TASyncFileTransceiver::Waiting);
        result = settle([&] { return t.CheckDownload_End_Return(*cmd); });
        QCOMPARE(result, TASyncFileTransceiver::NoReply);
    }

    // Acknowledged but never answered: the final time-out, counted from the send.
    void asyncCheckTimesOut()
    {
        TASyncFileTransceiver t;
        setUp(t, 500, 1000);
        // The device acknowledges the block but never gives a result. The 1000 ms final time-out
        // then ends the check as TimedOut, well within settle's 3000 ms.
        m_dev->setAckOnly(true);
        std::unique_ptr<TUDPCmd> cmd = t.Download_Trans(m_dev->address(), 8099, 0, 4, "abcd");
        QVERIFY(cmd);
        int result = TASyncFileTransceiver::Waiting;
        result = settle([&] { return t.CheckDownload_Trans_Return(*cmd); });
        QCOMPARE(result, TASyncFileTransceiver::TimedOut);
    }

    void cleanupTestCase()
    {
        // The devices are destroyed before the transport they send to is released.
        m_devices.clear();
        m_tool.transfer.reset();
    }
};

QTEST_GUILESS_MAIN(TstTransceiver)
#include "tst_transceiver.moc"
