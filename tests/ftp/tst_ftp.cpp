/*
 * Checks the FTP upload code against a real server. TFTPFileTransfer is tested on its own:
 * connecting, putting in pieces, folders, abort, refused logins and a lost server.
 * TCloudFileUploadManagement is tested as well: it numbers resource files, uploads each with its
 * description, and advances through repeated DoUploading calls. Each server test starts its own
 * FtpServer on a fresh port and folder, so tests share no state. Transfers move on while the test
 * sleeps, so helpers poll WorkState or file states against deadlines, and results are checked on
 * the bytes the server wrote to disk.
 */
#include "support_FtpServer.h"

#include "common/TraceLog.h"
#include "project/TDownloadLinkFile.h"
#include "transfer/TCloudFile.h"
#include "transfer/TCloudFileUploadManagement.h"
#include "transfer/TFTPFileTransfer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace kerno;

namespace {

const QByteArray kUser = "relayup";
const QByteArray kPass = "s3cr3t-Pa55";

// A fixed seed gives the same bytes on every run, so a failing comparison repeats; different seeds
// (99 against the default 7) make the old file and the upload differ.
QByteArray randomBytes(qsizetype size, quint32 seed = 7)
{
    QRandomGenerator gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(gen.bounded(256));
    return bytes;
}

// Success, failure and abort end a transfer; every other state, ftpwsNone included, counts as
// still running, so waiting on a transfer never started runs out the whole deadline.
bool isFinal(TFTPWorkState state)
{
    return state == ftpwsSucc || state == ftpwsFail || state == ftpwsAborted;
}

// Polls every 5 ms; on timeout it returns the current non-final state, so a QCOMPARE against
// ftpwsSucc then fails showing where the transfer got stuck.
TFTPWorkState waitFinal(const TFTPFileTransfer &ftp, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!isFinal(ftp.WorkState()) && !deadline.hasExpired())
        QThread::msleep(5);
    return ftp.WorkState();
}

void configure(TFTPFileTransfer &ftp, const FtpServer &server, const QByteArray &pass = kPass)
{
    ftp.setServer("127.0.0.1");
    ftp.setPort(server.port());
    ftp.setAcct(kUser);
    ftp.setPass(pass);
}

// cfsSucc and cfsFail are the end states of a batch file; cfsWait and the upload states are still
// in progress.
bool isDone(const TCloudFile &file)
{
    return file.State() == cfsSucc || file.State() == cfsFail;
}

// Drives the batch as the download list's timer does, until every file is done.
bool runBatch(TCloudFileUploadManagement &manager, int ms = 60000)
{
    // Completion is checked before each DoUploading call, so a finished batch returns true without
    // another step; false means the deadline passed with a file unfinished.
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        bool all = true;
        for (int i = 0; i < manager.Count(); ++i)
            all = all && isDone(*manager.File(i));
        if (all)
            return true;
        // Here the manager advances only through these calls; the 10 ms pause lets the background
        // transfer move in between.
        manager.DoUploading();
        QThread::msleep(10);
    }
    return false;
}

} // namespace

class TestFtp : public QObject
{
    Q_OBJECT

private slots:
    void description();
    void linkFileStream();
    void putCreatesThenAppends_data();
    void putCreatesThenAppends();
    void putFileAndFolders();
    void refusedConnections_data();
    void refusedConnections();
    void abortStopsTransfer();
    void serverKilledMidFile();
    void batchUploadsOneAfterTheOther();
    void batchWrongPassword();
    void batchFolderRefusedDoesNotStopTheNext();
    void batchServerKilledClaimsNothing();
    void credentialsNeverLogged();
};

