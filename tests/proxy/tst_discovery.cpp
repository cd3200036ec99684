/*
 * Runs TMulticastThread against simulated proxies on loopback. Each test builds its own
 * DiscoveryFixture, adds responders with a chosen answer, opens the thread and starts a search. It
 * then takes replies from the queue or calls settle to wait until all expected replies are
 * handled. The tests cover decoding every reply field, several proxies, malformed or dropped
 * replies, the serial filter, stale search identifiers, identity records, closing and reopening, a
 * port already taken, traffic tracing, and the local address list.
 */
#include "support_discovery.h"

#include "common/TraceLog.h"
#include "proxy/LocalIPList.h"
#include "protocol/UdpDatagramSocket.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kerno;
using namespace kerno::test;

// Registering the answer type lets QTest::addColumn keep whole answers as data columns.
Q_DECLARE_METATYPE(kerno::sim::SimProxyAnswer)

namespace {

const QByteArray SearchReply("\xA0\x28", 2);

// Every field has its own value so each decoded field can be checked. The zero-padded IP checks
// that leading zeros are removed, and Linked "0" must decode as false.
sim::SimProxyAnswer fullAnswer()
{
    sim::SimProxyAnswer a;
    a.version = QStringLiteral("V2.3.1");
    a.linked = "0";
    a.priority = 7;
    a.name = "Gate West";
    a.ipAddr = "192.168.001.010";
    a.deviceType = "GD";
    a.deviceAddr = "0001000051";
    a.name2 = QStringLiteral("Tor West");
    a.mfgSn = "SN0000000042";
    a.cacheNbr = 12;
    a.cacheTime = QStringLiteral("2024-05-06 07:08:09");
    a.linkedIp = "127.0.0.9";
    return a;
}

} // namespace

class TestDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void oneProxyAllFields_data();
    void oneProxyAllFields();
    void twoProxies();
    void oddReplies_data();
    void oddReplies();
    void droppedDatagrams_data();
    void droppedDatagrams();
    void serialFilter();
    void olderSearchIgnored();
    void identityRequest_data();
    void identityRequest();
    void closeWhileSearching();
    void unboundAddressLeftOut();
    void trafficLogged();
    void localIPListHasNoLoopback();
};

void TestDiscovery::oneProxyAllFields_data()
{
    QTest::addColumn<bool>("numbersAsText");
    QTest::newRow("numbers") << false;
    QTest::newRow("numeric strings") << true;
}

void TestDiscovery::oneProxyAllFields()
{
    QFETCH(bool, numbersAsText);
    DiscoveryFixture f;
    sim::SimProxyAnswer answer = fullAnswer();
    // With numbersAsText the responder sends numeric fields as strings; both rows expect the same
    // decoded values.
    answer.numbersAsText = numbersAsText;
    auto *responder = f.addResponder(answer);
    QVERIFY(responder);
    QVERIFY(f.thread->Open());
    // Only the loopback address is listened on, because options.interfaceAddress limits the thread
    // to it.
    QCOMPARE(f.thread->listeningAddresses(), QStringList{"127.0.0.1"});

    f.thread->StartProxySearch();
    const auto info = f.queue.take(3000);
    QVERIFY(info);
    QCOMPARE(info->ProxyIP(), QByteArray("127.0.0.2"));
    QCOMPARE(info->FromIP(), QByteArray("127.0.0.2"));
    QCOMPARE(info->Version(), QStringLiteral("V2.3.1"));
    QCOMPARE(info->Linked(), false);
    QCOMPARE(info->Priority(), 7);
    QCOMPARE(info->Name(), QByteArray("Gate West"));
    // The octets "001" and "010" from fullAnswer come back as 1 and 10.
    QCOMPARE(info->IP_Addr(), QByteArray("192.168.1.10"));
    QCOMPARE(info->DevType(), dtGL);
    QCOMPARE(info->BD_RM_MS_Nbr(), QByteArray("0001000051"));
    QCOMPARE(info->Name2(), QStringLiteral("Tor West"));
    QCOMPARE(info->MFG_SN(), QByteArray("SN0000000042"));
    QCOMPARE(info->CacheCount(), 12);
    QCOMPARE(info->CacheTime(), QStringLiteral("2024-05-06 07:08:09"));
    QCOMPARE(info->LinkedIP(), QByteArray("127.0.0.9"));

    // Each search goes out three times and the proxy answers each one.
    QVERIFY(f.settle(0, 3));
    // Three replies arrived and one was taken above, which leaves two. The identity reply from the
    // drain goes to its callback, not to this queue.
    QCOMPARE(f.queue.count(), 2);
    const auto requests = responder->requests();
    QCOMPARE(requests.size(), size_t(4)); // three searches, then the drain's identity request
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(requests[i].code, QByteArray("\xA0\x27", 2));
        // All three repeats of one search carry the same identifier.
        QCOMPARE(requests[i].id, f.thread->ProxySearchID());
        QCOMPARE(requests[i].address, QByteArray("127.0.0.1"));
        QCOMPARE(requests[i].source, QByteArray("127.0.0.1"));
        QVERIFY(requests[i].body.isEmpty());
    }
}

