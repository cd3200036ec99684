// `kerno param list` and the table check of `kerno param set`, run as the built program against
// kerno-sim with a table and labels written by the test.
#include "support_ParamFixtures.h"

#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kerno::sim;

namespace {

// The simulator and the child program both get this password, the child through KERNO_PASSWORD, so
// the login succeeds.
const QByteArray kPassword = "list-pass";

// Outcome of one program run; code stays -1 when the run timed out or did not end normally.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

} // namespace

class TestParamListCli : public QObject
{
    Q_OBJECT

private:
    // Recreated for each test in init and destroyed in cleanup, so every test starts from fresh
    // device values.
    std::unique_ptr<SimHost> m_sim;
    // Port the simulator reported after starting on port 0.
    quint16 m_port = 0;
    QTemporaryDir m_dir;
    // Lib folder written once in initTestCase and shared by all tests.
    QString m_lib;
    // Copy of the site's second device taken before the site moves into the host; only its serial
    // and number are read from it.
    SimDevice m_device;

    // Runs the built program with the proxy at the simulator's port and the admin account ahead of
    // the test's own arguments. Standard input is closed at once so no prompt can wait; after 60
    // seconds the process is killed and the empty Run with code -1 is returned.
    Run kerno(const QStringList &aArgs)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KERNO_PASSWORD"), QString::fromLatin1(kPassword));
        process.setProcessEnvironment(env);
        QStringList args{"--proxy", QStringLiteral("127.0.0.1:%1").arg(m_port), "--account", "admin"};
        args << aArgs;
        process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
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

    QByteArray simValue(const QByteArray &aID) const
    {
        // Reads the simulator's current value, not the copy in m_device, so it shows what the
        // program wrote; at() throws for an ID the device lacks.
        return m_sim->device(m_device.serial)->params.at(aID).value;
    }

    // Count the simulator keeps under sub-code 0x08, or 0 when it has none; compared before and
    // after a refused set.
    quint64 writes() const
    {
        const SimStats stats = m_sim->stats();
        const auto it = stats.bySubCode.find(0x08);
        return it == stats.bySubCode.end() ? 0 : it->second;
    }

    QString number() const { return QString::fromLatin1(m_device.number); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_lib = m_dir.path() + QStringLiteral("/Lib");
        QVERIFY(paramfix::writeLib(m_lib));
    }

    void init()
    {
        SimConfig cfg;
        cfg.port = 0;
        cfg.password = kPassword;
        SimSite site = SimSiteGenerator::generate(5, 4);
        // Puts the fixture table's version into parameter 1200 of the second device, so the
        // program finds test.ptf for it.
        site.devices().at(1).params["1200"] = {paramfix::kVersion, paramfix::kVersion};
        m_device = site.devices().at(1);
        // With port 0 the host picks a port, which start() returns on success.
        m_sim = std::make_unique<SimHost>(cfg, std::move(site));
        auto started = m_sim->start();
        QVERIFY(started.ok());
        m_port = started.value();
    }

    void cleanup() { m_sim.reset(); }

