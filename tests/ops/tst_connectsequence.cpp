// The one connect sequence of the command line and the application, against the simulated proxy and
// the simulated relay: every way an attempt ends, with its cause, its sentence and the design's code.

#include "ops/TConnectSequence.h"
#include "protocol/TParseManager.h"
#include "protocol/TcpRegistration.h"
#include "proxy/CloudTransferRegistration.h"
#include "proxy/TCloudTCPCmdTransfer.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/relay/SimRelay.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <memory>
#include <thread>

using namespace kerno;
using namespace kerno::sim;

namespace {

// Each test builds a fresh simulated proxy site and a simulated relay, points a local or cloud
// target at them, injects at most one fault chosen by a data row, and checks the cause, sentence,
// cloud code, address and reported steps that TConnectSequence gives back. lanTarget and
// cloudTarget read the simulators' ports, so they work only after init has run. The cloud rows
// rely on the accounts and proxies that init registers in the relay, including P-OFF. The two
// timing tests run the blocking sequence on a worker thread and end it from the test thread,
// either by closing the relay's clients or by an abort object.
const QByteArray kPassword = "site-pw-1";
const QByteArray kCusAcct = "installer";
const QByteArray kCusPass = "cus-pw-2";
const QByteArray kProxyID = "P-0007";
const QByteArray kProxyPass = "proxy-pw-3";

// Listens on port 0 so the system picks a free local port, then returns its number; the server
// closes when it goes out of scope, so a connection to that port is refused unless something else
// binds it in the meantime.
quint16 closedTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

} // namespace

// Makes TConnectCause usable as a QTest data column and with QFETCH.
Q_DECLARE_METATYPE(kerno::TConnectCause)

class TestConnectSequence : public QObject
{
    Q_OBJECT

private:
    // Simulated proxy host, created in init and destroyed in cleanup for each test.
    std::unique_ptr<SimHost> m_sim;
    // Simulated relay, created after m_sim because its proxy entries need m_sim's port.
    std::unique_ptr<SimRelay> m_relay;

    // Local target aimed at the simulated host with the site's own proxy number; only the password
    // varies between callers.
    TLocalTarget lanTarget(const QByteArray &password = kPassword) const
    {
        TLocalTarget t;
        t.IP = "127.0.0.1";
        t.Port = m_sim->port();
        t.BD_RM_MS_Nbr = m_sim->site().proxy()->number;
        t.Account = "admin";
        t.Password = password;
        return t;
    }
    // Carries exactly the credentials init registers in the relay, so the unchanged target
    // connects; each failing cloud row alters one field or one relay setting.
    TCloudTarget cloudTarget() const
    {
        TCloudTarget t;
        t.Server = "localhost"; // a name: the sequence resolves it
        t.Port = m_relay->port();
        t.Acct = kCusAcct;
        t.AcctPass = kCusPass;
        t.ProxyID = kProxyID;
        t.ProxyPass = kProxyPass;
        return t;
    }

private slots:
    void initTestCase()
    {
        // Parse classes must be registered before any frame is parsed; the phase limit set next is
        // what the unanswered login and bind rows run into.
        RegisterTCPParseClasses(ParseManager());
        // Short phase limits: the unanswered login and bind end after three tries of this each.
        registerCloudTransfer(200);
    }