void TestDiscovery::twoProxies()
{
    DiscoveryFixture f;
    sim::SimProxyAnswer first = fullAnswer();
    sim::SimProxyAnswer second = fullAnswer();
    second.mfgSn = "SN0000000043";
    second.linked = "1";
    QVERIFY(f.addResponder(first, 0));
    QVERIFY(f.addResponder(second, 1));
    QVERIFY(f.thread->Open());
    f.thread->StartProxySearch();
    // Settling each responder in turn makes sure all six replies (three each) are queued before
    // reading.
    QVERIFY(f.settle(0, 3));
    QVERIFY(f.settle(1, 3));

    QMap<QByteArray, bool> linkedBySource;
    for (const auto &info : f.queue.takeAll()) {
        // The serial is chosen by source address, which checks that each reply is tied to the
        // proxy that sent it.
        QCOMPARE(info->MFG_SN(), info->ProxyIP() == "127.0.0.2" ? first.mfgSn : second.mfgSn);
        linkedBySource.insert(info->ProxyIP(), info->Linked());
    }
    // The defaults passed to value() are the opposite of the expected result, so a source with no
    // reply fails the check.
    QCOMPARE(linkedBySource.value("127.0.0.2", true), false);
    QCOMPARE(linkedBySource.value("127.0.0.3", false), true);
}

void TestDiscovery::oddReplies_data()
{
    QTest::addColumn<sim::SimProxyAnswer>("answer");
    QTest::addColumn<QByteArray>("expectedSerial");
    QTest::addColumn<int>("expectedPriority");
    QTest::addColumn<bool>("expectedLinked");
    QTest::addColumn<QByteArray>("expectedIP");

    // One answer is reused across rows; rawBody replaces the generated body, and a fresh
    // SimProxyAnswer clears it for the rows that need generated JSON.
    sim::SimProxyAnswer a;
    a.rawBody = QByteArray("this is { not json");
    QTest::newRow("body not JSON") << a << QByteArray() << 0 << false << QByteArray();
    a.rawBody = QByteArray("[\"MFG_SN\", 1]");
    QTest::newRow("array body") << a << QByteArray() << 0 << false << QByteArray();
    a.rawBody = QByteArray();
    QTest::newRow("empty body") << a << QByteArray() << 0 << false << QByteArray();
    // Leading spaces and a trailing CRLF around the object are accepted. Fields of the wrong type
    // fall back to defaults, and an IP that cannot be parsed becomes 255.255.255.255.
    a.rawBody = QByteArray("  {\"MFG_SN\":\"SN7\",\"Priority\":{\"x\":1},\"CacheNbr\":\"many\","
                           "\"Name\":[1],\"IP-Addr\":\"not an address\"}\r\n");
    QTest::newRow("values of the wrong kind") << a << QByteArray("SN7") << 0 << false
                                              << QByteArray("255.255.255.255");
    // A Priority that overflows decodes as 0 while the serial is still read.
    a.rawBody = QByteArray("{\"MFG_SN\":\"SN8\",\"Priority\":99999999999}");
    QTest::newRow("number too large") << a << QByteArray("SN8") << 0 << false << QByteArray();
    a = sim::SimProxyAnswer();
    a.omitKeys = QStringList{"Linked", "Priority", "IP-Addr", "DeviceType", "Name2", "CacheNbr"};
    QTest::newRow("keys missing") << a << a.mfgSn << 0 << false << QByteArray();
    a = sim::SimProxyAnswer();
    // An empty Linked string decodes as linked, like "1".
    a.linked = "";
    QTest::newRow("Linked empty") << a << a.mfgSn << 0 << true << a.ipAddr;
    a.linked = "1";
    QTest::newRow("Linked 1") << a << a.mfgSn << 0 << true << a.ipAddr;
    // A numeric 0 for Linked means not linked, and a Priority string with spaces around it still
    // gives 5.
    a.rawBody = QByteArray("{\"Linked\":0,\"Priority\":\" 5 \"}");
    QTest::newRow("Linked number 0") << a << QByteArray() << 5 << false << QByteArray();
    a.rawBody = QByteArray("{\"Linked\":false}");
    QTest::newRow("Linked false") << a << QByteArray() << 0 << false << QByteArray();
}

