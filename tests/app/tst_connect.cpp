// The connect workflow driven as the installer drives it: the real dialogs, clicks and keys, against
// the simulated proxy (discovery on loopback, TCP link) and the simulated cloud relay.

#include "support_AppFixture.h"

#include "app/AppObjects.h"
#include "app/QueuedReceivers.h"
#include "proxy/CloudTransferRegistration.h"
#include "app/TMainForm.h"
#include "app/TSetting.h"
#include "app/dialogs/TAutoProxySearchForm.h"
#include "app/dialogs/TCloudConnectForm.h"
#include "app/dialogs/TConnectWorkflow.h"
#include "app/dialogs/TLastProxySearchForm.h"
#include "app/dialogs/TProxySearchForm.h"
#include "app/dialogs/TSelectConnectOptionForm.h"
#include "ops/TSessionService.h"
#include "protocol/UdpDatagramSocket.h"
#include "proxy/TNetProxy.h"
#include "proxy/TProxyInfo.h"
#include "sim/discovery/SimDiscoveryResponder.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/relay/SimRelay.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <thread>

using namespace kerno;
using namespace kerno::sim;
using kerno::test::AppHome;

namespace {

// The site's LAN login password. Site configures the simulated host with it and App writes it as
// the factory password, so a test that keeps it sees the login accepted and one that swaps in
// another value sees a refusal.
const QByteArray kDevPass = "site-pw-37";
// The relay's one account and its password, then the proxy ID and password that Relay registers.
// Each cloud failure row changes just one of these four values.
const QByteArray kCusAcct = "installer";
const QByteArray kCusPass = "cus-pw-5";
const QByteArray kProxyID = "P-0042";
const QByteArray kProxyPass = "proxy-pw-9";

quint16 freeUdpPort()
{
    UdpDatagramSocket probe;
    return probe.bind(0x7F000001, 0, false) ? probe.localPort() : 0;
}

// Returns a loopback TCP port that nothing listens on: it listens on port 0, reads the port it was
// given, then closes. A connect to it is refused. The "no TCP connection" rows and the relay's
// "P-OFF" entry rely on this.
quint16 closedTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Plays the user in front of modal windows: each step waits for the named modal window (a
// QMessageBox when the name is "box") and acts on it; an action that returns false is tried again.
class ModalDriver : public QObject
{
public:
    using Action = std::function<bool(QWidget *)>;

    // Polls every 20 ms. The timer belongs to the driver, so it keeps firing inside the nested
    // event loop of any exec() that the test or the workflow starts.
    ModalDriver()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::tick);
        m_timer.start();
    }
    // Steps run strictly in the order they are added. Only the front step is matched against the
    // current modal window, so a step for a later window waits until the earlier ones have
    // finished.
    void on(const QString &name, Action action) { m_steps.push_back({name, std::move(action)}); }
    // Records a message box's text (and its detail) and presses OK.
    void box()
    {
        // The box is named "box" whatever its objectName is. text() goes to messages and
        // informativeText() goes to details, in matching order.
        on(QStringLiteral("box"), [this](QWidget *w) {
            auto *mb = static_cast<QMessageBox *>(w);
            messages << mb->text();
            details << mb->informativeText();
            // Pressing OK closes the box and ends its exec(), so the code that opened it carries
            // on.
            mb->button(QMessageBox::Ok)->click();
            return true;
        });
    }
    // True once every step added with on() or box() has run and returned true.
    bool allDone() const { return m_steps.empty(); }
    QStringList messages;
    QStringList details;
    // Only a change of window adds an entry, so a window that stays up across many ticks is listed
    // once.
    QStringList seen; // every modal window met, in order

private:
    // Each tick looks at the active modal window. It records the window in seen if it is new, and
    // if that window's name matches the front step, hands the step to a deferred call.
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        // Dialogs are matched by objectName, for example "SelectConnectOptionForm"; every
        // QMessageBox shares the name "box".
        const QString name = qobject_cast<QMessageBox *>(w) ? QStringLiteral("box") : w->objectName();
        // m_last is a QPointer, so once the previous window is destroyed it reads null and the
        // next window is always recorded.
        if (seen.isEmpty() || m_last != w) {
            seen << name;
            m_last = w;
        }
        // m_busy keeps a second step from being dispatched while one is still waiting in its
        // single-shot call. A name mismatch leaves the step queued for a later window.
        if (m_busy || m_steps.empty() || m_steps.front().name != name)
            return;
        // The action runs from a fresh call: it may open a modal window itself, and this timer does
        // not fire again while its own handler runs.
        m_busy = true;
        // The step is moved off the queue before it runs. If its action declines or the window is
        // gone, the deferred call pushes it back to the front, so the next tick tries the same
        // step again.
        auto step = std::make_shared<Step>(std::move(m_steps.front()));
        m_steps.pop_front();
        // A QPointer, so a window that closes between this tick and the deferred call reads null,
        // and the step is requeued instead of touching a deleted widget.
        QPointer<QWidget> target(w);
        // With this as the context object, the call is dropped if the driver is destroyed before
        // it runs.
        QTimer::singleShot(0, this, [this, step, target] {
            // Cleared before the action runs. An action that opens its own modal window through
            // exec() blocks here, and ticks during that nested loop must be free to dispatch the
            // next step.
            m_busy = false;
            if (!target || !step->action(target))
                m_steps.push_front(std::move(*step));
        });
    }
    struct Step
    {
        QString name;
        Action action;
    };
    std::deque<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    bool m_busy = false;
};

// Looks up a descendant of w by objectName, at any depth. It returns null when no widget of type T
// has that name.
template <typename T>
T *child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

// Clicks the named button with the left mouse button and always returns true, so a step can end
// with it.
bool click(QWidget *w, const char *button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
    return true;
}

// A simulated site behind a proxy at 127.0.0.2 that answers searches on a free discovery port.
struct Site
{
    // repliesPerRequest is how many answers the responder sends to each search; linked is copied
    // into each answer's linked flag. Tests pass "1" for a proxy reported as linked and use the
    // default "0" otherwise.
    explicit Site(int repliesPerRequest = 1, QByteArray linked = "0")
    {
        SimConfig config;
        // Port 0 lets the host pick its own port; options() later reads it back through
        // host->port().
        config.port = 0;
        config.bindAddress = QStringLiteral("127.0.0.2");
        config.password = kDevPass;
        host = std::make_unique<SimHost>(config, SimSiteGenerator::generate(12, 5));
        const auto started = host->start();
        // A start failure is only logged. The test goes on and fails at its own checks.
        if (!started)
            qWarning("sim: %s", qPrintable(started.error()));
        // The number and serial are read back from the generated site, so expectations follow
        // whatever the generator produced.
        const SimSite snapshot = host->site();
        number = snapshot.proxy()->number;
        serial = snapshot.proxy()->serial;
        // Each Site gets its own discovery port, so a search only ever reaches this site's
        // responder.
        discoveryPort = freeUdpPort();
        SimDiscoveryConfig dc;
        dc.port = discoveryPort;
        dc.joinInterface = "127.0.0.1";
        dc.deviceAddress = "127.0.0.2";
        dc.answer.deviceAddr = number;
        dc.answer.mfgSn = serial;
        dc.answer.ipAddr = "127.0.0.2";
        dc.answer.linked = linked;
        dc.answer.repliesPerRequest = repliesPerRequest;
        responder = std::make_unique<SimDiscoveryResponder>(dc);
        if (auto ok = responder->start(); !ok)
            qWarning("responder: %s", qPrintable(ok.error()));
    }
    // Points the workflow's multicast search and its LAN connect at this site.
    TConnectWorkflow::Options options() const
    {
        TConnectWorkflow::Options o;
        o.discovery.port = discoveryPort;
        o.discovery.interfaceAddress = "127.0.0.1";
        o.lanPort = host->port();
        // The automatic and manual searches always run their whole window, and the site's answer must
        // arrive inside it: short, but longer than a starved responder thread is held off.
        o.lastSearchMs = 1500;
        o.autoSearchMs = 1500;
        o.manualSearchMs = 1500;
        return o;
    }
    std::unique_ptr<SimHost> host;
    std::unique_ptr<SimDiscoveryResponder> responder;
    QByteArray number;
    QByteArray serial;
    quint16 discoveryPort = 0;
};

