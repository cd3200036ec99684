// kerno download, upload and serve-firmware run as programs against simulated devices on their own
// loopback addresses (in-process) and against kerno-sim fetching firmware.
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/udp/SimUdpSite.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QTcpSocket>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

using namespace kerno::sim;

namespace {

// Handed to kerno through KERNO_PASSWORD and also set as the simulator's password, so both sides
// of every run share it.
const QByteArray kPassword = "cli-transfer";

// Outcome of one kerno run: code stays -1 when the process timed out or did not exit normally, and
// both outputs stay empty on timeout.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the kerno binary to completion with the shared password in its environment. A run that
// outlives timeoutMs is killed and reported as code -1 with no output, so a hung command fails the
// comparisons instead of stalling the suite.
Run runKerno(const QStringList &args, int timeoutMs = 60000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KERNO_PASSWORD"), QString::fromLatin1(kPassword));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
    Run run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Reaps the killed process before the QProcess goes out of scope.
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The same seed gives the same bytes on every run, so a failing comparison is reproducible; each
// test passes its own seed to keep contents distinct.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (int i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// A UDP port free on 127.0.0.1 at the moment; the devices take it on their own addresses.
quint16 freeUdpPort()
{
    // The socket closes on return, so the port is only a candidate; initTestCase retries when
    // something else takes it first.
    QUdpSocket s;
    s.bind(QHostAddress::LocalHost, 0);
    return s.localPort();
}

} // namespace

class TstCliTransfer : public QObject
{
    Q_OBJECT

private:
    // Simulated devices reachable on the TCP port kept in m_simPort, which the tests pass as the
    // --proxy endpoint.
    std::unique_ptr<SimHost> m_sim;
    // Built on *m_sim and answering on m_udpPort from per-device loopback addresses; declared
    // after m_sim, so it is destroyed first.
    std::unique_ptr<SimUdpSite> m_udp;
    quint16 m_simPort = 0;
    quint16 m_udpPort = 0;
    // Scratch space for the files sent and received; it is removed along with the fixture.
    QTemporaryDir m_dir;

    // Every kerno call that reaches a device passes these, so that it talks to the simulated UDP
    // site on the chosen port.
    QStringList udpArgs() const
    {
        return {QStringLiteral("--udp-bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--udp-port"), QString::number(m_udpPort)};
    }
    // Loopback address of the i-th device in the UDP site's serial order; the same index selects
    // the device in deviceFile.
    QString ipAt(int i) const { return QString::fromLatin1(m_udp->addressOf(m_udp->serials().at(size_t(i)))); }

    // Reads a file straight from the simulated device's filesystem. Returns nullopt when the
    // device is unknown, when the path is absent or when it names a directory, so a QCOMPARE
    // against an optional also catches a missing file.
    std::optional<QByteArray> deviceFile(int i, const QString &path) const
    {
        const auto d = m_sim->device(m_udp->serials().at(size_t(i)));
        const SimFileEntry *e = d ? d->files.find(path) : nullptr;
        return e && !e->isDir ? std::optional<QByteArray>(e->content) : std::nullopt;
    }

