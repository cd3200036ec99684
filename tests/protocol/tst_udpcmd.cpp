// The UDP command frame, its validation, the acknowledgement and end frames and the command-ID
// counter, checked against bytes written out by hand.
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmd.h"
#include "protocol/UdpCmdIDCounter.h"

#include <QtTest>

#include <set>
#include <thread>
#include <vector>

using namespace kerno;

namespace {

// Decodes hand-written hex into raw bytes; adjacent string literals at the call sites join into
// one string before decoding.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A parse class whose DoParse accepts a body only when it is exactly two bytes, so
// buildReturnParse can try both an accepted body and a refused one.
class TUdpTestResult : public TParse<TUdpTestResult>
{
public:
    bool DoParse() override { return CmdData().size() == 2; }
};

} // namespace

class TstUdpCmd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Registers the class under code 7E and sub-code 91, the codes buildReturnParse puts in
        // its frames; 7E 92 stays unregistered.
        ParseManager().AddParseClass<TUdpTestResult>(QStringLiteral("R"), hex("7E91"));
    }

    void goldenFrame()
    {
        TUDPCmd cmd;
        cmd.setCmdCode(0x31);
        cmd.setSubCode(0x05);
        cmd.setCmdID(0x1234);
        cmd.setCmdData(hex("0122B8"));
        // 31+05+12+34+01+22+B8 = 0x157 -> 57
        const QByteArray expected = hex("A1F1105A" "C0A8010A" "3105" "1234" "0122B8" "57");
        QCOMPARE(cmd.GetCmdStr(0xF1, "192.168.1.10"), expected);
        QCOMPARE(cmd.GetCloudCmdStr(0xF1, "192.168.1.10"), expected);
        QVERIFY(TUDPCmd::isValidFrame(expected));
    }

    void frameLength_data()
    {
        QTest::addColumn<int>("bodySize");
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<QByteArray>("lengthBytes");
        QTest::newRow("empty") << 0 << 13 << hex("0D5A");
        // 300 + 13 = 313 = 0x139, so the low byte is 39 and the high byte is 01 + 5A = 5B.
        QTest::newRow("300") << 300 << 313 << hex("395B");
        // 256 = 0x100, so the low byte is 00 and the high byte is 01 + 5A = 5B.
        QTest::newRow("243 crosses 256") << 243 << 256 << hex("005B");
        // High byte FF + 5A wraps to 59.
        QTest::newRow("largest") << 65522 << 65535 << hex("FF59");
        // 65523 + 13 = 65536 does not fit in sixteen bits, so GetCmdStr returns an empty frame,
        // shown as frameSize 0.
        QTest::newRow("too long") << 65523 << 0 << QByteArray();
    }

    void frameLength()
    {
        QFETCH(int, bodySize);
        QFETCH(int, frameSize);
        QFETCH(QByteArray, lengthBytes);
        TUDPCmd cmd;
        cmd.setCmdData(QByteArray(bodySize, '\x01'));
        const QByteArray frame = cmd.GetCmdStr(0xF1, "127.0.0.1");
        QCOMPARE(frame.size(), frameSize);
        // An empty frame has no length bytes or checksum to inspect.
        if (frameSize == 0)
            return;
        QCOMPARE(frame.mid(2, 2), lengthBytes);
        QVERIFY(TUDPCmd::isValidFrame(frame));
        QCOMPARE(quint8(frame.back()), quint8(bodySize)); // the sum of bodySize bytes 01, all else 0
    }

    void unparsableDestination()
    {
        TUDPCmd cmd;
        // A destination that is not a dotted address fills bytes 4 to 7 with FF.
        QCOMPARE(cmd.GetCmdStr(0x01, "not an address").mid(4, 4), hex("FFFFFFFF"));
    }

    void validation_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("valid");
        // The ID is 0007 and the length is 16. The checksum is 31+05+00+07+01+22+B8 = 0x118, so
        // its last byte is 18.
        const QByteArray good = hex("A1F1105A7F000002" "3105" "0007" "0122B8" "18");
        QTest::newRow("good") << good << true;
        QByteArray otherAddress = good;
        otherAddress[4] = '\x0A'; // address bytes are not checked
        QTest::newRow("address not checked") << otherAddress << true;
        // A bare 13-byte acknowledgement with a zero address and no body. Its checksum is
        // B5+A1+00+07 = 0x15D, so 5D.
        QTest::newRow("ack") << hex("A1010D5A00000000B5A10007" "5D") << true;
        // Twelve bytes is below the 13-byte minimum.
        QTest::newRow("12 bytes") << good.left(12) << false;
        QByteArray start = good;
        start[0] = '\xA2';
        QTest::newRow("start byte") << start << false;
        QByteArray noOffset = good;
        noOffset[3] = '\x00';
        QTest::newRow("no 0x5A offset") << noOffset << false;
        QByteArray longer = good;
        // A low length byte of 0x11 declares 17 bytes, but only 16 are present.
        longer[2] = '\x11';
        QTest::newRow("length too big") << longer << false;
        QByteArray sum = good;
        sum[sum.size() - 1] = '\x19';
        QTest::newRow("checksum") << sum << false;
        // One extra byte makes the datagram longer than its declared 16.
        QTest::newRow("trailing byte") << good + '\x00' << false;
    }

    void validation()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, valid);
        QCOMPARE(TUDPCmd::isValidFrame(datagram), valid);
        // fromFrame yields a command exactly when isValidFrame accepts the datagram.
        QCOMPARE(TUDPCmd::fromFrame(datagram, "127.0.0.2") != nullptr, valid);
    }

    void ackAndEndFrames()
    {
        // B5+A1+12+34 = 0x19C -> 9C; B7+A1+12+34 = 0x19E -> 9E
        QCOMPARE(TUDPCmd::ackFrame(0xF1, 0x1234, 0x7F000002), hex("A1F10D5A7F000002B5A112349C"));
        // The end frame takes no transfer code and always carries 01.
        QCOMPARE(TUDPCmd::endFrame(0x1234, 0x7F000002), hex("A1010D5A7F000002B7A112349E"));
        // Reads the ID from bytes 10 and 11, high byte first. The other bytes are not checked:
        // this array has no start byte and no checksum.
        QCOMPARE(TUDPCmd::frameCmdID(hex("000000000000000000004321")), quint16(0x4321));
    }

    void decode()
    {
        // EA60 is 60000. The checksum is 31+85+EA+60+01+22+B8 = 0x2DB, so DB.
        const auto cmd = TUDPCmd::fromFrame(hex("A1F1105A7F000002" "3185" "EA60" "0122B8" "DB"), "127.0.0.2");
        QVERIFY(cmd);
        QCOMPARE(cmd->TransCode(), quint8(0xF1));
        QCOMPARE(cmd->CmdCode(), quint8(0x31));
        QCOMPARE(cmd->SubCode(), quint8(0x85));
        QCOMPARE(cmd->CmdID(), quint16(60000));
        QCOMPARE(cmd->CmdData(), hex("0122B8"));
        QCOMPARE(cmd->FromIP(), QByteArray("127.0.0.2"));
    }

    void defaults()
    {
        TUDPCmd cmd;
        QCOMPARE(cmd.CmdCode(), quint8(0));
        QCOMPARE(cmd.TimeOut(), 5000);
        QCOMPARE(cmd.ReplyTimeOut(), 1500);
        QVERIFY(!cmd.WantReturn());
        QVERIFY(!cmd.SendSucc());
        QVERIFY(!cmd.ExecSucc());
        QVERIFY(!cmd.ReturnCmd());
        QVERIFY(!cmd.Parse());
    }

    void buildReturnParse()
    {
        // The address handed to fromFrame becomes the parsed message's SrcIP.
        auto cmd = TUDPCmd::fromFrame(TUDPCmd::buildFrame(0xF1, 0, 0x7E, 0x91, 42, hex("0102")), "127.0.0.9");
        QVERIFY(cmd->BuildReturnParse());
        auto *parse = dynamic_cast<TUdpTestResult *>(cmd->Parse());
        QVERIFY(parse);
        QCOMPARE(parse->CmdID(), 42);
        QCOMPARE(parse->CmdData(), hex("0102"));
        QCOMPARE(parse->SrcIP(), QByteArray("127.0.0.9"));

        // A body the class refuses still leaves the message in Parse; an unknown code leaves none.
        auto bad = TUDPCmd::fromFrame(TUDPCmd::buildFrame(0xF1, 0, 0x7E, 0x91, 42, hex("01")), "127.0.0.9");
        // The one-byte body fails DoParse, yet the message stays attached to the command.
        QVERIFY(!bad->BuildReturnParse());
        QVERIFY(bad->Parse());
        auto unknown = TUDPCmd::fromFrame(TUDPCmd::buildFrame(0xF1, 0, 0x7E, 0x92, 42, {}), "127.0.0.9");
        QVERIFY(!unknown->BuildReturnParse());
        QVERIFY(!unknown->Parse());
    }

    void idCounter_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("next");
        QTest::newRow("first") << 0 << 1;
        QTest::newRow("59999") << 59999 << 60000;
        // After the top ID the counter goes back to 1, never to 0.
        QTest::newRow("wrap") << 60000 << 1;
        // A start value above the range also moves on to 1.
        QTest::newRow("out of range") << 65535 << 1;
    }

    void idCounter()
    {
        QFETCH(int, current);
        QFETCH(int, next);
        UdpCmdIDCounter counter{quint16(current)};
        QCOMPARE(int(counter.next()), next);
    }

    void idCounterRandomStart()
    {
        for (int i = 0; i < 50; ++i) {
            UdpCmdIDCounter counter;
            // A default counter must start below MaxID so that its first next() stays within
            // 1..MaxID.
            QVERIFY(counter.current() < UdpCmdIDCounter::MaxID);
            const quint16 id = counter.next();
            QVERIFY(id >= 1 && id <= UdpCmdIDCounter::MaxID);
        }
    }

    // Two threads taking IDs at once must never get the same one.
    void idCounterThreads()
    {
        // Starting at 59000, the 40000 draws cross the wrap after about 1000 of them. They can
        // still all be distinct, so a smaller set means two threads received the same ID.
        UdpCmdIDCounter counter{59000};
        std::vector<std::vector<quint16>> taken(4);
        std::vector<std::thread> threads;
        for (auto &list : taken)
            threads.emplace_back([&counter, &list] {
                for (int i = 0; i < 10000; ++i)
                    list.push_back(counter.next());
            });
        for (auto &t : threads)
            t.join();
        std::set<quint16> all;
        for (const auto &list : taken)
            all.insert(list.begin(), list.end());
        // The set holds 40000 entries only if no ID was handed out twice.
        QCOMPARE(all.size(), size_t(40000));
        QVERIFY(!all.contains(0));
        QVERIFY(*all.rbegin() <= UdpCmdIDCounter::MaxID);
    }
};

QTEST_GUILESS_MAIN(TstUdpCmd)
#include "tst_udpcmd.moc"
