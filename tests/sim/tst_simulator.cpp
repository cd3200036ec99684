/*
 * Checks SimHost at the byte level through RawClient, so the simulator's wire behaviour is tested
 * without the tool's protocol code. startSim boots a simulator with a generated site, a fixed
 * account and password, and a port picked by the system. Each socket test logs in, sends JSON
 * requests under chosen sub codes and checks the Result fields, the stream ends marked by response
 * ID 0, numbered packs, unsolicited reports, injected faults and the rejection of bad frames. The
 * last two tests check the site JSON round-trip and its parse errors without any socket.
 */
#include "support_RawClient.h"

#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <QTest>

#include <memory>
#include <set>

using namespace kerno::sim;
using Json = nlohmann::ordered_json;

namespace {

const QByteArray kAccount = "installer";
const QByteArray kPassword = "pw-for-tests";

// A failed start only logs a warning and still returns the simulator; the test then fails at
// connectTo.
std::unique_ptr<SimHost> startSim(int devices, SimConfig cfg = {})
{
    cfg.port = 0;
    cfg.account = kAccount;
    cfg.password = kPassword;
    auto sim = std::make_unique<SimHost>(cfg, SimSiteGenerator::generate(devices, 7));
    auto port = sim->start();
    if (!port)
        qWarning() << port.error();
    return sim;
}

QByteArray body(const Json &j)
{
    return QByteArray::fromStdString(j.dump());
}

// Returns a default-constructed string when the key is missing or not a string, so a check
// compares unequal instead of throwing.
std::string str(const Json &j, const char *key)
{
    return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

} // namespace

class TestSimulator : public QObject
{
    Q_OBJECT
private slots:
    void loginChecksAccountAndPassword();
    void scanStreamsEveryOnlineDevice_data();
    void scanStreamsEveryOnlineDevice();
    void programmedNumberShowsInNextScan();
    void parametersReadWriteAndReset();
    void pathListingComesAsNumberedPacks();
    void rebootSendsReportWhenBack();
    void faultsReachTheWire();
    void badFramesFromTheToolAreRejected();
    void cancelStopsARunningScan();
    void notificationsAreRelayed();
    void siteFileRoundTrip();
    void siteFileErrors_data();
    void siteFileErrors();
};

void TestSimulator::loginChecksAccountAndPassword()
{
    auto sim = startSim(5);
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));

    // Before a login only heartbeats are answered as such.
    auto early = c.request(0x0B, body({{"IP_Addr", "10.0.0.10"}, {"DeviceNbr", "0000000001"}}));
    QCOMPARE(early.size(), size_t(1));
    QCOMPARE(str(early[0].json(), "Result"), std::string("Err_NotLogin"));
    // A heartbeat is answered even before a login, with one reply that has an empty body.
    auto hb = c.request(0x01, {});
    QCOMPARE(hb.size(), size_t(1));
    QVERIFY(hb[0].body.isEmpty());

    // A wrong password and an unknown account are both refused, which is why loginsRefused ends at
    // 2.
    QVERIFY(!c.login(kAccount, "wrong"));
    QVERIFY(!c.login("someone", kPassword));
    QVERIFY(c.login(kAccount, kPassword));
    auto info = c.request(0x0B, body({{"IP_Addr", "10.0.0.10"}, {"DeviceNbr", "0000000001"}}));
    QCOMPARE(info.size(), size_t(1));
    QCOMPARE(str(info[0].json(), "Result"), std::string("Succ"));
    QCOMPARE(sim->stats().loginsRefused, quint64(2));
}

void TestSimulator::scanStreamsEveryOnlineDevice_data()
{
    QTest::addColumn<bool>("dataInLast");
    QTest::newRow("empty final frame") << false;
    QTest::newRow("data in final frame") << true;
}