    void listJson()
    {
        // Every object must have exactly five keys. Rows follow group order, then member order:
        // 1201 and 1210 from 1134, then 1205 from 1135.
        const Run run = kerno({"--json", "param", "list", number(), "--lib", m_lib});
        // 1205 is in the table but not on the device: listed without a value, and the run says so.
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("1 parameter values")), qPrintable(run.err));
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8());
        QVERIFY2(doc.isArray(), qPrintable(run.out));
        QStringList got;
        for (const QJsonValue &value : doc.array()) {
            const QJsonObject o = value.toObject();
            QCOMPARE(o.keys().size(), 5);
            got << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(o.value("group").toString(), o.value("id").toString(), o.value("name").toString(),
                            o.value("value").isNull() ? QStringLiteral("null") : o.value("value").toString(),
                            o.value("writable").toBool() ? QStringLiteral("rw") : QStringLiteral("ro"));
        }
        // Only 1201 has a label in ResLanguage.ENU, so the others show their ID. Group 1 takes the
        // quoted caption with its comma, group 2's empty caption falls back to the default, and
        // 1206, whose effective cell is 0, is not listed.
        const QStringList expected{
            "Audio, calls|1201|Volume|" + QString::fromLatin1(simValue("1201")) + "|rw",
            "Audio, calls|1210|1210|" + QString::fromLatin1(simValue("1210")) + "|rw",
            "Audio, calls|1205|1205|null|rw",
            "Paramter Group 2|1202|1202|" + QString::fromLatin1(simValue("1202")) + "|rw",
            "Paramter Group 2|1203|1203|" + QString::fromLatin1(simValue("1203")) + "|ro",
        };
        QCOMPARE(got, expected);
    }

    void listText()
    {
        const Run run = kerno({"param", "list", number(), "--lib", m_lib});
        QCOMPARE(run.code, 1);
        QVERIFY(run.out.contains(QStringLiteral("Parameter table PT-TEST-1")));
        QVERIFY(run.out.contains(QStringLiteral("Audio, calls\n  Volume [1201] = 5 (writable)\n")));
        // The value missing on the device shows as Error.
        QVERIFY(run.out.contains(QStringLiteral("  1205 [1205] = Error (writable)\n")));
        QVERIFY(run.out.contains(QStringLiteral("  1203 [1203] = 3 (read-only)\n")));
    }

    void listWithoutTable()
    {
        QTemporaryDir empty;
        // With --no-fetch and an empty folder no table can be had, so the run fails naming the
        // device's version and prints nothing on standard output.
        const Run run = kerno({"param", "list", number(), "--lib", empty.path(), "--no-fetch"});
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Failed on load device parameter table")), qPrintable(run.err));
        QVERIFY2(run.err.contains(QStringLiteral("PT-TEST-1")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
    }

    void setCheckedAgainstTable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("held"); // the device's value afterwards
        // 1201 is a list of 0 to 9, 1210 allows 16 characters, 1203 is read-only, and the reset
        // word sent to 1202 leaves it holding 0, its default in the table. held is compared only
        // on success; refused rows check instead that the value did not change.
        QTest::newRow("allowed") << "1201" << "8" << 0 << "8";
        QTest::newRow("above the list") << "1201" << "10" << 2 << "5";
        QTest::newRow("text too long") << "1210" << QString(20, u'x') << 2 << "";
        QTest::newRow("read-only") << "1203" << "4" << 2 << "3";
        QTest::newRow("reset word") << "1202" << "Default_Value" << 0 << "0";
    }

    void setCheckedAgainstTable()
    {
        QFETCH(QString, id);
        QFETCH(QString, value);
        QFETCH(int, code);
        QFETCH(QString, held);
        const QByteArray before = simValue(id.toLatin1());
        const quint64 writesBefore = writes();
        const Run run = kerno({"param", "set", number(), id, value, "--lib", m_lib});
        QCOMPARE(run.code, code);
        if (code == 0) {
            QCOMPARE(run.out.trimmed(), held);
            QCOMPARE(QString::fromLatin1(simValue(id.toLatin1())), held);
            return;
        }
        // Refused before anything is sent: the device saw no write.
        QVERIFY2(run.err.contains(QStringLiteral("Nothing was sent")), qPrintable(run.err));
        QVERIFY2(run.err.contains(id), qPrintable(run.err));
        QCOMPARE(writes(), writesBefore);
        QCOMPARE(simValue(id.toLatin1()), before);
    }

    // Without the device's table the value goes as typed.
    void setWithoutTable()
    {
        QTemporaryDir empty;
        // 77 lies outside 1201's 0 to 9 yet is written, since no table is found to check it
        // against.
        const Run run = kerno({"param", "set", number(), "1201", "77", "--lib", empty.path()});
        QCOMPARE(run.code, 0);
        QCOMPARE(simValue("1201"), QByteArray("77"));
    }
};

QTEST_GUILESS_MAIN(TestParamListCli)
#include "tst_paramlist_cli.moc"
