// The relay transfer against the simulator's relay server and a simulated proxy on 127.0.0.1.

#include "proxy/TCloudTCPCmdTransfer.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/relay/SimRelay.h"

#include "common/TraceLog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <mutex>

using namespace kerno;
using namespace kerno::sim;

namespace {

// Each credential is written into both the relay's tables and the transfer, and
// secretsStayOutOfTheTraceLog checks that none of them reaches the trace log.
const QByteArray kCusAcct = "acme-installer";
const QByteArray kCusPass = "cus-secret-17";
const QByteArray kProxyID = "PROXY-0001";
const QByteArray kProxyPass = "proxy-secret-29";
const QByteArray kDevAccount = "admin";
const QByteArray kDevPass = "dev-secret-43";
// The transfer splits this as user, password and file prefix at the colons. mid(9, 13) skips the 9
// bytes of "ftp-user:" and takes the 13-byte password on its own.
const QByteArray kUpload = "ftp-user:ftp-secret-61:UP";

// A simulated proxy, a relay in front of it and a relay transfer with the test's credentials.
struct Rig
{
    Rig()
        : sim(simConfig(), SimSiteGenerator::generate(8, 3))
    {
        // Every test row builds its own Rig, but the parse classes go into one shared manager, so
        // they are registered only once per process.
        static std::once_flag once;
        std::call_once(once, [] { RegisterTCPParseClasses(ParseManager()); });
    }
    // The body runs before any member is destroyed, so the transfer disconnects while the relay
    // and the simulator are still up.
    ~Rig() { transfer.Disconnect(); }

    static SimConfig simConfig()
    {
        SimConfig config;
        // Port 0 lets the simulator take a free port, which start() then reads back through
        // sim.port().
        config.port = 0;
        config.account = kDevAccount;
        config.password = kDevPass;
        return config;
    }

    bool start()
    {
        // The simulator must be listening first, because the relay's proxy entry needs its real
        // port.
        if (!sim.start())
            return false;
        SimRelayConfig config;
        config.port = 0;
        config.accounts[kCusAcct] = kCusPass;
        // The relay knows exactly one proxy, and it forwards that proxy's traffic to the simulator
        // on loopback.
        config.proxies[kProxyID] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), sim.port()};
        config.uploadAccount = kUpload;
        // The relay exists only after start(), and connect() dereferences it, so start() must have
        // succeeded before connect() is called.
        relay = std::make_unique<SimRelay>(config);
        return bool(relay->start());
    }

    // The defaults give a connection that binds. loginAndBind swaps in wrong values to reach each
    // failure state.
    bool connect(const QByteArray &cusPass = kCusPass, const QByteArray &proxyID = kProxyID,
                 const QByteArray &proxyPass = kProxyPass, const QByteArray &host = "127.0.0.1")
    {
        transfer.setDestIP(host);
        transfer.setDestPort(relay->port());
        transfer.setCusAcct(kCusAcct);
        transfer.setCusPass(cusPass);
        transfer.setProxyID(proxyID);
        transfer.setProxyPass(proxyPass);
        // Connect only opens the link, and it returns true even with a wrong password. The login
        // and bind outcome arrives later in State(), which is why the tests poll it.
        return transfer.Connect();
    }

    // The device login through the relay: a wrapped command and its wrapped reply.
    bool deviceLogin()
    {
        TTCPCmd cmd;
        cmd.setCmdCode(0x02);
        cmd.setSubCode(0x02);
        // Each command takes a fresh ID from the transfer. The reply is matched to its command
        // through the relay's wrapping.
        cmd.setCmdID(transfer.NextCmdID());
        cmd.setCmdData(packLoginBody(QStringLiteral("cloud-test"), QString::fromLatin1(kDevAccount),
                                     QString::fromLatin1(kDevPass)));
        cmd.setWantReturn(true);
        cmd.setTimeOut(3000);
        // This blocks for up to the 3000 ms time-out. A null reply, as after a net break, makes
        // the login count as failed.
        TTCPCmd *reply = transfer.SyncSendCmd(cmd);
        auto *parse = reply ? dynamic_cast<TParse_TCP_Login_R *>(reply->Parse()) : nullptr;
        return parse && parse->Succ();
    }

    // Members are destroyed in reverse order: the transfer first, then the relay, then the
    // simulator it forwards to.
    SimHost sim;
    std::unique_ptr<SimRelay> relay;
    TCloudTCPCmdTransfer transfer;
};

} // namespace