// The application as main() builds it, with the factory password configured for the site.
struct App
{
    // The defaults file is written before AppObjects is built, so it is loaded with factory user
    // admin and kDevPass. That is why the option dialog comes up with this login already filled
    // in.
    explicit App(const TConnectWorkflow::Options &options)
    {
        home.writeFile(QStringLiteral("ConnectDefaults.ini"),
                       "[Connect]\nFactoryUser=admin\nFactoryPassword=" + kDevPass + "\n");
        objects = std::make_unique<AppObjects>(home.options());
        TMainForm::Options mo;
        mo.openResServer = false;
        mo.fillWorkArea = false;
        mainForm = std::make_unique<TMainForm>(*objects, mo);
        workflow = std::make_unique<TConnectWorkflow>(*mainForm, objects->setting(), objects->connectDefaults(), options);
        // The Connect action calls through this->workflow at the time it is triggered, so a test
        // that replaces workflow, as cloudConnects does, has the action run the new one.
        mainForm->setConnectWorkflow([this] { workflow->RunConnectWorkflow(); });
    }
    // Destroys things in the order workflow, mainForm, objects: the workflow was built on the form
    // and on settings held by objects, and the form was built from objects.
    ~App()
    {
        workflow.reset();
        mainForm.reset();
        objects.reset();
    }
    // Returns null if the form has no QAction with that objectName.
    QAction *action(const char *name) const { return mainForm->findChild<QAction *>(QLatin1String(name)); }
    // The text of the main window's first status panel, which reads "Connected to:…" while a
    // session is up and is empty otherwise.
    QString status() const { return mainForm->statusPanel(0)->text(); }
    // Waits until the workflow's run is over (its network waits end in result handlers).
    bool waitIdle() const { return QTest::qWaitFor([this] { return !workflow->running(); }, 60000); }
    // "Connect" (File menu) as the user chooses it; returns when the workflow is over.
    void runConnect()
    {
        // The driver steps must be registered before this call. The workflow's dialogs run from
        // here, and the wait afterwards covers the network work that ends in result handlers.
        action("actConnect")->trigger();
        QVERIFY(waitIdle());
    }
    // The workflow's LAN connect, waited for.
    bool connectLocal(const QByteArray &ip, quint16 port, const QByteArray &serial, const QByteArray &number,
                      const QByteArray &password, const QByteArray &account)
    {
        // If the callback has not fired within 60 s, result stays empty and value_or reports the
        // attempt as failed.
        std::optional<bool> result;
        workflow->ConnectLocal(ip, port, serial, number, password, account, [&](bool ok) { result = ok; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 60000);
        return result.value_or(false);
    }
    bool openCloud(const QByteArray &server, quint16 port, const QByteArray &proxyPass, const QByteArray &proxyID,
                   const QByteArray &acctPass, const QByteArray &acct)
    {
        std::optional<bool> result;
        workflow->OpenCloudConnection(server, port, proxyPass, proxyID, acctPass, acct, [&](bool ok) { result = ok; });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 60000);
        return result.value_or(false);
    }
    // Reads something of the live session on the service's thread.
    template <class F>
    auto onSession(F f) -> decltype(f(static_cast<TNetProxy *>(nullptr)))
    {
        using R = decltype(f(static_cast<TNetProxy *>(nullptr)));
        std::optional<R> result;
        mainForm->Session().Run(mainForm.get(), f, [&](R r) { result = std::move(r); });
        (void)QTest::qWaitFor([&] { return result.has_value(); }, 20000);
        return result.value_or(R{});
    }
    // Command states: Connect, Disconnect, Close, Scan, Compare, Enter program mode.
    QString states() const
    {
        // One character per command, '1' when it is enabled. For example, kConnected "011111"
        // means Connect is disabled and the other five are enabled.
        QString s;
        for (const char *n : {"actConnect", "actDisconnect", "actClose", "tbScan", "actCompare", "actEnterProgMode"})
            s += action(n)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }
    // Reads the settings file from disk again with the user keys, so the checks see what was
    // actually written rather than the in-memory settings.
    TSetting reloadSettings() const { return TSetting(home.settingsFile(), &objects->userKeys()); }

    // Declared first, so it is destroyed last: the temporary folder outlives every object that may
    // still write into it.
    AppHome home;
    std::unique_ptr<AppObjects> objects;
    std::unique_ptr<TMainForm> mainForm;
    std::unique_ptr<TConnectWorkflow> workflow;
};

// code stays -1 when the process did not finish in time or did not exit normally; err then stays
// empty for a time-out.
struct KernoRun
{
    int code = -1;
    QString err;
};

// Runs the command line with secrets in its environment, as an installer's script would.
KernoRun runKerno(const QStringList &args, const QMap<QString, QString> &secrets)
{
    // Secrets travel in the environment, added on top of the current one, never on the command
    // line.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (auto it = secrets.begin(); it != secrets.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
    // Closes the child's standard input, so any read from it sees end of input instead of waiting.
    process.closeWriteChannel();
    KernoRun run;
    // After 60 s the child is killed and reaped, and the run is reported with code -1 and no error
    // text.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash counts as -1, so only a normal exit gives the program's own code; tests expect 3 for
    // a failed connect.
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Trimmed, so the text can be compared exactly with connectCauseText().
    run.err = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return run;
}

// How long this thread has waited, ready to run, for a processor (Linux schedstat); 0 where the
// kernel does not count it.
qint64 runQueueWaitMs()
{
    // Linux's schedstat line holds time on a processor, time spent waiting in the run queue, and a
    // count of time slices, with the two times in nanoseconds.
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    // On systems without this file the result is 0, so the stall correction removes nothing.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    // The second field in milliseconds. For example, "912000000 45000000 77" gives 45. Fewer than
    // two fields gives 0.
    return fields.size() >= 2 ? fields.at(1).toLongLong() / 1000000 : 0;
}

// Values of App::states() with no session and with a live one.
const QString kDisconnected = QStringLiteral("100000");
const QString kConnected = QStringLiteral("011111");

} // namespace

// Registered so TConnectCause can be a QTest data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(kerno::TConnectCause)

class TestConnect : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test function, so the registration holds for every cloud test
    // below.
    void initTestCase() { registerCloudTransfer(150); }

    void optionDialogFirstStart();
    void optionDialogLastConnection_data();
    void optionDialogLastConnection();
    void optionDialogChecks_data();
    void optionDialogChecks();

    void autoSearchConnects();
    void autoSearchAllLinkedStaysOpen();
    void lastProxyConnects();
    void lastProxyLinkedGoesToManual();
    void manualListsEachProxyOnce();
    void manualChecks();
    void manualNothingFoundHintsAndTypedAddress();
    void manualTypedAddressConnects();
    void manualLoginFailure();
    void reconnectReplacesProxy();
    void windowStaysResponsiveWhileConnecting();

    void cloudDialogChecks_data();
    void cloudDialogChecks();
    void cloudConnects();
    void cloudFailures_data();
    void cloudFailures();
    void cloudUnresolvable();
    void lastCloudConnection();
    void sameCauseThroughKernoAndTheApp_data();
    void sameCauseThroughKernoAndTheApp();

    void queuedReceiverFreesUndelivered();
    void screenshots();
};

