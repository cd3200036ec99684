// The parameter editor's device side against kerno-sim: table version, table lookup and fetch,
// reading every shown parameter, writing with the table's checks, restoring one and all.
#include "support_ParamFixtures.h"

#include "i18n/TResLanguageManager.h"
#include "params/TParamSession.h"
#include "params/TParamTable.h"
#include "params/TParamTableLib.h"
#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmdTransfer.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"
#include "sim/udp/SimUdpSite.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TFileTransceiver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kerno;
using namespace kerno::sim;

namespace {

// The simulator is configured with this password and the proxy logs in with it, so Login in init
// only succeeds because both use the same value.
const QByteArray kPassword = "pw";

// Counts the requests with sub-code 0x08 the simulator has seen; the write tests rely on a Written
// outcome raising it by exactly one and every other outcome leaving it as it was. A sub-code never
// seen counts as 0.
quint64 writes(const SimHost &aSim)
{
    const SimStats stats = aSim.stats();
    const auto it = stats.bySubCode.find(0x08);
    return it == stats.bySubCode.end() ? 0 : it->second;
}

// Linear scan for the first row whose item has the given ID; rows without an item are skipped, and
// nullptr comes back when no row carries the ID.
const ParamSessionRow *rowOf(const TParamSession &aSession, const QByteArray &aID)
{
    for (const ParamSessionRow &row : aSession.rows())
        if (row.item && row.item->ParamID() == aID)
            return &row;
    return nullptr;
}

} // namespace

// Each case runs against a fresh simulator, proxy and library folder built in init and torn down
// in cleanup.
class TestParamSession : public QObject
{
    Q_OBJECT

private:
    // Recreated for every case in init; cleanup resets it after the proxy.
    std::unique_ptr<SimHost> m_sim;
    std::unique_ptr<TNetProxy> m_proxy;
    // One temporary directory for the whole run; each case gets its own subfolder inside it.
    QTemporaryDir m_dir;
    QString m_lib;
    // Shared by the sessions of a case; cleared and reloaded from the case's folder in init, and a
    // fetched table is added to it.
    TParamTableLib m_tables;
    TResLanguageManager m_languages;
    // A copy of the chosen device taken before the site moves into the host, so it keeps the
    // initial values (the default checked for 1210 comes from here), while simValue reads the live
    // ones.
    SimDevice m_simDevice;
    // The installer's record handed to each session; loadTable rewrites its address.
    std::unique_ptr<TDevice> m_device;

    // Reads the value the simulated device holds now, found by serial; a missing parameter gives
    // an empty array, the same as an empty stored value.
    QByteArray simValue(const QByteArray &aID) const
    {
        const auto d = m_sim->device(m_simDevice.serial);
        const auto it = d->params.find(aID);
        return it == d->params.end() ? QByteArray() : it->second.value;
    }

    // Returns null for any load result other than Loaded, so callers QVERIFY the pointer first.
    // The provider lambda reads m_proxy on each call, so the session always sees the current
    // proxy.
    std::unique_ptr<TParamSession> loadedSession()
    {
        auto session = std::make_unique<TParamSession>(m_tables, &m_languages, [this] { return m_proxy.get(); });
        session->SetDevice(m_device.get());
        session->setLibDir(m_lib);
        if (session->loadTable() != ParamLoadResult::Loaded)
            return nullptr;
        return session;
    }

private slots:
    void initTestCase()
    {
        // Parse classes are registered once, before any case talks to the proxy.
        RegisterTCPParseClasses(ParseManager());
        QVERIFY(m_dir.isValid());
    }