// A reply a proxy got wrong still arrives, with what could be read; nothing crashes.
void TestDiscovery::oddReplies()
{
    QFETCH(sim::SimProxyAnswer, answer);
    DiscoveryFixture f;
    QVERIFY(f.addResponder(answer));
    QVERIFY(f.thread->Open());
    f.thread->StartProxySearch();
    const auto info = f.queue.take(3000);
    QVERIFY(info);
    QCOMPARE(info->ProxyIP(), QByteArray("127.0.0.2"));
    QCOMPARE(info->FromIP(), QByteArray("127.0.0.2"));
    QTEST(info->MFG_SN(), "expectedSerial");
    QTEST(info->Priority(), "expectedPriority");
    QTEST(info->Linked(), "expectedLinked");
    QTEST(info->IP_Addr(), "expectedIP");
}

void TestDiscovery::droppedDatagrams_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("delivered");

    // Explicit lengths keep the embedded zero bytes. The 8 zero bytes complete a 16-byte header
    // ahead of the JSON body.
    const QByteArray body("{\"MFG_SN\":\"SN1\"}");
    QTest::newRow("7 bytes") << QByteArray("SWITCH\xA0") << false;
    QTest::newRow("code only") << QByteArray("SWITCH\xA0\x28", 8) << false;
    // Fifteen bytes, one short of the 16-byte header the other rows use.
    QTest::newRow("header cut short") << QByteArray("SWITCH\xA0\x28\0\0\0\0\x7F\0\0", 15) << false;
    QTest::newRow("foreign magic") << QByteArray("SWITCZ\xA0\x28", 8) + QByteArray(8, '\0') + body << false;
    QTest::newRow("unknown code") << QByteArray("SWITCH\xA0\x99", 8) + QByteArray(8, '\0') + body << false;
    // The prefix is compared without regard to case, so this row is still delivered.
    QTest::newRow("lower-case magic") << QByteArray("switch\xA0\x28", 8) + QByteArray(8, '\0') + body << true;
}

void TestDiscovery::droppedDatagrams()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, delivered);
    DiscoveryFixture f;
    sim::SimProxyAnswer silent;
    // The first search is filtered on "SN1" and this serial does not match, so the responder sends
    // nothing back for it.
    silent.mfgSn = "OTHER"; // stays silent on the filtered first search
    auto *responder = f.addResponder(silent);
    QVERIFY(responder);
    QVERIFY(f.thread->Open());
    f.thread->StartProxySearch("SN1");

    // The datagram carries the next search's identifier, so that only its form decides.
    const quint32 id = f.thread->ProxySearchID() + 1;
    if (datagram.size() >= 12)
        datagram.replace(8, 4, QByteArray(1, char(id >> 24)) + char(id >> 16) + char(id >> 8) + char(id));
    sim::SimProxyAnswer raw;
    raw.rawDatagram = datagram;
    responder->setAnswer(raw);
    f.thread->StartProxySearch();
    QCOMPARE(f.thread->ProxySearchID(), id);
    // Six searches in total: three from the filtered search and three from this one.
    QVERIFY(f.settle(0, 6));
    QCOMPARE(f.queue.count() > 0, delivered);
    if (delivered)
        QCOMPARE(f.queue.take()->MFG_SN(), QByteArray("SN1"));
}