void TestFtp::description()
{
    // The description is CRLF-separated bracketed headers, each followed by its value, in argument
    // order: device type, code info, size, app code, version, resource code; the empty {} gives
    // the blank line under [App Ver].
    const QByteArray expected = "[Device type]\r\nIM-700\r\n[Code info]\r\nIM-700\r\n[Code size]\r\n50000\r\n"
                                "[App Code]\r\nK01003\r\n[App Ver]\r\n\r\n[Res Code]\r\n8200";
    QCOMPARE(TCloudFile::GetNewDesc("IM-700", "IM-700", 50000, "K01003", {}, "8200"), expected);

    TCloudFileUploadManagement manager;
    // With a prefix and no code source, codes are the prefix plus a three-digit counter from 000
    // in order of adding: a.zip gets K01000, b.zip K01001.
    manager.setCodePre("K01");
    TCloudFile *first = manager.AddResFile(randomBytes(50000), "IM-700", 8200, QStringLiteral("a.zip"));
    TCloudFile *second = manager.AddResFile(QByteArray("x"), "DS-2", 8100, QStringLiteral("b.zip"));
    QCOMPARE(first->ServerCode(), QByteArray("K01000"));
    QCOMPARE(second->ServerCode(), QByteArray("K01001"));
    // The stored description carries the assigned K01000, not the K01003 of the literal above.
    QCOMPARE(first->DescStream(), TCloudFile::GetNewDesc("IM-700", "IM-700", 50000, "K01000", {}, "8200"));
    QCOMPARE(first->State(), cfsWait);
    QCOMPARE(manager.FileByResFile(QStringLiteral("b.zip")), second);
    // Lookup by resource file name is case-sensitive: B.zip finds nothing.
    QCOMPARE(manager.FileByResFile(QStringLiteral("B.zip")), nullptr);

    // With the relay link's counter as the source, codes come from it.
    int n = 41;
    // The source replaces the prefix counter and is called once per added file, so the third file
    // gets R7Z41 and n moves to 42.
    manager.setServerCodeSource([&n] { return QByteArray("R7Z") + QByteArray::number(n++); });
    QCOMPARE(manager.AddResFile("y", "VM", 8000)->ServerCode(), QByteArray("R7Z41"));
    QCOMPARE(manager.Count(), 3);
}

void TestFtp::linkFileStream()
{
    // The store layout is <store>/<code>/<code> for the resource bytes and <code>.txt beside it
    // for the description.
    QTemporaryDir store;
    QVERIFY(QDir(store.path()).mkpath(QStringLiteral("F00042")));
    QFile res(store.path() + QStringLiteral("/F00042/F00042"));
    QVERIFY(res.open(QIODevice::WriteOnly));
    res.write("payload");
    res.close();
    QFile desc(store.path() + QStringLiteral("/F00042/F00042.txt"));
    QVERIFY(desc.open(QIODevice::WriteOnly));
    desc.write("[Device type]\r\nIM");
    desc.close();

    TDownloadLinkFile link;
    link.setCode("F00042");
    TCloudFile file;
    file.setLinkFile(&link);
    QVERIFY(file.LoadLinkFileStream(store.path()));
    QCOMPARE(file.ResStream(), QByteArray("payload"));
    QCOMPARE(file.DescStream(), QByteArray("[Device type]\r\nIM"));

    // A code that is not in the store, or that would lead out of it, loads nothing.
    for (const QByteArray &code : {QByteArray("F00043"), QByteArray(".."), QByteArray("../F00042")}) {
        TCloudFile other;
        link.setCode(code);
        other.setLinkFile(&link);
        QVERIFY2(!other.LoadLinkFileStream(store.path()), code.constData());
        QVERIFY(other.ResStream().isEmpty());
        QVERIFY(!other.ErrorStr().isEmpty());
    }
}

void TestFtp::putCreatesThenAppends_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("packSize");
    QTest::newRow("three pieces 20480+20480+9040") << 50000 << 20480;
    QTest::newRow("exactly one piece") << 20480 << 20480;
    QTest::newRow("one byte") << 1 << 20480;
    // A zero-byte stream must still create the remote file, replacing the 70000-byte one, and its
    // Percent stays 0.
    QTest::newRow("empty file is still created") << 0 << 20480;
    // 10007 bytes in 1000-byte pieces gives ten full pieces and a 7-byte tail.
    QTest::newRow("many small pieces") << 10007 << 1000;
}