    void init()
    {
        SimConfig cfg;
        // Port 0 lets the system pick a free port; start() reports the port actually bound and the
        // proxy is pointed at it.
        cfg.port = 0;
        cfg.password = kPassword;
        SimSite site = SimSiteGenerator::generate(6, 11);
        // The third generated device gets parameter 1200 holding the fixture table's version as
        // both value and default, so the load finds the table already in the library.
        site.devices().at(2).params["1200"] = {paramfix::kVersion, paramfix::kVersion};
        // Copied after the edit so the copy includes 1200, and before the site is moved into the
        // host.
        m_simDevice = site.devices().at(2);
        // From here on the site belongs to the host; later changes go through editSite.
        m_sim = std::make_unique<SimHost>(cfg, std::move(site));
        auto started = m_sim->start();
        QVERIFY(started.ok());

        m_proxy = std::make_unique<TNetProxy>();
        m_proxy->setProxyIP("127.0.0.1");
        m_proxy->setProxyPort(started.value());
        m_proxy->setAccount("admin");
        m_proxy->setPassword(kPassword);
        // Both steps must succeed, otherwise every later exchange in the case would fail for
        // reasons unrelated to the session.
        QVERIFY(m_proxy->Connect());
        QVERIFY(m_proxy->Login());

        // The installer's record from an earlier scan; the load refreshes its address.
        m_device = std::make_unique<TDevice>();
        m_device->setBD_RM_MSStr(m_simDevice.number);
        m_device->setMFG_SN(m_simDevice.serial);
        // An address that differs from the simulated device's, so the address check after loading
        // shows the load replaced it.
        m_device->setIP_Addr("10.250.0.1");

        // A folder of its own for every case: a fetched table must not be found by the next one.
        m_lib = m_dir.path() + QStringLiteral("/Lib-%1-%2")
                                   .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                        QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
        // The fixture table and language files are written first; the library and languages are
        // then cleared and reloaded from this folder only. A count of 1 confirms no table from an
        // earlier case is present.
        QVERIFY(paramfix::writeLib(m_lib));
        m_tables.clear();
        m_tables.LoadFromPath(m_lib);
        m_languages.clear();
        m_languages.LoadFromPath(m_lib);
        QCOMPARE(m_tables.Count(), 1);
    }

    // The proxy goes first, so it is torn down while the simulator it is connected to still
    // exists.
    void cleanup()
    {
        m_proxy.reset();
        m_sim.reset();
    }

    void loadReadsEveryShownParameter()
    {
        TParamSession session(m_tables, &m_languages, [this] { return m_proxy.get(); });
        session.SetDevice(m_device.get());
        QCOMPARE(session.loadTable(), ParamLoadResult::Loaded);
        QCOMPARE(session.TableVersion(), paramfix::kVersion);
        QVERIFY(session.ParamLoaded());
        QCOMPARE(session.ParamTable(), m_tables.FindTableByVersion(paramfix::kVersion));
        // The refresh by serial filled in the address and number the exchanges go to.
        QCOMPARE(m_device->IP_Addr(), m_simDevice.ip);

        // Five category rows, members in member order; not-shown parameters have no row; the group
        // caption and the labels come from the language, else the fallbacks.
        QStringList layout;
        // Category rows are marked with "# " so the expected list shows the grouping and the
        // member order in one comparison.
        for (const ParamSessionRow &row : session.rows())
            layout << (row.isCategory() ? QStringLiteral("# ") + row.caption : row.caption);
        // The "Paramter" spelling is what the fallback captions produce and must match exactly;
        // groups 3 to 5 have no shown members yet still get a category row.
        const QStringList expected{"# Audio, calls", "Volume", "1210", "1205", "# Paramter Group 2", "1202",
                                   "1203", "# Paramter Group 3", "# Paramter Group 4", "# Paramter Group 5"};
        QCOMPARE(layout, expected);
        QCOMPARE(rowOf(session, "1201")->kind, ParamRowKind::List);
        QCOMPARE(rowOf(session, "1202")->kind, ParamRowKind::Spin);
        QCOMPARE(rowOf(session, "1203")->kind, ParamRowKind::Label);
        QCOMPARE(rowOf(session, "1210")->kind, ParamRowKind::Text);

        // 1205 is not on the device: its read fails alone and the rows after it are still read.
        QStringList tips;
        QList<bool> results;
        // readAll calls back once per parameter row in row order and returns the number of failed
        // reads.
        const int failures = session.readAll([&](const ParamSessionRow &, bool aOk, const QString &aTip) {
            results << aOk;
            tips << aTip;
        });
        QCOMPARE(failures, 1);
        // The row order is Volume (1201), 1210, 1205, 1202, 1203, so the single false in third
        // place is 1205.
        QCOMPARE(results, (QList<bool>{true, true, false, true, true}));
        QCOMPARE(tips.at(0), QStringLiteral("Succeed read parameter [Volume] value"));
        QCOMPARE(tips.at(2), QStringLiteral("Failed on read parameter [1205] value"));
        // 1205 is left out because its read failed and it has no value on the device to compare
        // with.
        for (const QByteArray id : {"1201", "1202", "1203", "1210"})
            QCOMPARE(rowOf(session, id)->item->Value(), QString::fromLatin1(simValue(id)));
        // The reading tip uses the row's label, Volume, rather than its ID.
        QCOMPARE(session.readingTip(*rowOf(session, "1201")->item), QStringLiteral("Read parameter [Volume] value ..."));
    }

