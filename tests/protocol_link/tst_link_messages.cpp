// Every message family end to end: requests packed by the message classes, sent through the local
// TCP transfer over 127.0.0.1 to the simulated site, replies and reports parsed by the registered
// classes and checked against what the site holds.

#include "support_Link.h"

#include "project/TDevice.h"
#include "protocol/TcpControlMessages.h"
#include "protocol/TcpNotifyMessages.h"
#include "protocol/TcpQueryMessages.h"

#include <QtTest>

#include <functional>
#include <set>

using namespace kerno;
using namespace kerno::linktest;

using Scenario = std::function<void(Link &)>;
// Scenario and SimStreamEnd must be declared metatypes so that QTest::addColumn and QFETCH can
// carry them as data-row values.
Q_DECLARE_METATYPE(Scenario)
Q_DECLARE_METATYPE(kerno::sim::SimStreamEnd)

namespace {

// Two-byte codes matched by waitUnasked against a relayed frame's inner code. The explicit length
// keeps each array exactly these two bytes.
const QByteArray kReboot("\x04\x02", 2);
const QByteArray kIpChange("\x04\x01", 2);
const QByteArray kUpgrade("\x04\x03", 2);
const QByteArray kDownload("\x04\x04", 2);
const QByteArray kShell("\x04\x05", 2);
const QByteArray kTip("\xA0\x2D", 2);
const QByteArray kNbrProg("\xA0\x2B", 2);

// Reads the simulator's own state directly, not over the link, so a test can see whether a write
// reached the site. It returns an empty array for an unknown serial or an unknown parameter ID, so
// callers that need a real value first check it is not empty.
QByteArray paramValue(const Link &link, const QByteArray &serial, const QByteArray &id)
{
    const auto d = link.sim.device(serial);
    if (!d)
        return {};
    const auto p = d->params.find(id);
    return p == d->params.end() ? QByteArray() : p->second.value;
}

// Sets the two addressing fields that most requests here share. As a template it takes any request
// class that has setDev_Nbr and setIP.
template <class Req>
void target(Req &req, const sim::SimDevice &d)
{
    req.setDev_Nbr(d.number);
    req.setIP(d.ip);
}

} // namespace

// Each test function builds its own Link, so no simulator or transfer state passes from one data
// row to the next.
class tst_LinkMessages : public QObject
{
    Q_OBJECT

private slots:
    void login_data();
    void login();
    void singleReplies_data();
    void singleReplies();
    void streams_data();
    void streams();
    void effects_data();
    void effects();
    void notifications_data();
    void notifications();
};

void tst_LinkMessages::login_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << kPassword << true;
    QTest::newRow("wrong password") << QByteArray("not-the-password") << false;
    QTest::newRow("empty password") << QByteArray() << false;
}

// start and connect are called separately instead of up(), so a refused login does not end the
// test before the follow-up query checks how the proxy treats the session.
void tst_LinkMessages::login()
{
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);
    Link link;
    QVERIFY(link.start());
    QVERIFY(link.connect());
    QCOMPARE(link.login(password), accepted);

    // The simulated proxy only answers a logged-in tool.
    const sim::SimDevice d = link.roomDevice();
    // The query is sent even after a refused login. The simulator answers with Err_NotLogin rather
    // than staying silent, so a parsed reply is expected in both rows and only its status differs.
    TParse_TCP_GetInfo2_S req;
    target(req, d);
    auto *info = link.askFor<TParse_TCP_GetInfo2_R>(0x0B, req);
    QVERIFY(info);
    QCOMPARE(info->RetStatus(), accepted ? QByteArray("Succ") : QByteArray("Err_NotLogin"));
    QCOMPARE(info->Succ(), accepted);
    if (accepted) {
        QCOMPARE(info->MFG_SN(), d.serial);
        QCOMPARE(info->BD_RM_MS_Nbr(), d.number);
    }
}