void TestFtp::putCreatesThenAppends()
{
    REQUIRE_FTP_SERVER();
    QFETCH(int, size);
    QFETCH(int, packSize);
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    // A longer file already in place must be replaced, not appended to: the first piece creates.
    QFile old(server.path(QStringLiteral("987100")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(randomBytes(70000, 99));
    old.close();

    TFTPFileTransfer ftp;
    configure(ftp, server);
    ftp.setPackSize(packSize);
    QCOMPARE(ftp.WorkState(), ftpwsNone);
    QVERIFY2(ftp.Open(), qPrintable(ftp.ErrorText()));
    const QByteArray bytes = randomBytes(size);
    QVERIFY(ftp.PutStream(bytes, "987100"));
    QCOMPARE(waitFinal(ftp), ftpwsSucc);
    // An empty upload has no bytes to count, so it is expected to finish at 0; every other size
    // finishes at 100.
    QCOMPARE(ftp.Percent(), size == 0 ? 0 : 100);
    QCOMPARE(server.fileBytes(QStringLiteral("987100")), bytes);
    // The next upload starts at 0 %, not at the 100 % the previous one ended with (progress bars
    // would jump back otherwise).
    QVERIFY(ftp.PutStream(bytes, "987101"));
    // Passes if the percent was reset to 0 or the transfer has already left the prepare state, so
    // a fast upload that moved on before this check does not fail it.
    QVERIFY(ftp.Percent() == 0 || ftp.WorkState() != ftpwsPrepare);
    QCOMPARE(waitFinal(ftp), ftpwsSucc);
    // Close returns the transfer to ftpwsNone, the state it had before Open.
    ftp.Close();
    QCOMPARE(ftp.WorkState(), ftpwsNone);
}

void TestFtp::putFileAndFolders()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    QTemporaryDir local;
    const QString src = local.filePath(QStringLiteral("res.zip"));
    const QByteArray bytes = randomBytes(61234, 3);
    QFile f(src);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();

    TFTPFileTransfer ftp;
    configure(ftp, server);
    QVERIFY(!ftp.ChgDir(QStringLiteral("dat_files"))); // not connected
    QVERIFY(!ftp.Put(src, "x"));
    QVERIFY(ftp.Open());
    QVERIFY(!ftp.ChgDir(QStringLiteral("nowhere"))); // refused by the server
    QVERIFY(!ftp.ErrorText().isEmpty());
    // A refused ChgDir leaves the remembered folder unchanged, still the root, shown as an empty
    // string.
    QCOMPARE(ftp.CurrentDir(), QString());
    // The space, # and % in the folder and file names check that names reach the server as given.
    QVERIFY2(ftp.MakePath(QStringLiteral("dat_files/K01 #%7")), qPrintable(ftp.ErrorText()));
    QVERIFY(ftp.ChgDir(QStringLiteral("dat_files/K01 #%7")));
    QCOMPARE(ftp.CurrentDir(), QStringLiteral("dat_files/K01 #%7"));
    QVERIFY(ftp.Put(src, "file name #1%"));
    QCOMPARE(waitFinal(ftp), ftpwsSucc);
    QCOMPARE(server.fileBytes(QStringLiteral("dat_files/K01 #%7/file name #1%")), bytes);

    // Two '..' steps undo the two levels of dat_files/K01 #%7, so CurrentDir is the root again.
    QVERIFY(ftp.ChgDir(QStringLiteral("..")));
    QVERIFY(ftp.ChgDir(QStringLiteral("..")));
    QCOMPARE(ftp.CurrentDir(), QString());
    QVERIFY(ftp.PutStream("top", "top.txt"));
    QCOMPARE(waitFinal(ftp), ftpwsSucc);
    QCOMPARE(server.fileBytes(QStringLiteral("top.txt")), QByteArray("top"));

    // A source that cannot be read fails the put; the connection stays usable.
    QVERIFY(ftp.Put(local.filePath(QStringLiteral("missing.zip")), "m"));
    QCOMPARE(waitFinal(ftp), ftpwsFail);
    QVERIFY(!server.exists(QStringLiteral("m")));
    QVERIFY(ftp.PutStream("again", "again"));
    QCOMPARE(waitFinal(ftp), ftpwsSucc);
}

void TestFtp::refusedConnections_data()
{
    QTest::addColumn<bool>("wrongPassword");
    QTest::newRow("wrong password") << true;
    QTest::newRow("nothing listening") << false;
}

void TestFtp::refusedConnections()
{
    REQUIRE_FTP_SERVER();
    QFETCH(bool, wrongPassword);
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    TFTPFileTransfer ftp;
    // The wrong-password row keeps the real port; the other row keeps the right password but
    // points at a port nothing listens on.
    configure(ftp, server, wrongPassword ? QByteArray("not-the-one") : kPass);
    if (!wrongPassword)
        ftp.setPort(FtpServer::closedPort());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ftp.Open());
    // Open must give up within ConnectTimeout plus 5 s of slack, whichever way the connection is
    // refused.
    QVERIFY(timer.elapsed() < TFTPFileTransfer::ConnectTimeout + 5000);
    QVERIFY(!ftp.Connected());
    QCOMPARE(ftp.WorkState(), ftpwsNone);
    QVERIFY(!ftp.PutStream("x", "x"));
    const QString error = ftp.ErrorText();
    QVERIFY(!error.isEmpty());
    // Neither the wrong password nor the right one may appear in the error text.
    QVERIFY2(!error.contains(QLatin1String("not-the-one")) && !error.contains(QString::fromLatin1(kPass)),
             qPrintable(error));
}