    void loadStops_data()
    {
        // The fault code selects which step of the load is broken; result is the ParamLoadResult
        // as an int.
        QTest::addColumn<int>("fault"); // 0 no proxy, 1 unknown device, 2 no version, 3 empty version,
                                        // 4 unknown version without a fetch link
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("tip");
        QTest::newRow("no proxy") << 0 << int(ParamLoadResult::NoProxy) << "The proxy is disconnected!";
        QTest::newRow("device unknown") << 1 << int(ParamLoadResult::DeviceInfoFailed)
                                        << "Failed on read device information";
        QTest::newRow("no version parameter") << 2 << int(ParamLoadResult::VersionFailed)
                                              << "Failed on read parameter table version";
        QTest::newRow("empty version") << 3 << int(ParamLoadResult::NoVersion) << "";
        QTest::newRow("unknown version") << 4 << int(ParamLoadResult::TableFailed)
                                         << "Failed on load device parameter table";
    }

    // Each row breaks exactly one step of the load and checks the result, the user-facing tip for
    // that result, and that nothing was loaded.
    void loadStops()
    {
        QFETCH(int, fault);
        QFETCH(int, result);
        QFETCH(QString, tip);
        TParamSession::ProxyProvider provider = [this] { return m_proxy.get(); };
        // A provider that yields no proxy stops the load at its first step with NoProxy.
        if (fault == 0)
            provider = [] { return nullptr; };
        // A serial the simulator does not know makes the device lookup fail.
        if (fault == 1)
            m_device->setMFG_SN("NOSUCHSERIAL");
        // Faults 2 to 4 change the simulated device's 1200: removed, set to an empty value, or set
        // to a version the library lacks.
        if (fault >= 2)
            m_sim->editSite([&](SimSite &aSite) {
                auto &params = aSite.bySerial(m_simDevice.serial)->params;
                if (fault == 2)
                    params.erase("1200");
                else
                    params["1200"] = {fault == 3 ? "" : "PT-OTHER-9", ""};
            });
        TParamSession session(m_tables, &m_languages, provider);
        session.SetDevice(m_device.get());
        session.setLibDir(m_lib);
        // Compared as ints because the data column holds the result as an int.
        QCOMPARE(int(session.loadTable()), result);
        QCOMPARE(TParamSession::loadTip(ParamLoadResult(result)), tip);
        // Whatever step stops the load, the session ends up with no rows and no table.
        QVERIFY(session.rows().empty());
        QVERIFY(!session.ParamTable());
        // Only fault 4 gets as far as reading the version; no transceiver is set, so the unknown
        // table cannot be fetched. lastError starts with the tip and may add more after it.
        if (fault == 4) {
            QCOMPARE(session.TableVersion(), QByteArray("PT-OTHER-9"));
            QVERIFY(session.lastError().startsWith(tip));
            // Nothing was stored for the version that could not be fetched.
            QVERIFY(!QFile::exists(ParamEditRules::tableFileName(m_lib, "PT-OTHER-9")));
            // The library still holds only the fixture table.
            QCOMPARE(m_tables.Count(), 1);
        }
    }

