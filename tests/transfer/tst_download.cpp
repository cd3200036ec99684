// Download jobs driven by the download threads against simulated devices on 127.0.0.x: many devices at
// once, lossy links, refusals, silence, wrong digests, stopping, and the spread of jobs over threads.
#include "support_FtDevice.h"
#include "support_ToolLink.h"

#include "common/Digest.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResDownloadThread.h"

#include <QRandomGenerator>
#include <QtTest>

#include <thread>

using namespace kerno;
using ftdev::FtDevice;

namespace {

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

std::unique_ptr<TResDownloadJob> makeJob(TASyncFileTransceiver &t, const FtDevice &dev, int resID,
                                         const QByteArray &data)
{
    auto job = std::make_unique<TResDownloadJob>();
    job->setTransceiver(&t);
    job->setIP(dev.address());
    job->setResID(quint16(resID));
    job->setResFile(QStringLiteral("C:\\Res\\R%1.zip").arg(resID));
    job->LoadResString(data);
    return job;
}

bool waitDropped(const std::vector<std::unique_ptr<TResDownloadJob>> &jobs, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (const auto &job : jobs) {
        const int left = int(timeoutMs - timer.elapsed());
        if (left <= 0 || !job->waitDropped(left))
            return false;
    }
    return true;
}

} // namespace

class TstDownload : public QObject
{
    Q_OBJECT

private:
    ftdev::ToolLink m_tool;
    std::vector<std::unique_ptr<FtDevice>> m_devices; // 127.0.0.2 ... 127.0.0.51

    // The defaults are for downloads that succeed: long enough that a starved device thread never
    // makes the tool send twice or give up. Fault cases whose time-outs are what they wait for pass
    // shorter ones, still several scheduler stalls long.
    void setUp(TASyncFileTransceiver &t, int replyMs = 500, int finalMs = 2000)
    {
        t.Open(m_tool.transfer.get());
        t.setRemotePort(m_devices.front()->port());
        t.setReplyTimeOut(replyMs);
        t.setFinalTimeOut(finalMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tool.start());
        m_devices = ftdev::makeDevices(50, 2, m_tool.port());
        QCOMPARE(int(m_devices.size()), 50);
        m_tool.transfer->setRemotePort(m_devices.front()->port());
    }

    void init()
    {
        for (auto &dev : m_devices) {
            dev->setSilent(false);
            dev->setRefuse(0);
            dev->setEndResult(0);
            dev->setFaults({});
            dev->setPaused(false);
        }
    }