void TestFtp::abortStopsTransfer()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    TFTPFileTransfer ftp;
    configure(ftp, server);
    // 1 KiB pieces of a 4 MiB stream (4096 pieces) keep the transfer running long enough to catch
    // it mid-way once Percent leaves 0.
    ftp.setPackSize(1024);
    QVERIFY(ftp.Open());
    QVERIFY(ftp.PutStream(randomBytes(4 << 20), "big"));
    QDeadlineTimer deadline(20000);
    while (ftp.Percent() == 0 && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(ftp.WorkState(), ftpwsTransfer);
    ftp.Abort();
    // The state must already be ftpwsAborted when Abort returns, with no waiting.
    QCOMPARE(ftp.WorkState(), ftpwsAborted);
    QVERIFY(ftp.Percent() < 100);
    // Less than the full 4 MiB reached the server, so the abort cut the stream short.
    QVERIFY(server.fileBytes(QStringLiteral("big")).size() < (4 << 20));

    // After an abort the uploader takes the next file.
    QVERIFY(ftp.PutStream("after", "after"));
    QCOMPARE(waitFinal(ftp), ftpwsSucc);
    QCOMPARE(server.fileBytes(QStringLiteral("after")), QByteArray("after"));
    // Abort with nothing in flight returns at once and leaves the state alone.
    ftp.Abort();
    QCOMPARE(ftp.WorkState(), ftpwsSucc);
}

void TestFtp::serverKilledMidFile()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    TFTPFileTransfer ftp;
    configure(ftp, server);
    ftp.setPackSize(4096);
    QVERIFY(ftp.Open());
    // 8 MiB in 4 KiB pieces; waiting for 2 % (about 168 KB) ensures data is flowing before the
    // server is killed.
    QVERIFY(ftp.PutStream(randomBytes(8 << 20), "big"));
    QDeadlineTimer deadline(20000);
    while (ftp.Percent() < 2 && !deadline.hasExpired())
        QThread::msleep(5);
    QCOMPARE(ftp.WorkState(), ftpwsTransfer);
    server.kill();
    // The lost connection must end in ftpwsFail rather than hang until waitFinal's deadline.
    QCOMPARE(waitFinal(ftp), ftpwsFail);
    QVERIFY(ftp.Percent() < 100);
    QVERIFY(!ftp.ErrorText().isEmpty());
}

