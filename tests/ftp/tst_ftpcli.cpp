/*
 * Runs the built kerno program's ftp-test command as a child process against a local FtpServer,
 * and checks its exit code, its output and the uploaded bytes. initTestCase writes one 45000-byte
 * random file that every test function uploads, and each function starts its own server. The
 * password goes only through the KERNO_FTP_PASSWORD environment variable. The failure rows check
 * that the password never appears in stdout or stderr.
 */
#include "support_FtpServer.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QByteArray kUser = "relayup";
const QByteArray kPass = "cli-Pa55-word";

struct Run
{
    // Stays -1 when the program timed out or crashed, which matches no expected exit code.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built program with the password in the environment (or none) and stdin not a terminal.
Run runKerno(const QStringList &args, const QByteArray &password, bool withPassword = true)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first so a value from the outer environment cannot reach the no-password row.
    env.remove(QStringLiteral("KERNO_FTP_PASSWORD"));
    if (withPassword)
        env.insert(QStringLiteral("KERNO_FTP_PASSWORD"), QString::fromLatin1(password));
    process.setProcessEnvironment(env);
    // Stdin from the null device gives the program no terminal to prompt for a password on.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
    Run run;
    // A run over 60 s is killed and returned with -1 and empty output.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace

class TestFtpCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void uploads();
    void failures_data();
    void failures();

private:
    QTemporaryDir m_local;
    QString m_file;
    QByteArray m_bytes;
};

void TestFtpCli::initTestCase()
{
    // Seed 5 makes the uploaded file identical on every run.
    QRandomGenerator gen(5);
    m_bytes.resize(45000);
    for (auto &b : m_bytes)
        b = char(gen.bounded(256));
    m_file = m_local.filePath(QStringLiteral("res.zip"));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(m_bytes);
}

void TestFtpCli::uploads()
{
    REQUIRE_FTP_SERVER();
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    const QStringList base{QStringLiteral("ftp-test"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--port"), QString::number(server.port()), QStringLiteral("--user"),
                           QString::fromLatin1(kUser), QStringLiteral("--file"), m_file};
    Run run = runKerno(base, kPass);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(server.fileBytes(QStringLiteral("987100")), m_bytes);
    // Without --name the upload is stored as 987100, and the plain output names it.
    QVERIFY(run.out.contains("987100"));

    // --json goes before the command and --name other renames the remote file; the JSON output
    // must report uploaded as true.
    run = runKerno(QStringList{QStringLiteral("--json")} + base + QStringList{QStringLiteral("--name"), QStringLiteral("other")}, kPass);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(server.fileBytes(QStringLiteral("other")), m_bytes);
    QVERIFY2(run.out.contains("\"uploaded\": true"), run.out.constData());
}

void TestFtpCli::failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    // Expected exit codes: 3 for a refused login or connection, 2 for a missing password or host,
    // 1 for an unreadable file.
    QTest::newRow("wrong password") << QStringLiteral("password") << 3;
    QTest::newRow("nothing listening") << QStringLiteral("port") << 3;
    QTest::newRow("no password and no terminal") << QStringLiteral("nopassword") << 2;
    QTest::newRow("missing file") << QStringLiteral("file") << 1;
    QTest::newRow("no host") << QStringLiteral("host") << 2;
}

void TestFtpCli::failures()
{
    REQUIRE_FTP_SERVER();
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    FtpServer server;
    QVERIFY2(server.start(kUser, kPass), qPrintable(server.error()));
    const quint16 port = fault == QLatin1String("port") ? FtpServer::closedPort() : server.port();
    QStringList args{QStringLiteral("ftp-test"), QStringLiteral("--port"), QString::number(port),
                     QStringLiteral("--user"), QString::fromLatin1(kUser), QStringLiteral("--file"),
                     fault == QLatin1String("file") ? m_local.filePath(QStringLiteral("none.zip")) : m_file};
    // --host is left out only in the no-host row.
    if (fault != QLatin1String("host"))
        args << QStringLiteral("--host") << QStringLiteral("127.0.0.1");
    const QByteArray password = fault == QLatin1String("password") ? QByteArray("Bad-Pa55-word") : kPass;
    const Run run = runKerno(args, password, fault != QLatin1String("nopassword"));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(!run.err.contains(password) && !run.out.contains(password));
    // No failing run may leave the default 987100 file on the server.
    QVERIFY(!server.exists(QStringLiteral("987100")));
}

QTEST_GUILESS_MAIN(TestFtpCli)
#include "tst_ftpcli.moc"