void TestConnect::optionDialogFirstStart()
{
    // A fresh home has no last connection, so the "last" option must be disabled and the automatic
    // search preselected.
    AppHome home;
    AppObjects objects(home.options());
    TSelectConnectOptionForm form(objects.setting(), "admin", "pw");
    QCOMPARE(form.windowTitle(), QStringLiteral("Select connect option"));
    QVERIFY(!child<QRadioButton>(&form, "rbLast")->isEnabled());
    QVERIFY(child<QRadioButton>(&form, "rbAuto")->isChecked());
    QCOMPARE(child<QLineEdit>(&form, "edUser")->text(), QStringLiteral("admin"));
    QCOMPARE(child<QLineEdit>(&form, "edPassword")->echoMode(), QLineEdit::Password);
    // The window offers no system menu.
    QVERIFY(!(form.windowFlags() & Qt::WindowSystemMenuHint));
    // The cloud option needs no LAN login.
    form.show();
    QTest::mouseClick(child<QRadioButton>(&form, "rbCloud"), Qt::LeftButton);
    QVERIFY(!child<QLineEdit>(&form, "edUser")->isEnabled());
    QVERIFY(!child<QLineEdit>(&form, "edPassword")->isEnabled());
    QTest::mouseClick(child<QRadioButton>(&form, "rbManual"), Qt::LeftButton);
    QVERIFY(child<QLineEdit>(&form, "edUser")->isEnabled());
}

// Each row blanks one remembered field, or none. A local connection needs serial, number and
// password. A cloud one needs proxy password and ID but no serial: "cloud complete" blanks the
// serial and is still usable.
void TestConnect::optionDialogLastConnection_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("emptyField");
    QTest::addColumn<bool>("usable");
    QTest::newRow("local complete") << QByteArray("Local") << QByteArray() << true;
    QTest::newRow("local no serial") << QByteArray("Local") << QByteArray("sn") << false;
    QTest::newRow("local no number") << QByteArray("Local") << QByteArray("nbr") << false;
    QTest::newRow("local no password") << QByteArray("Local") << QByteArray("pass") << false;
    QTest::newRow("cloud complete") << QByteArray("Cloud") << QByteArray("sn") << true;
    QTest::newRow("cloud no proxy password") << QByteArray("Cloud") << QByteArray("pass") << false;
    QTest::newRow("cloud no proxy id") << QByteArray("Cloud") << QByteArray("acct") << false;
    QTest::newRow("no type") << QByteArray() << QByteArray() << false;
}

void TestConnect::optionDialogLastConnection()
{
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, emptyField);
    QFETCH(bool, usable);
    AppHome home;
    AppObjects objects(home.options());
    TSetting &s = objects.setting();
    s.setLastConnectType(type);
    s.setLastProxyIP("127.0.0.2");
    // Each field is filled unless the row names it in emptyField.
    s.setLastProxyMFG_SN(emptyField == "sn" ? QByteArray() : QByteArray("SN1"));
    s.setLastProxyBD_RM_MS_Nbr(emptyField == "nbr" ? QByteArray() : QByteArray("0001000051"));
    s.setLastProxyPass(emptyField == "pass" ? QByteArray() : QByteArray("pw"));
    s.setLastProxyAcct(emptyField == "acct" ? QByteArray() : QByteArray("admin"));
    TSelectConnectOptionForm form(s, "admin", "pw");
    // "Last" is enabled and preselected exactly when the stored connection is complete; otherwise
    // "auto" is preselected.
    QCOMPARE(child<QRadioButton>(&form, "rbLast")->isEnabled(), usable);
    QCOMPARE(child<QRadioButton>(&form, "rbLast")->isChecked(), usable);
    QCOMPARE(child<QRadioButton>(&form, "rbAuto")->isChecked(), !usable);
}

// result is the form's Option() after exec. The rows show 0 when refused and cancelled, 2 for
// auto, 3 for manual and 4 for cloud.
void TestConnect::optionDialogChecks_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("result");
    QTest::newRow("auto no user") << "rbAuto" << "  " << "pw" << "Please input proxy account!" << 0;
    QTest::newRow("auto no password") << "rbAuto" << "admin" << " " << "Please input proxy password" << 0;
    // Spaces around the login are trimmed before the check and in the result, as the later
    // UserName() and Password() checks show.
    QTest::newRow("auto trimmed") << "rbAuto" << " admin " << " pw " << "" << 2;
    QTest::newRow("manual needs nothing here") << "rbManual" << "" << "" << "" << 3;
    QTest::newRow("cloud") << "rbCloud" << "" << "" << "" << 4;
}

void TestConnect::optionDialogChecks()
{
    QFETCH(QString, option);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(int, result);
    AppHome home;
    AppObjects objects(home.options());
    TSelectConnectOptionForm form(objects.setting(), "admin", "pw");
    ModalDriver driver;
    // The fields are retyped only while enabled; the cloud option disables them, so that row
    // leaves them alone.
    driver.on(QStringLiteral("SelectConnectOptionForm"), [&](QWidget *w) {
        QTest::mouseClick(w->findChild<QRadioButton *>(option), Qt::LeftButton);
        auto *edUser = child<QLineEdit>(w, "edUser");
        auto *edPassword = child<QLineEdit>(w, "edPassword");
        if (edUser->isEnabled()) {
            edUser->clear();
            QTest::keyClicks(edUser, user);
            edPassword->clear();
            QTest::keyClicks(edPassword, password);
        }
        return click(w, "btnOK");
    });
    // After the message the form stays open. A second step cancels it, or exec() would never
    // return.
    if (!message.isEmpty()) {
        driver.box();
        driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) { return click(w, "btnCancel"); });
    }
    // exec() runs a nested event loop; the driver's timer fires inside it and carries out the
    // steps.
    const int code = form.exec();
    QCOMPARE(driver.messages, message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(form.Option(), result);
    // The dialog is accepted exactly when an option was taken.
    QCOMPARE(code == QDialog::Accepted, result != 0);
    if (result == 2) {
        QCOMPARE(form.UserName(), QByteArray("admin"));
        QCOMPARE(form.Password(), QByteArray("pw"));
    }
}

void TestConnect::autoSearchConnects()
{
    Site site;
    App app(site.options());
    QCOMPARE(app.states(), kDisconnected);
    QVERIFY(app.status().isEmpty());

    ModalDriver driver;
    // Returns false until "auto" is checked, so the step is retried on later ticks.
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        // First start: the automatic search is the choice, the login prefilled from the configuration.
        if (!child<QRadioButton>(w, "rbAuto")->isChecked())
            return false;
        // Space activates the focused push button as a key press would.
        QTest::keyClick(child<QPushButton>(w, "btnOK"), Qt::Key_Space);
        return true;
    });
    // Returns true only once the label reads "Search Proxy ...". The step never closes the form:
    // the search ends by itself and the workflow goes on.
    driver.on(QStringLiteral("AutoProxySearchForm"), [](QWidget *w) {
        return w->findChild<QLabel *>()->text() == QStringLiteral("Search Proxy ...");
    });
    app.runConnect();
    QVERIFY(driver.allDone());
    QCOMPARE(driver.messages, QStringList());
    // Exactly two windows and no message box along the way.
    QCOMPARE(driver.seen, (QStringList{"SelectConnectOptionForm", "AutoProxySearchForm"}));

    QVERIFY(app.mainForm->HasProxy());
    QVERIFY(app.mainForm->Session().isConnected());
    QCOMPARE(app.status(), QStringLiteral("Connected to:") + QString::fromLatin1(site.number) + "-127.0.0.2");
    QCOMPARE(app.states(), kConnected);
    // Checked on the session's thread: the session's proxy is the one CurrentNetProxy() reports
    // there.
    QCOMPARE(app.onSession([](TNetProxy *proxy) { return proxy == CurrentNetProxy(); }), true);
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // Remembered on disk, the password not readable there.
    const TSetting saved = app.reloadSettings();
    QCOMPARE(saved.LastConnectType(), QByteArray("Local"));
    QCOMPARE(saved.LastProxyIP(), QByteArray("127.0.0.2"));
    QCOMPARE(saved.LastProxyMFG_SN(), site.serial);
    QCOMPARE(saved.LastProxyBD_RM_MS_Nbr(), site.number);
    QCOMPARE(saved.LastProxyAcct(), QByteArray("admin"));
    QCOMPARE(saved.LastProxyPass(), kDevPass);
    QVERIFY(!app.home.readFile(QStringLiteral("Kerno-Device.cfg")).contains(kDevPass));

    // "Disconnect" frees the session and gives the commands back.
    app.action("actDisconnect")->trigger();
    // Checked straight after trigger with no wait: the disconnect takes effect synchronously.
    QVERIFY(!app.mainForm->HasProxy());
    QCOMPARE(app.states(), kDisconnected);
    QVERIFY(app.status().isEmpty());
}

