// The kerno program through a cloud relay (the simulator's relay in front of a simulated proxy), and
// its proxy search on loopback against a simulated proxy's discovery side.

#include "sim/discovery/SimDiscoveryResponder.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/relay/SimRelay.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QUdpSocket>

#include <memory>

using namespace kerno::sim;

namespace {

// The relay credentials that init() registers and cloud() passes by default. The refusal rows push
// them past the 16-byte limit: kCusPass is 13 bytes, so adding "-abc" makes 17, and kProxyPass is
// 15 bytes, so "proxy-secret-29-a" is 17.
const QByteArray kCusAcct = "acme-installer";
const QByteArray kCusPass = "cus-secret-17";
const QByteArray kProxyID = "PROXY-0001";
const QByteArray kProxyPass = "proxy-secret-29";

// Outcome of one kerno process. code stays -1 when the run timed out or did not end normally, so
// it matches no expected exit code.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Starts the built binary with exactly aEnv and closes its standard input at once, so kerno never
// waits on input from the test. It then allows the run 60 seconds.
Run runKerno(const QStringList &aArgs, const QProcessEnvironment &aEnv)
{
    QProcess process;
    process.setProcessEnvironment(aEnv);
    process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), aArgs);
    process.closeWriteChannel();
    Run run;
    // On a timeout the child is killed and reaped before returning, so it does not outlive the
    // test. The Run keeps code -1 and empty outputs.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash counts as -1 rather than whatever exitCode() holds after an abnormal exit.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Binds an ephemeral loopback UDP port and returns its number; the probe socket is released on
// return. Returns 0 when binding fails, which the caller checks.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::LocalHost, 0) ? probe.localPort() : 0;
}

} // namespace

// Each test gets a fresh simulated proxy and a relay in front of it from init(), and both are
// destroyed in cleanup(), so no state carries from one test to the next.
class TestCliCloud : public QObject
{
    Q_OBJECT

private:
    // The relay is configured with m_sim's port, so it can only be built after m_sim has started.
    std::unique_ptr<SimHost> m_sim;
    std::unique_ptr<SimRelay> m_relay;