void TestFtp::batchUploadsOneAfterTheOther()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    TCloudFileUploadManagement manager;
    manager.setServer(QStringLiteral("127.0.0.1"));
    manager.setPort(server.port());
    manager.setFTPAcct(kUser);
    manager.setFTPPass(kPass);
    manager.setPackSize(4096);
    int next = 0;
    // This counter, padded to three digits, gives Q7A000 and Q7A001, from which the server paths
    // checked below are built.
    manager.setServerCodeSource([&next] { return QByteArray("Q7A") + QByteArray::number(next++).rightJustified(3, '0'); });
    const QByteArray firstBytes = randomBytes(50000, 1);
    const QByteArray secondBytes = randomBytes(30000, 2);
    TCloudFile *first = manager.AddResFile(firstBytes, "IM-700", 8200);
    TCloudFile *second = manager.AddResFile(secondBytes, "DS-2", 8100);
    // A state and percent left over before Start must be reset to cfsWait and 0.
    first->setState(cfsFail); // a former run's state is forgotten at Start
    first->setUploadingPercent(77);
    QVERIFY(manager.Start());
    QCOMPARE(first->State(), cfsWait);
    QCOMPARE(first->UploadingPercent(), 0);

    QList<int> firstPercents;
    bool secondBeganEarly = false;
    bool descMovedPercent = false;
    QDeadlineTimer deadline(60000);
    // The manager is stepped here instead of through runBatch, so state and percent can be watched
    // around each step.
    while (!(isDone(*first) && isDone(*second)) && !deadline.hasExpired()) {
        const TCloudFileState before = first->State();
        const int percentBefore = first->UploadingPercent();
        manager.DoUploading();
        // Flags any step where the second file has left cfsWait while the first is unfinished:
        // files must go one at a time.
        if (second->State() != cfsWait && !isDone(*first))
            secondBeganEarly = true;
        // Flags a step inside a description upload state in which the percent changed while the
        // state stayed the same; descriptions must not move the progress.
        if ((before == cfsUploadDesc || before == cfsUploadDesc2) && first->State() == before
            && first->UploadingPercent() != percentBefore)
            descMovedPercent = true;
        // Only changes are appended, so the list holds the distinct percents in the order they
        // were reached.
        if (firstPercents.isEmpty() || firstPercents.last() != first->UploadingPercent())
            firstPercents.append(first->UploadingPercent());
        QThread::msleep(10);
    }
    QCOMPARE(first->State(), cfsSucc);
    QCOMPARE(second->State(), cfsSucc);
    QVERIFY(first->Uploaded() && second->Uploaded());
    QCOMPARE(first->UploadingPercent(), 100);
    QVERIFY(!secondBeganEarly);
    QVERIFY(!descMovedPercent);
    QVERIFY(std::is_sorted(firstPercents.cbegin(), firstPercents.cend()));
    // Progress must pass through exactly 50; with the two checks below this shows steps reported
    // within each half. The list size is printed on failure.
    QVERIFY2(firstPercents.contains(50), qPrintable(QString::number(firstPercents.size())));
    // Steps inside both halves were seen, not only the jumps.
    QVERIFY(std::any_of(firstPercents.cbegin(), firstPercents.cend(), [](int p) { return p > 0 && p < 50; }));
    QVERIFY(std::any_of(firstPercents.cbegin(), firstPercents.cend(), [](int p) { return p > 50 && p < 100; }));

    // Each file lands twice, as dat_files/<code>/<code> and as <code> at the root, each with a
    // matching .txt description.
    for (const auto &[code, bytes] : {std::pair{QStringLiteral("Q7A000"), firstBytes},
                                      std::pair{QStringLiteral("Q7A001"), secondBytes}}) {
        QCOMPARE(server.fileBytes(QStringLiteral("dat_files/%1/%1").arg(code)), bytes);
        QCOMPARE(server.fileBytes(code), bytes);
        const QByteArray desc = server.fileBytes(QStringLiteral("dat_files/%1/%1.txt").arg(code));
        QCOMPARE(server.fileBytes(code + QStringLiteral(".txt")), desc);
    }
    // The first file's description on the server carries its Q7A000 code, size 50000 and resource
    // code 8200.
    QCOMPARE(server.fileBytes(QStringLiteral("Q7A000.txt")),
             QByteArray("[Device type]\r\nIM-700\r\n[Code info]\r\nIM-700\r\n[Code size]\r\n50000\r\n"
                        "[App Code]\r\nQ7A000\r\n[App Ver]\r\n\r\n[Res Code]\r\n8200"));
    // Stopping after completion leaves finished files at cfsSucc.
    manager.Stop();
    QVERIFY(!manager.Started());
    QCOMPARE(first->State(), cfsSucc);
}

