/*
 * Exercises TNetProxy against an in-process SimHost over localhost. Each case starts a fresh
 * simulator with a generated site of kSiteSize devices in init and drops it in cleanup, and
 * connectProxy connects and logs a proxy into it. Streamed requests post their replies into a
 * TCmdMessageQueue, which collectScan drains into TDevice records until the completion message
 * arrives; bySerial then matches those records to the simulated site. Single-shot requests such as
 * device info, ring, reboot, number programming and parameters are checked both by their result
 * and by what they leave in the passed TDevice or in the simulator. waitFor polls for effects that
 * arrive later, such as reboot reports and a broken link.
 */
#include "project/TDevice.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpControlMessages.h"
#include "protocol/TcpNotifyMessages.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"
#include "proxy/TNetProxy.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace kerno;
using namespace kerno::sim;

namespace {

// Shared by the simulator config in init and by connectProxy's default, so a login succeeds unless
// a case passes another password.
const QByteArray kPassword = "s3cret";
// Device count of every generated site; the indexes passed to simDevice in the cases must stay
// below it.
constexpr int kSiteSize = 24;

// Devices gathered from one streamed request, and whether that stream ended with a completion
// carrying a reply.
struct Scan
{
    std::vector<std::unique_ptr<TDevice>> devices;
    // Stays false both when the queue goes quiet before a completion and when the completion has
    // no retCmd.
    bool completed = false;
};

// Runs one streamed request placed by aPlace and collects the devices of its replies.
template <class Place>
Scan collectScan(Place aPlace)
{
    // aPlace receives this queue and places a request that posts its messages here. waitMessage
    // yields nothing after 8000 ms of silence, which ends the loop with completed still false.
    TCmdMessageQueue queue;
    aPlace(&queue);
    Scan scan;
    while (auto message = queue.waitMessage(8000)) {
        // An empty frame only ends the stream; a final frame with a body is a device.
        if (message->retCmd && message->retCmd->Parse() && !message->retCmd->CmdData().isEmpty()) {
            TBaseParse *parse = message->retCmd->Parse();
            // Two reply kinds are understood: a scan reply maps to one device, while a cache reply
            // carries a list that is converted entry by entry; any other parse class is ignored.
            if (parse->parseClass() == parseClassOf<TParse_TCP_R8012_R>())
                scan.devices.push_back(static_cast<TParse_TCP_R8012_R *>(parse)->ToDevice());
            else if (parse->parseClass() == parseClassOf<TParse_TCP_R8012_Get_Cache_R>())
                for (const auto &info : static_cast<TParse_TCP_R8012_Get_Cache_R *>(parse)->DeviceList())
                    scan.devices.push_back(info->ToDevice());
        }
        // The completion ends collection. It counts as completed only when it carries a reply.
        if (message->completion) {
            scan.completed = message->retCmd != nullptr;
            break;
        }
    }
    return scan;
}

// Linear search that returns the first record with that serial, or nullptr. The pointer is owned
// by aScan and stays valid only while aScan lives.
const TDevice *bySerial(const Scan &aScan, const QByteArray &aSerial)
{
    for (const auto &device : aScan.devices)
        if (device->MFG_SN() == aSerial)
            return device.get();
    return nullptr;
}

// Checks aPred first, so a predicate that already holds returns at once. Otherwise it runs the
// event loop for 10 ms between checks, so socket and timer events reach the proxy, and it gives up
// once more than aMs ms have passed.
template <class Pred>
bool waitFor(Pred aPred, int aMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!aPred()) {
        if (timer.elapsed() > aMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace

class TestNetProxy : public QObject
{
    Q_OBJECT

private:
    // Recreated for every case by init and destroyed by cleanup, so no state carries over between
    // cases.
    std::unique_ptr<SimHost> m_sim;
    // The port the simulator actually bound, because init asks for port 0.
    quint16 m_port = 0;

    // Returns nullptr when the TCP connect fails or, with aLogin set, when the login is refused.
    // Passing aLogin false lets the login case call Login itself and check its result.
    std::unique_ptr<TNetProxy> connectProxy(const QByteArray &aPassword = kPassword, bool aLogin = true)
    {
        auto proxy = std::make_unique<TNetProxy>();
        proxy->setProxyIP("127.0.0.1");
        proxy->setProxyPort(m_port);
        proxy->setAccount("admin");
        proxy->setPassword(aPassword);
        if (!proxy->Connect())
            return nullptr;
        if (aLogin && !proxy->Login())
            return nullptr;
        return proxy;
    }

    // A record as the installer knows it: number and address only, or serial only.
    static std::unique_ptr<TDevice> knownDevice(const SimDevice &aSim)
    {
        // All three identifying fields are copied from the simulated device: number, IP address
        // and serial.
        auto device = std::make_unique<TDevice>();
        device->setBD_RM_MSStr(aSim.number);
        device->setIP_Addr(aSim.ip);
        device->setMFG_SN(aSim.serial);
        return device;
    }

    // Takes a copy of the current site and returns the device at aIndex by value; at() throws when
    // the index is out of range.
    SimDevice simDevice(int aIndex) const
    {
        const SimSite site = m_sim->site();
        return site.devices().at(std::size_t(aIndex));
    }

private slots:
    // Runs once, before any case, so that every reply frame can be parsed into its class.
    void initTestCase() { RegisterTCPParseClasses(ParseManager()); }

    void init()
    {
        SimConfig cfg;
        // Port 0 lets the operating system pick a free port; start() reports the chosen one.
        cfg.port = 0;
        cfg.password = kPassword;
        // A short reboot delay keeps the reboot cases quick while the device still goes down and
        // comes back.
        cfg.rebootDelayMs = 100;
        m_sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(kSiteSize, 7));
        auto started = m_sim->start();
        // On failure QVERIFY returns from init, and the case itself is not run.
        QVERIFY(started.ok());
        m_port = started.value();
    }

    void cleanup() { m_sim.reset(); }

    void login_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        // Only the configured password is accepted; a wrong password and an empty one are both
        // refused.
        QTest::newRow("right password") << kPassword << true;
        QTest::newRow("wrong password") << QByteArray("wrong") << false;
        QTest::newRow("empty password") << QByteArray() << false;
    }

    void login()
    {
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        // The login is skipped here so Login's own result can be compared. The TCP connect must
        // succeed whatever the password is.
        auto proxy = connectProxy(password, false);
        QVERIFY(proxy);
        QVERIFY(proxy->Connected());
        QCOMPARE(proxy->Login(), accepted);
        if (!accepted) {
            // The proxy refuses device requests until a login succeeded.
            auto device = knownDevice(simDevice(2));
            QVERIFY(!proxy->RingDevice(*device, QStringLiteral("hello")));
        }
    }

    void sessionLifecycle()
    {
        // CurrentNetProxy follows the live TNetProxy: it is null before construction, points at
        // the proxy while it exists, and is null again once it is destroyed at the end of the
        // block.
        QCOMPARE(CurrentNetProxy(), nullptr);
        {
            TNetProxy proxy;
            QCOMPARE(CurrentNetProxy(), &proxy);
            TDevice device;
            device.setBD_RM_MSStr("0001010101");
            QByteArray value = "untouched";
            // Nothing is sent before Connect.
            QVERIFY(!proxy.Connected());
            QVERIFY(!proxy.Login());
            QVERIFY(!proxy.LoadDeviceInfo(device));
            QVERIFY(!proxy.ReadParam(device, "1201", value));
            // A failed ReadParam leaves the out value as it was.
            QCOMPARE(value, QByteArray("untouched"));
            // Without a link LookupDeviceIP returns -1; with one it returns the number of replies,
            // as deviceInformation shows with 1.
            QCOMPARE(proxy.LookupDeviceIP(device), -1);
            QVERIFY(!proxy.GetDeviceInfoByMFG_SN("X"));
            QVERIFY(!proxy.PickCmd());
            TCmdMessageQueue queue;
            QVERIFY(!proxy.ASyncRebootDevice(device, &queue, 1));
            // R8012_Scan returns nothing, so its failure shows only as an empty queue.
            proxy.R8012_Scan(&queue, 1);
            QCOMPARE(queue.count(), 0);
            QVERIFY(!proxy.ProxyBreaked());

            // A proxy that is not listening.
            proxy.setProxyIP("127.0.0.1");
            // Port 1 is expected to have no listener, so Connect fails and leaves a non-empty
            // error text.
            proxy.setProxyPort(1);
            QVERIFY(!proxy.Connect());
            QVERIFY(!proxy.connectError().isEmpty());

            // Cloud links wait for their transfer to be registered.
            proxy.setConnectType(pctCloud);
            // Checked only while no cloud transfer is available; in that case Connect must fail
            // with a message containing "not available".
            if (!TNetProxy::cloudTransferAvailable()) {
                QVERIFY(!proxy.Connect());
                QVERIFY(proxy.connectError().contains(QStringLiteral("not available")));
            }
        }
        // Leaving the block destroys the proxy and clears the current-proxy pointer.
        QCOMPARE(CurrentNetProxy(), nullptr);
    }

    void numberParts_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("bd");
        QTest::addColumn<QByteArray>("rm");
        QTest::addColumn<QByteArray>("ms");
        // A ten-digit number splits four, four and two digits: "0001010203" gives "0001", "0102"
        // and "03". Six digits give "0001", "01" and an empty third part, and an empty number
        // gives three empty parts.
        QTest::newRow("full") << QByteArray("0001010203") << QByteArray("0001") << QByteArray("0102")
                              << QByteArray("03");
        QTest::newRow("short") << QByteArray("000101") << QByteArray("0001") << QByteArray("01") << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }

    void numberParts()
    {
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, bd);
        QFETCH(QByteArray, rm);
        QFETCH(QByteArray, ms);
        TNetProxy proxy;
        proxy.setBD_RM_MS_Nbr(number);
        proxy.setProxyIP("10.0.0.9");
        proxy.setMFG_SN("SN1");
        QCOMPARE(proxy.BD_Nbr(), bd);
        QCOMPARE(proxy.RM_Nbr(), rm);
        QCOMPARE(proxy.MS_Nbr(), ms);
        // DS_Nbr returns the same part as MS_Nbr in every row.
        QCOMPARE(proxy.DS_Nbr(), ms);
        const auto device = proxy.ToDevice();
        // ToDevice joins the parts again, so the number round-trips, and it copies the IP address,
        // serial and device type.
        QCOMPARE(device->BD_RM_MSStr(), bd + rm + ms);
        QCOMPARE(device->IP_Addr(), QByteArray("10.0.0.9"));
        QCOMPARE(device->MFG_SN(), QByteArray("SN1"));
        QCOMPARE(device->DeviceType(), proxy.DevType());
    }

    void scanAndCache_data()
    {
        QTest::addColumn<bool>("dataInLast");
        QTest::newRow("empty final frame") << false;
        QTest::newRow("data in final frame") << true;
    }

    void scanAndCache()
    {
        QFETCH(bool, dataInLast);
        // The simulator then puts the last device into the final frame. collectScan counts a final
        // frame only when it has a body, so both rows must give the same device count.
        if (dataInLast)
            m_sim->setStreamEnd(SimStreamEnd::DataInFinalFrame);
        auto proxy = connectProxy();
        QVERIFY(proxy);
        const Scan scan = collectScan([&](TCmdMessageQueue *q) { proxy->R8012_Scan(q, 1); });
        QVERIFY(scan.completed);
        const SimSite site = m_sim->site();
        // The scan must return every device of the site, each with its number and IP address as
        // simulated.
        QCOMPARE(scan.devices.size(), site.devices().size());
        for (const SimDevice &expected : site.devices()) {
            const TDevice *found = bySerial(scan, expected.serial);
            QVERIFY2(found, expected.serial.constData());
            QCOMPARE(found->BD_RM_MSStr(), expected.number);
            QCOMPARE(found->IP_Addr(), expected.ip);
        }
        // Once the stream has ended the proxy is no longer busy sending, so the cache request that
        // follows can go out.
        QVERIFY(!proxy->IsSendBusy());

        // A second stream with another message ID; the cache must list as many devices as the scan
        // did.
        const Scan cache = collectScan([&](TCmdMessageQueue *q) { proxy->R8012_GetCache(q, 2); });
        QVERIFY(cache.completed);
        QCOMPARE(cache.devices.size(), site.devices().size());
        QVERIFY(bySerial(cache, simDevice(5).serial));
    }

    void deviceInformation()
    {
        auto proxy = connectProxy();
        QVERIFY(proxy);
        const SimDevice sim = simDevice(3);

        TDevice byNumber;
        byNumber.setBD_RM_MSStr(sim.number);
        // Only the number is set; LoadDeviceInfo fills in the serial, IP address and local number
        // from the reply.
        QVERIFY(proxy->LoadDeviceInfo(byNumber));
        QCOMPARE(byNumber.MFG_SN(), sim.serial);
        QCOMPARE(byNumber.IP_Addr(), sim.ip);
        QCOMPARE(byNumber.Local_Nbr(), sim.localNbr);

        auto all = knownDevice(sim);
        // LoadDeviceAllInfo sets the name from the device's first name; LoadDeviceAbout sets the
        // About data.
        QVERIFY(proxy->LoadDeviceAllInfo(*all));
        QCOMPARE(all->Name(), QString::fromLatin1(sim.name1));
        QVERIFY(proxy->LoadDeviceAbout(*all));
        QVERIFY(all->About());

        TDevice bySerialOnly;
        bySerialOnly.setMFG_SN(sim.serial);
        QVERIFY(proxy->LoadDeviceInfoByMFG_SN(bySerialOnly));
        QCOMPARE(bySerialOnly.IP_Addr(), sim.ip);
        // Unlike LoadDeviceInfoByMFG_SN, this returns a new record built from the reply instead of
        // filling one that is passed in.
        const auto fresh = proxy->GetDeviceInfoByMFG_SN(sim.serial);
        QVERIFY(fresh);
        QCOMPARE(fresh->BD_RM_MSStr(), sim.number);

        // A stream of one data reply and its end: two replies, the first applied.
        TDevice lookup;
        lookup.setBD_RM_MSStr(sim.number);
        QCOMPARE(proxy->LookupDeviceIP(lookup), 1);
        QCOMPARE(lookup.IP_Addr(), sim.ip);

        auto version = knownDevice(sim);
        // The firmware version and code end up in the record's FirmInfo.
        QVERIFY(proxy->GetDeviceVersion(*version));
        QCOMPARE(version->FirmInfo().AppVer(), sim.appVer);
        QCOMPARE(version->FirmInfo().AppCode(), sim.appCode);

        // An unknown serial: the device answers with a failure, the record stays as it was.
        TDevice unknown;
        unknown.setMFG_SN("NOSUCHSERIAL");
        QVERIFY(!proxy->GetDeviceVersion(unknown));
        QVERIFY(!proxy->LoadDeviceInfoByMFG_SN(unknown));
        // The IP address stays empty because neither failed call writes to the record.
        QVERIFY(unknown.IP_Addr().isEmpty());
    }

    void ringAndReboot()
    {
        auto proxy = connectProxy();
        QVERIFY(proxy);
        const SimDevice sim = simDevice(4);
        auto device = knownDevice(sim);
        QVERIFY(proxy->RingDevice(*device, QStringLiteral("Hello there")));
        // device() returns the simulator's copy of the device; its rings list holds the texts it
        // received, the first of them being this ring.
        const std::optional<SimDevice> rung = m_sim->device(sim.serial);
        QVERIFY(rung);
        QCOMPARE(rung->rings.value(0), QStringLiteral("Hello there"));

        TDevice unknown;
        unknown.setMFG_SN("NOSUCHSERIAL");
        unknown.setBD_RM_MSStr("9999999999");
        // A device with neither a known serial nor a known number is refused.
        QVERIFY(!proxy->RingDevice(unknown, QStringLiteral("x")));

        QVERIFY(proxy->RebootDevice(*device));
        // The device comes back and reports it; the report waits among the unasked commands.
        std::unique_ptr<TTCPCmd> report;
        // The lambda stores each picked command in report and returns true once one matches the
        // two marker bytes. tst_simulator shows a reboot report body starting with the same two
        // bytes.
        QVERIFY(waitFor([&] { return bool(report = proxy->PickSpCmd(QByteArray("\x04\x02", 2))); }, 5000));
        QVERIFY(report->Parse());
        QCOMPARE(report->Parse()->parseClass(), parseClassOf<TParse_TCP_Reboot_Report>());
        QCOMPARE(static_cast<TParse_TCP_Reboot_Report *>(report->Parse())->MFG_SN(), sim.serial);
    }

    void asyncReboot()
    {
        auto proxy = connectProxy();
        QVERIFY(proxy);
        const SimDevice sim = simDevice(6);
        auto device = knownDevice(sim);
        TCmdMessageQueue queue;
        // ID 77 tags every message this request posts to the queue.
        QVERIFY(proxy->ASyncRebootDevice(*device, &queue, 77));
        bool succeeded = false;
        bool completed = false;
        // Reads until the completion or 8000 ms of silence, and each message must carry ID 77.
        while (auto message = queue.waitMessage(8000)) {
            QCOMPARE(message->msgID, quint32(77));
            if (message->retCmd) {
                // dynamic_cast yields null for other parse classes and for a null Parse(), so only
                // reboot replies count; one successful reply is enough.
                if (const auto *reply = dynamic_cast<TParse_TCP_Reboot_R *>(message->retCmd->Parse()))
                    succeeded = succeeded || reply->Succ();
            }
            if (message->completion) {
                // Here the completion is judged by its cmd, whereas collectScan judges it by
                // retCmd.
                completed = message->cmd != nullptr;
                break;
            }
        }
        QVERIFY(completed);
        QVERIFY(succeeded);
        std::unique_ptr<TTCPCmd> report;
        // The filter receives the expected serial through the void pointer. The const_cast only
        // fits that parameter type, because the filter just reads the serial.
        QVERIFY(waitFor([&] {
            report = proxy->PickProxyCmdByFilterFunc(
                [](const TTCPCmd &cmd, void *ref) {
                    const auto *r = dynamic_cast<const TParse_TCP_Reboot_Report *>(cmd.Parse());
                    return r && r->MFG_SN() == *static_cast<const QByteArray *>(ref);
                },
                const_cast<QByteArray *>(&sim.serial));
            return bool(report);
        }, 5000));
    }

    void programNumber()
    {
        auto proxy = connectProxy();
        QVERIFY(proxy);
        const SimDevice sim = simDevice(8);
        auto device = knownDevice(sim);
        const QByteArray newNumber = "0042004201";
        // On success the passed record takes the new ten-digit number and the given local number.
        QVERIFY(proxy->ProgramDeviceNbr(*device, newNumber, "4201", "424201", "Flat 42", QStringLiteral("Wohnung 42")));
        QCOMPARE(device->BD_RM_MSStr(), newNumber);
        QCOMPARE(device->Local_Nbr(), QByteArray("4201"));

        // A fresh scan proves that the simulator stored the new number and the second name.
        const Scan scan = collectScan([&](TCmdMessageQueue *q) { proxy->R8012_Scan(q, 1); });
        QVERIFY(scan.completed);
        const TDevice *found = bySerial(scan, sim.serial);
        QVERIFY(found);
        QCOMPARE(found->BD_RM_MSStr(), newNumber);
        QCOMPARE(found->Name2(), QStringLiteral("Wohnung 42"));

        // A number that is not ten digits is refused and leaves the record alone.
        QVERIFY(!proxy->ProgramDeviceNbr(*device, "12", "", "", "", QString()));
        QCOMPARE(device->BD_RM_MSStr(), newNumber);
    }

    void parameters()
    {
        auto proxy = connectProxy();
        QVERIFY(proxy);
        const SimDevice sim = simDevice(10);
        auto device = knownDevice(sim);
        QByteArray value;
        // Parameter 1201 starts at "5" in the generated site; the reset below expects this same
        // value back.
        QVERIFY(proxy->ReadParam(*device, "1201", value));
        QCOMPARE(value, QByteArray("5"));

        QByteArray ret;
        // The write answers with the value the device now holds.
        QVERIFY(proxy->WriteParam(*device, "1201", "7", ret));
        QCOMPARE(ret, QByteArray("7"));
        QVERIFY(proxy->ReadParam(*device, "1201", value));
        QCOMPARE(value, QByteArray("7"));

        // A reset answers with the default the device now holds.
        ret.clear();
        QVERIFY(proxy->WriteParam(*device, "1201", "Default_Value", ret));
        QCOMPARE(ret, QByteArray("5"));

        // An unknown parameter: refused, the out values untouched.
        value = "kept";
        QVERIFY(!proxy->ReadParam(*device, "9999", value));
        QCOMPARE(value, QByteArray("kept"));
        ret = "kept";
        QVERIFY(!proxy->WriteParam(*device, "9999", "1", ret));
        QCOMPARE(ret, QByteArray("kept"));

        // 1202 is set to 1, then a restore of all parameters brings it back to "0".
        QVERIFY(proxy->WriteParam(*device, "1202", "1", ret));
        QVERIFY(proxy->RestoreAllParam(*device));
        QVERIFY(proxy->ReadParam(*device, "1202", value));
        QCOMPARE(value, QByteArray("0"));

        // LoadDeviceLanState fills the record's LAN state from the reply.
        QVERIFY(proxy->LoadDeviceLanState(*device));
        QVERIFY(device->LanState());
    }

    void brokenLink_data()
    {
        QTest::addColumn<bool>("closeLinks");
        QTest::newRow("heartbeats unanswered") << false;
        QTest::newRow("links closed") << true;
    }

    void brokenLink()
    {
        QFETCH(bool, closeLinks);
        auto proxy = connectProxy();
        QVERIFY(proxy);
        // Twenty heartbeat periods of link time-out, so that one late answer on a starved machine
        // does not break the link before the case breaks it.
        proxy->Transfer()->setHeartbeatTimer(50);
        proxy->Transfer()->setHeartbeatTimeout(1000);
        // 300 ms is six heartbeat periods, all of them answered, before the link is broken.
        QTest::qWait(300);
        QVERIFY(proxy->Connected()); // answered heartbeats keep it up
        // Two ways to lose the link: the simulator closes its sockets, or it keeps them open but
        // stops answering heartbeats, which the 1000 ms time-out must detect.
        if (closeLinks)
            m_sim->closeAllLinks();
        else
            m_sim->setIgnoreHeartbeats(true);
        // The 10000 ms limit leaves a wide margin over the 1000 ms time-out.
        QVERIFY(waitFor([&] { return !proxy->Connected(); }, 10000));
        QCOMPARE(proxy->Transfer()->State(), ttsNetBreak);
        // A LAN link has no relay to report a lost proxy.
        QVERIFY(!proxy->ProxyBreaked());
        auto device = knownDevice(simDevice(1));
        QVERIFY(!proxy->RingDevice(*device, QStringLiteral("x")));
        // After the break, device requests fail and there are no commands left to pick.
        QVERIFY(!proxy->PickCmd());
    }
};

// Runs the cases without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this source file.
QTEST_GUILESS_MAIN(TestNetProxy)
#include "tst_netproxy.moc"
