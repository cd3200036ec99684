/*
 * Runs the kerno program as a child process against a simulated proxy on loopback and checks its
 * exit codes, standard output (text and JSON) and standard error. init() starts a fresh SimHost
 * with a password and a generated site. Each test calls kerno(), which builds a clean environment
 * and normally prepends --proxy and --account. The results are then compared with the simulator's
 * site or per-device state read back through site() and device(). Injected faults, site edits and
 * setOnline change what the simulator answers before a run. cleanup() destroys the simulator, so
 * no state carries from one test to the next.
 */
#include "sim/lib/SimFault.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QJsonArray>
#include <QMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kerno::sim;

namespace {

const QByteArray kPassword = "lan-pass";

// Outcome of one run. code stays -1 after a timeout or an abnormal exit, so it never matches an
// expected exit code.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestCliLan : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimHost> m_sim;
    quint16 m_port = 0;

    QString proxyArg() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

    // Runs kerno against the simulator; aPassword null leaves KERNO_PASSWORD unset. aInput is what
    // kerno reads on its standard input; aEnv adds variables (the connection defaults are removed
    // first, so the caller's environment does not leak in).
    Run kerno(const QStringList &aArgs, const QByteArray &aPassword = kPassword, bool aConnection = true,
              const QByteArray &aInput = {}, const QMap<QString, QString> &aEnv = {})
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All six connection defaults are removed so the developer's shell cannot choose the
        // proxy, account or relay. Variables from aEnv are added afterwards, so a test can still
        // set them on purpose.
        for (const char *name : {"KERNO_PASSWORD", "KERNO_PROXY", "KERNO_ACCOUNT", "KERNO_CLOUD",
                                 "KERNO_CLOUD_ACCOUNT", "KERNO_PROXY_ID"})
            env.remove(QLatin1String(name));
        if (!aPassword.isNull())
            env.insert(QStringLiteral("KERNO_PASSWORD"), QString::fromLatin1(aPassword));
        for (auto it = aEnv.cbegin(); it != aEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        QStringList args;
        // With aConnection false, the test supplies its own connection options or checks what
        // happens without them.
        if (aConnection)
            args << QStringLiteral("--proxy") << proxyArg() << QStringLiteral("--account") << QStringLiteral("admin");
        args << aArgs;
        process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
        // aInput is written before the write channel closes, so kerno reads aInput followed by end
        // of input. The piped shell tests rely on this.
        process.write(aInput);
        process.closeWriteChannel();
        Run run;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Returns a copy taken from a snapshot of the site, so it does not follow later changes. Tests
    // read current state through m_sim->device() instead.
    SimDevice simDevice(int aIndex) const
    {
        const SimSite site = m_sim->site();
        return site.devices().at(std::size_t(aIndex));
    }

private slots:
    void init()
    {
        SimConfig cfg;
        cfg.port = 0;
        cfg.password = kPassword;
        cfg.rebootDelayMs = 100;
        m_sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(12, 3));
        auto started = m_sim->start();
        QVERIFY(started.ok());
        m_port = started.value();
    }

    void cleanup() { m_sim.reset(); }