void TestSimulator::scanStreamsEveryOnlineDevice()
{
    QFETCH(bool, dataInLast);
    SimConfig cfg;
    cfg.streamEnd = dataInLast ? SimStreamEnd::DataInFinalFrame : SimStreamEnd::EmptyFinalFrame;
    // 300 devices with one set offline, so the scan must return exactly 299 distinct serials and
    // not the offline one.
    auto sim = startSim(300, cfg);
    const SimSite site = sim->site();
    QCOMPARE(int(site.devices().size()), 300);
    const QByteArray offline = site.devices()[10].serial;
    QVERIFY(sim->setOnline(offline, false));

    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));
    const auto replies = c.request(0x06, body({{"dataTime", "2024-06-01 10:00:00"}}));
    QVERIFY(!replies.empty());
    QCOMPARE(replies.back().rspId, quint16(0));
    std::set<std::string> serials;
    std::set<std::string> kinds;
    // Every frame must pass its checksum, and all but the last must have a non-zero response ID.
    // With an empty final frame the last one has no body and is skipped.
    for (size_t i = 0; i < replies.size(); ++i) {
        const RawFrame &f = replies[i];
        QVERIFY(f.checksumOk);
        const bool last = i + 1 == replies.size();
        if (!last)
            QVERIFY(f.rspId != 0);
        if (last && !dataInLast) {
            QVERIFY(f.body.isEmpty());
            continue;
        }
        const Json j = f.json();
        // Every device frame must carry each of these keys.
        for (const char *key : {"MFG_SN", "BD_RM_MS", "Local", "Global", "IP_STATIC", "IP_ADDR", "IP_MASK",
                                "IP_GATEWAY", "name1", "name2_utf8", "bootTime", "deviceType", "Ver_Devicetype"})
            QVERIFY2(j.contains(key), key);
        serials.insert(str(j, "MFG_SN"));
        kinds.insert(str(j, "deviceType"));
    }
    QCOMPARE(int(serials.size()), 299);
    QVERIFY(!serials.count(offline.toStdString()));
    QVERIFY(kinds.size() >= 4); // monitors, outdoor stations, door stations, guard units

    // The cache check lists the offline device too, marked as such.
    const auto cache = c.request(0x10, body({{"dataTime", "2024-06-01 10:00:00"}, {"devices", Json::array()}}));
    int offlineMarks = 0;
    for (const RawFrame &f : cache)
        if (!f.body.isEmpty() && str(f.json(), "Result") == "Err02") {
            ++offlineMarks;
            QCOMPARE(str(f.json(), "MFG_SN"), offline.toStdString());
        }
    QCOMPARE(offlineMarks, 1);
}

void TestSimulator::programmedNumberShowsInNextScan()
{
    auto sim = startSim(40);
    const SimDevice dev = sim->site().devices()[20];
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));

    Json req;
    req["IP_Addr"] = dev.ip.toStdString();
    req["DeviceNbr"] = "0099050301";
    req["MFG_SN"] = dev.serial.toStdString();
    req["Local"] = "503";
    req["Global"] = "99503";
    req["name1"] = "Flat 503";
    req["name2_utf8"] = "Wohnung 503 \xc3\xa4";
    // Programs the device found by its serial with a new number, local and global numbers and two
    // names; a single "Succ" reply is expected.
    auto r = c.request(0x0D, body(req));
    QCOMPARE(r.size(), size_t(1));
    QCOMPARE(str(r[0].json(), "Result"), std::string("Succ"));

    // A serial the site does not have is refused, and nothing changes.
    req["MFG_SN"] = "NOSUCHSERIAL";
    req["DeviceNbr"] = "0099050302";
    r = c.request(0x0D, body(req));
    QCOMPARE(str(r[0].json(), "Result"), std::string("Fail"));

    const auto scan = c.request(0x06, body({{"dataTime", "2024-06-01 10:00:00"}}));
    bool seen = false;
    for (const RawFrame &f : scan) {
        if (f.body.isEmpty())
            continue;
        const Json j = f.json();
        if (str(j, "MFG_SN") == dev.serial.toStdString()) {
            seen = true;
            QCOMPARE(str(j, "BD_RM_MS"), std::string("0099050301"));
            QCOMPARE(str(j, "name2_utf8"), std::string("Wohnung 503 \xc3\xa4"));
            QCOMPARE(str(j, "Local"), std::string("503"));
        }
        // The number sent with the refused serial must not appear on any device.
        QVERIFY(str(j, "BD_RM_MS") != "0099050302");
    }
    QVERIFY(seen);
}