void TestConnect::autoSearchAllLinkedStaysOpen()
{
    // Every reply is marked linked, so the search finds the proxy but has none it can take.
    Site site(1, "1");
    TAutoProxySearchForm form(site.options().discovery);
    form.setSearchTimeoutMs(1500);
    form.show();
    // Waits until the replies are in and the search has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!form.replies().empty() && !form.searching(), 10000);
    // Stopped, still open: the user closes it.
    QVERIFY(form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
}

void TestConnect::lastProxyConnects()
{
    Site site;
    App app(site.options());
    TSetting &s = app.objects->setting();
    s.setLastConnectType("Local");
    s.setLastProxyIP("10.9.9.9"); // the proxy moved: the search finds where it is now
    s.setLastProxyMFG_SN(site.serial);
    s.setLastProxyBD_RM_MS_Nbr(site.number);
    s.setLastProxyAcct("admin");
    s.setLastProxyPass(kDevPass);

    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        if (!child<QRadioButton>(w, "rbLast")->isChecked())
            return false;
        return click(w, "btnOK");
    });
    app.runConnect();
    // The first window is the option dialog. The manual search never shows, because the search for
    // the last proxy found it at its new address.
    QCOMPARE(driver.seen.value(0), QStringLiteral("SelectConnectOptionForm"));
    QVERIFY(!driver.seen.contains(QStringLiteral("ProxySearchForm")));
    QCOMPARE(driver.messages, QStringList());
    QCOMPARE(app.states(), kConnected);
    QCOMPARE(app.status(), QStringLiteral("Connected to:") + QString::fromLatin1(site.number) + "-127.0.0.2");
    // The address is updated on disk to where the proxy was found.
    QCOMPARE(app.reloadSettings().LastProxyIP(), QByteArray("127.0.0.2"));
}

void TestConnect::lastProxyLinkedGoesToManual()
{
    Site site(1, "1");
    TConnectWorkflow::Options o = site.options();
    // The limit of 20 s against the 10 s bound below shows that the linked reply cut the search
    // short.
    o.lastSearchMs = 20000; // a linked answer ends the search at once, not the limit
    App app(o);
    TSetting &s = app.objects->setting();
    s.setLastConnectType("Local");
    s.setLastProxyIP("127.0.0.2");
    s.setLastProxyMFG_SN(site.serial);
    s.setLastProxyBD_RM_MS_Nbr(site.number);
    s.setLastProxyAcct("admin");
    s.setLastProxyPass(kDevPass);

    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) { return click(w, "btnOK"); });
    // Cancelling the manual search ends the workflow without a connection.
    driver.on(QStringLiteral("ProxySearchForm"), [](QWidget *w) { return click(w, "btnCancel"); });
    QElapsedTimer timer;
    timer.start();
    app.runConnect();
    QVERIFY(timer.elapsed() < 10000);
    // The search dialog may close before the driver notices it; the manual search that follows stays.
    QCOMPARE(driver.seen.value(0), QStringLiteral("SelectConnectOptionForm"));
    // Whatever came in between, the manual search form is the last window met.
    QCOMPARE(driver.seen.last(), QStringLiteral("ProxySearchForm"));
    QVERIFY(driver.allDone());
    QVERIFY(!app.mainForm->HasProxy());
    QCOMPARE(app.states(), kDisconnected);
}

void TestConnect::manualListsEachProxyOnce()
{
    // Three replies to each request, yet the grid must show the proxy once.
    Site site(3);
    App app(site.options());
    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        QTest::mouseClick(child<QRadioButton>(w, "rbManual"), Qt::LeftButton);
        return click(w, "btnOK");
    });
    int rows = -1;
    driver.on(QStringLiteral("ProxySearchForm"), [&](QWidget *w) {
        auto *search = static_cast<TProxySearchForm *>(w);
        // Waits until the search has finished (Search enabled again) and a row is present.
        if (!child<QPushButton>(w, "btnSearch")->isEnabled() || search->grid()->rowCount() == 0)
            return false;
        rows = search->grid()->rowCount();
        QTableWidget *grid = search->grid();
        if (grid->item(0, TProxySearchForm::colIP)->text() != QStringLiteral("127.0.0.2")
            || grid->item(0, TProxySearchForm::colNumber)->text() != QString::fromLatin1(site.number)
            || grid->item(0, TProxySearchForm::colMFG_SN)->text() != QString::fromLatin1(site.serial)
            || grid->item(0, TProxySearchForm::colLinked)->checkState() != Qt::Unchecked
            || !grid->isColumnHidden(TProxySearchForm::colRemark))
            rows = -2;
        // A double click on the row connects.
        const QRect cell = grid->visualItemRect(grid->item(0, 0));
        // A double click is a press, a release and a double-click press, as a mouse sends it.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        return true;
    });
    app.runConnect();
    QCOMPARE(rows, 1);
    QCOMPARE(driver.messages, QStringList());
    QCOMPARE(app.states(), kConnected);
    QCOMPARE(app.status(), QStringLiteral("Connected to:") + QString::fromLatin1(site.number) + "-127.0.0.2");
}