void TestDiscovery::serialFilter()
{
    DiscoveryFixture f;
    sim::SimProxyAnswer first = fullAnswer();
    // Both responders reply no matter what filter is sent.
    first.honourSerialFilter = false; // the tool's own filter has to drop it
    sim::SimProxyAnswer second = fullAnswer();
    // The quote and backslash in this serial check that the filter body is escaped.
    second.mfgSn = "SN\"2\\";
    second.honourSerialFilter = false;
    auto *r1 = f.addResponder(first, 0);
    QVERIFY(r1);
    QVERIFY(f.addResponder(second, 1));
    QVERIFY(f.thread->Open());

    f.thread->StartProxySearch(second.mfgSn);
    QVERIFY(f.settle(0, 3));
    QVERIFY(f.settle(1, 3));
    const auto found = f.queue.takeAll();
    QCOMPARE(found.size(), size_t(3));
    for (const auto &info : found) {
        QCOMPARE(info->MFG_SN(), second.mfgSn);
        QCOMPARE(info->ProxyIP(), QByteArray("127.0.0.3"));
    }
    // The filter travels as a small JSON object; quotes in a serial are escaped.
    const QByteArray body = r1->requests().front().body;
    QCOMPARE(body, QByteArray("{\r\n\"MFG_SN\":\"SN\\\"2\\\\\"\r\n}"));
    // The header is 16 bytes long, so mid(16) leaves only the filter body.
    QCOMPARE(TMulticastThread::buildSearchRequest(1, "127.0.0.1", "SN9").mid(16),
             QByteArray("{\r\n\"MFG_SN\":\"SN9\"\r\n}"));

    // A later search without a filter hears both again.
    f.thread->StartProxySearch();
    // searchesHandled counts searches across all searches so far, so the targets rise to 6.
    QVERIFY(f.settle(0, 6));
    QVERIFY(f.settle(1, 6));
    QCOMPARE(f.queue.takeAll().size(), size_t(6));
}

void TestDiscovery::olderSearchIgnored()
{
    DiscoveryFixture f;
    sim::SimProxyAnswer answer = fullAnswer();
    auto *responder = f.addResponder(answer);
    QVERIFY(responder);
    QVERIFY(f.thread->Open());
    f.thread->StartProxySearch();
    const quint32 firstID = f.thread->ProxySearchID();
    QVERIFY(f.settle(0, 3));
    QCOMPARE(f.queue.takeAll().size(), size_t(3));

    // The proxy still answers with the first search's identifier after a new search started.
    answer.replyId = firstID;
    responder->setAnswer(answer);
    f.thread->StartProxySearch();
    QVERIFY(f.thread->ProxySearchID() != firstID);
    QVERIFY(f.settle(0, 6));
    // The queue was emptied at the line above, so any reply accepted from the second search would
    // show here.
    QCOMPARE(f.queue.count(), 0);
}

void TestDiscovery::identityRequest_data()
{
    QTest::addColumn<bool>("blanks");
    // -1 leaves the record whole; other values cut the encoded identity to that many bytes.
    QTest::addColumn<int>("truncateTo");
    QTest::newRow("zero padded") << false << -1;
    QTest::newRow("blank padded") << true << -1;
    QTest::newRow("record cut after the name") << false << 122;
    QTest::newRow("header only") << false << 0;
}