void TestSimulator::parametersReadWriteAndReset()
{
    auto sim = startSim(10);
    const SimDevice dev = sim->site().devices()[4];
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));
    // Sends a request with one parameter entry and returns the JSON of the only reply. When there
    // is not exactly one reply it returns a null JSON, so str() on it yields an empty string.
    const auto param = [&](quint8 sub, const char *id, const char *value) {
        Json req;
        req["IP_Addr"] = dev.ip.toStdString();
        req["DeviceNbr"] = dev.number.toStdString();
        req["Parameter"] = Json::array({{{"PARA_ID", id}, {"VALUE", value}}});
        const auto r = c.request(sub, body(req));
        return r.size() == 1 ? r[0].json() : Json();
    };

    // Reading with sub 0x07 ignores the value sent and answers with the stored "5".
    Json j = param(0x07, "1201", "123");
    QCOMPARE(str(j, "Result"), std::string("Succ"));
    QCOMPARE(str(j, "PARA_ID"), std::string("1201"));
    QCOMPARE(str(j, "VALUE"), std::string("5"));

    j = param(0x08, "1201", "9");
    QCOMPARE(str(j, "VALUE"), std::string("9"));
    QCOMPARE(str(param(0x07, "1201", "123"), "VALUE"), std::string("9"));
    // Writing "Default_Value" resets the parameter and answers with its default, "5".
    j = param(0x08, "1201", "Default_Value");
    QCOMPARE(str(j, "Result"), std::string("Succ"));
    QCOMPARE(str(j, "VALUE"), std::string("5"));

    // An unknown parameter ID is answered with "Fail".
    QCOMPARE(str(param(0x07, "7777", "123"), "Result"), std::string("Fail"));

    // An empty parameter ID reads the network state as JSON text.
    j = param(0x07, "", "123");
    const Json state = Json::parse(str(j, "VALUE"), nullptr, false);
    QVERIFY(state.is_object());
    QCOMPARE(str(state, "IP"), dev.ip.toStdString());
    QVERIFY(state.contains("Link State") && state.contains("Signal Level"));
}

void TestSimulator::pathListingComesAsNumberedPacks()
{
    SimConfig cfg;
    // A 64-byte pack size forces the file list to be split over several packs.
    cfg.packSize = 64;
    auto sim = startSim(5, cfg);
    const QByteArray serial = sim->site().devices()[2].serial;
    sim->editSite([&](SimSite &s) {
        SimDevice *d = s.bySerial(serial);
        // Twelve files of 0, 10, ... 110 bytes, so file03.txt holds 30 bytes, as checked below.
        for (int i = 0; i < 12; ++i)
            d->files.addFile(QStringLiteral("/mnt/data/file%1.txt").arg(i, 2, 10, QLatin1Char('0')), QByteArray(i * 10, 'x'));
    });
    const SimDevice dev = *sim->device(serial);
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));

    Json req;
    req["IP_Addr"] = dev.ip.toStdString();
    req["DeviceNbr"] = dev.number.toStdString();
    req["MFG_SN"] = dev.serial.toStdString();
    req["Operation"] = "GetFList";
    req["Path"] = "/mnt/data";
    // Sent with an explicit ID and read in a counted loop, because the pack header tells how many
    // frames follow.
    const quint16 id = c.nextId();
    c.send(0x19, id, body(req));
    QByteArray joined;
    int total = -1;
    // Body byte 0 is the pack index counting from 1 and byte 1 is the total, taken from the first
    // pack and required to match in every later one. The payload after these two bytes is at most
    // 64 bytes, and the payloads joined in order form one JSON text.
    for (int expect = 1; total < 0 || expect <= total; ++expect) {
        auto f = c.read();
        QVERIFY(f);
        QCOMPARE(f->cmdId, id);
        QVERIFY(f->body.size() >= 2);
        QCOMPARE(int(quint8(f->body[0])), expect);
        if (total < 0)
            total = quint8(f->body[1]);
        QCOMPARE(int(quint8(f->body[1])), total);
        QVERIFY(f->body.size() - 2 <= 64);
        joined += f->body.mid(2);
    }
    QVERIFY(total > 1);
    const Json j = Json::parse(joined.constBegin(), joined.constEnd(), nullptr, false);
    QCOMPARE(str(j, "Result"), std::string("Succ"));
    const Json list = j["FileList"];
    QCOMPARE(int(list.size()), 12 + 3); // the generated config.ini, logs/ and res/ as well
    bool sawDir = false;
    for (const Json &e : list) {
        // Each entry has four fields: [0] starts with 'd' for a directory, [1] is the size and [3]
        // is the name.
        QCOMPARE(int(e.size()), 4);
        if (e[3] == "logs") {
            sawDir = true;
            QVERIFY(e[0].get<std::string>().front() == 'd');
        }
        if (e[3] == "file03.txt")
            QCOMPARE(e[1].get<std::string>(), std::string("30"));
    }
    QVERIFY(sawDir);

    // A short answer still comes as pack 1 of 1.
    sim->setPackSize(8192);
    req["Operation"] = "DelFile";
    req["Path"] = "/mnt/data/file00.txt";
    c.send(0x19, c.nextId(), body(req));
    auto f = c.read();
    QVERIFY(f);
    QCOMPARE(int(quint8(f->body[0])), 1);
    QCOMPARE(int(quint8(f->body[1])), 1);
    // DelFile removed the file from the simulator's own state.
    QVERIFY(!sim->device(serial)->files.find(QStringLiteral("/mnt/data/file00.txt")));
}