    // Runs kerno through the relay with the given relay passwords (null: variable unset).
    Run cloud(const QStringList &aArgs, const QByteArray &aCusPass = kCusPass, const QByteArray &aProxyPass = kProxyPass,
              const QByteArray &aProxyID = kProxyID)
    {
        // The three password variables are removed first, so values from the developer's shell
        // cannot leak in and a null argument really leaves its variable unset.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("KERNO_PASSWORD"));
        env.remove(QStringLiteral("KERNO_CLOUD_PASSWORD"));
        env.remove(QStringLiteral("KERNO_PROXY_PASSWORD"));
        if (!aCusPass.isNull())
            env.insert(QStringLiteral("KERNO_CLOUD_PASSWORD"), QString::fromLatin1(aCusPass));
        if (!aProxyPass.isNull())
            env.insert(QStringLiteral("KERNO_PROXY_PASSWORD"), QString::fromLatin1(aProxyPass));
        QStringList args{QStringLiteral("--cloud"), QStringLiteral("127.0.0.1:%1").arg(m_relay->port()),
                         QStringLiteral("--cloud-account"), QString::fromLatin1(kCusAcct),
                         QStringLiteral("--proxy-id"), QString::fromLatin1(aProxyID)};
        return runKerno(args + aArgs, env);
    }

private slots:
    void init()
    {
        // Port 0 lets the system pick the simulator's and the relay's ports; both are read back
        // through port().
        SimConfig cfg;
        cfg.port = 0;
        // The proxy trusts its relay link: wrapped commands carry no device login.
        cfg.requireLogin = false;
        m_sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(15, 5));
        QVERIFY(m_sim->start().ok());
        SimRelayConfig config;
        config.port = 0;
        // The relay knows exactly one account and one proxy, mapped to the simulator's loopback
        // port. The "unknown proxy" row asks for a proxy id outside this map.
        config.accounts[kCusAcct] = kCusPass;
        config.proxies[kProxyID] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), m_sim->port()};
        config.uploadAccount = "ftp-user:ftp-secret:UP";
        m_relay = std::make_unique<SimRelay>(config);
        QVERIFY(m_relay->start().ok());
    }

    void cleanup()
    {
        // The relay is torn down before the simulator it forwards to.
        m_relay.reset();
        m_sim.reset();
    }

    // Checks that a matching count plus every simulated serial being present means the relayed
    // scan listed the whole site.
    void scanThroughRelay()
    {
        const Run run = cloud({"--json", "scan"});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).array();
        const SimSite site = m_sim->site();
        QCOMPARE(qsizetype(list.size()), qsizetype(site.devices().size()));
        QStringList serials;
        for (const QJsonValue &value : list)
            serials << value.toObject().value(QStringLiteral("mfg_sn")).toString();
        for (const SimDevice &device : site.devices())
            QVERIFY(serials.contains(QString::fromLatin1(device.serial)));
        // The relay's counters show that the traffic actually passed through it: at least one bind
        // and some forwarded frames.
        QVERIFY(m_relay->stats().forwarded > 0);
        QVERIFY(m_relay->stats().binds >= 1);
    }

    // Runs a single-reply command, a file copy and a shell command against one device, each
    // checked against the simulator's own state or output.
    void commandsThroughRelay()
    {
        const SimDevice device = m_sim->site().devices().at(6);
        const QString serial = QString::fromLatin1(device.serial);
        QCOMPARE(cloud({"ring", serial, "--message", "From afar"}).code, 0);
        QCOMPARE(m_sim->device(device.serial)->rings.value(0), QStringLiteral("From afar"));
        // A multi-pack answer and the unasked shell reports come back through the relay too.
        QCOMPARE(cloud({"fs", "cp", serial, "/etc", "/mnt/etc-copy"}).code, 0);
        QVERIFY(m_sim->device(device.serial)->files.find(QStringLiteral("/mnt/etc-copy")));
        // The quiet time is how long the run waits for the output reports: room for a starved relay.
        const Run shell = cloud({"shell", serial, "--quiet", "2000", "echo", "via", "relay"});
        QCOMPARE(shell.code, 0);
        QCOMPARE(shell.out, QStringLiteral("via relay\n"));
    }

    // Relay refusals after login exit 3. Problems kerno finds before connecting exit 2. Each row
    // also names a sentence that standard error must contain.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("cusPass");
        QTest::addColumn<QByteArray>("proxyId");
        QTest::addColumn<QByteArray>("proxyPass");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("wrong cloud password") << QByteArray("nope") << kProxyID << kProxyPass << 3
                                              << QStringLiteral("refused the login of cloud account");
        QTest::newRow("unknown proxy") << kCusPass << QByteArray("PROXY-9999") << kProxyPass << 3
                                       << QStringLiteral("does not know proxy PROXY-9999");
        QTest::newRow("wrong proxy password") << kCusPass << kProxyID << QByteArray("nope") << 3
                                              << QStringLiteral("refused the password of proxy");
        QTest::newRow("no cloud password, no terminal") << QByteArray() << kProxyID << kProxyPass << 2
                                                        << QStringLiteral("KERNO_CLOUD_PASSWORD");
        QTest::newRow("no proxy password, no terminal") << kCusPass << kProxyID << QByteArray() << 2
                                                        << QStringLiteral("KERNO_PROXY_PASSWORD");
        // The relay's fields hold 16 bytes; cut, the password used to fail as a wrong one.
        QTest::newRow("cloud password of 17 bytes") << kCusPass + "-abc" << kProxyID << kProxyPass << 2
                                                    << QStringLiteral("The cloud account password is too long: the relay takes at most 16 bytes.");
        QTest::newRow("proxy password of 17 bytes") << kCusPass << kProxyID << QByteArray("proxy-secret-29-a") << 2
                                                    << QStringLiteral("The proxy password is too long: the relay takes at most 16 bytes.");
    }

    // Checks, for every row, the exit code, a one-line error naming the cause, empty standard
    // output and no default secret in standard error.
    void refusals()
    {
        QFETCH(QByteArray, cusPass);
        QFETCH(QByteArray, proxyId);
        QFETCH(QByteArray, proxyPass);
        QFETCH(int, code);
        QFETCH(QString, sentence);
        // Snapshot of the relay's login-frame count. For code-2 rows it must not move, which shows
        // kerno refused before sending anything.
        const int loginsBefore = m_relay->stats().loginFrames;
        const Run run = cloud({"scan"}, cusPass, proxyPass, proxyId);
        if (code == 2) // refused before anything was sent
            QCOMPARE(m_relay->stats().loginFrames, loginsBefore);
        QCOMPARE(run.code, code);
        QVERIFY2(run.err.contains(sentence), qPrintable(run.err));
        QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0);
        QVERIFY(run.out.isEmpty());
        // No secret shows anywhere.
        for (const QByteArray &secret : {kCusPass, kProxyPass}) {
            QVERIFY(!run.err.contains(QString::fromLatin1(secret)));
        }
    }

    // Uses runKerno directly because cloud() reads m_relay->port(), which is gone after the reset.
    // The freed port has no listener, and that failure exits 3, like a refused login.
    void relayUnreachable()
    {
        const quint16 port = m_relay->port();
        m_relay.reset();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KERNO_CLOUD_PASSWORD"), QString::fromLatin1(kCusPass));
        env.insert(QStringLiteral("KERNO_PROXY_PASSWORD"), QString::fromLatin1(kProxyPass));
        const Run run = runKerno({"--cloud", QStringLiteral("127.0.0.1:%1").arg(port), "--cloud-account", "a",
                                  "--proxy-id", "b", "scan"},
                                 env);
        QCOMPARE(run.code, 3);
    }

    void mixedConnectionOptions()
    {
        // Local-network options on top of the cloud options that cloud() adds are a usage error,
        // exit 2.
        const Run run = cloud({"--proxy", "127.0.0.1", "--account", "admin", "scan"});
        QCOMPARE(run.code, 2);
    }

    // The responder answers on a free loopback port and reports itself at 127.0.0.2. That address
    // must appear as proxy_ip, while ip comes from the answer's own field.
    void discoverOnLoopback()
    {
        const quint16 port = freeUdpPort();
        QVERIFY(port != 0);
        SimDiscoveryConfig config;
        config.port = port;
        config.joinInterface = "127.0.0.1";
        config.deviceAddress = "127.0.0.2";
        config.answer.mfgSn = "SN-PROXY-77";
        config.answer.deviceAddr = "0001000051";
        config.answer.name = "Gate proxy";
        config.answer.name2 = QStringLiteral("Pforte");
        config.answer.ipAddr = "10.1.2.3";
        config.answer.priority = 4;
        config.answer.cacheNbr = 321;
        config.answer.cacheTime = QStringLiteral("2024-05-01 10:00:00");
        config.answer.linked = "1";
        SimDiscoveryResponder responder(config);
        QVERIFY(responder.start().ok());

        // "--seconds 1" bounds how long the search listens for answers.
        const Run run = runKerno({"--json", "discover", "--interface", "127.0.0.1", "--port", QString::number(port),
                                  "--seconds", "1"},
                                 QProcessEnvironment::systemEnvironment());
        QCOMPARE(run.code, 0);
        const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).array();
        // The search goes out three times; the proxy is listed once.
        QCOMPARE(list.size(), 1);
        const QJsonObject proxy = list.first().toObject();
        const QStringList keys{"proxy_ip", "ip", "number", "mfg_sn", "name", "name2", "type", "version",
                               "linked", "priority", "cache_count", "cache_time"};
        // Exactly these twelve keys, no more: the size check rules out extra fields that the
        // contains loop would miss.
        QCOMPARE(proxy.keys().size(), keys.size());
        for (const QString &key : keys)
            QVERIFY2(proxy.contains(key), qPrintable(key));
        QCOMPARE(proxy.value(QStringLiteral("proxy_ip")).toString(), QStringLiteral("127.0.0.2"));
        QCOMPARE(proxy.value(QStringLiteral("ip")).toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(proxy.value(QStringLiteral("mfg_sn")).toString(), QStringLiteral("SN-PROXY-77"));
        QCOMPARE(proxy.value(QStringLiteral("number")).toString(), QStringLiteral("0001000051"));
        QCOMPARE(proxy.value(QStringLiteral("name2")).toString(), QStringLiteral("Pforte"));
        // The answer's linked value "1" must come out as a JSON boolean true.
        QCOMPARE(proxy.value(QStringLiteral("linked")).toBool(), true);
        QCOMPARE(proxy.value(QStringLiteral("priority")).toInt(), 4);
        QCOMPARE(proxy.value(QStringLiteral("cache_count")).toInt(), 321);
        QCOMPARE(proxy.value(QStringLiteral("cache_time")).toString(), QStringLiteral("2024-05-01 10:00:00"));
        QVERIFY(responder.searchesHandled() >= 1);

        // Nobody answers on another port: an empty list, not a failure.
        const Run none = runKerno({"--json", "discover", "--interface", "127.0.0.1", "--port",
                                   QString::number(freeUdpPort()), "--seconds", "1"},
                                  QProcessEnvironment::systemEnvironment());
        QCOMPARE(none.code, 0);
        QCOMPARE(QJsonDocument::fromJson(none.out.toUtf8()).array().size(), 0);
        // An interface name that is not an address is a usage error, exit 2.
        QCOMPARE(runKerno({"discover", "--interface", "nowhere"}, QProcessEnvironment::systemEnvironment()).code, 2);
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestCliCloud)
#include "tst_cli_cloud.moc"