void TestConnect::manualChecks()
{
    // Linked site: the row's linked flag starts checked, which gives the second refusal.
    Site site(1, "1");
    TProxySearchForm form(site.options().discovery, "admin", kDevPass, site.host->port());
    form.setSearchMs(1500);
    ModalDriver driver;
    // One box step for each of the four refusals below, answered in order.
    driver.box();
    driver.box();
    driver.box();
    driver.box();
    form.show();
    // Before any answer: nothing to pick.
    form.ConnectClicked();
    // Waits up to 10 s for the site's reply to fill the grid.
    QTRY_COMPARE_WITH_TIMEOUT(form.grid()->rowCount(), 1, 10000);
    QTRY_VERIFY(child<QPushButton>(&form, "btnConnect")->isEnabled());
    QTest::mouseClick(child<QPushButton>(&form, "btnConnect"), Qt::LeftButton);
    // Not linked from here on (the grid's flag is what the check reads).
    form.grid()->item(0, TProxySearchForm::colLinked)->setCheckState(Qt::Unchecked);
    // A login of blanks is refused as empty.
    child<QLineEdit>(&form, "edUser")->setText(QStringLiteral(" "));
    QTest::mouseClick(child<QPushButton>(&form, "btnConnect"), Qt::LeftButton);
    child<QLineEdit>(&form, "edUser")->setText(QStringLiteral(" admin"));
    child<QLineEdit>(&form, "edPassword")->setText(QStringLiteral("  "));
    QTest::mouseClick(child<QPushButton>(&form, "btnConnect"), Qt::LeftButton);
    QCOMPARE(driver.messages, (QStringList{"Please select one proxy!", "This proxy is connected by other",
                                           "Please input proxy account!", "Please input proxy password"}));
    // After four refusals the form is still open and not yet accepted.
    QVERIFY(form.isVisible());
    child<QLineEdit>(&form, "edPassword")->setText(QStringLiteral("p w "));
    QTest::mouseClick(child<QPushButton>(&form, "btnConnect"), Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The login as typed; the port is the LAN proxy's.
    QCOMPARE(form.Account(), QByteArray(" admin"));
    QCOMPARE(form.Password(), QByteArray("p w "));
    QCOMPARE(form.ProxyIP(), QByteArray("127.0.0.2"));
    // The port passed to the constructor is the one reported for the chosen row.
    QCOMPARE(form.ProxyPort(), site.host->port());
    QCOMPARE(form.BD_RM_MS_Nbr(), site.number);
}

// A search that finds nothing says what to try; a typed address with Enter in the password field
// is the proxy to connect to, with no number or serial known.
void TestConnect::manualNothingFoundHintsAndTypedAddress()
{
    // A fresh port with no responder, so the search ends with no replies.
    TMulticastOptions nobody;
    nobody.port = freeUdpPort();
    nobody.interfaceAddress = "127.0.0.1";
    // 8900 is the port the typed address gets, as ProxyPort() shows below.
    TProxySearchForm form(nobody, "admin", kDevPass, 8900);
    form.setSearchMs(300);
    ModalDriver driver;
    driver.box();
    form.show();
    // The hint is hidden while the search runs and appears once it ends empty, within the 300 ms
    // window.
    QVERIFY(!form.hint()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(form.hint()->isVisible(), 10000);
    QCOMPARE(form.grid()->rowCount(), 0);
    QVERIFY(form.hint()->text().contains(QStringLiteral("type the proxy's address")));

    auto *address = child<QLineEdit>(&form, "edAddress");
    auto *password = child<QLineEdit>(&form, "edPassword");
    // An address with three parts is refused with a message and the form stays open.
    address->setText(QStringLiteral("10.0.0"));
    // Return in the password field submits the form.
    QTest::keyClick(password, Qt::Key_Return);
    QTRY_COMPARE(driver.messages.size(), 1);
    QVERIFY2(driver.messages.first().startsWith(QStringLiteral("Please input the proxy's IP address")),
             qPrintable(driver.messages.first()));
    QVERIFY(form.isVisible());

    address->setText(QStringLiteral(" 10.0.0.7 "));
    QTest::keyClick(password, Qt::Key_Return);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(form.ProxyIP(), QByteArray("10.0.0.7"));
    QCOMPARE(form.ProxyPort(), quint16(8900));
    QVERIFY(form.BD_RM_MS_Nbr().isEmpty());
    QVERIFY(form.MFG_SN().isEmpty());
    QCOMPARE(form.Account(), QByteArray("admin"));
    QCOMPARE(form.Password(), kDevPass);
    // A new search hides the hint until it is over.
    form.Search();
    QVERIFY(!form.hint()->isVisible());
}

// The whole workflow with a proxy the multicast search cannot see: the manual dialog's typed
// address is where the tool connects and logs in.
void TestConnect::manualTypedAddressConnects()
{
    Site site;
    TConnectWorkflow::Options options = site.options();
    // Points the search at a silent port while the LAN port stays the site's own.
    options.discovery.port = freeUdpPort(); // nothing answers the search
    App app(options);
    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        QTest::mouseClick(child<QRadioButton>(w, "rbManual"), Qt::LeftButton);
        return click(w, "btnOK");
    });
    driver.on(QStringLiteral("ProxySearchForm"), [](QWidget *w) {
        auto *search = static_cast<TProxySearchForm *>(w);
        // Waits for the hint, which shows that the search is over and found nothing.
        if (!search->hint()->isVisible())
            return false;
        child<QLineEdit>(w, "edAddress")->setText(QStringLiteral("127.0.0.2"));
        QTest::keyClick(child<QLineEdit>(w, "edPassword"), Qt::Key_Return);
        return true;
    });
    app.runConnect();
    QCOMPARE(driver.messages, QStringList());
    QCOMPARE(app.states(), kConnected);
    QVERIFY(app.mainForm->HasProxy() && app.mainForm->Session().isConnected());
}

void TestConnect::manualLoginFailure()
{
    Site site;
    App app(site.options());
    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        QTest::mouseClick(child<QRadioButton>(w, "rbManual"), Qt::LeftButton);
        return click(w, "btnOK");
    });
    driver.on(QStringLiteral("ProxySearchForm"), [](QWidget *w) {
        auto *search = static_cast<TProxySearchForm *>(w);
        if (search->grid()->rowCount() == 0 || !child<QPushButton>(w, "btnConnect")->isEnabled())
            return false;
        // The remembered password is replaced with a wrong one before connecting.
        child<QLineEdit>(w, "edPassword")->setText(QStringLiteral("wrong"));
        return click(w, "btnConnect");
    });
    // Added after the search step; the driver answers it only after the search step has run.
    driver.box();
    app.runConnect();
    // The main message names the proxy's number and address.
    QCOMPARE(driver.messages,
             QStringList{QStringLiteral("Can't connect to proxy:%1(127.0.0.2)").arg(QString::fromLatin1(site.number))});
    // Under the design's message, what happened and what to do.
    TLocalTarget target;
    target.IP = "127.0.0.2";
    target.Port = site.host->port();
    target.Account = "admin";
    // The detail line is the sentence for a refused login with this address, port and account.
    QCOMPARE(driver.details, QStringList{connectCauseText(TConnectCause::ccLoginRefused, target)});
    QVERIFY(!app.mainForm->HasProxy());
    QCOMPARE(app.states(), kDisconnected);
    QCOMPARE(CurrentNetProxy(), nullptr);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // Nothing remembered from a failed attempt.
    QVERIFY(app.reloadSettings().LastConnectType().isEmpty());
}

void TestConnect::reconnectReplacesProxy()
{
    Site site;
    App app(site.options());
    // The first attempt uses the right password and succeeds.
    QVERIFY(app.connectLocal("127.0.0.2", site.host->port(), site.serial, site.number, kDevPass, "admin"));
    QVERIFY(app.mainForm->HasProxy() && app.mainForm->Session().isConnected());
    // A new attempt frees the old session first, even when the new one fails.
    QVERIFY(!app.connectLocal("127.0.0.2", site.host->port(), site.serial, site.number, "bad", "admin"));
    QVERIFY(!app.mainForm->HasProxy());
    QVERIFY(!app.mainForm->Session().isConnected());
    QCOMPARE(CurrentNetProxy(), nullptr);
    QCOMPARE(app.states(), kDisconnected);
    // The failed attempt did not overwrite the password remembered from the successful one.
    QCOMPARE(app.reloadSettings().LastProxyPass(), kDevPass);
}

// The proxy answers every request 3 s late: the window keeps painting and answering meanwhile. A
// heartbeat timer measures the longest gap between its ticks on the user-interface thread, from the
// moment the connect is asked until its result arrives. Time the thread spent ready to run but
// waiting for a processor (a starved test machine) is not the program's stall and is taken out, as
// the kernel counts it; a thread blocked on the network is not waiting for a processor, so such a
// block shows in full.
void TestConnect::windowStaysResponsiveWhileConnecting()
{
    Site site;
    // Every answer from the host is held back 3000 ms.
    site.host->addFault(SimFault::delay(3000, -1, -1));
    App app(site.options());
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    // Baseline for the run-queue time, taken before the first tick.
    qint64 lastQueued = runQueueWaitMs();
    qint64 longest = 0;
    qint64 longestRaw = 0;
    int ticks = 0;
    bool measuring = true;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    // A 5 ms precise timer: any stall on the user-interface thread shows as a gap well above that.
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        if (!measuring)
            return;
        const qint64 now = clock.elapsed();
        const qint64 queued = runQueueWaitMs();
        // longestRaw keeps the raw gap between ticks; longest keeps the gap minus the run-queue
        // time added in between.
        longestRaw = std::max(longestRaw, now - last);
        // For example, ticks at 100 ms and 180 ms with run-queue time rising from 10 to 70 ms give
        // a raw gap of 80 and a corrected gap of 20.
        longest = std::max(longest, now - last - (queued - lastQueued));
        last = now;
        lastQueued = queued;
        ++ticks;
    });
    std::optional<bool> result;
    // Reset just before the start, so the first gap is measured from the start and not from the
    // site's setup.
    last = clock.elapsed();
    heartbeat.start();
    app.workflow->ConnectLocal("127.0.0.2", site.host->port(), site.serial, site.number, kDevPass, "admin",
                               [&](bool ok) {
                                   // Measurement stops the moment the result arrives, so the
                                   // teardown after the connect is not counted.
                                   measuring = false;
                                   result = ok;
                               });
    QVERIFY(QApplication::overrideCursor()); // busy as designed
    QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 30000);
    QVERIFY(*result);
    // The simulator's timer may fire a little early; well above nothing is what shows the delay applied.
    QVERIFY2(clock.elapsed() >= 2000, "the login answer came early: the delay did not apply");
    // More than ten ticks shows that the heartbeat really ran while the connect was pending.
    QVERIFY(ticks > 10);
    qInfo("longest stall while connecting: %lld ms (%lld ms with waits for a processor) over %d ticks", longest,
          longestRaw, ticks);
    // The bound on a stall, after processor waits are taken out.
    QVERIFY2(longest < 50, qPrintable(QStringLiteral("longest stall %1 ms").arg(longest)));
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    QCOMPARE(app.states(), kConnected);
}