    void init()
    {
        SimConfig config;
        // Port 0 lets the system pick; the chosen port is read back through m_sim->port() by the
        // targets and the relay entries.
        config.port = 0;
        config.password = kPassword;
        m_sim = std::make_unique<SimHost>(config, SimSiteGenerator::generate(6, 3));
        QVERIFY(m_sim->start().ok());
        SimRelayConfig relay;
        relay.port = 0;
        relay.accounts[kCusAcct] = kCusPass;
        // kProxyID forwards to the live simulated host, so a bind can succeed; P-OFF forwards to a
        // closed port, which gives the proxy offline row.
        relay.proxies[kProxyID] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), m_sim->port()};
        relay.proxies["P-OFF"] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), closedTcpPort()};
        m_relay = std::make_unique<SimRelay>(relay);
        QVERIFY(m_relay->start().ok());
    }

    void cleanup()
    {
        // Resetting both stops the simulators, so the next init starts with new ports and no
        // faults or relay settings left over.
        m_relay.reset();
        m_sim.reset();
    }

    // Each row gives the fault local injects and the cause it must produce; an empty fault is the
    // successful connection.
    void local_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<TConnectCause>("cause");
        QTest::newRow("connected") << "" << TConnectCause::ccConnected;
        QTest::newRow("wrong password") << "password" << TConnectCause::ccLoginRefused;
        QTest::newRow("no answer to the login") << "silent" << TConnectCause::ccLoginTimeout;
        QTest::newRow("no TCP connection") << "port" << TConnectCause::ccNoTcpConnection;
    }

    void local()
    {
        QFETCH(QString, fault);
        QFETCH(TConnectCause, cause);
        // Only the password row sends a wrong password; every other row sends the one the host was
        // configured with.
        TLocalTarget target = lanTarget(fault == "password" ? QByteArray("wrong") : kPassword);
        if (fault == "port")
            target.Port = closedTcpPort();
        // The silent row adds a drop fault so the login is never answered and the attempt runs
        // into limits.loginMs.
        if (fault == "silent")
            m_sim->addFault(SimFault::drop(0x02));
        TConnectLimits limits;
        // One second keeps the silent row short; the other rows end before this limit.
        limits.loginMs = 1000;
        QList<TConnectStep> steps;
        TConnectOutcome outcome;
        // The step callback appends each reported phase in order for the checks below.
        auto proxy = TConnectSequence(limits).ConnectLocal(target, outcome, [&](TConnectStep s) { steps << s; });
        QCOMPARE(outcome.cause, cause);
        QCOMPARE(outcome.ok(), cause == TConnectCause::ccConnected);
        QCOMPARE(bool(proxy), outcome.ok());
        // The sentence must equal connectCauseText for the same cause and target, and is empty
        // exactly when the attempt succeeded.
        QCOMPARE(outcome.text, connectCauseText(cause, target));
        QCOMPARE(outcome.text.isEmpty(), outcome.ok());
        // Local attempts never carry a relay code, and the address is the target IP even when the
        // TCP connect fails.
        QCOMPARE(outcome.cloudCode, 0);
        QCOMPARE(outcome.address, QByteArray("127.0.0.1"));
        // A refused TCP connect stops after csConnecting; every other row reached the login.
        if (fault == "port")
            QCOMPARE(steps, QList<TConnectStep>{TConnectStep::csConnecting});
        else
            QCOMPARE(steps, (QList<TConnectStep>{TConnectStep::csConnecting, TConnectStep::csLoggingIn}));
        if (proxy) {
            QVERIFY(proxy->Connected());
            QCOMPARE(proxy->MFG_SN(), target.MFG_SN);
            QCOMPARE(proxy->BD_RM_MS_Nbr(), target.BD_RM_MS_Nbr);
        }
        // Never the password, in any sentence.
        QVERIFY(!outcome.text.contains(QString::fromLatin1(target.Password)));
    }

    // Rows pair each fault with its cause and the design's code: -1 to -6 for the coded relay
    // failures, 0 for success and for causes with no code.
    void cloud_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<TConnectCause>("cause");
        QTest::addColumn<int>("code");
        QTest::newRow("connected") << "" << TConnectCause::ccConnected << 0;
        QTest::newRow("relay unreachable") << "port" << TConnectCause::ccNoTcpConnection << -1;
        QTest::newRow("account refused") << "acctpass" << TConnectCause::ccRelayLoginRefused << -2;
        QTest::newRow("unknown proxy") << "proxyid" << TConnectCause::ccUnknownProxy << -3;
        QTest::newRow("proxy password refused") << "proxypass" << TConnectCause::ccProxyPasswordRefused << -4;
        QTest::newRow("proxy offline") << "offline" << TConnectCause::ccProxyOffline << -5;
        QTest::newRow("bind unanswered") << "bindsilent" << TConnectCause::ccBindTimeout << -6;
        // The design leaves this one without a code; the sequence still names it.
        QTest::newRow("login unanswered") << "loginsilent" << TConnectCause::ccRelayLoginTimeout << 0;
        QTest::newRow("name does not resolve") << "name" << TConnectCause::ccResolveFailed << 0;
        // Cut to the relay's 16-byte field, it used to be refused as a wrong password.
        QTest::newRow("account password of 17 bytes") << "longacct" << TConnectCause::ccPasswordTooLong << 0;
        QTest::newRow("proxy password of 17 bytes") << "longproxy" << TConnectCause::ccPasswordTooLong << 0;
    }

    void cloud()
    {
        QFETCH(QString, fault);
        QFETCH(TConnectCause, cause);
        QFETCH(int, code);
        // Each fault changes one target field or turns off one relay answer; the long passwords
        // are 17 bytes, one more than the relay's 16-byte field.
        TCloudTarget target = cloudTarget();
        if (fault == "port")
            target.Port = closedTcpPort();
        else if (fault == "acctpass")
            target.AcctPass = "nope";
        else if (fault == "proxyid")
            target.ProxyID = "P-UNKNOWN";
        else if (fault == "proxypass")
            target.ProxyPass = "nope";
        else if (fault == "offline")
            target.ProxyID = "P-OFF";
        else if (fault == "bindsilent")
            m_relay->setAnswerBind(false);
        else if (fault == "loginsilent")
            m_relay->setAnswerLogin(false);
        else if (fault == "name")
            target.Server = "no host here";
        else if (fault == "longacct")
            target.AcctPass = "0123456789abcdefg";
        else if (fault == "longproxy")
            target.ProxyPass = "0123456789abcdefg";
        // Login frames counted before the attempt let the too-long rows prove that nothing reached
        // the relay.
        const int loginsBefore = m_relay->stats().loginFrames;
        QList<TConnectStep> steps;
        TConnectOutcome outcome;
        auto proxy = TConnectSequence().ConnectCloud(target, outcome, [&](TConnectStep s) { steps << s; });
        QCOMPARE(outcome.cause, cause);
        QCOMPARE(outcome.cloudCode, code);
        QCOMPARE(bool(proxy), outcome.ok());
        QCOMPARE(outcome.text, connectCauseText(cause, target));
        QVERIFY(!outcome.text.contains(QString::fromLatin1(target.AcctPass)));
        QVERIFY(!outcome.text.contains(QString::fromLatin1(target.ProxyPass)));
        if (cause == TConnectCause::ccPasswordTooLong) {
            // Refused before anything was sent, with the field named.
            QVERIFY(steps.isEmpty());
            QCOMPARE(m_relay->stats().loginFrames, loginsBefore);
            QVERIFY(outcome.text.contains(fault == "longacct" ? QStringLiteral("cloud account password") : QStringLiteral("proxy password")));
            return;
        }
        // Every remaining row begins by resolving the server name set in cloudTarget.
        QCOMPARE(steps.value(0), TConnectStep::csResolving);
        // An unresolvable name ends the attempt after csResolving, with no address recorded.
        if (fault == "name") {
            QCOMPARE(steps.size(), 1);
            QVERIFY(outcome.address.isEmpty());
            return;
        }
        // Past resolution, localhost has become the loopback address and the outcome records it.
        QCOMPARE(outcome.address, QByteArray("127.0.0.1"));
        if (proxy) {
            // The resolved address is what the session uses.
            QCOMPARE(proxy->CloudServer(), QByteArray("127.0.0.1"));
            QVERIFY(proxy->Connected());
            QCOMPARE(steps, (QList<TConnectStep>{TConnectStep::csResolving, TConnectStep::csConnecting,
                                                 TConnectStep::csLoggingIn, TConnectStep::csBinding}));
        }
    }

    // The relay drops the link during the bind: the attempt ends at once with its own cause, not
    // after the phases' time-outs.
    void relayClosesDuringBind()
    {
        // The bind is left unanswered so the attempt is certainly waiting in the bind when the
        // relay closes.
        m_relay->setAnswerBind(false);
        TCloudTarget target = cloudTarget();
        // With a 20 s phase limit, an end well under 20 s can only come from the closed link; the
        // 200 ms limit is restored after the join so later tests keep it.
        registerCloudTransfer(20000);
        TConnectOutcome outcome;
        std::unique_ptr<TNetProxy> proxy;
        QElapsedTimer clock;
        clock.start();
        // ConnectCloud blocks, so it runs on its own thread while this thread watches the relay
        // and closes its clients.
        std::thread attempt([&] { proxy = TConnectSequence().ConnectCloud(target, outcome); });
        // Waiting until the relay has counted a bind makes sure the close lands during the bind
        // phase.
        QTRY_VERIFY_WITH_TIMEOUT(m_relay->stats().binds >= 1, 10000);
        m_relay->closeAllClients();
        attempt.join();
        registerCloudTransfer(200);
        QCOMPARE(outcome.cause, TConnectCause::ccRelayClosed);
        QCOMPARE(outcome.cloudCode, 0);
        QVERIFY(!proxy);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
    }

    // Teardown while a login waits for an answer that never comes: the attempt gives up at once.
    void abortReleasesAWaitingLogin()
    {
        // Same drop fault as the local silent row, with a 60 s loginMs, so only the abort can end
        // the wait quickly.
        m_sim->addFault(SimFault::drop(0x02));
        TConnectLimits limits;
        limits.loginMs = 60000;
        TConnectSequence sequence(limits);
        TConnectAbort abort;
        sequence.setAbort(&abort);
        TConnectOutcome outcome;
        std::unique_ptr<TNetProxy> proxy;
        // Written by the worker thread when csLoggingIn is reported and read here, hence atomic.
        std::atomic<bool> loggingIn{false};
        const TLocalTarget target = lanTarget();
        std::thread attempt([&] {
            proxy = sequence.ConnectLocal(target, outcome, [&](TConnectStep s) {
                if (s == TConnectStep::csLoggingIn)
                    loggingIn = true;
            });
        });
        QTRY_VERIFY_WITH_TIMEOUT(loggingIn.load(), 10000);
        QElapsedTimer clock;
        clock.start();
        // Called from the test thread while the worker is blocked in the login.
        abort.abort();
        attempt.join();
        QCOMPARE(outcome.cause, TConnectCause::ccCancelled);
        QVERIFY(!proxy);
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        // An aborted sequence makes no further attempt.
        QVERIFY(!sequence.ConnectLocal(target, outcome));
        QCOMPARE(outcome.cause, TConnectCause::ccCancelled);
    }

    // Checks exact sentences for a local login refusal and a cloud bind refusal with code 9, and
    // that cloudCodeOf returns the given code for ccBindRefused and 0 for ccRelayClosed when none
    // is given.
    void causeTextsNameWhatToDo()
    {
        TLocalTarget lan;
        lan.IP = "10.1.2.3";
        lan.Port = 8900;
        lan.BD_RM_MS_Nbr = "0001000051";
        lan.Account = "admin";
        QCOMPARE(connectCauseText(TConnectCause::ccLoginRefused, lan),
                 QStringLiteral("The proxy at 10.1.2.3:8900 refused the login of account admin. "
                                "Check the account and its password and connect again."));
        // What only the application knows (the number found by the search) stays out of the sentence.
        const QString withNumber = connectCauseText(TConnectCause::ccNoTcpConnection, lan);
        // Clearing the number and comparing shows the no-connection sentence does not depend on
        // BD_RM_MS_Nbr.
        lan.BD_RM_MS_Nbr.clear();
        QCOMPARE(connectCauseText(TConnectCause::ccNoTcpConnection, lan), withNumber);
        TCloudTarget relay;
        relay.Server = "relay.example";
        relay.Port = 8860;
        relay.ProxyID = "P1";
        QCOMPARE(connectCauseText(TConnectCause::ccBindRefused, relay, 9),
                 QStringLiteral("The cloud server relay.example:8860 refused to bind proxy P1 (code 9). Ask the cloud "
                                "operator what the code means."));
        QCOMPARE(cloudCodeOf(TConnectCause::ccBindRefused, -11), -11);
        QCOMPARE(cloudCodeOf(TConnectCause::ccRelayClosed), 0);
    }
};

// QTEST_GUILESS_MAIN creates a QCoreApplication, giving the QTRY_ waits an event loop without a
// GUI.
QTEST_GUILESS_MAIN(TestConnectSequence)
#include "tst_connectsequence.moc"