void tst_LinkMessages::singleReplies_data()
{
    QTest::addColumn<Scenario>("scenario");

    // Each single-reply row compares reply fields with the generated device they were asked about,
    // not with fixed values.
    QTest::newRow("about") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_About_S req;
        target(req, d);
        auto *r = l.askFor<TParse_TCP_About_R>(0x04, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->Dev_Nbr(), d.number);
        QCOMPARE(r->IP_Addr(), d.ip);
        QCOMPARE(r->SW_Ver(), d.swVer);
    });
    // This request takes the number through setDev_Nbrs and no IP, so target() is not used.
    QTest::newRow("information") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_GetInfo_S req;
        req.setDev_Nbrs(d.number);
        auto *r = l.askFor<TParse_TCP_GetInfo_R>(0x05, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->MFG_SN(), d.serial);
        QCOMPARE(r->IP_Addr(), d.ip);
        QCOMPARE(r->Name2(), d.name2);
    });
    // Asks by serial alone and checks the reply maps it back to the device's number.
    QTest::newRow("information by serial") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_GetInfoByMFG_SN_S req;
        req.AddMFG_SN(d.serial);
        auto *r = l.askFor<TParse_TCP_GetInfoByMFG_SN_R>(0x11, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->BD_RM_MS_Nbr(), d.number);
    });
    QTest::newRow("versions") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_GetVersion_S req;
        req.AddMFG_SN(d.serial);
        auto *r = l.askFor<TParse_TCP_GetVersion_R>(0x14, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->APPVer(), d.appVer);
        // CodeSize is cast so that both sides of QCOMPARE have the same type.
        QCOMPARE(qint64(r->CodeSize()), d.codeSize);
    });
    QTest::newRow("all-in-one information") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_GetDevAllInfo_S req;
        req.AddDev(d.number, d.serial, d.ip);
        auto *r = l.askFor<TParse_TCP_GetDevALlInfo_R>(0x15, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->Dev_Nbr(), d.number);
        QCOMPARE(r->Ver_APPVer(), d.appVer);
    });
    // The non-ASCII text checks that the message survives packing and the simulator's decoding.
    // The simulator's first recorded ring for the device must equal it exactly.
    QTest::newRow("ring shows the message") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_Ring_S req;
        target(req, d);
        req.setMFG_SN(d.serial);
        req.setMsg(QStringLiteral("Grüße an 3/B"));
        auto *r = l.askFor<TParse_TCP_Ring_R>(0x0C, req);
        QVERIFY(r);
        QCOMPARE(r->RetStatus(), QByteArray("Succ"));
        QCOMPARE(l.sim.device(d.serial)->rings.value(0), QStringLiteral("Grüße an 3/B"));
    });
    // An offline device still gets an answer from the proxy: Err02, not a time-out.
    QTest::newRow("ring an offline device") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        QVERIFY(l.sim.setOnline(d.serial, false));
        TParse_TCP_Ring_S req;
        target(req, d);
        req.setMFG_SN(d.serial);
        req.setMsg(QStringLiteral("hello"));
        auto *r = l.askFor<TParse_TCP_Ring_R>(0x0C, req);
        QVERIFY(r);
        QCOMPARE(r->RetStatus(), QByteArray("Err02"));
    });
    QTest::newRow("parameters: read, write, Default_Value, restore all") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        // The site's starting value is captured before any write, because the later reset is
        // checked against it.
        const QByteArray initial = paramValue(l, d.serial, "1201");
        QVERIFY(!initial.isEmpty());

        TParse_TCP_ReadParam_S read;
        target(read, d);
        read.AddParam("1201");
        auto *r = l.askFor<TParse_TCP_ReadParam_R>(0x07, read);
        QVERIFY(r);
        QCOMPARE(r->RetStatus(), QByteArray("Succ"));
        QCOMPARE(r->Params().size(), size_t(1));
        QCOMPARE(r->Params()[0]->Value(), initial);

        TParse_TCP_WriteParam_S write;
        target(write, d);
        write.AddParam("1201", "9");
        auto *w = l.askFor<TParse_TCP_WriteParam_R>(0x08, write);
        QVERIFY(w);
        QCOMPARE(w->RetStatus(), QByteArray("Succ"));
        QCOMPARE(paramValue(l, d.serial, "1201"), QByteArray("9"));

        TParse_TCP_WriteParam_S reset;
        target(reset, d);
        // Writing the literal Default_Value asks for a reset. The reply's parameter carries the
        // value put back, which must equal the value captured at the start.
        reset.AddParam("1201", "Default_Value");
        auto *back = l.askFor<TParse_TCP_WriteParam_R>(0x08, reset);
        QVERIFY(back);
        QCOMPARE(back->RetStatus(), QByteArray("Succ"));
        QCOMPARE(back->Params().at(0)->Value(), initial);

        // 1202 is changed before the restore-all, so the restore has something to undo. The test
        // expects 1202's restored value on the site to be "0".
        TParse_TCP_WriteParam_S again;
        target(again, d);
        again.AddParam("1202", "4");
        QVERIFY(l.askFor<TParse_TCP_WriteParam_R>(0x08, again));
        TParse_TCP_RestoreAllParam_S all;
        target(all, d);
        auto *restored = l.askFor<TParse_TCP_RestoreAllParam_R>(0x09, all);
        QVERIFY(restored);
        QCOMPARE(restored->RetStatus(), QByteArray("Succ"));
        QCOMPARE(paramValue(l, d.serial, "1202"), QByteArray("0"));
    });
    QTest::newRow("parameters: unknown ID, network state") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_ReadParam_S unknown;
        target(unknown, d);
        // An unknown ID gives Fail and an empty parameter list, not an empty value.
        unknown.AddParam("9999");
        auto *r = l.askFor<TParse_TCP_ReadParam_R>(0x07, unknown);
        QVERIFY(r);
        QCOMPARE(r->RetStatus(), QByteArray("Fail"));
        QVERIFY(r->Params().empty());

        TParse_TCP_ReadParam_S net;
        target(net, d);
        // An empty ID is the request the row name calls network state. It must come back as one
        // parameter with a non-empty value.
        net.AddParam("");
        auto *n = l.askFor<TParse_TCP_ReadParam_R>(0x07, net);
        QVERIFY(n);
        QCOMPARE(n->RetStatus(), QByteArray("Succ"));
        QCOMPARE(n->Params().size(), size_t(1));
        QVERIFY(!n->Params()[0]->Value().isEmpty());
    });
}