    // Steps of a job driven by hand: request, two blocks, end.
    void stepsAndPercent()
    {
        TASyncFileTransceiver t;
        setUp(t);
        FtDevice &dev = *m_devices[0];
        auto job = makeJob(t, dev, 8001, randomBytes(2800, 1));
        QCOMPARE(job->TotalStep(), 4);
        QCOMPARE(job->CurrStep(), 0);
        QList<int> percents;
        for (int i = 0; i < 20000 && job->State() != rdsDone && job->State() != rdsError; ++i) {
            job->DownloadProcess();
            if (percents.isEmpty() || percents.last() != job->TransPercent())
                percents << job->TransPercent();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        QCOMPARE(job->State(), rdsDone);
        // In rdsEnd after the last block the step count already reaches the total.
        QCOMPARE(percents, (QList<int>{0, 25, 50, 100}));
        QCOMPARE(dev.file(8001), randomBytes(2800, 1));
        QCOMPARE(dev.fileName(8001), QByteArray("R8001.zip"));
    }

    void emptyFile()
    {
        TASyncFileTransceiver t;
        setUp(t);
        TResDownloadManager manager;
        auto job = makeJob(t, *m_devices[1], 8002, QByteArray());
        manager.AddJob(job.get());
        QVERIFY(job->waitDropped(5000));
        QCOMPARE(job->State(), rdsDone);
        QVERIFY(m_devices[1]->hasFile(8002));
        QCOMPARE(job->TransPercent(), 100);
    }

    // Fifty devices at once, three download threads: every device holds exactly the file sent to it.
    void fiftyDevicesAtOnce()
    {
        TASyncFileTransceiver t;
        setUp(t, 1500, 5000);
        TResDownloadManager manager;
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (int i = 0; i < 50; ++i)
            jobs.push_back(makeJob(t, *m_devices[i], 8100, randomBytes(30000 + i * 37, 100 + i)));
        for (auto &job : jobs)
            manager.AddJob(job.get());
        QCOMPARE(manager.threadCount(), 3);
        QVERIFY(waitDropped(jobs, 60000));
        for (int i = 0; i < 50; ++i) {
            QCOMPARE(jobs[i]->State(), rdsDone);
            QVERIFY(jobs[i]->Ended());
            QCOMPARE(m_devices[i]->file(8100), randomBytes(30000 + i * 37, 100 + i));
        }
    }

    void lossyLinks_data()
    {
        QTest::addColumn<double>("drop");
        QTest::addColumn<double>("duplicate");
        QTest::addColumn<double>("reorder");
        QTest::addColumn<double>("corrupt");
        QTest::newRow("10% lost and 10% doubled") << 0.10 << 0.10 << 0.0 << 0.0;
        QTest::newRow("every datagram doubled") << 0.0 << 1.0 << 0.0 << 0.0;
        QTest::newRow("10% held back") << 0.0 << 0.0 << 0.10 << 0.0;
        QTest::newRow("10% corrupted") << 0.0 << 0.0 << 0.0 << 0.10;
    }

    // Lost, doubled, reordered or corrupted datagrams never give a device a corrupted file nor the tool
    // a false "done": a job that ends done left the device holding exactly its file; any other job
    // ended in the error state with one of the specified texts.
    void lossyLinks()
    {
        QFETCH(double, drop);
        QFETCH(double, duplicate);
        QFETCH(double, reorder);
        QFETCH(double, corrupt);
        constexpr int Devices = 10;
        const int resID = 8200 + QTest::currentDataTag()[0];
        TASyncFileTransceiver t;
        setUp(t, 60, 150);
        TResDownloadManager manager;
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (int i = 0; i < Devices; ++i) {
            ftdev::Faults f;
            f.drop = drop;
            f.duplicate = duplicate;
            f.reorder = reorder;
            f.corrupt = corrupt;
            f.seed = quint32(1000 + i);
            m_devices[10 + i]->setFaults(f);
            jobs.push_back(makeJob(t, *m_devices[10 + i], resID, randomBytes(20 * 1400 + 5, 300 + i)));
        }
        for (auto &job : jobs)
            manager.AddJob(job.get());
        QVERIFY(waitDropped(jobs, 120000));
        int done = 0;
        const QStringList errorTexts{"Failed on send request", "Download request rejected",
                                     "Failed on request download", "Error on transfer", "Error on end download"};
        for (int i = 0; i < Devices; ++i) {
            const FtDevice &dev = *m_devices[10 + i];
            if (jobs[i]->State() == rdsDone) {
                ++done;
                QCOMPARE(dev.file(resID), randomBytes(20 * 1400 + 5, 300 + i));
            } else {
                QCOMPARE(jobs[i]->State(), rdsError);
                QVERIFY2(errorTexts.contains(jobs[i]->ErrorStr()), qPrintable(jobs[i]->ErrorStr()));
                // A device never keeps a file whose digest failed.
                if (dev.hasFile(resID))
                    QCOMPARE(dev.file(resID), randomBytes(20 * 1400 + 5, 300 + i));
            }
        }
        qInfo("%d of %d downloads done", done, Devices);
        QVERIFY(done > 0);
    }

    void deviceFaults_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cancelSent");
        QTest::newRow("refuses") << 1 << int(rdeReqRefuse) << "Download request rejected" << false;
        QTest::newRow("silent") << 2 << int(rdeReqFail) << "Failed on request download" << false;
        QTest::newRow("wrong digest") << 3 << int(rdeEndFail) << "Error on end download" << true;
        QTest::newRow("block refused 3 times") << 4 << int(rdeBadPackTrans) << "Error on transfer" << true;
        QTest::newRow("block refused twice") << 5 << -1 << "" << false;
    }