void TestConnect::cloudDialogChecks_data()
{
    // field is the edit to overwrite, text its new content, message the expected refusal. An empty
    // field leaves the defaults as they are.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // Blanks count as empty, and an earlier empty field is reported first.
    QTest::newRow("server") << "edServer" << "   " << "Please input cloud server";
    QTest::newRow("account") << "edAccount" << "   " << "Please input cloud account";
    QTest::newRow("account password") << "edAcctPassword" << "   " << "Please input cloud account password";
    QTest::newRow("proxy id") << "edProxyID" << "   " << "Please input proxy ID";
    QTest::newRow("proxy password") << "edProxyPassword" << "" << "Please input proxy password";
    QTest::newRow("all filled") << "" << "" << "";
    // The relay's fields hold 16 bytes: a longer password used to be cut silently and then refused as
    // a wrong one.
    QTest::newRow("account password of 16 bytes") << "edAcctPassword" << "0123456789abcdef" << "";
    QTest::newRow("account password of 17 bytes")
        << "edAcctPassword" << "0123456789abcdefg" << "Cloud account password is too long (at most 16 bytes)";
    // 17 bytes is one past the 16-byte limit, for the proxy password as for the account password.
    QTest::newRow("proxy password of 17 bytes")
        << "edProxyPassword" << "0123456789abcdefg" << "Proxy password is too long (at most 16 bytes)";
    // Nine characters but eighteen bytes in UTF-8, since U+00E9 takes two bytes each, so the
    // length is counted in bytes.
    QTest::newRow("proxy password of 9 two-byte letters")
        << "edProxyPassword" << QString(9, QChar(0xE9)) << "Proxy password is too long (at most 16 bytes)";
}

void TestConnect::cloudDialogChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, message);
    AppHome home;
    // Defaults for every cloud field. The "all filled" row keeps them and must be accepted.
    home.writeFile(QStringLiteral("ConnectDefaults.ini"),
                   "[Cloud]\nServer=relay.test\nAccount=acct\nAccountPassword=apw\nProxyID=P1\nProxyPassword=ppw\n");
    const TCloudConnectDefaults defaults = TCloudConnectDefaults::load(home.path());
    TCloudConnectForm form(defaults);
    QCOMPARE(form.windowTitle(), QStringLiteral("Connect To Cloud"));
    // Default relay port 8860; the spin box allows up to 65535.
    QCOMPARE(child<QSpinBox>(&form, "sePort")->value(), 8860);
    QCOMPARE(child<QSpinBox>(&form, "sePort")->maximum(), 65535);
    QCOMPARE(child<QLineEdit>(&form, "edAcctPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(child<QLineEdit>(&form, "edProxyPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(form.Server(), QByteArray("relay.test"));
    ModalDriver driver;
    driver.on(QStringLiteral("CloudConnectForm"), [&](QWidget *w) {
        if (!field.isEmpty()) {
            // Sets a known proxy password first; the row's field then overrides it, including the
            // proxy password field itself.
            child<QLineEdit>(w, "edProxyPassword")->setText(QStringLiteral("ppw"));
            w->findChild<QLineEdit *>(field)->setText(text);
        }
        // A space typed after "acct" makes "acct "; the accepted form's Account() of "acct" shows
        // that it is trimmed. On the account row the field stays blank.
        QTest::keyClicks(child<QLineEdit>(w, "edAccount"), QStringLiteral(" "));
        return click(w, "btnOK");
    });
    if (!message.isEmpty()) {
        driver.box();
        driver.on(QStringLiteral("CloudConnectForm"), [](QWidget *w) { return click(w, "btnCancel"); });
    }
    const int code = form.exec();
    QCOMPARE(driver.messages, message.isEmpty() ? QStringList() : QStringList{message});
    // Accepted exactly when no message was expected.
    QCOMPARE(code == QDialog::Accepted, message.isEmpty());
    if (message.isEmpty())
        QCOMPARE(form.Account(), QByteArray("acct"));
}

namespace {

struct Relay
{
    explicit Relay(quint16 proxyPort)
    {
        SimRelayConfig config;
        config.port = 0;
        // The one account the relay accepts.
        config.accounts[kCusAcct] = kCusPass;
        config.proxies[kProxyID] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.2"), proxyPort};
        // A second proxy whose target port has no listener; the "offline" failure row binds to it.
        config.proxies["P-OFF"] = SimRelayProxy{kProxyPass, QStringLiteral("127.0.0.1"), closedTcpPort()};
        relay = std::make_unique<SimRelay>(config);
        if (auto started = relay->start(); !started)
            qWarning("relay: %s", qPrintable(started.error()));
    }
    std::unique_ptr<SimRelay> relay;
};

} // namespace

void TestConnect::cloudConnects()
{
    Site site;
    Relay relay(site.host->port());
    App app(site.options());
    // Replaces the workflow with one whose cloud defaults point at the relay. The Connect action
    // calls through app.workflow, so it runs this one.
    app.workflow = std::make_unique<TConnectWorkflow>(
        *app.mainForm, app.objects->setting(), app.objects->connectDefaults(), [&] {
            TConnectWorkflow::Options o = site.options();
            // A host name, so the workflow must resolve it; the session later reports the address
            // it resolved to.
            o.cloud.server = QStringLiteral("localhost");
            o.cloud.account = QString::fromLatin1(kCusAcct);
            o.cloud.accountPassword = QString::fromLatin1(kCusPass);
            o.cloud.proxyID = QString::fromLatin1(kProxyID);
            o.cloud.port = relay.relay->port();
            return o;
        }());
    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        QTest::mouseClick(child<QRadioButton>(w, "rbCloud"), Qt::LeftButton);
        return click(w, "btnOK");
    });
    driver.on(QStringLiteral("CloudConnectForm"), [](QWidget *w) {
        // Only the proxy password is typed; every other field comes from the defaults, and Return
        // accepts the form.
        QTest::keyClicks(child<QLineEdit>(w, "edProxyPassword"), QString::fromLatin1(kProxyPass));
        QTest::keyClick(child<QLineEdit>(w, "edProxyPassword"), Qt::Key_Return);
        return true;
    });
    app.runConnect();
    QCOMPARE(driver.messages, QStringList());
    QVERIFY(app.mainForm->HasProxy());
    // The name as typed is what is shown and remembered, the resolved address what is used.
    QCOMPARE(app.status(), QStringLiteral("Connected to:localhost-") + QString::fromLatin1(kProxyID));
    QCOMPARE(app.states(), kConnected);
    QCOMPARE(app.mainForm->Session().connectType(), pctCloud);
    QCOMPARE(app.onSession([](TNetProxy *proxy) { return proxy->CloudServer(); }), QByteArray("127.0.0.1"));
    const TSetting saved = app.reloadSettings();
    QCOMPARE(saved.LastConnectType(), QByteArray("Cloud"));
    // For a cloud connection the remembered proxy address is the server name as typed.
    QCOMPARE(saved.LastProxyIP(), QByteArray("localhost"));
    QCOMPARE(saved.LastCloudAddr(), QByteArray("localhost"));
    QCOMPARE(saved.LastCloudPort(), relay.relay->port());
    QCOMPARE(saved.LastProxyAcct(), kProxyID);
    QCOMPARE(saved.LastProxyPass(), kProxyPass);
    QCOMPARE(saved.LastCloudAcct(), kCusAcct);
    QCOMPARE(saved.LastCloudAcctPass(), kCusPass);
    QVERIFY(saved.LastProxyMFG_SN().isEmpty());
    QVERIFY(saved.LastProxyBD_RM_MS_Nbr().isEmpty());
    // The raw file must not contain either password, although the reloaded settings give both
    // back.
    const QByteArray file = app.home.readFile(QStringLiteral("Kerno-Device.cfg"));
    QVERIFY(!file.contains(kCusPass));
    QVERIFY(!file.contains(kProxyPass));

    // The relay reports the proxy gone: the link watch frees the session.
    relay.relay->reportProxyOffline(kProxyID);
    QTRY_VERIFY_WITH_TIMEOUT(!app.mainForm->HasProxy(), 10000);
    QCOMPARE(app.states(), kDisconnected);
}