    // The same listing with --json before and after the subcommand, and in cache mode.
    void scanJson_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("scan") << QStringList{"--json", "scan"};
        QTest::newRow("cache") << QStringList{"scan", "--cache", "--json"};
    }

    void scanJson()
    {
        QFETCH(QStringList, args);
        const Run run = kerno(args);
        QCOMPARE(run.code, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8());
        QVERIFY(doc.isArray());
        const SimSite site = m_sim->site();
        QCOMPARE(qsizetype(doc.array().size()), qsizetype(site.devices().size()));
        // Each listed object must have exactly these thirteen keys. Both lists are sorted before
        // comparing, so key order does not matter.
        const QStringList keys{"number", "mfg_sn", "ip", "mask", "gateway", "ip_type", "name",
                               "name2", "type", "model", "boot_time", "local", "global"};
        QStringList serials;
        for (const QJsonValue &value : doc.array()) {
            const QJsonObject object = value.toObject();
            QStringList got = object.keys();
            QStringList want = keys;
            got.sort();
            want.sort();
            QCOMPARE(got, want);
            serials << object.value(QStringLiteral("mfg_sn")).toString();
        }
        for (const SimDevice &device : site.devices())
            QVERIFY2(serials.contains(QString::fromLatin1(device.serial)), device.serial.constData());
    }

    // A reply whose body is no device used to be listed as a device with empty number and serial and
    // the address 255.255.255.255, with exit code 0. The devices that were read are still listed,
    // but the run says the list is incomplete and fails.
    void damagedListing_data()
    {
        // sub is the sub code given to the fault, body replaces that reply's body, and listed is
        // how many devices must still appear.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("sub");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("listed");
        QTest::newRow("scan, not JSON") << QStringList{"--json", "scan"} << 0x06 << QByteArray("\x01garbage") << 11;
        QTest::newRow("scan, keys missing") << QStringList{"--json", "scan"} << 0x06 << QByteArray(R"({"MFG_SN":"X"})") << 11;
        // The whole cache comes in one reply here: all of it is lost.
        QTest::newRow("cache, not JSON") << QStringList{"--json", "scan", "--cache"} << 0x0F << QByteArray("{]") << 0;
    }

    // The damaged reply must cost exactly one device, reported in one fixed sentence with exit 1.
    // Every device still listed must have a serial and an address other than 255.255.255.255.
    void damagedListing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, sub);
        QFETCH(QByteArray, body);
        QFETCH(int, listed);
        m_sim->addFault(SimFault::damageBody(body, sub));
        const Run run = kerno(args);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("The proxy sent 1 device reply that could not be read; the list is incomplete.")),
                 qPrintable(run.err));
        const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(list.size(), listed);
        for (const QJsonValue &value : list) {
            QVERIFY(!value.toObject().value(QStringLiteral("mfg_sn")).toString().isEmpty());
            QVERIFY(value.toObject().value(QStringLiteral("ip")).toString() != QStringLiteral("255.255.255.255"));
        }
    }

    // A proxy that streams device replies without end used to grow kerno without bound; the listing
    // is cut off with a clear error.
    void endlessScanIsCutOff()
    {
        // The fault keeps sending replies with this sub code without ever ending the scan.
        m_sim->addFault(SimFault::endless(0x06));
        const Run run = kerno({"scan"});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("The proxy listed more than 100000 devices without ending the scan; it was cut off.")),
                 qPrintable(run.err));
        // The partial list is not printed: standard output stays empty and only the error reports
        // the cut.
        QVERIFY(run.out.isEmpty());
        QVERIFY(m_sim->stats().bySubCode.count(0x06) == 1);
    }

    // Names come from the devices: control characters in them reach neither the terminal nor a
    // script raw. Text output escapes them; JSON carries them as \u escapes with the exact value.
    void controlCharactersInNames()
    {
        const QByteArray serial = simDevice(2).serial;
        const QByteArray evil = "Door\x1b[2J\x1b]0;owned\x07\rX\x7f\xc2\x85";
        // Writes the name into the site itself, so it reaches kerno as device data.
        m_sim->editSite([&](SimSite &site) { site.bySerial(serial)->name1 = evil; });
        const Run text = kerno({"scan"});
        QCOMPARE(text.code, 0);
        // Each control character is shown as \x and two uppercase hex digits. Examples are ESC as
        // \x1B, BEL as \x07, CR as \x0D and DEL as \x7F, and the two-byte UTF-8 sequence for
        // U+0085 appears as \x85.
        QVERIFY2(text.out.contains(QStringLiteral("Door\\x1B[2J\\x1B]0;owned\\x07\\x0DX\\x7F\\x85")), qPrintable(text.out));
        // Apart from newlines, no character may be below 0x20, equal to 0x7F or inside 0x80 to
        // 0x9F.
        for (const QChar c : text.out)
            QVERIFY2(c == QLatin1Char('\n') || (c >= QChar(0x20) && c != QChar(0x7F) && (c < QChar(0x80) || c > QChar(0x9F))),
                     qPrintable(QString::number(c.unicode(), 16)));

        const Run json = kerno({"--json", "scan"});
        QCOMPARE(json.code, 0);
        // The raw JSON text holds none of these characters, yet the parsed name equals the
        // original bytes read as UTF-8.
        QVERIFY(!json.out.contains(QChar(0x1B)) && !json.out.contains(QChar(0x7F)) && !json.out.contains(QChar(0x85)));
        bool found = false;
        for (const QJsonValue &value : QJsonDocument::fromJson(json.out.toUtf8()).array()) {
            if (value.toObject().value(QStringLiteral("mfg_sn")).toString() == QString::fromLatin1(serial)) {
                QCOMPARE(value.toObject().value(QStringLiteral("name")).toString(), QString::fromUtf8(evil));
                found = true;
            }
        }
        QVERIFY(found);
    }

    void infoByAnyName_data()
    {
        QTest::addColumn<int>("kind"); // 0 number, 1 serial, 2 address
        QTest::newRow("number") << 0;
        QTest::newRow("serial") << 1;
        QTest::newRow("address") << 2;
    }

    // The same device must be found whether it is named by its number, its serial or its address.
    void infoByAnyName()
    {
        QFETCH(int, kind);
        const SimDevice device = simDevice(4);
        const QByteArray name = kind == 0 ? device.number : kind == 1 ? device.serial : device.ip;
        const Run run = kerno({"--json", "info", QString::fromLatin1(name)});
        QCOMPARE(run.code, 0);
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("number")).toString(), QString::fromLatin1(device.number));
        QCOMPARE(object.value(QStringLiteral("mfg_sn")).toString(), QString::fromLatin1(device.serial));
        QCOMPARE(object.value(QStringLiteral("ip")).toString(), QString::fromLatin1(device.ip));
    }

    void versionText()
    {
        const SimDevice device = simDevice(2);
        const Run run = kerno({"version", QString::fromLatin1(device.number)});
        QCOMPARE(run.code, 0);
        QVERIFY2(run.out.contains(QString::fromLatin1(device.appVer)), qPrintable(run.out));
    }

    void paramSetThenGet()
    {
        const QString number = QString::fromLatin1(simDevice(5).number);
        // The set command echoes the stored value on standard output.
        const Run set = kerno({"param", "set", number, "1201", "9"});
        QCOMPARE(set.code, 0);
        QCOMPARE(set.out.trimmed(), QStringLiteral("9"));
        const Run get = kerno({"--json", "param", "get", number, "1201"});
        QCOMPARE(get.code, 0);
        QCOMPARE(QJsonDocument::fromJson(get.out.toUtf8()).object().value(QStringLiteral("value")).toString(),
                 QStringLiteral("9"));
        // After restore, parameter 1201 of this generated device reads 5 again.
        QCOMPARE(kerno({"param", "restore", number}).code, 0);
        QCOMPARE(kerno({"param", "get", number, "1201"}).out.trimmed(), QStringLiteral("5"));
        // A parameter the device does not have.
        const Run missing = kerno({"param", "get", number, "4242"});
        QCOMPARE(missing.code, 1);
        QVERIFY(!missing.err.isEmpty());
    }

    void rebootAndRing()
    {
        const SimDevice a = simDevice(6);
        const SimDevice b = simDevice(7);
        // One call can mix a number and a serial. "Rebooting" is printed once for each of the two
        // devices.
        const Run reboot = kerno({"reboot", QString::fromLatin1(a.number), QString::fromLatin1(b.serial)});
        QCOMPARE(reboot.code, 0);
        QCOMPARE(reboot.out.count(QStringLiteral("Rebooting")), 2);

        const SimDevice c = simDevice(8);
        QCOMPARE(kerno({"ring", QString::fromLatin1(c.serial), "--message", "Here"}).code, 0);
        // rings holds the messages the simulated device received, first at index 0.
        QCOMPARE(m_sim->device(c.serial)->rings.value(0), QStringLiteral("Here"));
    }

    // Exit codes used here: 3 for a refused login, 1 when the proxy or device cannot do the
    // command, and 2 for problems found before connecting. Port 99999 is above 65535, so "bad
    // port" is one of the latter.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("connection");
        QTest::addColumn<int>("code");
        QTest::newRow("wrong password") << QStringList{"scan"} << QByteArray("nope") << true << 3;
        QTest::newRow("unknown device") << QStringList{"info", "9999999999"} << kPassword << true << 1;
        QTest::newRow("unknown serial in reboot") << QStringList{"reboot", "NOSUCHSERIAL"} << kPassword << true << 1;
        QTest::newRow("no proxy option") << QStringList{"scan"} << kPassword << false << 2;
        QTest::newRow("missing argument") << QStringList{"param", "get", "0001010101"} << kPassword << true << 2;
        QTest::newRow("no password, no terminal") << QStringList{"scan"} << QByteArray() << true << 2;
        QTest::newRow("bad port") << QStringList{"--proxy", "127.0.0.1:99999", "scan"} << kPassword << false << 2;
    }

    // Every failure must give a one-line error, and the password must appear on neither stream.
    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, password);
        QFETCH(bool, connection);
        QFETCH(int, code);
        const Run run = kerno(args, password, connection);
        QCOMPARE(run.code, code);
        QVERIFY(!run.err.trimmed().isEmpty());
        QCOMPARE(run.err.trimmed().count(QLatin1Char('\n')), 0); // one sentence
        // The password never shows.
        QVERIFY(!run.err.contains(QString::fromLatin1(kPassword)));
        QVERIFY(!run.out.contains(QString::fromLatin1(kPassword)));
    }

    void programNumberAndAddress()
    {
        const SimDevice device = simDevice(9);
        const QString serial = QString::fromLatin1(device.serial);
        // Gives the device the ten-digit number 0077007701 and a second name. The info lookup by
        // the new number must then find the same serial.
        const Run run = kerno({"program-nbr", serial, "0077007701", "--name2", "Wohnung 77"});
        QCOMPARE(run.code, 0);
        const Run info = kerno({"--json", "info", "0077007701"});
        QCOMPARE(info.code, 0);
        const QJsonObject object = QJsonDocument::fromJson(info.out.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("mfg_sn")).toString(), serial);
        QCOMPARE(object.value(QStringLiteral("name2")).toString(), QStringLiteral("Wohnung 77"));
        // "12345" has five digits instead of ten, so it is rejected with exit 2.
        QCOMPARE(kerno({"program-nbr", serial, "12345"}).code, 2);

        QCOMPARE(kerno({"program-ip", serial, "--type", "static", "--ip", "10.9.8.7", "--mask", "255.255.0.0"}).code, 0);
        // The simulator's state confirms that the static address was applied.
        QCOMPARE(m_sim->device(device.serial)->ip, QByteArray("10.9.8.7"));
        // A three-part address is rejected with exit 2.
        QCOMPARE(kerno({"program-ip", serial, "--type", "STATIC", "--ip", "10.9.8"}).code, 2);
    }

    void traceHoldsNoPassword()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString trace = dir.filePath(QStringLiteral("trace.log"));
        QCOMPARE(kerno({"--trace", trace, "scan"}).code, 0);
        QFile file(trace);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // "TCP S:" shows that the trace recorded traffic. The password must appear neither as text
        // nor as uppercase hex of its bytes.
        QVERIFY(text.contains("TCP S:"));
        QVERIFY(!text.contains(kPassword));
        QVERIFY(!text.contains(kPassword.toHex().toUpper()));
    }

    void aboutAndNetState()
    {
        const SimDevice device = simDevice(3);
        const Run about = kerno({"--json", "about", QString::fromLatin1(device.serial)});
        QCOMPARE(about.code, 0);
        const QJsonObject object = QJsonDocument::fromJson(about.out.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("sw_ver")).toString(), QString::fromLatin1(device.swVer));
        QCOMPARE(object.value(QStringLiteral("mac")).toString(), QString::fromLatin1(device.mac));
        QCOMPARE(object.value(QStringLiteral("model")).toString(), QString::fromLatin1(device.model));

        // netstate holds a "lan" object with the same address and MAC that the simulator has, plus
        // a "wan" entry.
        const Run state = kerno({"--json", "netstate", QString::fromLatin1(device.number)});
        QCOMPARE(state.code, 0);
        const QJsonObject lan = QJsonDocument::fromJson(state.out.toUtf8()).object().value(QStringLiteral("lan")).toObject();
        QCOMPARE(lan.value(QStringLiteral("ip")).toString(), QString::fromLatin1(device.ip));
        QCOMPARE(lan.value(QStringLiteral("mac")).toString(), QString::fromLatin1(device.mac));
        QVERIFY(QJsonDocument::fromJson(state.out.toUtf8()).object().contains(QStringLiteral("wan")));
    }

    void backupThenRestore()
    {
        const SimDevice device = simDevice(10);
        const QString serial = QString::fromLatin1(device.serial);
        QVERIFY(device.params.count("1201"));
        // The value before the backup is kept, so the restore can be checked against it.
        const QByteArray before = device.params.at("1201").value;
        // Stores a backup under selection 4; the simulated device's backups map must then hold
        // that key.
        QCOMPARE(kerno({"backup", serial, "--select", "4"}).code, 0);
        QVERIFY(m_sim->device(device.serial)->backups.count(4));
        QCOMPARE(kerno({"param", "set", serial, "1201", "7"}).code, 0);
        QCOMPARE(m_sim->device(device.serial)->params.at("1201").value, QByteArray("7"));
        const Run restore = kerno({"--json", "restore", serial, "--select", "4"});
        QCOMPARE(restore.code, 0);
        // "Succ" is the result text that the restore reply carries in JSON.
        QCOMPARE(QJsonDocument::fromJson(restore.out.toUtf8()).object().value(QStringLiteral("result")).toString(),
                 QStringLiteral("Succ"));
        QCOMPARE(m_sim->device(device.serial)->params.at("1201").value, before);
        // Nothing was stored under another selection: the device refuses, the run says so.
        const Run missing = kerno({"restore", serial, "--select", "5"});
        QCOMPARE(missing.code, 1);
        QVERIFY(!missing.err.isEmpty());
        // A backup without --select is a usage error, exit 2.
        QCOMPARE(kerno({"backup", serial}).code, 2);
    }

    void fileManager()
    {
        const SimDevice device = simDevice(11);
        const QString serial = QString::fromLatin1(device.serial);
        QString source;
        QByteArray content;
        // Uses the first non-directory entry of the generated file tree as the copy source, along
        // with its content.
        for (const auto &[path, entry] : device.files.entries()) {
            if (!entry.isDir) {
                source = path;
                content = entry.content;
                break;
            }
        }
        QVERIFY2(!source.isEmpty(), "the generated device has a file");

        QCOMPARE(kerno({"fs", "cp", serial, source, "/mnt/copy.txt"}).code, 0);
        QCOMPARE(m_sim->device(device.serial)->files.find(QStringLiteral("/mnt/copy.txt"))->content, content);
        // After the move, the old path is gone and the new one exists.
        QCOMPARE(kerno({"fs", "mv", serial, "/mnt/copy.txt", "/mnt/moved.txt"}).code, 0);
        QVERIFY(!m_sim->device(device.serial)->files.find(QStringLiteral("/mnt/copy.txt")));
        QVERIFY(m_sim->device(device.serial)->files.find(QStringLiteral("/mnt/moved.txt")));

        const Run listed = kerno({"--json", "fs", "ls", serial, "/mnt"});
        QCOMPARE(listed.code, 0);
        QStringList names;
        for (const QJsonValue &value : QJsonDocument::fromJson(listed.out.toUtf8()).array())
            names << value.toObject().value(QStringLiteral("name")).toString();
        QVERIFY2(names.contains(QStringLiteral("moved.txt")), qPrintable(listed.out));
        QVERIFY(!names.contains(QStringLiteral("copy.txt")));

        const Run info = kerno({"--json", "fs", "info", serial, "/mnt/moved.txt"});
        QCOMPARE(info.code, 0);
        const QJsonObject entry = QJsonDocument::fromJson(info.out.toUtf8()).object();
        // The reported size must equal the source content's length, and the entry must not be a
        // directory.
        QCOMPARE(entry.value(QStringLiteral("size")).toInt(), int(content.size()));
        QCOMPARE(entry.value(QStringLiteral("dir")).toBool(), false);

        QCOMPARE(kerno({"fs", "rm", serial, "/mnt/moved.txt"}).code, 0);
        QVERIFY(!m_sim->device(device.serial)->files.find(QStringLiteral("/mnt/moved.txt")));
        const Run after = kerno({"fs", "ls", serial, "/mnt"});
        QCOMPARE(after.code, 0);
        QVERIFY(!after.out.contains(QStringLiteral("moved.txt")));
        // The device refuses what is not there.
        const Run gone = kerno({"fs", "rm", serial, "/mnt/moved.txt"});
        // Removing the same path a second time is refused by the device, exit 1, with a one-line
        // error.
        QCOMPARE(gone.code, 1);
        QCOMPARE(gone.err.trimmed().count(QLatin1Char('\n')), 0);
    }

    void shellOutput()
    {
        const SimDevice device = simDevice(2);
        // The output comes as reports after the reply; the quiet time is how long the run waits for
        // them, so it must outlast a starved simulator thread.
        const Run run = kerno({"shell", QString::fromLatin1(device.serial), "--quiet", "2000", "echo", "hello", "site"});
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, QStringLiteral("hello site\n"));
        // In JSON the shell output is one "output" string. hostname prints the device's first name
        // followed by a newline.
        const Run json = kerno({"--json", "shell", QString::fromLatin1(device.number), "--quiet", "2000", "hostname"});
        QCOMPARE(json.code, 0);
        QCOMPARE(QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("output")).toString(),
                 QString::fromLatin1(device.name1) + QLatin1Char('\n'));
    }

    // A number copied from kerno's own lists ("0001 0101(01)") names the device as its ten digits do.
    void deviceByDisplayNumber()
    {
        const SimDevice device = simDevice(4);
        const QByteArray &n = device.number;
        // For the number "0001010101", left(4), mid(4, 4) and right(2) give the parts "0001",
        // "0101" and "01", so the result is "0001 0101(01)".
        const QString display = QStringLiteral("%1 %2(%3)").arg(QString::fromLatin1(n.left(4)),
                                                               QString::fromLatin1(n.mid(4, 4)), QString::fromLatin1(n.right(2)));
        const Run listed = kerno({"scan"});
        // The display form must really appear in the scan's text output before it is used as a
        // name.
        QVERIFY2(listed.out.contains(display), qPrintable(listed.out));
        const Run run = kerno({"--json", "info", display});
        QCOMPARE(run.code, 0);
        QCOMPARE(QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("mfg_sn")).toString(),
                 QString::fromLatin1(device.serial));
    }

    void environmentDefaults_data()
    {
        QTest::addColumn<QStringList>("args");
        // DESIGN and SCAN in args stand for the files written by environmentDefaults.
        QTest::addColumn<QStringList>("env"); // NAME=VALUE; PROXY stands for the simulator
        QTest::addColumn<int>("code");
        QTest::newRow("proxy and account") << QStringList{"scan"}
                                           << QStringList{"KERNO_PROXY=PROXY", "KERNO_ACCOUNT=admin"} << 0;
        QTest::newRow("account only, proxy typed") << QStringList{"--proxy", "PROXY", "scan"}
                                                   << QStringList{"KERNO_ACCOUNT=admin"} << 0;
        // What the command line gives wins over the variable.
        QTest::newRow("typed proxy wins") << QStringList{"--proxy", "PROXY", "scan"}
                                          << QStringList{"KERNO_PROXY=127.0.0.1:1", "KERNO_ACCOUNT=admin"} << 0;
        // A relay default does not clash with a local-network command line.
        QTest::newRow("relay variables, LAN typed") << QStringList{"--proxy", "PROXY", "--account", "admin", "scan"}
                                                    << QStringList{"KERNO_CLOUD=relay.invalid", "KERNO_PROXY_ID=P1"} << 0;
        QTest::newRow("account missing") << QStringList{"scan"} << QStringList{"KERNO_PROXY=PROXY"} << 2;
        // A file comparison is no live one because a proxy is in the environment.
        QTest::newRow("file compare") << QStringList{"compare", "--project", "DESIGN", "--running", "SCAN"}
                                      << QStringList{"KERNO_PROXY=PROXY", "KERNO_ACCOUNT=admin"} << 1;
    }

    // Writes a design with an empty common area and no buildings, and a scan file with one device
    // numbered 0001010101. The run's connection then comes only from the typed options and the
    // variables.
    void environmentDefaults()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(int, code);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile design(dir.filePath(QStringLiteral("design.KPF")));
        QVERIFY(design.open(QIODevice::WriteOnly));
        design.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root FileType=\"Kerno-Project\">\n"
                     "<Project Name=\"D\" Brief=\"\" Description=\"\" Version=\"7\"/>\n"
                     "<CommonArea ID=\"C\" BD_Nbr=\"0000\" Name=\"Common Area\" Brief=\"\"><Devices></Devices></CommonArea>\n"
                     "<Buildings></Buildings>\n</Root>\n");
        design.close();
        QFile scan(dir.filePath(QStringLiteral("scan.json")));
        QVERIFY(scan.open(QIODevice::WriteOnly));
        scan.write("[{\"number\":\"0001010101\",\"mfg_sn\":\"SN1\",\"ip\":\"10.0.0.2\",\"mask\":\"255.255.255.0\","
                   "\"gateway\":\"10.0.0.1\",\"ip_type\":\"DHCP\",\"name\":\"\",\"name2\":\"\",\"type\":\"IM\","
                   "\"model\":\"M1\",\"boot_time\":\"\",\"local\":\"\",\"global\":\"\"}]");
        scan.close();
        for (QString &arg : args) {
            // The PROXY, DESIGN and SCAN placeholders become the simulator's address and the two
            // file paths.
            arg.replace(QStringLiteral("PROXY"), proxyArg());
            arg.replace(QStringLiteral("DESIGN"), design.fileName());
            arg.replace(QStringLiteral("SCAN"), scan.fileName());
        }
        QMap<QString, QString> variables;
        // Only the part after the first '=' gets PROXY replaced, so a name such as KERNO_PROXY
        // keeps its text.
        for (const QString &pair : env)
            variables.insert(pair.section(QLatin1Char('='), 0, 0),
                             pair.section(QLatin1Char('='), 1).replace(QStringLiteral("PROXY"), proxyArg()));
        // With aConnection false, only the row's typed options and variables name the proxy and
        // account.
        const Run run = kerno(args, kPassword, false, {}, variables);
        QVERIFY2(run.code == code, qPrintable(QStringLiteral("exit %1: %2").arg(run.code).arg(run.err)));
        // A successful scan ends with the "N devices." summary, where N is the simulator's device
        // count.
        if (code == 0)
            QVERIFY2(run.out.contains(QStringLiteral("%1 devices.").arg(m_sim->site().devices().size())), qPrintable(run.out));
        if (code == 1) // the running device is not in the empty design: compared, not refused
            QVERIFY2(run.out.contains(QStringLiteral("0001 0101(01)")), qPrintable(run.out + run.err));
    }

    // Piped lines run one after the other; the exit code is that of the last command.
    void shellInteractive()
    {
        const SimDevice device = simDevice(2);
        // Three piped lines, the middle one empty. Only the first and third produce output.
        const Run run = kerno({"shell", QString::fromLatin1(device.serial), "--quiet", "2000"}, kPassword, true,
                              "echo first line\n\nhostname\n");
        QCOMPARE(run.code, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QCOMPARE(run.out, QStringLiteral("first line\n") + QString::fromLatin1(device.name1) + QLatin1Char('\n'));
        // "exit" ends the session before the next line.
        const Run leave = kerno({"shell", QString::fromLatin1(device.number), "--quiet", "2000"}, kPassword, true,
                                "echo kept\nexit\necho never\n");
        QCOMPARE(leave.code, 0);
        QCOMPARE(leave.out, QStringLiteral("kept\n"));
        // A piped session under --json with no command on the line exits 2.
        QCOMPARE(kerno({"--json", "shell", QString::fromLatin1(device.serial)}, kPassword, true, "echo a\n").code, 2);
    }

    // A device that answers with a refusal is a failed command, in both modes.
    void shellRefused()
    {
        const SimDevice device = simDevice(3);
        // The offline device refuses the shell command. 500 ms of quiet suffices because no output
        // is expected.
        QVERIFY(m_sim->setOnline(device.serial, false));
        const Run once = kerno({"shell", QString::fromLatin1(device.serial), "--quiet", "500", "echo", "hi"});
        QCOMPARE(once.code, 1);
        QVERIFY2(once.err.contains(QStringLiteral("refused")), qPrintable(once.err));
        const Run piped = kerno({"shell", QString::fromLatin1(device.serial), "--quiet", "500"}, kPassword, true, "echo hi\n");
        QCOMPARE(piped.code, 1);
        QVERIFY2(piped.err.contains(QStringLiteral("refused")), qPrintable(piped.err));
    }

    // Without the device's table the value goes unchecked, and standard error says so and how to
    // get the table; standard output keeps only the value.
    void paramSetWithoutTableWarns()
    {
        // An empty directory as --lib, so no parameter table is found.
        QTemporaryDir lib;
        QVERIFY(lib.isValid());
        const QString number = QString::fromLatin1(simDevice(6).number);
        const Run set = kerno({"param", "set", number, "1201", "8", "--lib", lib.path()});
        QCOMPARE(set.code, 0);
        QCOMPARE(set.out.trimmed(), QStringLiteral("8"));
        QVERIFY2(set.err.startsWith(QStringLiteral("Warning: the value 8 of parameter 1201 was not checked against a table")),
                 qPrintable(set.err));
        QVERIFY2(set.err.contains(QStringLiteral("kerno param list ") + number), qPrintable(set.err));
        // The warning is exactly one line, and the value stays alone on standard output.
        QCOMPARE(set.err.count(QLatin1Char('\n')), 1);
    }

    // On a terminal a scan counts its devices on standard error; through a pipe (every other test)
    // nothing but the results is printed.
    void scanCountsOnTerminal()
    {
        // The password is set inside the shell command because script starts the command through a
        // shell. The test does not pass a process environment here.
        const QString command = QStringLiteral("KERNO_PASSWORD=%1 %2 --proxy %3 --account admin scan")
                                    .arg(QString::fromLatin1(kPassword), QStringLiteral(KERNO_BIN_DIR "/kerno"), proxyArg());
        QProcess process;
        // script runs the command on a pseudo-terminal so kerno sees a terminal. -q drops script's
        // own messages, -e passes on the command's exit code, -c names the command, and /dev/null
        // discards the typescript file.
        process.start(QStringLiteral("script"), {"-qec", command, "/dev/null"});
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        const QString screen = QString::fromUtf8(process.readAllStandardOutput());
        // The progress line is rewritten in place with a carriage return before the final summary.
        QVERIFY2(screen.contains(QStringLiteral("\rScanning: ")), qPrintable(screen));
        QVERIFY2(screen.contains(QStringLiteral(" devices so far")), qPrintable(screen));
        QVERIFY2(screen.contains(QStringLiteral("%1 devices.").arg(m_sim->site().devices().size())), qPrintable(screen));
    }

    void compareLive()
    {
        // A design whose one device the site does not have: every scanned device is missing from
        // the design, and the design's device is missing on the site.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString design = dir.filePath(QStringLiteral("design.KPF"));
        QFile file(design);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root FileType=\"Kerno-Project\">\n"
                   "<Project Name=\"Design\" Brief=\"\" Description=\"\" Version=\"7\"/>\n"
                   "<CommonArea ID=\"C\" BD_Nbr=\"0000\" Name=\"Common Area\" Brief=\"\"><Devices></Devices></CommonArea>\n"
                   "<Buildings><Building ID=\"B9\" BD_Nbr=\"0099\" Name=\"Far\" Brief=\"\" IPSeg=\"\"><Rooms>\n"
                   "<Room ID=\"R9\" BD_Nbr=\"0099\" RM_Nbr=\"0101\" Local_Nbr=\"\" Global_Nbr=\"\" Brief=\"\" Name=\"101\"><Devices>\n"
                   "<Device ID=\"\" DeviceType=\"IM\" BD_Nbr=\"0099\" RM_Nbr=\"0101\" MS_Nbr=\"01\" Name=\"Far\" Name2=\"\" "
                   "MFG_SN=\"SN-FAR\" IP_TYPE=\"DHCP\" IP_ADDR=\"\" IP_MASK=\"\" IP_GATEWAY=\"\" Local_Nbr=\"\" "
                   "Global_Nbr=\"\" Brief=\"\"/>\n</Devices></Room></Rooms></Building></Buildings>\n</Root>\n");
        file.close();
        // Differences between the design and the site give exit 1, and the JSON lists them by
        // category.
        const Run run = kerno({"--json", "compare", "--project", design});
        QCOMPARE(run.code, 1);
        const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QCOMPARE(object.value(QStringLiteral("design_only")).toArray().size(), 1);
        QCOMPARE(object.value(QStringLiteral("both")).toArray().size(), 0);
        // Scanned devices can land in running_only or in duplicated, so only their sum must equal
        // the site's device count.
        const qsizetype running = object.value(QStringLiteral("running_only")).toArray().size()
                                  + object.value(QStringLiteral("duplicated")).toArray().size();
        QCOMPARE(running, qsizetype(m_sim->site().devices().size()));
    }

    void unreachableProxy()
    {
        // The port is saved before the reset, because m_sim is destroyed by it.
        const quint16 port = m_port;
        m_sim.reset(); // nobody listens there any more
        // aConnection false keeps kerno() from adding its own options, so only this dead address
        // is used. A failed connection exits 3.
        const Run run = kerno({"--proxy", QStringLiteral("127.0.0.1:%1").arg(port), "--account", "admin", "scan"},
                              kPassword, false);
        QCOMPARE(run.code, 3);
    }
};

// Runs without a GUI application. The moc output is included below because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestCliLan)
#include "tst_cli_lan.moc"