    // Returns the full path written, or an empty string when the file could not be opened.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(m_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        return f.fileName();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        SimConfig cfg;
        // Port 0 lets the host pick a free TCP port; the chosen port comes back in
        // started.value().
        cfg.port = 0;
        cfg.password = kPassword;
        // A short reboot delay keeps any device reboot quick during the tests.
        cfg.rebootDelayMs = 100;
        m_sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(6, 3));
        auto started = m_sim->start();
        QVERIFY(started.ok());
        m_simPort = started.value();
        // Up to ten tries, because freeUdpPort can hand out a port that is gone by the time the
        // site binds it.
        for (int attempt = 0; attempt < 10 && !m_udp; ++attempt) {
            SimUdpConfig uc;
            uc.port = freeUdpPort();
            uc.firstAddress = "127.0.0.60";
            auto udp = std::make_unique<SimUdpSite>(*m_sim, uc);
            if (udp->start().ok()) {
                m_udpPort = uc.port;
                m_udp = std::move(udp);
            }
        }
        QVERIFY(m_udp);
    }

    // The UDP site is released before the host it was built on.
    void cleanupTestCase()
    {
        m_udp.reset();
        m_sim.reset();
    }

    // Three devices at once plus one address where nothing answers: one object per target.
    void downloadJson()
    {
        const QByteArray content = randomBytes(7321, 1);
        const QString file = writeFile(QStringLiteral("notes.bin"), content);
        QStringList args{QStringLiteral("--json"), QStringLiteral("download"), QStringLiteral("--file"), file,
                         QStringLiteral("--res-id"), QStringLiteral("8888"), QStringLiteral("--dir"), QStringLiteral("/mnt/data")};
        args << udpArgs() << ipAt(0) << ipAt(1) << ipAt(2) << QStringLiteral("127.0.0.254");
        const Run run = runKerno(args);
        // Exit code 1 because one of the four targets fails, even though the other three succeed.
        QCOMPARE(run.code, 1);
        const auto list = nlohmann::json::parse(run.out.toStdString());
        // One JSON object per target, in the order the targets were given on the command line.
        QCOMPARE(int(list.size()), 4);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(QString::fromStdString(list[i]["ip"]), ipAt(i));
            QCOMPARE(list[i]["result"], "done");
            QCOMPARE(list[i]["bytes"].get<int>(), content.size());
            QVERIFY(list[i]["seconds"].is_number());
            // --dir /mnt/data together with the local file name decides where the file lands on
            // each device.
            QCOMPARE(deviceFile(i, QStringLiteral("/mnt/data/notes.bin")), std::optional<QByteArray>(content));
        }
        QCOMPARE(list[3]["ip"], "127.0.0.254");
        QCOMPARE(list[3]["result"], "error");
        QVERIFY(!list[3]["error"].get<std::string>().empty());
        // The failure is also written to stderr, naming the address.
        QVERIFY(run.err.contains("127.0.0.254"));
    }

    // A device named by its number through the proxy; then the file comes back up with upload.
    void downloadByDeviceThenUpload()
    {
        const QByteArray content = randomBytes(4000, 2);
        const QString file = writeFile(QStringLiteral("R8000.zip"), content);
        // The device's number rather than its address: kerno has to resolve it through the host
        // given with --proxy.
        const QByteArray number = m_sim->device(m_udp->serials().at(3))->number;
        QStringList args{QStringLiteral("--proxy"), QStringLiteral("127.0.0.1:%1").arg(m_simPort), QStringLiteral("--account"), QStringLiteral("admin"),
                         QStringLiteral("download"), QStringLiteral("--file"), file, QStringLiteral("--res-id"), QStringLiteral("8000")};
        args << udpArgs() << QString::fromLatin1(number);
        Run run = runKerno(args);
        QVERIFY2(run.code == 0, run.err.constData());
        // Without --dir, res-id 8000 puts the file under /res/8000, keeping its local name.
        QCOMPARE(deviceFile(3, QStringLiteral("/res/8000/R8000.zip")), std::optional<QByteArray>(content));

        const QString out = m_dir.filePath(QStringLiteral("back.zip"));
        args = QStringList{QStringLiteral("--json"), QStringLiteral("upload"), QStringLiteral("--res-id"), QStringLiteral("8000"),
                           QStringLiteral("--out"), out};
        // This time the upload goes by address, without the proxy, and finds the file by res-id
        // alone.
        args << udpArgs() << ipAt(3);
        run = runKerno(args);
        QVERIFY2(run.code == 0, run.err.constData());
        const auto item = nlohmann::json::parse(run.out.toStdString());
        QCOMPARE(item["result"], "done");
        // The JSON reports the remote name the device holds for res-id 8000.
        QCOMPARE(item["name"], "R8000.zip");
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);

        // A file the device does not hold: refused, nothing written.
        const QString none = m_dir.filePath(QStringLiteral("none.bin"));
        args = QStringList{QStringLiteral("upload"), QStringLiteral("--res-id"), QStringLiteral("8888"), QStringLiteral("--remote-name"),
                           QStringLiteral("x"), QStringLiteral("--remote-dir"), QStringLiteral("/none"), QStringLiteral("--out"), none};
        args << udpArgs() << ipAt(3);
        run = runKerno(args);
        // Exit 1 marks a failed transfer, as opposed to 2 for usage errors.
        QCOMPARE(run.code, 1);
        QVERIFY(!QFile::exists(none));
        // The sentence says where to look for the name.
        QVERIFY2(run.err.contains("no file /none/x came") && run.err.contains("kerno fs ls DEVICE /none"),
                 run.err.constData());
    }

    void usageErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row must be rejected as a usage error, with exit code 2.
        QTest::newRow("no res-id") << QStringList{QStringLiteral("download"), QStringLiteral("--file"), QStringLiteral("x"), QStringLiteral("127.0.0.1")};
        // The kerno binary serves as an existing --file, so the only fault left is the device
        // number given without --proxy.
        QTest::newRow("device without proxy") << QStringList{QStringLiteral("download"), QStringLiteral("--file"), QStringLiteral(KERNO_BIN_DIR "/kerno"),
                                                              QStringLiteral("--res-id"), QStringLiteral("8000"), QStringLiteral("0001010101")};
        // 300 is out of range for an IPv4 octet.
        QTest::newRow("serve-firmware, bind to no address") << QStringList{QStringLiteral("serve-firmware"), QStringLiteral("--bind"), QStringLiteral("300.1.1.1")};
        // 70000 exceeds the 16-bit port range.
        QTest::newRow("bad udp port") << QStringList{QStringLiteral("upload"), QStringLiteral("--res-id"), QStringLiteral("8000"), QStringLiteral("--out"),
                                                      QStringLiteral("x"), QStringLiteral("--udp-port"), QStringLiteral("70000"), QStringLiteral("127.0.0.1")};
    }

    void usageErrors()
    {
        QFETCH(QStringList, args);
        QCOMPARE(runKerno(args).code, 2);
    }

    // kerno serve-firmware answers kerno-sim devices fetching a firmware, and logs each fetch.
    void serveFirmware()
    {
        // Store layout: one directory per code, holding the image under the code's own name and a
        // .txt descriptor beside it.
        const QString store = m_dir.filePath(QStringLiteral("FWFile"));
        QVERIFY(QDir().mkpath(store + QStringLiteral("/246810")));
        const QByteArray image = randomBytes(3500, 5);
        QFile bin(store + QStringLiteral("/246810/246810"));
        QVERIFY(bin.open(QIODevice::WriteOnly));
        bin.write(image);
        bin.close();
        QFile txt(store + QStringLiteral("/246810/246810.txt"));
        QVERIFY(txt.open(QIODevice::WriteOnly));
        // CRLF-separated sections; the size matches the 3500-byte image, and the version is what
        // each fetch reports back.
        txt.write("[Device type]\r\nKD-IM7\r\n[Code info]\r\nAPP\r\n[Code size]\r\n3500\r\n[App Code]\r\n246810\r\n[App Ver]\r\nV4.2.0\r\n[Res Code]\r\n8200");
        txt.close();

        QProcess server;
        // With --port 0 the server chooses its port, and the test learns it from the server's log
        // line.
        server.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), {QStringLiteral("serve-firmware"), QStringLiteral("--store"), store, QStringLiteral("--port"),
                                                              QStringLiteral("0"), QStringLiteral("--bind"), QStringLiteral("127.0.0.1")});
        QVERIFY(server.waitForStarted());
        QByteArray log;
        QRegularExpressionMatch m;
        const QRegularExpression portLine(QStringLiteral("on port (\\d+)"));
        // Output arrives in pieces, so each retry appends to log and matches the whole text until
        // "on port N" appears, for up to 10 s.
        QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardOutput(), (m = portLine.match(QString::fromLatin1(log))).hasMatch()), 10000);
        // The startup log lists the codes found in the store and the bound address.
        QVERIFY(log.contains("246810"));
        QVERIFY2(log.contains("(127.0.0.1)"), log.constData());
        const QString port = m.captured(1);
        // Bound to 127.0.0.1 alone: another local address is not served.
        QTcpSocket elsewhere;
        elsewhere.connectToHost(QStringLiteral("127.0.0.3"), port.toUShort());
        // A failed connect to another loopback address shows the server is not listening on every
        // address.
        QVERIFY(!elsewhere.waitForConnected(5000));

        QProcess fetch;
        fetch.start(QStringLiteral(KERNO_BIN_DIR "/kerno-sim"), {QStringLiteral("--fetch-firmware"), QStringLiteral("127.0.0.1:") + port,
                                                                 QStringLiteral("246810"), QStringLiteral("--fetch-count"), QStringLiteral("3")});
        QVERIFY(fetch.waitForFinished(30000));
        const QByteArray fetched = fetch.readAllStandardOutput();
        QCOMPARE(fetch.exitCode(), 0);
        // --fetch-count 3 asks for three fetches; each must deliver all 3500 bytes and the
        // descriptor's version.
        QCOMPARE(fetched.count("ok 3500 bytes version V4.2.0"), 3);

        QProcess missing;
        missing.start(QStringLiteral(KERNO_BIN_DIR "/kerno-sim"), {QStringLiteral("--fetch-firmware"), QStringLiteral("127.0.0.1:") + port, QStringLiteral("135790")});
        QVERIFY(missing.waitForFinished(30000));
        // A code absent from the store makes kerno-sim exit with 1.
        QCOMPARE(missing.exitCode(), 1);

        // A code is whatever the client sends: shown escaped, never as raw bytes on the terminal.
        QProcess hostile;
        // The requested code carries ESC and BEL control bytes.
        hostile.start(QStringLiteral(KERNO_BIN_DIR "/kerno-sim"), {QStringLiteral("--fetch-firmware"), QStringLiteral("127.0.0.1:") + port,
                                                                   QStringLiteral("\x1b[2J\x07x")});
        QVERIFY(hostile.waitForFinished(30000));
        QCOMPARE(hostile.exitCode(), 1);

        // Keeps reading until the log holds all three fetches, the missing code and the escaped
        // control-byte code.
        QTRY_VERIFY_WITH_TIMEOUT((log += server.readAllStandardOutput(), log.count("fetches firmware 246810") >= 3 && log.contains("135790: not in the store")
                                                                             && log.contains("\\x1B[2J\\x07x: not in the store")),
                                 10000);
        // No raw ESC or BEL byte reached the log.
        QVERIFY(!log.contains('\x1b') && !log.contains('\x07'));
        // terminate asks the server to stop; it must then exit normally with code 0 rather than be
        // killed.
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
        QCOMPARE(server.exitStatus(), QProcess::NormalExit);
        QCOMPARE(server.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TstCliTransfer)
#include "tst_cli_transfer.moc"