void TestDiscovery::identityRequest()
{
    QFETCH(bool, blanks);
    QFETCH(int, truncateTo);
    // An empty identity still encodes to exactly one full record.
    QCOMPARE(sim::SimDiscoveryResponder::encodeIdentity({}).size(), qsizetype(TDeviceInfo::RecordSize));
    DiscoveryFixture f;
    sim::SimDiscoveryConfig config = f.responderConfig(0);
    // The header address differs from the responder's own, so FromIP and DevIP can be told apart.
    config.headerAddress = "10.1.2.3";
    sim::SimIdentity &d = config.identity;
    d.mfgSn = "SN0000000042";
    d.bdRmMsNbr = "0001010101";
    d.localNbr = "101";
    d.globalNbr = "9000101";
    d.ipType = "DHCP";
    d.ipAddr = "127.0.0.2";
    d.ipMask = "255.0.0.0";
    d.ipGateway = "127.0.0.1";
    d.typeCode = 2;
    d.name = QStringLiteral("Flat 101");
    d.name2 = QStringLiteral("Second");
    d.virtualDevice = 1;
    d.remark = QStringLiteral("by the lift");
    // Four different bytes make the value come out wrong if the byte order is swapped.
    d.ipNodeId = 0x01020304;
    d.dtAddr = 77;
    d.localSip = "sip:101@127.0.0.2";
    d.monCode = "M1";
    d.padWithBlanks = blanks;
    if (truncateTo >= 0)
        d.truncateTo = truncateTo;
    sim::SimDiscoveryResponder responder(config);
    QVERIFY(responder.start());
    QVERIFY(f.thread->Open());

    std::mutex lock;
    std::unique_ptr<TDeviceInfo> info;
    std::condition_variable arrived;
    // Unlike drain, this callback captures stack locals by reference.
    QVERIFY(f.thread->ReadDevInfo("127.0.0.2", "127.0.0.1", [&](std::unique_ptr<TDeviceInfo> devInfo) {
        std::lock_guard guard(lock);
        info = std::move(devInfo);
        arrived.notify_all();
    }));
    {
        std::unique_lock guard(lock);
        QVERIFY(arrived.wait_for(guard, std::chrono::seconds(3), [&] { return info != nullptr; }));
    }
    f.thread->Close(); // no later call of the event above

    const auto requests = responder.requests();
    QCOMPARE(requests.size(), size_t(1));
    QCOMPARE(requests[0].code, QByteArray("\xA0\x20", 2));
    // The identity request carries the identifier the thread reports for device reads.
    QCOMPARE(requests[0].id, f.thread->DevInfoReadID());
    QCOMPARE(requests[0].address, QByteArray("127.0.0.1"));
    QVERIFY(requests[0].body.isEmpty());

    QCOMPARE(info->DevIP(), QByteArray("127.0.0.2"));
    QCOMPARE(info->FromIP(), QByteArray("10.1.2.3"));
    QCOMPARE(info->DeviceType(), dtIM);
    // With only the header, record fields come back empty or zero, while DevIP, FromIP and
    // DeviceType are still filled.
    if (truncateTo == 0) {
        QVERIFY(info->MFG_SN().isEmpty());
        QCOMPARE(info->DT_Addr(), 0);
        return;
    }
    QCOMPARE(info->MFG_SN(), d.mfgSn);
    QCOMPARE(info->BD_RM_MS_Nbr(), d.bdRmMsNbr);
    QCOMPARE(info->Local_Nbr(), d.localNbr);
    QCOMPARE(info->Global_Nbr(), d.globalNbr);
    QCOMPARE(info->IP_Type(), d.ipType);
    QCOMPARE(info->IP_Addr(), d.ipAddr);
    QCOMPARE(info->IP_Mask(), d.ipMask);
    QCOMPARE(info->IP_Gateway(), d.ipGateway);
    QCOMPARE(info->Name(), d.name);
    // Cut after the name, the fields that follow it are empty or zero.
    if (truncateTo > 0) {
        QVERIFY(info->Name2().isEmpty());
        QCOMPARE(info->IPNodeID(), 0);
        QVERIFY(info->MonCode().isEmpty());
        return;
    }
    QCOMPARE(info->Name2(), d.name2);
    QCOMPARE(info->Virtual_Device(), 1);
    QCOMPARE(info->Remark(), d.remark);
    QCOMPARE(info->IPNodeID(), 0x01020304);
    QCOMPARE(info->DT_Addr(), 77);
    QCOMPARE(info->LocalSip(), d.localSip);
    QCOMPARE(info->MonCode(), d.monCode);
    // The identity sets no BD number, so it stays empty.
    QVERIFY(info->BD_Nbr().isEmpty());
}