void TestFtp::batchWrongPassword()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    TCloudFileUploadManagement manager;
    manager.setServer(QStringLiteral("127.0.0.1"));
    manager.setPort(server.port());
    manager.setFTPAcct(kUser);
    manager.setFTPPass("wrong");
    manager.setCodePre("K01");
    manager.AddResFile("one", "IM", 8200);
    manager.AddResFile("two", "IM", 8200);
    // Start fails at login, and every queued file is marked failed at once with a login error and
    // not uploaded.
    QVERIFY(!manager.Start());
    for (int i = 0; i < manager.Count(); ++i) {
        QCOMPARE(manager.File(i)->State(), cfsFail);
        QCOMPARE(manager.File(i)->ErrorStr(), QStringLiteral("Fail on login"));
        QVERIFY(!manager.File(i)->Uploaded());
    }
    manager.DoUploading(); // nothing to do without a connection
    // The server folder stays empty: nothing was written with bad credentials.
    QCOMPARE(QDir(server.root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestFtp::batchFolderRefusedDoesNotStopTheNext()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    // A plain file where the first code's folder should be: that folder cannot be made.
    QVERIFY(QDir(server.root()).mkpath(QStringLiteral("dat_files")));
    // An empty plain file named dat_files/K01000 stands where the first code's folder would be
    // made.
    QFile blocker(server.path(QStringLiteral("dat_files/K01000")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    TCloudFileUploadManagement manager;
    manager.setServer(QStringLiteral("127.0.0.1"));
    manager.setPort(server.port());
    manager.setFTPAcct(kUser);
    manager.setFTPPass(kPass);
    manager.setCodePre("K01");
    TCloudFile *first = manager.AddResFile("one", "IM", 8200);
    TCloudFile *second = manager.AddResFile("two", "IM", 8200);
    QVERIFY(manager.Start());
    QVERIFY(runBatch(manager));
    QCOMPARE(first->State(), cfsFail);
    QCOMPARE(first->ErrorStr(), QStringLiteral("Fail on uploading"));
    QVERIFY(!first->Uploaded());
    QCOMPARE(second->State(), cfsSucc);
    QCOMPARE(server.fileBytes(QStringLiteral("dat_files/K01001/K01001")), QByteArray("two"));
    QCOMPARE(server.fileBytes(QStringLiteral("K01001")), QByteArray("two"));
    // The first file's root copy is missing too, so its failure leaves nothing of it on the server
    // while the second file still completes.
    QVERIFY(!server.exists(QStringLiteral("K01000")));
}

void TestFtp::batchServerKilledClaimsNothing()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    TCloudFileUploadManagement manager;
    manager.setServer(QStringLiteral("127.0.0.1"));
    manager.setPort(server.port());
    manager.setFTPAcct(kUser);
    manager.setFTPPass(kPass);
    manager.setPackSize(4096);
    manager.setCodePre("K01");
    TCloudFile *first = manager.AddResFile(randomBytes(4 << 20), "IM", 8200);
    TCloudFile *second = manager.AddResFile("two", "IM", 8200);
    QVERIFY(manager.Start());
    QDeadlineTimer deadline(20000);
    // Steps the manager until the 4 MiB first file is at least 2 % into its resource upload.
    while (first->UploadingPercent() < 2 && !deadline.hasExpired()) {
        manager.DoUploading();
        QThread::msleep(10);
    }
    QCOMPARE(first->State(), cfsUploadRes);
    server.kill();
    QVERIFY(runBatch(manager));
    QCOMPARE(first->State(), cfsFail);
    QCOMPARE(first->ErrorStr(), QStringLiteral("Fail on uploading"));
    QVERIFY(!first->Uploaded());
    // The reported percent stays below 50, inside the first half where the server died.
    QVERIFY(first->UploadingPercent() < 50);
    // With the server gone the second file fails as well, and neither file is claimed as uploaded.
    QCOMPARE(second->State(), cfsFail);
    QVERIFY(!second->Uploaded());
}

void TestFtp::credentialsNeverLogged()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    QTemporaryDir dir;
    const QString logName = dir.filePath(QStringLiteral("trace.log"));
    // The trace goes to a temporary file for the block below, with tracing switched on.
    QVERIFY(OpenLogFile(logName).ok());
    SetTraceEnabled(true);
    {
        TFTPFileTransfer bad;
        configure(bad, server, "Wr0ngPa55w0rd");
        QVERIFY(!bad.Open());
        TCloudFileUploadManagement manager;
        manager.setServer(QStringLiteral("127.0.0.1"));
        manager.setPort(server.port());
        manager.setFTPAcct(kUser);
        manager.setFTPPass(kPass);
        manager.setCodePre("K01");
        manager.AddResFile("one", "IM", 8200);
        QVERIFY(manager.Start());
        QVERIFY(runBatch(manager));
        QCOMPARE(manager.File(0)->State(), cfsSucc);
    }
    SetTraceEnabled(false);
    CloseLogFile();
    QFile log(logName);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    // Finding "FTP" shows the trace captured FTP activity, so the absence checks below are not
    // passing on an empty log.
    QVERIFY2(text.contains("FTP"), text.constData()); // the log was written at all
    QVERIFY(!text.contains(kPass));
    QVERIFY(!text.contains("Wr0ngPa55w0rd"));
}

QTEST_GUILESS_MAIN(TestFtp)
#include "tst_ftp.moc"