    void deviceFaults()
    {
        QFETCH(int, fault);
        QFETCH(int, error);
        QFETCH(QString, text);
        QFETCH(bool, cancelSent);
        FtDevice &dev = *m_devices[30];
        if (fault == 1)
            dev.setRefuse(2);
        if (fault == 2)
            dev.setSilent(true);
        if (fault == 3)
            dev.setEndResult(5);
        if (fault == 4)
            dev.refuseBlocks(3);
        if (fault == 5)
            dev.refuseBlocks(2);
        TASyncFileTransceiver t;
        setUp(t, 300, 1000);
        TResDownloadManager manager;
        const int resID = 8300 + fault;
        const QByteArray data = randomBytes(4000, quint32(fault));
        auto job = makeJob(t, dev, resID, data);
        const int cancelsBefore = dev.cancels();
        manager.AddJob(job.get());
        QVERIFY(job->waitDropped(10000));
        if (error < 0) {
            QCOMPARE(job->State(), rdsDone);
            QCOMPARE(dev.file(resID), data);
            return;
        }
        QCOMPARE(job->State(), rdsError);
        QCOMPARE(int(job->ErrorCode()), error);
        QCOMPARE(job->ErrorStr(), text);
        QVERIFY(!job->Finished());
        QVERIFY(!dev.hasFile(resID));
        // One cancel clears the resource before the request; failures after the request add one more.
        if (fault != 2)
            QCOMPARE(dev.cancels() - cancelsBefore >= 2, cancelSent);
    }

    // Blocks follow each other from the transport's receiving thread; a refusal in mid-stream must
    // still reach the download thread, which sends the block again, or after the third refusal fails
    // the job and cancels (a blocking cancel, which the receiving thread could not deliver to itself).
    void refusedInMidStream_data()
    {
        QTest::addColumn<int>("refusals");
        QTest::newRow("twice") << 2;
        QTest::newRow("three times") << 3;
    }

    void refusedInMidStream()
    {
        QFETCH(int, refusals);
        FtDevice &dev = *m_devices[35];
        TASyncFileTransceiver t;
        setUp(t);
        TResDownloadManager manager;
        const int resID = 8500 + refusals;
        const QByteArray data = randomBytes(16 << 20, quint32(refusals + 40));
        auto job = makeJob(t, dev, resID, data);
        const int cancelsBefore = dev.cancels();
        manager.AddJob(job.get());
        QElapsedTimer timer;
        timer.start();
        while (job->PackNo() <= 20 && job->State() != rdsDone && timer.elapsed() < 20000)
            QThread::usleep(200);
        if (job->State() == rdsDone)
            QSKIP("the whole file went through before the device could be told to refuse");
        QVERIFY(job->PackNo() > 20);
        dev.refuseBlocks(refusals);
        QVERIFY(job->waitDropped(30000));
        if (refusals < TResDownloadJob::MaxBlockAttempts) {
            QCOMPARE(job->State(), rdsDone);
            QCOMPARE(dev.file(resID), data);
            return;
        }
        QCOMPARE(job->State(), rdsError);
        QCOMPARE(int(job->ErrorCode()), int(rdeBadPackTrans));
        QCOMPARE(int(job->ErrorPlace()), int(rdepSendPackFail));
        QVERIFY(!dev.hasFile(resID));
        // The clearing cancel before the request, and the one after the failure.
        QVERIFY(dev.cancels() - cancelsBefore >= 2);
    }