void tst_LinkMessages::singleReplies()
{
    // Each scenario gets a fresh, logged-in link with the default site.
    QFETCH(Scenario, scenario);
    Link link;
    QVERIFY(link.up());
    scenario(link);
}

// Each case below is added twice, once for each way the simulator can close a stream, so every
// stream parser is checked both with an empty closing frame and with data in the last frame. Seven
// cases give fourteen rows.
void tst_LinkMessages::streams_data()
{
    QTest::addColumn<sim::SimStreamEnd>("end");
    QTest::addColumn<Scenario>("scenario");

    // Every stream runs with one device switched off first.
    const std::vector<std::pair<const char *, Scenario>> cases = {
        {"scan", [](Link &l) {
             // streams() switches roomDevice(1) off before each case, so only online devices
             // answer a scan and that device's serial must be missing.
             TParse_TCP_R8012_S req;
             const StreamResult r = l.stream(0x06, req);
             QVERIFY(r.ended);
             QCOMPARE(r.dataCount(), l.onlineCount());
             std::set<QByteArray> serials;
             for (auto *p : r.parses<TParse_TCP_R8012_R>())
                 serials.insert(p->MFG_SN());
             QCOMPARE(int(serials.size()), l.onlineCount());
             QVERIFY(!serials.count(l.roomDevice(1).serial));
         }},
        {"scan of new devices, twice", [](Link &l) {
             // Marks the devices at indexes 2 and 5 as new, so the first scan of new devices
             // yields exactly two data replies.
             l.sim.editSite([](sim::SimSite &s) {
                 s.devices()[2].isNew = true;
                 s.devices()[5].isNew = true;
             });
             TParse_TCP_R8012_Scan_New_S req;
             const StreamResult first = l.stream(0x0E, req);
             QVERIFY(first.ended);
             QCOMPARE(first.dataCount(), 2);
             for (auto *p : first.parses<TParse_TCP_R8012_Scan_New_R>())
                 QCOMPARE(p->ToDevice()->CheckChangeType(), dcctNew);
             // Reported once: the second scan is an empty stream that still ends.
             TParse_TCP_R8012_Scan_New_S again;
             const StreamResult second = l.stream(0x0E, again);
             QVERIFY(second.ended);
             QCOMPARE(second.dataCount(), 0);
         }},
        {"cache read", [](Link &l) {
             // With cacheChunk set to 10, each reply carries up to ten devices, so the reply count
             // is total divided by ten, rounded up. For 24 devices, (24 + 9) / 10 = 3 replies. The
             // counts use the full site, offline device included, and the device lists add back up
             // to the total.
             TParse_TCP_R8012_Get_Cache_S req;
             const StreamResult r = l.stream(0x0F, req);
             QVERIFY(r.ended);
             const int total = int(l.sim.site().devices().size());
             QCOMPARE(r.dataCount(), (total + 9) / 10);
             int devices = 0;
             for (auto *p : r.parses<TParse_TCP_R8012_Get_Cache_R>())
                 devices += int(p->DeviceList().size());
             QCOMPARE(devices, total);
         }},
        {"check cache", [](Link &l) {
             // One reply per site device, the offline one included. Only that device reports Err02
             // and dcctOffline; all the others report Succ and dcctChanged.
             TParse_TCP_R8012_Check_Cache_S req;
             const StreamResult r = l.stream(0x10, req);
             QVERIFY(r.ended);
             QCOMPARE(r.dataCount(), int(l.sim.site().devices().size()));
             int offline = 0;
             for (auto *p : r.parses<TParse_TCP_R8012_Check_Cache_R>()) {
                 const bool isOff = p->MFG_SN() == l.roomDevice(1).serial;
                 QCOMPARE(p->StateStr(), isOff ? QStringLiteral("Err02") : QStringLiteral("Succ"));
                 QCOMPARE(p->GetChangeType(), isOff ? dcctOffline : dcctChanged);
                 offline += isOff ? 1 : 0;
             }
             QCOMPARE(offline, 1);
         }},
        {"address check", [](Link &l) {
             const sim::SimDevice *proxy = nullptr;
             // The site copy is held in a local so that the pointer from proxy() stays valid for
             // the rest of the lambda.
             const sim::SimSite site = l.sim.site();
             proxy = site.proxy();
             QVERIFY(proxy);
             TParse_TCP_DevAddrCheck_S req;
             req.setDev_Nbr(proxy->number);
             req.setIP(proxy->ip);
             // Sent to the proxy, the check yields one reply per online device. Each reply must be
             // Succ or Conflict and name a serial.
             const StreamResult r = l.stream(0x0A, req);
             QVERIFY(r.ended);
             QCOMPARE(r.dataCount(), l.onlineCount());
             for (auto *p : r.parses<TParse_TCP_DevAddrCheck_R>()) {
                 QVERIFY2(p->RetStatus() == "Succ" || p->RetStatus() == "Conflict", p->RetStatus());
                 QVERIFY(!p->GetCheckResult()->MFG_SN().isEmpty());
             }
         }},
        {"versions of three, one offline", [](Link &l) {
             // Here the version request runs as a stream: three serials are asked for,
             // roomDevice(1) is offline, so two data replies are expected.
             TParse_TCP_GetVersion_S req;
             for (int i = 0; i < 3; ++i)
                 req.AddMFG_SN(l.roomDevice(i).serial);
             const StreamResult r = l.stream(0x14, req);
             QVERIFY(r.ended);
             QCOMPARE(r.dataCount(), 2);
             for (auto *p : r.parses<TParse_TCP_GetVersion_R>())
                 QVERIFY(p->Succ());
         }},
        {"all-in-one information of two, one offline", [](Link &l) {
             TParse_TCP_GetDevAllInfo_S req;
             for (int i = 0; i < 2; ++i) {
                 const sim::SimDevice d = l.roomDevice(i);
                 req.AddDev(d.number, d.serial, d.ip);
             }
             // Replies keep the order the devices were added in, so the offline second device's
             // Err02 is at index 1.
             const StreamResult r = l.stream(0x15, req);
             QVERIFY(r.ended);
             const auto parses = r.parses<TParse_TCP_GetDevALlInfo_R>();
             QCOMPARE(parses.size(), size_t(2));
             QCOMPARE(parses[0]->RetStatus(), QByteArray("Succ"));
             QCOMPARE(parses[1]->RetStatus(), QByteArray("Err02"));
         }},
    };
    // addRow formats the case name into both row names.
    for (const auto &[name, scenario] : cases) {
        QTest::addRow("%s, empty final frame", name) << sim::SimStreamEnd::EmptyFinalFrame << scenario;
        QTest::addRow("%s, data in final frame", name) << sim::SimStreamEnd::DataInFinalFrame << scenario;
    }
}