// Close must end the thread at once even while replies are still coming in.
void TestDiscovery::closeWhileSearching()
{
    DiscoveryFixture f;
    sim::SimProxyAnswer answer = fullAnswer();
    // Fifty replies per request keep datagrams arriving while Close runs.
    answer.repliesPerRequest = 50;
    QVERIFY(f.addResponder(answer));
    QVERIFY(f.thread->Open());
    QVERIFY(f.thread->Running());
    f.thread->StartProxySearch();
    QVERIFY(f.queue.take(3000));

    QElapsedTimer timer;
    timer.start();
    f.thread->Close();
    // One second is the limit for "at once".
    QVERIFY2(timer.elapsed() < 1000, "Close waited for the search");
    QVERIFY(!f.thread->Running());
    QVERIFY(!f.thread->Opened());
    QVERIFY(f.thread->listeningAddresses().isEmpty());
    const int arrived = f.queue.count();
    // Waiting 50 ms gives late datagrams time to arrive; the count must not change.
    QTest::qWait(50);
    QCOMPARE(f.queue.count(), arrived); // nothing delivered after Close
    f.thread->Close();                  // a second Close is harmless

    // It can be opened again and searches as before.
    QVERIFY(f.thread->Open());
    f.thread->StartProxySearch();
    QVERIFY(f.queue.take(3000));
    f.thread.reset(); // the destructor closes
}

void TestDiscovery::unboundAddressLeftOut()
{
    DiscoveryFixture f;
    // Another program holds the port on the address, without sharing it.
    UdpDatagramSocket holder;
    // Binding the fixture's port without sharing means the thread cannot bind there; Open still
    // succeeds but lists no address.
    QVERIFY(holder.bind(0x7F000001, f.port, false));
    QVERIFY(f.addResponder(fullAnswer()));
    QVERIFY(f.thread->Open());
    QVERIFY(f.thread->listeningAddresses().isEmpty());
    f.thread->StartProxySearch(); // sends nothing, fails nothing
    QTest::qWait(100);
    // No search reached the responder, so none was sent.
    QVERIFY(f.responders.front()->requests().empty());
    QCOMPARE(f.queue.count(), 0);
}

void TestDiscovery::trafficLogged()
{
    QTemporaryDir dir;
    const QString logFile = dir.filePath(QStringLiteral("trace.log"));
    // Logging starts before the fixture, and the inner scope destroys the fixture before
    // CloseLogFile, so all of its traffic is written.
    QVERIFY(OpenLogFile(logFile));
    {
        DiscoveryFixture f;
        QVERIFY(f.addResponder(fullAnswer()));
        QVERIFY(f.thread->Open());
        f.thread->StartProxySearch();
        QVERIFY(f.queue.take(3000));
    }
    CloseLogFile();
    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    QVERIFY(log.contains("  UDP S:236.6.6.1 535749544348A027"));
    QVERIFY(log.contains("  UDP R:127.0.0.2 535749544348A028"));
}

void TestDiscovery::localIPListHasNoLoopback()
{
    // Loopback addresses never appear in the local list.
    for (const QString &address : GetLocalIPList())
        QVERIFY2(!address.startsWith(QLatin1String("127.")), qPrintable(address));
    TMulticastThread everyInterface;
    // Without an interface address, the thread reports the same addresses as GetLocalIPList.
    QCOMPARE(everyInterface.SelfIPList(), GetLocalIPList());
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included at the end.
QTEST_GUILESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