void TestConnect::cloudFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<TConnectCause>("cause");
    // "%1" in a message stands for the port; the test fills it in before comparing.
    QTest::newRow("-1 relay unreachable") << "port" << "Can't connect to cloud server 127.0.0.1 port %1"
                                          << TConnectCause::ccNoTcpConnection;
    QTest::newRow("-2 bad account password") << "acctpass" << "Fail on login to cloud server, bad account or password"
                                             << TConnectCause::ccRelayLoginRefused;
    QTest::newRow("-3 unknown proxy") << "proxyid" << "Fail on bind to cloud proxy, bad proxy or password"
                                      << TConnectCause::ccUnknownProxy;
    QTest::newRow("-4 bad proxy password") << "proxypass" << "Fail on bind to cloud proxy, bad proxy or password"
                                           << TConnectCause::ccProxyPasswordRefused;
    QTest::newRow("-5 proxy offline") << "offline" << "Fail on bind to cloud proxy, proxy is offline"
                                      << TConnectCause::ccProxyOffline;
    QTest::newRow("-6 bind time-out") << "bindsilent" << "Timeout on bind to cloud proxy" << TConnectCause::ccBindTimeout;
    // No code of the design's: the cause sentence is the message, so the failure is never silent.
    QTest::newRow("login unanswered") << "loginsilent" << "" << TConnectCause::ccRelayLoginTimeout;
}

void TestConnect::cloudFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, message);
    QFETCH(TConnectCause, cause);
    Site site;
    Relay relay(site.host->port());
    App app(site.options());
    // A connected LAN session first: a cloud attempt replaces it even when it fails.
    QVERIFY(app.connectLocal("127.0.0.2", site.host->port(), site.serial, site.number, kDevPass, "admin"));
    QCOMPARE(app.states(), kConnected);

    quint16 port = relay.relay->port();
    QByteArray acctPass = kCusPass, proxyID = kProxyID, proxyPass = kProxyPass;
    // Each row changes one input or switches off one of the relay's answers; everything else stays
    // valid.
    if (failure == "port")
        port = closedTcpPort();
    else if (failure == "acctpass")
        acctPass = "nope";
    else if (failure == "proxyid")
        proxyID = "P-UNKNOWN";
    else if (failure == "proxypass")
        proxyPass = "nope";
    else if (failure == "offline")
        proxyID = "P-OFF";
    else if (failure == "bindsilent")
        relay.relay->setAnswerBind(false);
    else if (failure == "loginsilent")
        relay.relay->setAnswerLogin(false);

    // Built from the same inputs as the attempt, so connectCauseText gives the detail line the box
    // must show.
    TCloudTarget target;
    target.Server = "127.0.0.1";
    target.Port = port;
    target.Acct = kCusAcct;
    target.ProxyID = proxyID;
    const QString sentence = connectCauseText(cause, target);
    ModalDriver driver;
    driver.box();
    QVERIFY(!app.openCloud("127.0.0.1", port, proxyPass, proxyID, acctPass, kCusAcct));
    QCOMPARE(app.workflow->lastOutcome().cause, cause);
    // A row with no message of its own: the cause sentence is the box's main text and there is no
    // detail to compare.
    if (message.isEmpty()) {
        QCOMPARE(driver.messages, QStringList{sentence});
    } else {
        QCOMPARE(driver.messages, QStringList{message.contains(QLatin1String("%1")) ? message.arg(port) : message});
        QCOMPARE(driver.details, QStringList{sentence});
    }
    QVERIFY(!app.mainForm->HasProxy());
    QCOMPARE(app.states(), kDisconnected);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
    // The failed attempt leaves the remembered connection from the earlier LAN connect.
    QCOMPARE(app.reloadSettings().LastConnectType(), QByteArray("Local"));
}

void TestConnect::cloudUnresolvable()
{
    Site site;
    App app(site.options());
    QVERIFY(app.connectLocal("127.0.0.2", site.host->port(), site.serial, site.number, kDevPass, "admin"));
    ModalDriver driver;
    driver.box();
    // A name with spaces that cannot resolve; the attempt fails before any network connect.
    QVERIFY(!app.openCloud("no host here", 8860, kProxyPass, kProxyID, kCusPass, kCusAcct));
    QCOMPARE(driver.messages, QStringList{QStringLiteral("Unable to resolve cloud server address")});
    // Only the server goes into the sentence for a failed lookup.
    TCloudTarget target;
    target.Server = "no host here";
    QCOMPARE(driver.details, QStringList{connectCauseText(TConnectCause::ccResolveFailed, target)});
    // The name is looked up before the session is replaced: the LAN session stays.
    QVERIFY(app.mainForm->HasProxy());
    QCOMPARE(app.states(), kConnected);
}

void TestConnect::lastCloudConnection()
{
    Site site;
    Relay relay(site.host->port());
    App app(site.options());
    TSetting &s = app.objects->setting();
    // A complete remembered cloud connection, so "last" is preselected and connects with these
    // values.
    s.setLastConnectType("Cloud");
    s.setLastProxyIP("127.0.0.1");
    s.setLastCloudAddr("127.0.0.1");
    s.setLastCloudPort(relay.relay->port());
    s.setLastProxyAcct(kProxyID);
    s.setLastProxyPass(kProxyPass);
    s.setLastCloudAcct(kCusAcct);
    s.setLastCloudAcctPass(kCusPass);
    ModalDriver driver;
    driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
        // The cloud needs no LAN login; the last connection is offered.
        if (!child<QRadioButton>(w, "rbLast")->isChecked())
            return false;
        return click(w, "btnOK");
    });
    app.runConnect();
    // No other window opens: neither the cloud form nor a search.
    QCOMPARE(driver.seen, QStringList{"SelectConnectOptionForm"});
    QCOMPARE(app.status(), QStringLiteral("Connected to:127.0.0.1-") + QString::fromLatin1(kProxyID));
    QCOMPARE(app.states(), kConnected);
}

void TestConnect::sameCauseThroughKernoAndTheApp_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<TConnectCause>("cause");
    // The first three rows are LAN failures; the rest go through the relay.
    QTest::newRow("wrong password") << "password" << TConnectCause::ccLoginRefused;
    QTest::newRow("no answer to the login") << "silent" << TConnectCause::ccLoginTimeout;
    QTest::newRow("no TCP connection") << "port" << TConnectCause::ccNoTcpConnection;
    QTest::newRow("unknown proxy") << "proxyid" << TConnectCause::ccUnknownProxy;
    QTest::newRow("relay refuses the account") << "acctpass" << TConnectCause::ccRelayLoginRefused;
    QTest::newRow("name does not resolve") << "name" << TConnectCause::ccResolveFailed;
}

