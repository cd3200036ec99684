// kerno upgrade against a simulated site: --json results of a push and of a pull, a device that
// comes back with another version, a refused package that sends nothing.
#include "support_UpgradeSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;
using namespace kerno::sim;
using namespace kerno::test;

namespace {

// code stays -1 when the process hung or did not exit normally. In those cases out and err may be
// empty.
struct Run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the kerno binary from KERNO_BIN_DIR, passing the upgrade password through KERNO_PASSWORD. A
// run longer than 60 s is killed, and the empty Run with code -1 is returned.
Run runKerno(const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KERNO_PASSWORD"), QString::fromLatin1(kUpgradePassword));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), args);
    Run run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Returns the entry whose mfg_sn equals serial. With no such entry it returns an empty object, so
// the caller's field comparisons fail.
QJsonObject itemOf(const QJsonArray &list, const QByteArray &serial)
{
    for (const QJsonValue &v : list)
        if (v.toObject().value(QLatin1String("mfg_sn")).toString().toLatin1() == serial)
            return v.toObject();
    return {};
}

} // namespace

class TstCliUpgrade : public QObject
{
    Q_OBJECT

    UpgradeSite m_site;
    QTemporaryDir m_dir;
    QString m_package;

    // These are the arguments common to every case: the simulated proxy, the admin account, JSON
    // output and a two-second wait. The CLI binds on loopback at the simulated UDP site's port,
    // because init starts the site without a tool transport.
    QStringList base() const
    {
        return {QStringLiteral("--proxy"), QStringLiteral("127.0.0.1:%1").arg(m_site.simPort), QStringLiteral("--account"),
                QStringLiteral("admin"), QStringLiteral("--json"), QStringLiteral("upgrade"), QStringLiteral("--firmware"),
                m_package, QStringLiteral("--wait"), QStringLiteral("2"), QStringLiteral("--udp-bind"), QStringLiteral("127.0.0.1"),
                QStringLiteral("--udp-port"), QString::number(m_site.udp->port())};
    }

private slots:
    // One KernoM1 package at V2.0.0 serves every case. wrongModelRefused writes its own.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_package = m_dir.filePath(QStringLiteral("fw.zip"));
        QVERIFY(writeFirmwarePackage(m_package, "KernoM1", "100231", "V2.0.0"));
    }

    void init()
    {
        // Each case gets a fresh site with five devices, so faults set by one case do not carry
        // into the next.
        const QString error = m_site.start(5, false);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanup() { m_site.stop(); }

    void pushJson()
    {
        // Device 0 is left to succeed. Device 1 comes back at another version, reported as V0.0.9
        // with an upgrade time-out, and device 2 has no space. Because some devices fail, the exit
        // code is 1.
        m_site.agent->setFault(m_site.serialAt(1), SimUpgradeFault::WrongVersion);
        m_site.agent->setFault(m_site.serialAt(2), SimUpgradeFault::NoSpace);
        QStringList args = base();
        for (int i = 0; i < 3; ++i)
            args << QString::fromLatin1(m_site.serialAt(i));
        const Run run = runKerno(args);
        QCOMPARE(run.code, 1);
        const QJsonArray list = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(list.size(), 3);
        const QJsonObject ok = itemOf(list, m_site.serialAt(0));
        QCOMPARE(ok.value(QLatin1String("result")).toString(), QStringLiteral("upgraded"));
        QCOMPARE(ok.value(QLatin1String("version")).toString(), QStringLiteral("V2.0.0"));
        QCOMPARE(ok.value(QLatin1String("ip")).toString().toLatin1(), m_site.ipAt(0));
        const QJsonObject wrong = itemOf(list, m_site.serialAt(1));
        QCOMPARE(wrong.value(QLatin1String("result")).toString(), QStringLiteral("failed"));
        QCOMPARE(wrong.value(QLatin1String("state")).toString(), QStringLiteral("Upgrade timeout!"));
        QCOMPARE(wrong.value(QLatin1String("version")).toString(), QStringLiteral("V0.0.9"));
        const QJsonObject full = itemOf(list, m_site.serialAt(2));
        QCOMPARE(full.value(QLatin1String("result")).toString(), QStringLiteral("failed"));
        QCOMPARE(full.value(QLatin1String("state")).toString(), QStringLiteral("No space to upgrade"));
        // The no-space failure is also written to standard error, not only into the JSON.
        QVERIFY(run.err.contains("No space to upgrade"));
    }

    void pullJson()
    {
        m_site.agent->setFault(m_site.serialAt(4), SimUpgradeFault::Silent);
        QStringList args = base();
        // In pull mode nothing is pushed over UDP, so the site sees no requests at all. The silent
        // device 4 ends as a timeout rather than a failure.
        args << QStringLiteral("--pull") << QStringLiteral("--server") << QStringLiteral("127.0.0.1:0");
        for (int i : {0, 3, 4})
            args << QString::fromLatin1(m_site.serialAt(i));
        const Run run = runKerno(args);
        QCOMPARE(run.code, 1);
        const QJsonArray list = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(list.size(), 3);
        for (int i : {0, 3}) {
            const QJsonObject item = itemOf(list, m_site.serialAt(i));
            QCOMPARE(item.value(QLatin1String("result")).toString(), QStringLiteral("upgraded"));
            QCOMPARE(item.value(QLatin1String("version")).toString(), QStringLiteral("V2.0.0"));
        }
        const QJsonObject silent = itemOf(list, m_site.serialAt(4));
        QCOMPARE(silent.value(QLatin1String("result")).toString(), QStringLiteral("timeout"));
        QCOMPARE(silent.value(QLatin1String("state")).toString(), QStringLiteral("Upgrade timeout!"));
        QCOMPARE(m_site.udp->totals().requests, 0); // nothing pushed
    }

    // A package for another model is refused before any byte goes to a device.
    void wrongModelRefused()
    {
        const QString other = m_dir.filePath(QStringLiteral("m2.zip"));
        QVERIFY(writeFirmwarePackage(other, "KernoM2", "100231", "V2.0.0"));
        QStringList args = base();
        // Only the --firmware value is swapped for the KernoM2 package, which does not match the
        // KernoM1 devices. The CLI must refuse it before the UDP site or the agent sees any
        // request.
        args[args.indexOf(m_package)] = other;
        args << QString::fromLatin1(m_site.serialAt(0));
        const Run run = runKerno(args);
        QCOMPARE(run.code, 1);
        QVERIFY2(run.err.contains("Invalid firmware file"), run.err.constData());
        QCOMPARE(m_site.udp->totals().requests, 0);
        QCOMPARE(m_site.agent->linkRequests(), 0);
    }

    // A mistyped package name is a missing file, not a bad package the installer would rebuild.
    void missingPackageNamed()
    {
        const QString missing = m_dir.filePath(QStringLiteral("no-such-firmware.zip"));
        QStringList args = base();
        args[args.indexOf(m_package)] = missing;
        args << QString::fromLatin1(m_site.serialAt(0));
        const Run run = runKerno(args);
        QCOMPARE(run.code, 1);
        // The whole standard error output must be exactly this one line, naming the missing path.
        QCOMPARE(run.err, QStringLiteral("The firmware file %1 does not exist.\n").arg(missing).toUtf8());
        QCOMPARE(m_site.udp->totals().requests, 0);
    }
};

QTEST_GUILESS_MAIN(TstCliUpgrade)
#include "tst_cli_upgrade.moc"