void tst_LinkMessages::streams()
{
    QFETCH(sim::SimStreamEnd, end);
    QFETCH(Scenario, scenario);
    sim::SimConfig config;
    config.streamEnd = end;
    config.cacheChunk = 10;
    Link link(config);
    QVERIFY(link.up());
    // roomDevice picks by kind and by not being the proxy, not by online state, so roomDevice(1)
    // still names the same device after it goes offline. The scenarios rely on this to find it.
    QVERIFY(link.sim.setOnline(link.roomDevice(1).serial, false));
    scenario(link);
}

void tst_LinkMessages::effects_data()
{
    QTest::addColumn<Scenario>("scenario");

    // After the reply, the reboot report arrives as an unasked frame. With rebootDelayMs set to
    // 100 in effects(), the device is online again by the time the report is picked.
    QTest::newRow("reboot, then the reboot report") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_Reboot_S req;
        target(req, d);
        req.setMFG_SN(d.serial);
        auto *r = l.askFor<TParse_TCP_Reboot_R>(0x03, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->MFG_SN(), d.serial);
        auto report = l.waitUnasked(kReboot);
        QVERIFY(report);
        auto *p = dynamic_cast<TParse_TCP_Reboot_Report *>(report->Parse());
        QVERIFY(p);
        QCOMPARE(p->MFG_SN(), d.serial);
        QCOMPARE(p->BD_RM_MSStr(), d.number);
        QCOMPARE(p->FW_AppVer(), d.appVer);
        QVERIFY(l.sim.device(d.serial)->online);
    });
    // A refused reboot must produce no reboot report; 300 ms is the window allowed for one to show
    // up.
    QTest::newRow("reboot of the proxy is refused") << Scenario([](Link &l) {
        const sim::SimSite site = l.sim.site();
        TParse_TCP_Reboot_S req;
        target(req, *site.proxy());
        req.setMFG_SN(site.proxySerial);
        auto *r = l.askFor<TParse_TCP_Reboot_R>(0x03, req);
        QVERIFY(r);
        QVERIFY(!r->Succ());
        QVERIFY(!l.waitUnasked(kReboot, 300));
    });
    QTest::newRow("number programming, seen in the next scan") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        // The new number keeps the first eight characters of the old one. The following scan must
        // show it along with the other programmed fields, including the non-ASCII second name.
        const QByteArray newNumber = d.number.left(8) + "07";
        TParse_TCP_ProgramDevNbr_S req;
        req.setDev_Nbr(newNumber);
        req.setIP(d.ip);
        req.setMFG_SN(d.serial);
        req.setLocal_Nbr("907");
        req.setGlobal_Nbr("19907");
        req.setName("Flat 9");
        req.setName2(QStringLiteral("Wohnung 9 – Süd"));
        auto *r = l.askFor<TParse_TCP_ProgramDevNbr_R>(0x0D, req);
        QVERIFY(r);
        QCOMPARE(r->RetStatus(), QByteArray("Succ"));
        QCOMPARE(r->Dev_Nbr(), newNumber);

        TParse_TCP_R8012_S scan;
        const StreamResult s = l.stream(0x06, scan);
        QVERIFY(s.ended);
        bool seen = false;
        for (auto *p : s.parses<TParse_TCP_R8012_R>()) {
            if (p->MFG_SN() != d.serial)
                continue;
            seen = true;
            QCOMPARE(p->BD_RM_MS_Nbr(), newNumber);
            QCOMPARE(p->Local_Nbr(), QByteArray("907"));
            QCOMPARE(p->Name2(), QStringLiteral("Wohnung 9 – Süd"));
        }
        QVERIFY(seen);
    });
    // The reply echoes the new address. The IP change report that follows must carry the same
    // address and the gateway.
    QTest::newRow("IP programming, then the IP change report") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_ProgramDevIP_S req;
        req.setMFG_SN(d.serial);
        req.setIP_Type("STATIC");
        req.setIP_Address("10.77.1.23");
        req.setIP_Mask("255.255.0.0");
        req.setIP_Gateway("10.77.0.1");
        auto *r = l.askFor<TParse_TCP_ProgramDevIP_R>(0x12, req);
        QVERIFY(r);
        QVERIFY(r->Succ());
        QCOMPARE(r->IP_Address(), QByteArray("10.77.1.23"));
        auto report = l.waitUnasked(kIpChange);
        QVERIFY(report);
        auto *p = dynamic_cast<TParse_TCP_IPChange_Report *>(report->Parse());
        QVERIFY(p);
        QCOMPARE(p->MFG_SN(), d.serial);
        QCOMPARE(p->IP_Address(), QByteArray("10.77.1.23"));
        QCOMPARE(p->IP_Gateway(), QByteArray("10.77.0.1"));
    });
    QTest::newRow("IP programming with a bad address") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_ProgramDevIP_S req;
        req.setMFG_SN(d.serial);
        req.setIP_Type("STATIC");
        // An octet of 300 is out of range. The request must fail, the site must keep the old
        // address, and no change report may follow within 300 ms.
        req.setIP_Address("10.77.1.300");
        req.setIP_Mask("255.255.0.0");
        auto *r = l.askFor<TParse_TCP_ProgramDevIP_R>(0x12, req);
        QVERIFY(r);
        QVERIFY(!r->Succ());
        QCOMPARE(l.sim.device(d.serial)->ip, d.ip);
        QVERIFY(!l.waitUnasked(kIpChange, 300));
    });
    QTest::newRow("backup and restore streams") << Scenario([](Link &l) {
        const sim::SimDevice a = l.roomDevice(0);
        const sim::SimDevice b = l.roomDevice(1);
        TParse_TCP_Backup_REQ backup;
        backup.AddDev(a.number, a.serial, 3, a.ip);
        backup.AddDev(b.number, b.serial, 3, b.ip);
        // Both devices are saved under selection 3. Each gets one data reply with Succ and the
        // same selection.
        const StreamResult saved = l.stream(0x17, backup, 0, 60000);
        QVERIFY(saved.ended);
        const auto savedParses = saved.parses<TParse_TCP_Backup_RSP>();
        QCOMPARE(savedParses.size(), size_t(2));
        for (auto *p : savedParses) {
            QCOMPARE(p->RetStr(), QByteArray("Succ"));
            QCOMPARE(p->BakSelect(), 3);
        }

        TParse_TCP_WriteParam_S write;
        target(write, a);
        // Changes 1203 after the backup, so the restore has something visible to undo.
        write.AddParam("1203", "8");
        QVERIFY(l.askFor<TParse_TCP_WriteParam_R>(0x08, write));
        QCOMPARE(paramValue(l, a.serial, "1203"), QByteArray("8"));

        TParse_TCP_Restore_REQ restore;
        restore.AddDev(a.number, a.serial, 3, a.ip);
        // Device a restores from selection 3 and succeeds. b asks for 4, which was never saved, so
        // it gets Fail. a's 1203 must return to the saved value, which the test expects to be "3".
        restore.AddDev(b.number, b.serial, 4, b.ip); // nothing saved under 4
        const StreamResult back = l.stream(0x18, restore, 0, 60000);
        QVERIFY(back.ended);
        const auto parses = back.parses<TParse_TCP_Restore_RSP>();
        QCOMPARE(parses.size(), size_t(2));
        QCOMPARE(parses[0]->RetStr(), QByteArray("Succ"));
        QCOMPARE(parses[1]->RetStr(), QByteArray("Fail"));
        QCOMPARE(paramValue(l, a.serial, "1203"), QByteArray("3"));
    });
    QTest::newRow("path operations as packs") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        // Each path operation is sent as a stream with setMultiType(1), so the frames of one reply
        // arrive as packs and are handed back joined into a single reply. The request's TotalPack
        // shows how many packs there were.
        const auto pathOp = [&](const QByteArray &op, const QByteArray &path, const QByteArray &newPath = {}) {
            auto req = std::make_unique<TParse_TCP_PathOp_Req>();
            target(*req, d);
            req->setMFG_SN(d.serial);
            req->setOperation(op);
            req->setPath(path);
            req->setNewPath(newPath);
            auto cmd = l.command(0x19, *req, -1, 10000);
            cmd->setMultiType(1);
            return l.stream(std::move(cmd));
        };
        // The pack size is 48 bytes: every listing arrives in several packs, joined to one reply.
        StreamResult list = pathOp("GetFList", "/mnt/data");
        QVERIFY(list.ended);
        QCOMPARE(list.replies.size(), size_t(1));
        QVERIFY(list.request);
        QVERIFY(list.request->TotalPack() > 1);
        auto *p = dynamic_cast<TParse_TCP_PathOp_Rsp *>(list.replies[0]->Parse());
        QVERIFY(p);
        QCOMPARE(p->RetStr(), QByteArray("Succ"));
        QStringList names;
        for (const auto &f : p->Files())
            names << (f->IsDir() ? QStringLiteral("d:") : QStringLiteral("f:")) + f->FileName();
        // Sorted so that the comparison does not depend on the order in which the site lists
        // entries.
        names.sort();
        QCOMPARE(names, QStringList({"d:logs", "d:res", "f:config.ini"}));

        StreamResult info = pathOp("GetFInfo", "/mnt/data/res/ring.wav");
        QVERIFY(info.ended);
        auto *i = dynamic_cast<TParse_TCP_PathOp_Rsp *>(info.replies.at(0)->Parse());
        QVERIFY(i);
        QCOMPARE(i->Files().size(), size_t(1));
        QCOMPARE(i->Files()[0]->Size(), 2048);

        // After the copy, /mnt/data holds four entries (config.bak added). After boot.log is
        // deleted, the logs listing is empty.
        QVERIFY(pathOp("FileCp", "/mnt/data/config.ini", "/mnt/data/config.bak").ended);
        QVERIFY(pathOp("DelFile", "/mnt/data/logs/boot.log").ended);
        StreamResult after = pathOp("GetFList", "/mnt/data");
        auto *a = dynamic_cast<TParse_TCP_PathOp_Rsp *>(after.replies.at(0)->Parse());
        QVERIFY(a);
        QCOMPARE(a->Files().size(), size_t(4));
        StreamResult logs = pathOp("GetFList", "/mnt/data/logs");
        auto *lg = dynamic_cast<TParse_TCP_PathOp_Rsp *>(logs.replies.at(0)->Parse());
        QVERIFY(lg);
        QVERIFY(lg->Files().empty());
        // A path that does not exist still gets a reply, with Fail.
        StreamResult missing = pathOp("GetFInfo", "/no/such/file");
        auto *m = dynamic_cast<TParse_TCP_PathOp_Rsp *>(missing.replies.at(0)->Parse());
        QVERIFY(m);
        QCOMPARE(m->RetStr(), QByteArray("Fail"));
    });
    QTest::newRow("shell command and its output reports") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        TParse_TCP_Shell_REQ req;
        req.setIP_Addr(d.ip);
        req.setDeviceNbr(d.number);
        req.setMFG_SN(d.serial);
        req.setShellCmd(QStringLiteral("echo kerno link test"));
        auto *r = l.askFor<TParse_TCP_Shell_RSP>(0x1A, req, 10000);
        QVERIFY(r);
        // In this reply class Succ() returns the status text, not a bool.
        QCOMPARE(r->Succ(), QByteArray("Succ"));
        // The output comes in three reports, in order.
        QString output;
        // shellReportPieces is 3 in effects(), so exactly three reports are expected. They are
        // joined in the order picked, and the joined text must equal the echoed line.
        for (int piece = 0; piece < 3; ++piece) {
            auto report = l.waitUnasked(kShell);
            QVERIFY2(report, qPrintable(QStringLiteral("piece %1 missing").arg(piece)));
            auto *p = dynamic_cast<TParse_TCP_Shell_Report *>(report->Parse());
            QVERIFY(p);
            QCOMPARE(p->MFG_SN(), d.serial);
            output += p->LogStr();
        }
        QCOMPARE(output, QStringLiteral("kerno link test\n"));
    });
}