// One attempt made twice, by `kerno scan` and by the application's workflow: the same cause, and
// the command line's error sentence is the detail the application shows under its message.
void TestConnect::sameCauseThroughKernoAndTheApp()
{
    QFETCH(QString, failure);
    QFETCH(TConnectCause, cause);
    Site site;
    Relay relay(site.host->port());
    // The first three failures are tried on the LAN, the others through the relay.
    const bool lan = failure == "password" || failure == "silent" || failure == "port";
    TConnectWorkflow::Options o = site.options();
    // Bounds the wait for a login answer to 2 s, which keeps the unanswered-login row short.
    o.limits.loginMs = 2000;
    // Discovery still finds the site, but the connect goes to a port nobody listens on.
    if (failure == "port")
        o.lanPort = closedTcpPort();
    App app(o);
    ModalDriver driver;
    KernoRun cli;
    QString expected;
    if (lan) {
        TLocalTarget target;
        target.IP = "127.0.0.2";
        target.Port = o.lanPort;
        target.Account = "admin";
        const QByteArray password = failure == "password" ? QByteArray("wrong") : kDevPass;
        if (failure == "silent")
            site.host->addFault(SimFault::drop(0x02, -1));
        expected = connectCauseText(cause, target);
        // The command line runs first with the same target and the password in KERNO_PASSWORD; its
        // error text is then compared with the application's detail line.
        cli = runKerno({"--proxy", QStringLiteral("127.0.0.2:%1").arg(target.Port), "--account", "admin", "scan"},
                       {{"KERNO_PASSWORD", QString::fromLatin1(password)}});
        // The manual search is where the application shows a LAN failure.
        driver.on(QStringLiteral("SelectConnectOptionForm"), [](QWidget *w) {
            QTest::mouseClick(child<QRadioButton>(w, "rbManual"), Qt::LeftButton);
            return click(w, "btnOK");
        });
        driver.on(QStringLiteral("ProxySearchForm"), [password](QWidget *w) {
            auto *search = static_cast<TProxySearchForm *>(w);
            if (search->grid()->rowCount() == 0 || !child<QPushButton>(w, "btnConnect")->isEnabled())
                return false;
            child<QLineEdit>(w, "edPassword")->setText(QString::fromLatin1(password));
            return click(w, "btnConnect");
        });
        driver.box();
        app.runConnect();
        QCOMPARE(driver.messages,
                 QStringList{QStringLiteral("Can't connect to proxy:%1(127.0.0.2)").arg(QString::fromLatin1(site.number))});
    } else {
        TCloudTarget target;
        // "no host here" cannot resolve; the other cloud rows use "localhost".
        target.Server = failure == "name" ? "no host here" : "localhost";
        target.Port = relay.relay->port();
        target.Acct = kCusAcct;
        target.ProxyID = failure == "proxyid" ? QByteArray("P-UNKNOWN") : kProxyID;
        const QByteArray acctPass = failure == "acctpass" ? QByteArray("nope") : kCusPass;
        expected = connectCauseText(cause, target);
        // The same target for the command line: server and port, account and proxy ID as
        // arguments, both passwords in the environment.
        cli = runKerno({"--cloud", QStringLiteral("%1:%2").arg(QString::fromLatin1(target.Server)).arg(target.Port),
                        "--cloud-account", QString::fromLatin1(kCusAcct), "--proxy-id",
                        QString::fromLatin1(target.ProxyID), "scan"},
                       {{"KERNO_CLOUD_PASSWORD", QString::fromLatin1(acctPass)},
                        {"KERNO_PROXY_PASSWORD", QString::fromLatin1(kProxyPass)}});
        driver.box();
        QVERIFY(!app.openCloud(target.Server, target.Port, kProxyPass, target.ProxyID, acctPass, kCusAcct));
    }
    QCOMPARE(app.workflow->lastOutcome().cause, cause);
    // Every failure row must end the command line with exit code 3.
    QCOMPARE(cli.code, 3);
    QCOMPARE(cli.err, expected);
    // The application's detail line is the command line's error sentence.
    QCOMPARE(driver.details, QStringList{expected});
}

void TestConnect::queuedReceiverFreesUndelivered()
{
    // A reply queued for a dialog that closes before it runs is freed with the queued call.
    int delivered = 0;
    {
        // The receiver goes out of scope before the event loop runs, so the queued reply is never
        // delivered.
        QueuedProxySearchReceiver receiver([&](quint32, std::unique_ptr<TProxyInfo>) { ++delivered; });
        receiver.proxyFound(WM_PROXY_FOUND, std::make_unique<TProxyInfo>());
    }
    // Runs whatever was queued; the callback must not run after its receiver is gone.
    QCoreApplication::processEvents();
    QCOMPARE(delivered, 0);
    QueuedProxySearchReceiver receiver([&](quint32 id, std::unique_ptr<TProxyInfo> info) {
        // Adds 1 for a correct delivery and 100 for a wrong id or null info, so only a correct
        // delivery gives 1.
        delivered += (id == WM_PROXY_FOUND && info) ? 1 : 100;
    });
    // Called from another thread: the callback is queued, not run there.
    std::thread t([&] { receiver.proxyFound(WM_PROXY_FOUND, std::make_unique<TProxyInfo>()); });
    t.join();
    // Right after the join nothing has run, because delivery waits for this thread's event loop.
    QCOMPARE(delivered, 0); // only on the receiver's thread
    QTRY_COMPARE(delivered, 1);
}

// Runs as a test either way: each grab must give an image; only the saving depends on the
// variable.
void TestConnect::screenshots()
{
    // With KERNO_SCREENSHOT_DIR set, the connect dialogs are written there (docs/screenshots).
    const QString dir = qEnvironmentVariable("KERNO_SCREENSHOT_DIR");
    Site site;
    AppHome home;
    AppObjects objects(home.options());
    auto save = [&](QWidget &w, const QString &name) {
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QImage image = w.grab().toImage();
        QVERIFY(!image.isNull());
        // With no folder given the images are grabbed and checked but not written.
        if (!dir.isEmpty())
            QVERIFY(image.save(QDir(dir).filePath(name)));
    };
    TSelectConnectOptionForm select(objects.setting(), "admin", "secret");
    save(select, QStringLiteral("connect-option.png"));
    TLastProxySearchForm last(site.options().discovery, site.serial);
    // A long limit keeps the form searching while it is grabbed.
    last.setSearchTimeoutMs(60000);
    save(last, QStringLiteral("connect-last-proxy.png"));
    last.reject();
    TAutoProxySearchForm autoForm(site.options().discovery);
    autoForm.setSearchTimeoutMs(60000);
    save(autoForm, QStringLiteral("connect-auto-search.png"));
    autoForm.reject();
    TProxySearchForm manual(site.options().discovery, "admin", "secret", 8900);
    manual.setSearchMs(1500);
    manual.show();
    // The manual form is grabbed only once the site's row is in and the search has ended.
    QTRY_COMPARE_WITH_TIMEOUT(manual.grid()->rowCount(), 1, 10000);
    QTRY_VERIFY(child<QPushButton>(&manual, "btnSearch")->isEnabled());
    save(manual, QStringLiteral("connect-select-proxy.png"));
    manual.reject();
    TCloudConnectDefaults defaults;
    defaults.server = QStringLiteral("relay.example.net");
    defaults.account = QStringLiteral("installer");
    defaults.accountPassword = QStringLiteral("secret");
    defaults.proxyID = QStringLiteral("P-0042");
    TCloudConnectForm cloud(defaults);
    save(cloud, QStringLiteral("connect-cloud.png"));
}

// Builds the application object and runs the test functions, with initTestCase first.
QTEST_MAIN(TestConnect)
#include "tst_connect.moc"