class TestCloudRelay : public QObject
{
    Q_OBJECT

private slots:
    void loginAndBind_data()
    {
        QTest::addColumn<QByteArray>("cusPass");
        QTest::addColumn<QByteArray>("proxyID");
        QTest::addColumn<QByteArray>("proxyPass");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("errorCode");
        // The error code tells the failures apart: -2 is a rejected account login, -3 an unknown
        // proxy and -4 a wrong proxy password.
        QTest::newRow("bound") << kCusPass << kProxyID << kProxyPass << int(ttsWorking) << 0;
        QTest::newRow("wrong account password") << QByteArray("nope") << kProxyID << kProxyPass
                                                << int(ttsLoginFail) << -2;
        QTest::newRow("unknown proxy") << kCusPass << QByteArray("PROXY-9999") << kProxyPass
                                       << int(ttsBindFail) << -3;
        QTest::newRow("wrong proxy password") << kCusPass << kProxyID << QByteArray("nope")
                                              << int(ttsBindFail) << -4;
    }
    void loginAndBind()
    {
        QFETCH(QByteArray, cusPass);
        QFETCH(QByteArray, proxyID);
        QFETCH(QByteArray, proxyPass);
        QFETCH(int, state);
        QFETCH(int, errorCode);
        Rig rig;
        QVERIFY(rig.start());
        // The relay's name is resolved like any host name.
        QVERIFY(rig.connect(cusPass, proxyID, proxyPass, "localhost"));
        QCOMPARE(rig.transfer.DestIP(), QByteArray("localhost"));
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.transfer.State()), state, 5000);
        QCOMPARE(rig.transfer.ErrorCode(), errorCode);
        QCOMPARE(rig.transfer.Binded(), state == ttsWorking);
        QCOMPARE(rig.transfer.ProxyBreaked(), state != ttsWorking);
        // A bind failure still counts as logged in, because the account login succeeded before the
        // bind was tried.
        QCOMPARE(rig.transfer.Logined(), state != ttsLoginFail);
        if (state == ttsBindFail)
            QCOMPARE(int(rig.transfer.BindErrorCode()), -errorCode - 2);
        // Exactly one login frame means a rejected login is not retried.
        QCOMPARE(rig.relay->stats().loginFrames, 1);
    }

    void silentRelayTimesOut_data()
    {
        QTest::addColumn<bool>("answerLogin");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("errorCode");
        // With the login unanswered, the state is a login time-out with error 0. With login
        // answered and bind silent, it is a bind time-out with -6.
        QTest::newRow("login") << false << int(ttsLoginTimeout) << 0;
        QTest::newRow("bind") << true << int(ttsBindTimeout) << -6;
    }
    void silentRelayTimesOut()
    {
        QFETCH(bool, answerLogin);
        QFETCH(int, state);
        QFETCH(int, errorCode);
        Rig rig;
        QVERIFY(rig.start());
        rig.relay->setAnswerLogin(answerLogin);
        rig.relay->setAnswerBind(false);
        // A 150 ms phase time-out keeps all three tries well inside the 5000 ms polling window.
        rig.transfer.setPhaseTimeout(150);
        QVERIFY(rig.connect());
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.transfer.State()), state, 5000);
        QCOMPARE(rig.transfer.ErrorCode(), errorCode);
        // Three tries of the phase that got no answer. The tool gives up on its own clock, so the
        // relay may not have read the last try yet.
        QTRY_COMPARE_WITH_TIMEOUT(answerLogin ? rig.relay->stats().bindFrames : rig.relay->stats().loginFrames, 3, 5000);
    }

    void wrappedCommandRoundTrip()
    {
        Rig rig;
        QVERIFY(rig.start());
        QVERIFY(rig.connect());
        QTRY_VERIFY_WITH_TIMEOUT(rig.transfer.Binded(), 5000);
        QVERIFY(rig.deviceLogin());
        // The relay's count of forwarded and returned frames must reach 2 below, one for each
        // login.
        QVERIFY(rig.deviceLogin()); // relay identifiers keep matching on a second command
        // The relay counts a returned frame after writing it, so the tool may hold the reply first.
        QTRY_COMPARE_WITH_TIMEOUT(rig.relay->stats().forwarded, 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rig.relay->stats().returned, 2, 10000);

        // The upload account of the bind reply names the cloud upload files.
        QCOMPARE(rig.transfer.FtpAcct(), QByteArray("ftp-user"));
        QCOMPARE(rig.transfer.FTPPass(), QByteArray("ftp-secret-61"));
        QCOMPARE(rig.transfer.FTPFilePre(), QByteArray("UP"));
        // The counter grows past its zero padding instead of wrapping. The loop makes calls 3 to
        // 999, so the next call is the 1000th and gives "UP1000".
        QCOMPARE(rig.transfer.GetNextServerCode(6), QByteArray("UP001"));
        QCOMPARE(rig.transfer.GetNextServerCode(6), QByteArray("UP002"));
        for (int i = 3; i < 1000; ++i)
            rig.transfer.GetNextServerCode(6);
        QCOMPARE(rig.transfer.GetNextServerCode(6), QByteArray("UP1000"));

        // Disconnecting says goodbye to the relay.
        rig.transfer.Disconnect();
        QTRY_COMPARE_WITH_TIMEOUT(rig.relay->stats().logouts, 1, 10000);
        // By the time the logout has been counted, the unbind has been counted too.
        QCOMPARE(rig.relay->stats().unbinds, 1);
    }

    void heartbeatAndProxyOffline()
    {
        Rig rig;
        QVERIFY(rig.start());
        // A 100 ms period yields the two heartbeats the test waits for well inside 10 s.
        rig.transfer.setHeartbeatTimer(100);
        QVERIFY(rig.connect());
        QTRY_VERIFY_WITH_TIMEOUT(rig.transfer.Binded(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.relay->stats().heartbeats >= 2, 10000);
        QVERIFY(!rig.transfer.ProxyBreaked());

        // When the proxy drops, only the bind is lost. The state stays ttsWorking and the link
        // keeps running.
        rig.relay->reportProxyOffline(kProxyID);
        QTRY_VERIFY_WITH_TIMEOUT(rig.transfer.ProxyBreaked(), 10000);
        QVERIFY(!rig.transfer.Binded());
        QCOMPARE(int(rig.transfer.State()), int(ttsWorking)); // the link itself is still up
    }

    void relayClosingBreaksTheLink()
    {
        Rig rig;
        QVERIFY(rig.start());
        // Ten heartbeat periods of link time-out: one late answer on a starved machine does not
        // break the link.
        rig.transfer.setHeartbeatTimer(100);
        // The 1300 ms wait below is longer than this 1000 ms time-out. The link can only outlive
        // it if the answered heartbeats keep resetting it.
        rig.transfer.setHeartbeatTimeout(1000);
        QVERIFY(rig.connect());
        QTRY_VERIFY_WITH_TIMEOUT(rig.transfer.Binded(), 5000);
        QTest::qWait(1300); // answered heartbeats keep the link alive past its time-out
        QCOMPARE(int(rig.transfer.State()), int(ttsWorking));
        rig.relay->closeAllClients();
        QTRY_COMPARE_WITH_TIMEOUT(int(rig.transfer.State()), int(ttsNetBreak), 10000);
        // Once the link is broken, a command fails instead of waiting on a dead connection.
        QVERIFY(!rig.deviceLogin());
    }

    void secretsStayOutOfTheTraceLog()
    {
        QTemporaryDir dir;
        const QString logFile = dir.filePath(QStringLiteral("trace.log"));
        QVERIFY(OpenLogFile(logFile).ok());
        SetTraceEnabled(true);
        {
            Rig rig;
            QVERIFY(rig.start());
            QVERIFY(rig.connect());
            QTRY_VERIFY_WITH_TIMEOUT(rig.transfer.Binded(), 5000);
            QVERIFY(rig.deviceLogin());
        }
        SetTraceEnabled(false);
        CloseLogFile();
        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray log = file.readAll();
        QVERIFY(log.contains("TCP S:5A4F4C4D0010")); // the login frame's header is there
        QVERIFY(log.contains("TCP S:5A4F4C4D0810")); // and wrapped commands
        // Frames are logged as hex, so each secret is searched for as raw bytes and as upper- and
        // lower-case hex.
        for (const QByteArray &secret : {kCusAcct, kCusPass, kProxyID, kProxyPass, kDevPass, kUpload.mid(9, 13)}) {
            QVERIFY2(!log.contains(secret), secret.constData());
            QVERIFY2(!log.contains(secret.toHex().toUpper()), secret.constData());
            QVERIFY2(!log.contains(secret.toHex()), secret.constData());
        }
    }
};

// A Qt event loop with no GUI drives the sockets and the QTRY polling.
QTEST_GUILESS_MAIN(TestCloudRelay)
#include "tst_cloud_relay.moc"