    void writeChecksThenEchoes_data()
    {
        QTest::addColumn<QByteArray>("id");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        // kind is the expected ParamWriteOutcome kind as an int.
        QTest::addColumn<QString>("sent"); // what the device holds afterwards; empty: unchanged
        QTest::newRow("list value") << QByteArray("1201") << "7" << int(ParamWriteOutcome::Written) << "7";
        // The surrounding spaces are trimmed before the check and the send, so the device receives
        // "42".
        QTest::newRow("spin value trimmed") << QByteArray("1202") << " 42 " << int(ParamWriteOutcome::Written) << "42";
        QTest::newRow("text value") << QByteArray("1210") << "Lobby east" << int(ParamWriteOutcome::Written)
                                    << "Lobby east";
        // 1201 reads as "5" from the device, so typing the same value gives Unchanged and no
        // write.
        QTest::newRow("same value") << QByteArray("1201") << "5" << int(ParamWriteOutcome::Unchanged) << "";
        // 9 is accepted and 10 refused: the fixture list's top value is 9.
        QTest::newRow("list at max") << QByteArray("1201") << "9" << int(ParamWriteOutcome::Written) << "9";
        QTest::newRow("list one past max") << QByteArray("1201") << "10" << int(ParamWriteOutcome::Refused) << "";
        // Together with "42" being accepted, these bound the spin range to 0 through 100.
        QTest::newRow("spin one past max") << QByteArray("1202") << "101" << int(ParamWriteOutcome::Refused) << "";
        QTest::newRow("spin below min") << QByteArray("1202") << "-1" << int(ParamWriteOutcome::Refused) << "";
        QTest::newRow("not a number") << QByteArray("1202") << "4x" << int(ParamWriteOutcome::Refused) << "";
        // 17 characters exceed the text parameter's length limit, while "Lobby east" is within it.
        QTest::newRow("text too long") << QByteArray("1210") << QString(17, u'a') << int(ParamWriteOutcome::Refused) << "";
        // 1203 is the Label row, and a label cannot be written.
        QTest::newRow("read-only") << QByteArray("1203") << "4" << int(ParamWriteOutcome::Refused) << "";
    }

    // Each row loads, reads, writes once, and then checks the device, the item, the tip and the
    // write counter together.
    void writeChecksThenEchoes()
    {
        QFETCH(QByteArray, id);
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, sent);
        auto session = loadedSession();
        QVERIFY(session);
        // One failure is expected because 1205 never reads.
        QCOMPARE(session->readAll(), 1);
        TParamItem &item = *rowOf(*session, id)->item;
        // Both snapshots are taken after the read, so the comparisons isolate the effect of the
        // single writeValue call.
        const QByteArray before = simValue(id);
        const quint64 writesBefore = writes(*m_sim);