void TestSimulator::rebootSendsReportWhenBack()
{
    SimConfig cfg;
    // The device must still be down when the test looks right after the reply: a short delay
    // would let a starved test thread find it back already.
    cfg.rebootDelayMs = 1500;
    auto sim = startSim(10, cfg);
    const SimDevice dev = sim->site().devices()[5];
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));
    // The request body is an array of device objects. Two replies are expected, the first with
    // "Succ", and right after it the device is offline.
    const auto r = c.request(0x03, body(Json::array({{{"DeviceNbr", dev.number.toStdString()},
                                                      {"IP_Addr", dev.ip.toStdString()},
                                                      {"MFG_SN", dev.serial.toStdString()}}})));
    QCOMPARE(r.size(), size_t(2));
    QCOMPARE(str(r[0].json(), "Result"), std::string("Succ"));
    QVERIFY(!sim->device(dev.serial)->online);

    // Within 10 s of coming back, the device sends an unsolicited frame with code 0x03 and sub
    // 0x01. Its body holds two marker bytes followed by JSON with the serial and the firmware
    // version.
    auto report = c.read(10000);
    QVERIFY(report);
    QCOMPARE(report->code, quint8(0x03));
    QCOMPARE(report->sub, quint8(0x01));
    QCOMPARE(report->body.left(2), QByteArray("\x04\x02", 2));
    const QByteArray json = report->body.mid(2);
    const Json j = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    QCOMPARE(str(j, "MFG_SN"), dev.serial.toStdString());
    QVERIFY(j["FwVersion"].contains("App Ver"));
    QVERIFY(sim->device(dev.serial)->online);
}

void TestSimulator::faultsReachTheWire()
{
    auto sim = startSim(30);
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));

    // A dropped reply: nothing comes, the next request is answered as usual.
    sim->addFault(SimFault::drop(0x01));
    c.send(0x01, c.nextId(), {});
    // Silence for 300 ms shows the reply was dropped; the heartbeat after it still gets its one
    // reply.
    QVERIFY(!c.read(300));
    QCOMPARE(c.request(0x01, {}).size(), size_t(1));

    // A corrupted checksum shows in the reply's header only.
    sim->addFault(SimFault::corrupt(0x01));
    auto bad = c.request(0x01, {});
    QCOMPARE(bad.size(), size_t(1));
    QVERIFY(!bad[0].checksumOk);

    // Frames written in 7-byte pieces still add up to the same stream.
    sim->setChunkedWrites(7, 1);
    const auto scan = c.request(0x06, body({{"dataTime", "2024-06-01 10:00:00"}}), 10000);
    // Even in 7-byte pieces, the 30-device site gives 31 frames, each with a valid checksum.
    QCOMPARE(int(scan.size()), 31);
    for (const RawFrame &f : scan)
        QVERIFY(f.checksumOk);
    sim->clearFaults();

    // Heartbeats left unanswered.
    sim->setIgnoreHeartbeats(true);
    c.send(0x01, c.nextId(), {});
    QVERIFY(!c.read(300));
    sim->setIgnoreHeartbeats(false);

    // The link closes in the middle of a reply.
    sim->addFault(SimFault::close(0x06, 15));
    c.send(0x06, c.nextId(), body({{"dataTime", "2024-06-01 10:00:00"}}));
    // Waits until the link is down or at least 15 bytes have arrived, then for the disconnect, and
    // finally for the simulator to count no links.
    QTRY_VERIFY(c.socket().state() != QAbstractSocket::ConnectedState || c.socket().bytesAvailable() >= 15);
    QVERIFY(c.socket().state() == QAbstractSocket::UnconnectedState || c.socket().waitForDisconnected(3000));
    QTRY_COMPARE(sim->linkCount(), 0);
}