    // The download thread runs on the transport's reply notices and its own deadlines, not on a tick:
    // with the look interval set to an hour, a download still runs block after block, and a device
    // that goes quiet still fails the job once the transport's time-outs have run out.
    void repliesDriveJobs_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("state");
        QTest::newRow("answers") << 0 << int(rdsDone);
        QTest::newRow("loses a share of datagrams") << 1 << int(rdsDone);
        QTest::newRow("silent") << 2 << int(rdsError);
        QTest::newRow("acknowledges only") << 3 << int(rdsError);
    }

    void repliesDriveJobs()
    {
        QFETCH(int, fault);
        QFETCH(int, state);
        FtDevice &dev = *m_devices[45];
        if (fault == 1) {
            ftdev::Faults f;
            f.drop = 0.03;
            f.seed = 11;
            dev.setFaults(f);
        }
        dev.setSilent(fault == 2);
        dev.setAckOnly(fault == 3);
        TASyncFileTransceiver t;
        setUp(t, 150, 600);
        QVERIFY(t.GivesReplyNotice());
        TResDownloadThread thread;
        thread.setLookInterval(std::chrono::hours(1));
        const int resID = 8700 + fault;
        const QByteArray data = randomBytes(200 * 1400 + 77, quint32(fault + 20));
        auto job = makeJob(t, dev, resID, data);
        thread.AddJob(job.get());
        thread.start();
        const bool dropped = job->waitDropped(20000);
        dev.setAckOnly(false);
        QVERIFY(dropped);
        QCOMPARE(int(job->State()), state);
        if (state == rdsDone)
            QCOMPARE(dev.file(resID), data);
        else
            QCOMPARE(int(job->ErrorCode()), int(rdeReqFail));
    }

    // Stopping a job returns only after the worker sent the cancel and marked the job Aborted.
    void stopJob()
    {
        FtDevice &dev = *m_devices[40];
        TASyncFileTransceiver t;
        setUp(t);
        TResDownloadManager manager;
        auto job = makeJob(t, dev, 8400, randomBytes(16 << 20, 4));
        manager.AddJob(job.get());
        // Looked at closely: the whole file takes well under a second on loopback.
        QElapsedTimer timer;
        timer.start();
        while (job->PackNo() <= 5 && timer.elapsed() < 10000)
            QThread::usleep(200);
        QVERIFY(job->PackNo() > 5);
        const int cancels = dev.cancels();
        manager.StopJob(job.get());
        QVERIFY(job->Aborted());
        QVERIFY(dev.cancels() >= cancels + 1);
        QVERIFY(!dev.hasFile(8400));
        manager.StopJob(job.get()); // no thread holds it any more: returns at once
    }

    // A thread drives at most 21 jobs; the 22nd opens a new thread, later jobs go where fewest are.
    void threadSplit()
    {
        TASyncFileTransceiver t;
        setUp(t, 1500, 5000);
        TResDownloadManager manager;
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (auto &dev : m_devices)
            dev->setPaused(true); // jobs stay alive while they are counted
        for (int i = 0; i < 21; ++i)
            jobs.push_back(makeJob(t, *m_devices[i], 8500, randomBytes(3000, 7)));
        for (auto &job : jobs)
            manager.AddJob(job.get());
        QCOMPARE(manager.jobCounts(), (std::vector<int>{21}));
        jobs.push_back(makeJob(t, *m_devices[21], 8500, randomBytes(3000, 7)));
        manager.AddJob(jobs.back().get());
        QCOMPARE(manager.jobCounts(), (std::vector<int>{21, 1}));
        jobs.push_back(makeJob(t, *m_devices[22], 8500, randomBytes(3000, 7)));
        manager.AddJob(jobs.back().get());
        QCOMPARE(manager.jobCounts(), (std::vector<int>{21, 2}));
        for (int i = 23; i < 44; ++i) {
            jobs.push_back(makeJob(t, *m_devices[i], 8500, randomBytes(3000, 7)));
            manager.AddJob(jobs.back().get());
        }
        QCOMPARE(manager.jobCounts(), (std::vector<int>{21, 21, 2}));
        for (auto &dev : m_devices)
            dev->setPaused(false);
        QVERIFY(waitDropped(jobs, 60000));
        for (int i = 0; i < 44; ++i) {
            QCOMPARE(jobs[i]->State(), rdsDone);
            QCOMPARE(m_devices[i]->file(8500), randomBytes(3000, 7));
        }
        QCOMPARE(manager.jobCounts(), (std::vector<int>{0, 0, 0}));
        manager.StopAll();
        QCOMPARE(manager.threadCount(), 0);
    }

    // StopAll while jobs run: the threads end, running jobs are cancelled and every job is released.
    void stopAllReleasesJobs()
    {
        // The cancels to the held devices go unanswered: short time-outs, which this case waits for.
        TASyncFileTransceiver t;
        setUp(t, 150, 400);
        TResDownloadManager manager;
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        const QByteArray data = randomBytes(2 << 20, 8);
        for (int i = 0; i < 5; ++i) {
            jobs.push_back(makeJob(t, *m_devices[i], 8600, data));
            manager.AddJob(jobs.back().get());
        }
        // Downloads on loopback end within a few hundred milliseconds: hold the devices' answers once
        // the transfers are under way, so that StopAll meets them running.
        QElapsedTimer timer;
        timer.start();
        while (jobs.front()->PackNo() <= 2 && timer.elapsed() < 10000)
            QThread::usleep(200);
        for (int i = 0; i < 5; ++i)
            m_devices[i]->setPaused(true);
        QVERIFY(jobs.front()->PackNo() > 2);
        manager.StopAll();
        for (auto &job : jobs) {
            QVERIFY(job->Ended() || job->Aborted());
            QVERIFY(job->State() != rdsDone);
        }
    }

    // An owner may free a job the moment it reads Ended() or Aborted(), as the upgrade engine does:
    // the thread that set the flag must not touch the job after that (the wake-up of waitDropped
    // included). Many small jobs, each freed by a thread that polls its flags without pause, some
    // stopped halfway; under ThreadSanitizer or AddressSanitizer a touch of a freed job is reported.
    void ownerFreesJobAtOnce()
    {
        TASyncFileTransceiver t;
        setUp(t);
        TResDownloadManager manager;
        constexpr int Rounds = 40;
        constexpr int PerRound = 8;
        int freed = 0;
        for (int round = 0; round < Rounds; ++round) {
            std::vector<std::unique_ptr<TResDownloadJob>> jobs;
            for (int i = 0; i < PerRound; ++i) {
                jobs.push_back(makeJob(t, *m_devices[i], 8800 + i, randomBytes(1400 * (1 + i % 3), quint32(round * 10 + i))));
                manager.AddJob(jobs.back().get());
            }
            // A stop on another thread, so that Aborted is set while this one polls.
            std::thread stopper([&manager, job = jobs[round % PerRound].get()] { manager.StopJob(job); });
            QElapsedTimer timer;
            timer.start();
            while (freed < (round + 1) * PerRound && timer.elapsed() < 30000) {
                for (auto &job : jobs) {
                    if (job && (job->Ended() || job->Aborted())) {
                        if (job.get() == jobs[round % PerRound].get()) {
                            // The stopper still waits on it: freed only after StopJob returned.
                            stopper.join();
                        }
                        job.reset();
                        ++freed;
                    }
                }
            }
            if (stopper.joinable())
                stopper.join();
            QCOMPARE(freed, (round + 1) * PerRound);
        }
    }

    void cleanupTestCase()
    {
        m_devices.clear();
        m_tool.transfer.reset();
    }
};

QTEST_GUILESS_MAIN(TstDownload)
#include "tst_download.moc"