void tst_LinkMessages::effects()
{
    QFETCH(Scenario, scenario);
    sim::SimConfig config;
    // rebootDelayMs, packSize and shellReportPieces apply to every effects row: a short reboot, a
    // 48-byte pack size for the path operations, and a fixed number of shell output reports.
    config.rebootDelayMs = 100;
    config.packSize = 48;
    config.shellReportPieces = 3;
    Link link(config);
    QVERIFY(link.up());
    scenario(link);
}

void tst_LinkMessages::notifications_data()
{
    QTest::addColumn<Scenario>("scenario");

    QTest::newRow("tip") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        QVERIFY(l.sim.sendTip(d.serial));
        auto cmd = l.waitUnasked(kTip);
        QVERIFY(cmd);
        auto *p = dynamic_cast<TParse_TCP_Tip_REQ *>(cmd->Parse());
        QVERIFY(p);
        // The tip frame must not parse as the number-program class, so a mix-up between the two
        // report codes' registered classes would be caught.
        QVERIFY(!dynamic_cast<TParse_TCP_DevNbrProg_REQ *>(cmd->Parse()));
        QCOMPARE(p->MFG_SN(), d.serial);
        QCOMPARE(p->Dev_Nbr(), d.number);
        QCOMPARE(p->Name2(), d.name2);
    });
    QTest::newRow("number-program request") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        QVERIFY(l.sim.sendNumberProgramRequest(d.serial));
        auto cmd = l.waitUnasked(kNbrProg);
        QVERIFY(cmd);
        auto *p = dynamic_cast<TParse_TCP_DevNbrProg_REQ *>(cmd->Parse());
        QVERIFY(p);
        QCOMPARE(p->MFG_SN(), d.serial);
        QCOMPARE(p->IP(), d.ip);
    });
    QTest::newRow("download request") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        QVERIFY(l.sim.sendDownloadRequest(d.serial, "42"));
        auto cmd = l.waitUnasked(kDownload);
        QVERIFY(cmd);
        auto *p = dynamic_cast<TParse_TCP_ResDownlaod_REQ *>(cmd->Parse());
        QVERIFY(p);
        QCOMPARE(p->MFG_SN(), d.serial);
        // The resource ID, sent to the simulator as text, must come back parsed as the number 42.
        QCOMPARE(p->ResID(), 42);
        QCOMPARE(p->BD_RM_MSStr(), d.number);
    });
    QTest::newRow("upgrade progress") << Scenario([](Link &l) {
        const sim::SimDevice d = l.roomDevice();
        sim::SimUpgradeReport report;
        report.state = "WAITING_REBOOT";
        report.rates = "36.5%";
        report.serverIp = "192.168.1.9";
        report.resNbr = "7";
        report.code = "ABC123";
        QVERIFY(l.sim.sendUpgradeReport(d.serial, report));
        auto cmd = l.waitUnasked(kUpgrade);
        QVERIFY(cmd);
        auto *p = dynamic_cast<TParse_TCP_RemoteResUpgrade_Report *>(cmd->Parse());
        QVERIFY(p);
        QCOMPARE(p->MFG_SN(), d.serial);
        // The report's text fields come back parsed: WAITING_REBOOT becomes rursREBOOT, "36.5%"
        // becomes 36, and "7" becomes 7.
        QCOMPARE(p->State(), rursREBOOT);
        QCOMPARE(p->DownloadPercent(), 36);
        QCOMPARE(p->ServerIP(), QByteArray("192.168.1.9"));
        QCOMPARE(p->ResID(), 7);
    });
    QTest::newRow("reports in arrival order, picked by code") << Scenario([](Link &l) {
        const sim::SimDevice a = l.roomDevice(0);
        const sim::SimDevice b = l.roomDevice(1);
        QVERIFY(l.sim.sendTip(a.serial));
        QVERIFY(l.sim.sendRebootReport(b.serial));
        QVERIFY(l.sim.sendTip(b.serial));
        // A tip from a arrived first, yet picking by the reboot code takes the reboot report and
        // leaves both tips queued.
        auto reboot = l.waitUnasked(kReboot);
        QVERIFY(reboot);
        // A report that arrives while a command waits is kept too.
        TParse_TCP_GetInfo2_S req;
        target(req, a);
        QVERIFY(l.askFor<TParse_TCP_GetInfo2_R>(0x0B, req));
        // The tips still come out in arrival order, a before b, even with a command answered
        // between them. Afterwards no unasked frame is left waiting.
        auto first = l.waitUnasked(kTip);
        auto second = l.waitUnasked(kTip);
        QVERIFY(first && second);
        QCOMPARE(dynamic_cast<TParse_TCP_Tip_REQ *>(first->Parse())->MFG_SN(), a.serial);
        QCOMPARE(dynamic_cast<TParse_TCP_Tip_REQ *>(second->Parse())->MFG_SN(), b.serial);
        QCOMPARE(l.transfer.ProxyCmdCount(), 0);
    });
}

void tst_LinkMessages::notifications()
{
    QFETCH(Scenario, scenario);
    // Notifications need no special configuration: the default site on a logged-in link.
    Link link;
    QVERIFY(link.up());
    scenario(link);
}

// QTEST_GUILESS_MAIN runs the slots without a GUI application. The moc include is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_LinkMessages)
#include "tst_link_messages.moc"