void TestSimulator::badFramesFromTheToolAreRejected()
{
    auto sim = startSim(5);
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));
    QByteArray broken = RawClient::encode(0x0B, c.nextId(), body({{"DeviceNbr", "0000000001"}}));
    // Flipping the lowest bit of the checksum's low byte (header byte 9) makes the checksum
    // mismatch, so the simulator sends no reply.
    broken[9] = char(broken[9] ^ 0x01);
    c.write(broken);
    QVERIFY(!c.read(300));
    // No answer is no sign that the simulator has read the frame yet: wait for its count.
    QTRY_COMPARE(sim->stats().badFrames, quint64(1));

    // A length below the header size is a framing error as well, and the link recovers after it.
    c.write(QByteArray::fromHex("02010001000000030000"));
    QVERIFY(!c.read(300));
    QTRY_COMPARE(sim->stats().badFrames, quint64(2));

    // A frame split at every byte boundary is reassembled.
    const QByteArray good = RawClient::encode(0x01, c.nextId(), {});
    // One byte per write with 2 ms pauses, so the simulator receives the frame in many reads.
    for (char ch : good) {
        c.write(QByteArray(1, ch));
        QTest::qWait(2);
    }
    auto hb = c.read();
    QVERIFY(hb);
    // The heartbeat reply comes with code 0x82, the same code request() keeps.
    QCOMPARE(hb->code, quint8(0x82));
    QCOMPARE(hb->sub, quint8(0x01));
}

void TestSimulator::cancelStopsARunningScan()
{
    auto sim = startSim(200);
    // About one device per 100 ms, so the stream is still running, and the frames written before the
    // cancel is read stay few even when the test or the simulator thread is held off for a while.
    sim->setChunkedWrites(400, 100);
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    QVERIFY(c.login(kAccount, kPassword));
    const quint16 id = c.nextId();
    c.send(0x06, id, body({{"dataTime", "2024-06-01 10:00:00"}}));
    for (int i = 0; i < 3; ++i) {
        auto f = c.read();
        QVERIFY(f);
        QCOMPARE(f->cmdId, id);
    }
    c.send(0x06, 0, {}); // the cancel frame: same code, ID 0, no body
    const quint16 hbId = c.nextId();
    // A heartbeat follows the cancel. Every frame before its reply must be a stream frame that was
    // already in flight, never the stream end, and at most two of them may arrive.
    c.send(0x01, hbId, {});
    int after = 0;
    while (auto f = c.read()) {
        if (f->sub == 0x01) {
            QCOMPARE(f->cmdId, hbId);
            break;
        }
        QVERIFY(f->rspId != 0); // the stream never reaches its end
        ++after;
    }
    QVERIFY2(after <= 2, qPrintable(QString::number(after)));
    // The simulator counted exactly one cancel.
    QCOMPARE(sim->stats().cancels, quint64(1));
}

void TestSimulator::notificationsAreRelayed()
{
    auto sim = startSim(10);
    const SimDevice dev = sim->site().devices()[6];
    RawClient c;
    QVERIFY(c.connectTo(sim->port()));
    // Nothing is relayed to a link that has not logged in.
    QVERIFY(sim->sendTip(dev.serial));
    QVERIFY(!c.read(200));
    QVERIFY(c.login(kAccount, kPassword));
    QVERIFY(!sim->sendTip("NOSUCHSERIAL"));

    // Reads the next frame and checks it is a report with code 0x03, sub 0x01 and a valid
    // checksum. Its first two body bytes must match inner in hex, and the JSON after them must
    // hold value under key. A failing check returns from the lambda only, and the failure is still
    // recorded.
    const auto expectReport = [&](const char *inner, const char *key, const std::string &value) {
        auto f = c.read();
        QVERIFY(f);
        QCOMPARE(f->code, quint8(0x03));
        QCOMPARE(f->sub, quint8(0x01));
        QVERIFY(f->checksumOk);
        QCOMPARE(f->body.left(2).toHex(), QByteArray(inner));
        const QByteArray json = f->body.mid(2);
        const Json j = Json::parse(json.constBegin(), json.constEnd(), nullptr, false);
        QCOMPARE(str(j, key), value);
    };
    QVERIFY(sim->sendTip(dev.serial));
    expectReport("a02d", "DeviceNbr", dev.number.toStdString());
    SimUpgradeReport up;
    up.state = "WAITING_REBOOT";
    up.rates = "100%";
    QVERIFY(sim->sendUpgradeReport(dev.serial, up));
    expectReport("0403", "STATE", "WAITING_REBOOT");

    // IP programming: the reply, then the IP change report.
    Json req;
    req["MFG_SN"] = dev.serial.toStdString();
    req["IP_ASSIGNED"] = "STATIC";
    req["IP_ADDR"] = "10.1.2.3";
    req["IP_MASK"] = "255.255.0.0";
    req["IP_GATEWAY"] = "10.1.0.1";
    // Programming a static IP gives a "Succ" reply first, then a separate report with the new
    // address.
    const auto r = c.request(0x12, body(req));
    QCOMPARE(str(r.at(0).json(), "Result"), std::string("Succ"));
    expectReport("0401", "IP_ADDR", "10.1.2.3");
    // 300 is not a valid address octet, so the request is refused.
    req["IP_ADDR"] = "10.1.2.300";
    QCOMPARE(str(c.request(0x12, body(req)).at(0).json(), "Result"), std::string("Fail"));

    // Shell: the answer, then the simulated output as a report.
    Json sh;
    sh["IP_Addr"] = "10.1.2.3";
    sh["DeviceNbr"] = dev.number.toStdString();
    sh["MFG_SN"] = dev.serial.toStdString();
    sh["SHELL_CMD"] = "ls /mnt/data";
    QCOMPARE(str(c.request(0x1A, body(sh)).at(0).json(), "Result"), std::string("Succ"));
    // The simulated shell output lists the generated contents of /mnt/data.
    expectReport("0405", "SHELL_REPORT", "config.ini\nlogs/\nres/\n");
}

