// Relay frames and messages at byte level: golden frames, cutting, reply parsing.

#include "proxy/TCloudMessages.h"
#include "proxy/TCloudTCPCmd.h"
#include "proxy/TCloudTCPParseManager.h"

#include <QTest>

using namespace kerno;

// Byte-exact checks of encodeCloudFrame, cutCloudFrame, the parse registry and reply parsing
// through TCloudTCPCmd.
class TestCloudFrames : public QObject
{
    Q_OBJECT

private slots:
    void loginFrameGoldenBytes()
    {
        TCloudParse_TCP_Login_S login;
        QCOMPARE(login.CmdCode(), quint16(0x1000));
        login.setLogin(1);
        login.setAcct("acct");
        login.setPass("pw");
        login.DoPacking();
        const QByteArray frame = encodeCloudFrame(login.CmdCode(), 0x0102, login.CmdData());
        // The header is the magic "ZOLM" followed by little-endian 16-bit words: code 0x1000, ID
        // 0x0102, a word of 1 and the payload length 0x34 = 52.
        const QByteArray expected = QByteArray("ZOLM") + QByteArray::fromHex("0010" "0201" "0100" "3400")
                                    + QByteArray::fromHex("0100") + QByteArray("acct") + QByteArray(28, '\0')
                                    + QByteArray("pw") + QByteArray(14, '\0') + QByteArray::fromHex("0000");
        QCOMPARE(frame.toHex(), expected.toHex());
        // A 12-byte header plus the 52-byte payload.
        QCOMPARE(frame.size(), 12 + 52);
    }

    void bindAndHeartbeatGoldenBytes()
    {
        TCloudParse_TCP_BindProxy_S bind;
        bind.setBind(1);
        bind.setProxyID(QByteArray(40, 'x')); // longer than the field: cut
        bind.setPass("p");
        bind.DoPacking();
        QCOMPARE(bind.CmdCode(), quint16(0x1004));
        QCOMPARE(bind.CmdData().size(), 52);
        // The proxy ID field starts at offset 2 and holds 32 bytes, so the extra 8 are dropped.
        QCOMPARE(bind.CmdData().mid(2, 32), QByteArray(32, 'x'));
        QCOMPARE(bind.CmdData().right(2).toHex(), QByteArray("0100"));

        TCloudParse_TCP_HeartBeat_S heartbeat;
        heartbeat.setID(0x01020304);
        heartbeat.DoPacking();
        QCOMPARE(encodeCloudFrame(heartbeat.CmdCode(), 7, heartbeat.CmdData()).toHex(),
                 QByteArray("5a4f4c4d" "0610" "0700" "0100" "0600" "01020304" "0000"));

        TCloudParse_TCP_TransCmd_S wrap;
        wrap.setCmdType(0);
        wrap.setOrgCmdStr(QByteArray::fromHex("0201"));
        wrap.DoPacking();
        QCOMPARE(encodeCloudFrame(wrap.CmdCode(), 0xFFFF, wrap.CmdData()).toHex(),
                 QByteArray("5a4f4c4d" "0810" "ffff" "0100" "0400" "0000" "0201"));
        // A payload past the 16-bit length would wrap the field and break the stream.
        QVERIFY(encodeCloudFrame(0x1008, 1, QByteArray(0x10000, 'a')).isEmpty());
    }