        const ParamWriteOutcome outcome = session->writeValue(item, typed);
        QCOMPARE(int(outcome.kind), kind);
        // A written value appears on the device and in the item, and it costs exactly one write
        // request.
        if (kind == ParamWriteOutcome::Written) {
            QCOMPARE(simValue(id), sent.toLatin1());
            QCOMPARE(item.Value(), sent);
            QCOMPARE(outcome.tip, QStringLiteral("Succeed write parameter [%1] value [%2]!")
                                      .arg(session->label(item), sent));
            QCOMPARE(writes(*m_sim), writesBefore + 1);
        } else {
            // Refused and unchanged values never reach the device.
            QCOMPARE(writes(*m_sim), writesBefore);
            QCOMPARE(simValue(id), before);
            QCOMPARE(item.Value(), QString::fromLatin1(before));
            // A refusal tip names the parameter by ID.
            if (kind == ParamWriteOutcome::Refused)
                QVERIFY2(outcome.tip.contains(QString::fromLatin1(id)), qPrintable(outcome.tip));
        }
    }

    void failedWriteKeepsWhatTheDeviceHolds()
    {
        auto session = loadedSession();
        QVERIFY(session);
        session->readAll();
        TParamItem &volume = *rowOf(*session, "1201")->item;
        // From here on the simulator drops every 0x08 request, so the write gets no answer.
        m_sim->addFault(SimFault::drop(0x08));
        // The session's proxy waits for its time-out; the device did not answer the write.
        const ParamWriteOutcome outcome = session->writeValue(volume, QStringLiteral("8"));
        QCOMPARE(outcome.kind, ParamWriteOutcome::Failed);
        QCOMPARE(outcome.tip, QStringLiteral("Failed on write parameter [Volume] value [8]!"));
        // On failure the item keeps the value read earlier, and outcome.value reports that kept
        // value rather than the typed one.
        QCOMPARE(volume.Value(), QStringLiteral("5"));
        QCOMPARE(outcome.value, QStringLiteral("5"));
        // A parameter the device does not have is refused by the device.
        TParamItem &extra = *rowOf(*session, "1205")->item;
        // 1205 passes the table's checks but is missing on the device, so the device's refusal
        // also ends as Failed.
        QCOMPARE(session->writeValue(extra, QStringLiteral("x")).kind, ParamWriteOutcome::Failed);
    }

    void restoreOneAndAll()
    {
        auto session = loadedSession();
        QVERIFY(session);
        session->readAll();
        TParamItem &mode = *rowOf(*session, "1202")->item;
        TParamItem &volume = *rowOf(*session, "1201")->item;
        // Both parameters are moved off their defaults first, so the restores below have something
        // to change.
        QVERIFY(session->writeValue(mode, QStringLiteral("42")).ok());
        QVERIFY(session->writeValue(volume, QStringLiteral("9")).ok());
        QCOMPARE(simValue("1202"), QByteArray("42"));

        ParamWriteOutcome one = session->restoreDefault(mode);
        QCOMPARE(one.kind, ParamWriteOutcome::Written);
        // The tip names 1202 by ID, the same caption its row shows, since it has no language
        // label.
        QCOMPARE(one.tip, QStringLiteral("Succeed restore parameter [1202] default value!"));
        QCOMPARE(mode.Value(), QStringLiteral("0"));
        QCOMPARE(simValue("1202"), QByteArray("0"));
        // Restoring one parameter leaves the other written value, 9, in place.
        QCOMPARE(simValue("1201"), QByteArray("9"));

        // A read-only parameter has no restore.
        const quint64 before = writes(*m_sim);
        // Refused before any exchange: the write counter does not move.
        QCOMPARE(session->restoreDefault(*rowOf(*session, "1203")->item).kind, ParamWriteOutcome::Refused);
        QCOMPARE(writes(*m_sim), before);

        // The reset word typed into a text row: the row shows the default the device now holds.
        QVERIFY(session->writeValue(*rowOf(*session, "1210")->item, QStringLiteral("Hall")).ok());
        const ParamWriteOutcome word = session->writeValue(*rowOf(*session, "1210")->item, QStringLiteral("Default_Value"));
        QCOMPARE(word.kind, ParamWriteOutcome::Written);
        // The expected default comes from the initial copy of the device, so the row shows the
        // default and not the literal word.
        QCOMPARE(word.value, QString::fromLatin1(m_simDevice.params.at("1210").defaultValue));

        QString tip;
        // After restoreAll the table is loaded and read again before comparing; 1201 is back to
        // its default 5 on both sides.
        QVERIFY(session->restoreAll(&tip));
        QCOMPARE(tip, QStringLiteral("Succeed restore all parameters!"));
        QCOMPARE(session->loadTable(), ParamLoadResult::Loaded);
        session->readAll();
        QCOMPARE(rowOf(*session, "1201")->item->Value(), QStringLiteral("5"));
        QCOMPARE(simValue("1201"), QByteArray("5"));

        // A session whose provider never yields a proxy fails restoreAll and writeValue with the
        // disconnected tip, even for an item owned by another session.
        TParamSession gone(m_tables, &m_languages, [] { return nullptr; });
        gone.SetDevice(m_device.get());
        QVERIFY(!gone.restoreAll(&tip));
        QCOMPARE(tip, QStringLiteral("The proxy is disconnected!"));
        QCOMPARE(gone.writeValue(volume, QStringLiteral("3")).tip, QStringLiteral("The proxy is disconnected!"));
    }

    // The library has no table for the device's version: it comes from the device over the file
    // transfer, is saved in the library folder and loaded.
    void fetchMissingTable_data()
    {
        // Each row breaks the file transfer in one way; loaded says whether the table should end
        // up in use.
        QTest::addColumn<int>("fault"); // 0 none, 1 refused, 2 silent, 3 a table of another version
        QTest::addColumn<bool>("loaded");
        QTest::newRow("fetched") << 0 << true;
        QTest::newRow("refused") << 1 << false;
        QTest::newRow("silent") << 2 << false;
        QTest::newRow("table of another version") << 3 << false;
    }

    // The device reports a version missing from the library, so the load must fetch the table file
    // over UDP, store it, and then use it.
    void fetchMissingTable()
    {
        QFETCH(int, fault);
        QFETCH(bool, loaded);
        // The function runs once per data row, but the static initializer registers the
        // file-transfer parse classes only once per process.
        static const bool registered = [] {
            RegisterFTParseClasses(ParseManager());
            return true;
        }();
        Q_UNUSED(registered);
        // The tool binds a system-chosen loopback port; that port becomes the UDP site's toolPort
        // so the simulated devices answer to it.
        TUDPCmdTransfer tool;
        tool.setLocalAddress("127.0.0.1");
        tool.setLocalPort(0);
        QVERIFY(tool.Start());

        const QByteArray version = "PT-FETCH-2";
        // For fault 3 the file on the device holds a table for another version than the one the
        // device reports.
        const QByteArray table = paramfix::tableText(fault == 3 ? QByteArray("PT-FETCH-3") : version);
        m_sim->editSite([&](SimSite &aSite) {
            SimDevice *d = aSite.bySerial(m_simDevice.serial);
            d->params["1200"] = {version, version};
            d->files.addFile(QStringLiteral("/res/8020/paramtable.ptf"), table);
        });
        SimUdpConfig udpConfig;
        udpConfig.port = 0;
        udpConfig.toolPort = quint16(tool.LocalPort());
        udpConfig.firstAddress = "127.0.0.61";
        // The UDP site shares the host's devices and gives each one an address starting at
        // firstAddress; addressOf returns the one given to this device.
        SimUdpSite udp(*m_sim, udpConfig);
        auto udpStarted = udp.start();
        QVERIFY2(udpStarted.ok(), qPrintable(udpStarted.error()));
        SimUdpFaults faults;
        // Refusals are set only for fault 1 and silence only for fault 2; the others leave the
        // transfer working.
        faults.refuse = fault == 1 ? 3 : 0;
        faults.silent = fault == 2;
        QVERIFY(udp.setFaults(m_simDevice.serial, faults));

        TFileTransceiver transceiver;
        QVERIFY(transceiver.Open(&tool));
        transceiver.setRemotePort(udpStarted.value());
        // Short for the silent device, whose time-outs this case waits for; room for a starved
        // simulator thread wherever the device answers.
        transceiver.setReplyTimeOut(fault == 2 ? 200 : 1000);
        transceiver.setFinalTimeOut(fault == 2 ? 500 : 3000);

        // The case's own folder guarantees the target does not exist before the load.
        const QString target = ParamEditRules::tableFileName(m_lib, version);
        QVERIFY(!QFile::exists(target));
        TParamSession session(m_tables, &m_languages, [this] { return m_proxy.get(); });
        session.SetDevice(m_device.get());
        session.setLibDir(m_lib);
        // Setting the transceiver is what lets loadTable fetch a table missing from the library.
        session.setTransceiver(&transceiver);
        const ParamLoadResult result = session.loadTable();
        // The refresh took the address the device answers the file transfer at.
        QCOMPARE(m_device->IP_Addr(), udp.addressOf(m_simDevice.serial));
        if (!loaded) {
            QCOMPARE(result, ParamLoadResult::TableFailed);
            QVERIFY(session.lastError().startsWith(QStringLiteral("Failed on load device parameter table")));
            QVERIFY(session.rows().empty());
            // A table that did not arrive is never stored; one of another version stays on disk but
            // is not taken for the device's table.
            QCOMPARE(QFile::exists(target), fault == 3);
            QVERIFY(!m_tables.FindTableByVersion(version));
            udp.stop();
            return;
        }
        QCOMPARE(result, ParamLoadResult::Loaded);
        QCOMPARE(udp.stats(m_simDevice.serial).uploadVerdict, 0);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), table);
        // The fetched table is added to the shared library beside the fixture table.
        QCOMPARE(m_tables.Count(), 2);
        QCOMPARE(session.ParamTable(), m_tables.FindTableByVersion(version));
        // Reading still fails only for 1205, the same as with the fixture table.
        QCOMPARE(session.readAll(), 1);
        QCOMPARE(rowOf(session, "1201")->item->Value(), QString::fromLatin1(simValue("1201")));

        // The next load finds the table in the library and asks the device for nothing.
        const int uploads = udp.stats(m_simDevice.serial).uploads;
        QCOMPARE(session.loadTable(), ParamLoadResult::Loaded);
        QCOMPARE(udp.stats(m_simDevice.serial).uploads, uploads);
        // And a library loading the folder afresh finds the stored table.
        TParamTableLib fresh;
        fresh.LoadFromPath(m_lib);
        QVERIFY(fresh.FindTableByVersion(version));
        udp.stop();
    }
};

QTEST_GUILESS_MAIN(TestParamSession)
#include "tst_paramsession.moc"