void TestSimulator::siteFileRoundTrip()
{
    SimSite site = SimSiteGenerator::generate(25, 3);
    site.devices()[4].online = false;
    site.devices()[4].files.addFile(QStringLiteral("/a/b/c.txt"), "hello");
    // The second value of a parameter entry becomes its default, as the check on defaultValue
    // below shows.
    site.devices()[4].params["9000"] = {"x", "y"};
    // toJson then fromJson must give the same devices in the same order, since they are compared
    // index by index.
    auto back = SimSite::fromJson(site.toJson());
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->devices().size(), site.devices().size());
    QCOMPARE(back->proxySerial, site.proxySerial);
    QCOMPARE(back->buildings.size(), site.buildings.size());
    for (size_t i = 0; i < site.devices().size(); ++i) {
        const SimDevice &a = site.devices()[i];
        const SimDevice &b = back->devices()[i];
        QCOMPARE(b.number, a.number);
        QCOMPARE(b.serial, a.serial);
        QCOMPARE(b.name2, a.name2);
        QCOMPARE(b.ip, a.ip);
        QCOMPARE(b.online, a.online);
        QCOMPARE(b.bootTimeText(), a.bootTimeText());
        QCOMPARE(b.params.size(), a.params.size());
        QCOMPARE(b.files.entries().size(), a.files.entries().size());
    }
    QCOMPARE(back->devices()[4].params.at("9000").defaultValue, QByteArray("y"));
    QCOMPARE(back->devices()[4].files.find(QStringLiteral("/a/b/c.txt"))->content, QByteArray("hello"));
    // Adding /a/b/c.txt also created /a/b as a directory entry, and it survives the round-trip.
    QVERIFY(back->devices()[4].files.find(QStringLiteral("/a/b"))->isDir);
}

void TestSimulator::siteFileErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");
    // Each row pairs a faulty site JSON with a fragment that the error text must contain.
    QTest::newRow("not json") << QByteArray("{") << "not a JSON object";
    QTest::newRow("no devices") << QByteArray("{}") << "no \"devices\"";
    QTest::newRow("short number") << QByteArray(R"({"devices":[{"number":"123","serial":"A"}]})") << "ten digits";
    QTest::newRow("no serial") << QByteArray(R"({"devices":[{"number":"0001010101"}]})") << "\"serial\" missing";
    QTest::newRow("duplicate serial")
        << QByteArray(R"({"devices":[{"number":"0001010101","serial":"A"},{"number":"0001010201","serial":"A"}]})")
        << "duplicate serial";
    QTest::newRow("unknown proxy")
        << QByteArray(R"({"proxy":{"serial":"Z"},"devices":[{"number":"0001010101","serial":"A"}]})") << "proxy serial";
}

void TestSimulator::siteFileErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    const auto site = SimSite::fromJson(json);
    QVERIFY(!site.ok());
    // The whole error text is printed when the fragment is missing, to show what was reported
    // instead.
    QVERIFY2(site.error().contains(error), qPrintable(site.error()));
}

QTEST_GUILESS_MAIN(TestSimulator)
#include "tst_simulator.moc"