    // The length field is 16 bits: its largest value must still go out whole and come back whole.
    void payloadLengthLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << 0 << true;
        QTest::newRow("largest") << 0xFFFF << true;
        QTest::newRow("one past") << 0x10000 << false;
    }
    // Each byte is i*7, so a shifted or truncated payload shows. A second magic appended after the
    // frame checks that cutting stops at the frame's end and leaves the next start in the buffer.
    void payloadLengthLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        QByteArray payload(size, '\0');
        for (int i = 0; i < size; ++i)
            payload[i] = char(i * 7);
        const QByteArray frame = encodeCloudFrame(0x1008, 9, payload);
        if (!accepted) {
            QVERIFY(frame.isEmpty());
            return;
        }
        // kCloudHeaderSize covers the 12 fixed bytes seen in the golden frames.
        QCOMPARE(frame.size(), kCloudHeaderSize + size);
        QByteArray stream = frame + cloudMagic();
        QByteArray cut;
        // The return value counts the bytes removed from the front of stream.
        QCOMPARE(cutCloudFrame(stream, cut), int(frame.size()));
        QCOMPARE(cloudFrameCode(cut), quint16(0x1008));
        QCOMPARE(cloudFrameID(cut), quint16(9));
        QVERIFY(cloudFramePayload(cut) == payload);
        QCOMPARE(stream, cloudMagic());
    }

    void registry()
    {
        const TCloudTCPParseManager &m = CloudParseManager();
        // Lookups pair a prefix with the code: TS finds the _S request classes and TR the _R reply
        // classes, so a code registered only under TS yields null under TR.
        QCOMPARE(m.GetParseClass("TS", 0x1000), parseClassOf<TCloudParse_TCP_Login_S>());
        QCOMPARE(m.GetParseClass("TR", 0x1008), parseClassOf<TCloudParse_TCP_TransCmd_R>());
        QCOMPARE(m.GetParseClass("TR", 0x1000), TParseClass(nullptr));
        QCOMPARE(m.registry().ParseClassList().front().key, QStringLiteral("TS1000"));
        // Nine classes are registered, with TS1000 first in the list.
        QCOMPARE(m.registry().ParseClassList().size(), size_t(9));
    }

    void cutting_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("rest");
        // A 14-byte frame: header with code 0x1007, ID 9 and length 2, then the payload aabb.
        const QByteArray hb = QByteArray("ZOLM") + QByteArray::fromHex("0710 0900 0100 0200 aabb");
        // The cut frame omits its magic, and a trailing partial magic stays in the buffer for the
        // next read.
        QTest::newRow("whole") << hb + "ZO" << int(hb.size()) << hb.mid(4) << QByteArray("ZO");
        // Only the bytes before the magic are dropped, returning 3 and no frame; the frame waits
        // for the next call.
        QTest::newRow("garbage first") << QByteArray("xyz") + hb << 3 << QByteArray() << hb;
        // With no magic anywhere, the whole buffer is discarded.
        QTest::newRow("no magic") << QByteArray("garbage-only") << 12 << QByteArray() << QByteArray();
        // The header is complete but one payload byte is missing, so nothing is taken until the
        // rest arrives.
        QTest::newRow("length promises more") << hb.left(13) << 0 << QByteArray() << hb.left(13);
        // Fewer than 12 bytes cannot hold a header, so the buffer is left as it is.
        QTest::newRow("short header") << hb.left(9) << 0 << QByteArray() << hb.left(9);
    }
    void cutting()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, cut);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, rest);
        QByteArray got;
        QCOMPARE(cutCloudFrame(buffer, got), cut);
        QCOMPARE(got.toHex(), frame.toHex());
        QCOMPARE(buffer.toHex(), rest.toHex());
    }

    void bindReplyUploadAccount_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("acct");
        QTest::addColumn<QByteArray>("pass");
        QTest::addColumn<QByteArray>("pre");
        // The text after the fixed fields is split at ':' into the FTP account, password and file
        // prefix.
        QTest::newRow("three") << QByteArray("user:pw:PRE") << QByteArray("user") << QByteArray("pw") << QByteArray("PRE");
        // Trailing NULs from a fixed-size field are ignored.
        QTest::newRow("zero padded") << QByteArray("user:pw:PRE\0\0\0", 14) << QByteArray("user") << QByteArray("pw")
                                     << QByteArray("PRE");
        // Quotes around an item are removed, and the space inside is kept.
        QTest::newRow("quoted") << QByteArray("\"us er\":pw:P") << QByteArray("us er") << QByteArray("pw") << QByteArray("P");
        // With fewer than three items, all three stay empty.
        QTest::newRow("two items") << QByteArray("user:pw") << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
    }
    void bindReplyUploadAccount()
    {
        // The fixed part is a word, the proxy ID in 32 bytes, 16 zero bytes and two zero words, 54
        // bytes in all; the text follows it.
        QByteArray payload = QByteArray::fromHex("0100") + QByteArray("P1") + QByteArray(30, '\0')
                             + QByteArray(16, '\0') + QByteArray::fromHex("0000" "0000");
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, acct);
        QFETCH(QByteArray, pass);
        QFETCH(QByteArray, pre);
        payload += text;
        TCloudTCPCmd cmd;
        // BuildRecvParse takes the frame without its 4-byte magic, as cutCloudFrame hands it out.
        QVERIFY(cmd.BuildRecvParse(encodeCloudFrame(0x1005, 3, payload).mid(4)));
        auto *reply = dynamic_cast<TCloudParse_TCP_BindProxy_R *>(cmd.RecvParse());
        QVERIFY(reply);
        QCOMPARE(reply->Ret(), quint16(0));
        QCOMPARE(reply->ProxyID(), QByteArray("P1"));
        QCOMPARE(reply->CmdID(), quint16(3));
        QCOMPARE(reply->FTPAcct(), acct);
        QCOMPARE(reply->FTPPass(), pass);
        QCOMPARE(reply->FTPFilePre(), pre);
    }

    void shortOrUnknownRepliesAreDropped()
    {
        TCloudTCPCmd cmd;
        // 53 bytes: one short of Ret.
        QVERIFY(!cmd.BuildRecvParse(encodeCloudFrame(0x1001, 1, QByteArray(53, '\0')).mid(4)));
        // A rejected frame leaves no parsed reply behind.
        QVERIFY(!cmd.RecvParse());
        // With 54 bytes, Ret is read little-endian from the last word and gives 5.
        QVERIFY(cmd.BuildRecvParse(encodeCloudFrame(0x1001, 1, QByteArray(52, '\0') + QByteArray::fromHex("0500")).mid(4)));
        QCOMPARE(static_cast<TCloudParse_TCP_Login_R *>(cmd.RecvParse())->Ret(), quint16(5));
        QVERIFY(!cmd.BuildRecvParse(encodeCloudFrame(0x1000, 1, QByteArray(60, '\0')).mid(4))); // a request code
        // Code 0x2000 needs at least 4 bytes, so 3 are rejected.
        QVERIFY(!cmd.BuildRecvParse(encodeCloudFrame(0x2000, 1, QByteArray(3, '\1')).mid(4)));
        QVERIFY(cmd.BuildRecvParse(encodeCloudFrame(0x2000, 1, QByteArray::fromHex("01010000")).mid(4)));
        QVERIFY(static_cast<TCloudParse_TCP_Notify_R *>(cmd.RecvParse())->IsProxyOffline());
    }
};

QTEST_GUILESS_MAIN(TestCloudFrames)
#include "tst_cloud_frames.moc"
