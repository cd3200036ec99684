/*
 * Checks the frame layer: the body checksum, TTCPCmd encoding against fixed bytes and decoding
 * back, how a received frame is classed against a waiting request, cutting frames out of a stream
 * buffer, and joining multi-pack replies into one parsed reply. The golden bytes fix the layout as
 * a 10-byte header followed by the body. The header holds the command code, the sub-code, a 16-bit
 * command ID, a 16-bit response ID, a 16-bit length counting header and body, and a 16-bit body
 * checksum, each big-endian. The helpers in the anonymous namespace build frames and parse
 * classes, and every test makes its own objects, so no state carries over between tests.
 */
#include "protocol/FrameMatch.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace kerno;

namespace {

// Turns a hex literal into bytes, so expected frames can be written as they appear on the wire.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A body whose pieces are recognisable after reassembly.
QByteArray packFrame(int n, int t, const QByteArray &piece, quint16 cmdID = 0x1234)
{
    // Pack body layout for the reassembly tests: byte 0 is the pack number n, byte 1 the total t,
    // then the piece. The frame is a 0x82 0x0E reply, the code these tests register the "TR" class
    // under.
    QByteArray body;
    body.append(static_cast<char>(n));
    body.append(static_cast<char>(t));
    body.append(piece);
    return encodeFrame(0x82, 0x0E, cmdID, body);
}

// Has no DoParse override, so it parses through the base class; packReassembly expects a built
// reply to carry a Parse() of this class holding the joined body.
class TPackReply : public TParse<TPackReply>
{
};

class TBrokenReply : public TParse<TBrokenReply>
{
public:
    // Fails every parse, to show that a pack reply whose parse fails is not handed out.
    bool DoParse() override { return false; }
};

} // namespace

class TestFrame : public QObject
{
    Q_OBJECT

private slots:
    void checksum_data();
    void checksum();
    void encodeGoldenBytes_data();
    void encodeGoldenBytes();
    void encodeRejectsBodyThatDoesNotFit();
    void specialFrames();
    void decodeShortStringChangesNothing();
    void decodeHeaderOnlyFrame();
    void roundTrip_data();
    void roundTrip();
    void matching_data();
    void matching();
    void cutTwoFramesInOneBuffer();
    void cutFrameSplitAtEveryPosition();
    void cutFramingErrors_data();
    void cutFramingErrors();
    void cutKeepsFramesBeforeABadOne();
    void randomBytesNeverCrash();
    void packReassembly_data();
    void packReassembly();
    void packReturnBuildsParsedReply();
    void packReturnSwallowsParseFailure();
    void packReturnWithoutPacks();
};

void TestFrame::checksum_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<quint16>("sum");
    QTest::newRow("empty") << QByteArray() << quint16(0);
    QTest::newRow("FF FF") << hex("FFFF") << quint16(0x01FE);
    // 258 * 255 = 65790 = 0x100FE: the sum wraps.
    QTest::newRow("258 x FF") << QByteArray(258, '\xFF') << quint16(0x00FE);
    // 257 * 255 + 1 = 65536.
    QTest::newRow("wraps to zero") << QByteArray(257, '\xFF') + hex("01") << quint16(0);
    // Many wraps: the expected value is the true sum truncated to its low 16 bits.
    QTest::newRow("max body") << QByteArray(kMaxFrameBody, '\xFF')
                              << quint16((kMaxFrameBody * 255) & 0xFFFF);
}

void TestFrame::checksum()
{
    QFETCH(QByteArray, body);
    QFETCH(quint16, sum);
    QCOMPARE(frameChecksum(body), sum);
}

void TestFrame::encodeGoldenBytes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("expected");
    // Empty body: length 000A is just the 10 header bytes, and the checksum is 0000.
    QTest::newRow("empty body") << QByteArray() << hex("0204BEEF0000000A0000");
    // Length 000C = 10 + 2, checksum 01FE as in checksum_data.
    QTest::newRow("FF FF") << hex("FFFF") << hex("0204BEEF0000000C01FEFFFF");
    // Length 0x010C = 268 = 10 + 258, with the checksum wrapped to 00FE.
    QTest::newRow("258 x FF") << QByteArray(258, '\xFF')
                              << hex("0204BEEF0000010C00FE") + QByteArray(258, '\xFF');
    // '{' 0x7B + '}' 0x7D = 0xF8.
    QTest::newRow("json") << QByteArray("{}") << hex("0204BEEF0000000C00F8") + "{}";
}

void TestFrame::encodeGoldenBytes()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, expected);
    TTCPCmd cmd;
    cmd.setCmdCode(0x02);
    cmd.setSubCode(0x04);
    cmd.setCmdID(0xBEEF);
    cmd.setCmdData(body);
    cmd.setRspID(7); // never sent: requests carry response ID 0
    // Compared as spaced hex, so a failure shows which byte differs.
    QCOMPARE(cmd.CmdStr().toHex(' '), expected.toHex(' '));
}

void TestFrame::encodeRejectsBodyThatDoesNotFit()
{
    // A 16-bit length field that wrapped would desynchronise the whole stream.
    TTCPCmd cmd;
    cmd.setCmdCode(0x02);
    cmd.setSubCode(0x08);
    cmd.setCmdData(QByteArray(kMaxFrameBody, 'x'));
    // At exactly kMaxFrameBody the frame fills the 16-bit length field: 0xFFFF bytes including the
    // 10-byte header.
    QCOMPARE(cmd.CmdStr().size(), kMaxFrameSize);
    QCOMPARE(frameLengthField(cmd.CmdStr()), quint16(0xFFFF));
    cmd.setCmdData(QByteArray(kMaxFrameBody + 1, 'x'));
    // One byte more and encoding yields an empty frame instead of one with a wrapped length.
    QVERIFY(cmd.CmdStr().isEmpty());
}

void TestFrame::specialFrames()
{
    TTCPCmd cmd;
    cmd.setCmdCode(0x02);
    cmd.setSubCode(0x0E);
    cmd.setCmdID(0x4321);
    cmd.setCmdData("{\"a\":1}");
    // The cancel frame keeps the code and sub-code but sends command ID 0 and none of the body
    // that was set.
    QCOMPARE(cmd.CancelCmdStr(), hex("020E00000000000A0000"));
    // Just the two code bytes, with no header.
    QCOMPARE(cmd.CmdCodeStr(), hex("020E"));
    // A heartbeat is code 0x02 with sub-code 0x01, the given ID and an empty body.
    QCOMPARE(heartbeatFrame(0x00FF), hex("020100FF0000000A0000"));
}

void TestFrame::decodeShortStringChangesNothing()
{
    TTCPCmd cmd;
    cmd.setCmdCode(0x82);
    cmd.setSubCode(0x05);
    cmd.setCmdID(9);
    cmd.setRspID(3);
    cmd.setCmdData("keep");
    // Nine bytes, one short of a header: decoding fails.
    QVERIFY(!cmd.setCmdStr(hex("030112340001000A00")));
    QVERIFY(!cmd.setCmdStr(QByteArray()));
    // Every field set before the two failed decodes is still in place.
    QCOMPARE(cmd.CmdCode(), quint8(0x82));
    QCOMPARE(cmd.SubCode(), quint8(0x05));
    QCOMPARE(cmd.CmdID(), quint16(9));
    QCOMPARE(cmd.RspID(), 3);
    QCOMPARE(cmd.CmdData(), QByteArray("keep"));
}

void TestFrame::decodeHeaderOnlyFrame()
{
    TTCPCmd cmd;
    cmd.setCmdData("old");
    // A header-only frame decodes; the response ID 0x8001 comes from bytes 4-5 and the old body is
    // replaced by an empty one.
    QVERIFY(cmd.setCmdStr(hex("8205FFFE8001000A0000")));
    QCOMPARE(cmd.CmdCode(), quint8(0x82));
    QCOMPARE(cmd.SubCode(), quint8(0x05));
    QCOMPARE(cmd.CmdID(), quint16(0xFFFE));
    QCOMPARE(cmd.RspID(), 0x8001);
    QVERIFY(cmd.CmdData().isEmpty());
}

void TestFrame::roundTrip_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("json") << QByteArray("{\"DevNbr\":\"0001000101\",\"Name\":\"Hall\"}");
    // Zero bytes inside the body must come back unchanged.
    QTest::newRow("binary with zeros") << hex("00FF0080007F00");
    QTest::newRow("1 KB") << QByteArray(1024, '\xA5');
    // The largest body that still fits the length field.
    QTest::newRow("largest") << QByteArray(kMaxFrameBody, '\x5A');
}

void TestFrame::roundTrip()
{
    QFETCH(QByteArray, body);
    TTCPCmd request;
    request.setCmdCode(0x82);
    request.setSubCode(0x1A);
    request.setCmdID(0xABCD);
    request.setCmdData(body);
    const QByteArray frame = request.CmdStr();
    // The encoded frame must pass the stream's own frame check before it is decoded.
    QVERIFY(isWellFormedFrame(frame));

    TTCPCmd decoded;
    QVERIFY(decoded.setCmdStr(frame));
    QCOMPARE(decoded.CmdCode(), quint8(0x82));
    QCOMPARE(decoded.SubCode(), quint8(0x1A));
    QCOMPARE(decoded.CmdID(), quint16(0xABCD));
    // Requests are encoded with response ID 0, so 0 is what decodes.
    QCOMPARE(decoded.RspID(), 0);
    QCOMPARE(decoded.CmdData(), body);
    // Re-encoding the decoded command gives the same bytes.
    QCOMPARE(decoded.CmdStr(), frame);
}

void TestFrame::matching_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("reply");
    QTest::addColumn<bool>("unasked");
    QTest::addColumn<bool>("heartbeat");

    // The request waiting is 02 0C with ID 0x0102.
    QTest::newRow("reply") << encodeFrame(0x82, 0x0C, 0x0102, "{}") << true << false << false;
    // The extra argument 5 does not stop the match.
    QTest::newRow("reply, more follow") << encodeFrame(0x82, 0x0C, 0x0102, "{}", 5) << true << false
                                        << false;
    // A reply must carry the request's command ID and sub-code.
    QTest::newRow("reply to another ID") << encodeFrame(0x82, 0x0C, 0x0103, "{}") << false << false
                                         << false;
    QTest::newRow("other sub-code") << encodeFrame(0x82, 0x0D, 0x0102, "{}") << false << false
                                    << false;
    // A frame with the request's own code 0x02 is not a reply, but it does count as unasked.
    QTest::newRow("request code itself") << encodeFrame(0x02, 0x0C, 0x0102, "{}") << false << true
                                         << false;
    QByteArray badSum = encodeFrame(0x82, 0x0C, 0x0102, "{}");
    // Byte 9 is the low checksum byte; changing it makes the frame invalid, so it matches nothing.
    badSum[9] = badSum[9] + 1;
    QTest::newRow("reply, bad checksum") << badSum << false << false << false;
    // One trailing byte makes the buffer longer than its length field says, and only an exact
    // frame matches.
    QByteArray longer = encodeFrame(0x82, 0x0C, 0x0102, "{}") + "x";
    QTest::newRow("reply, length field short") << longer << false << false << false;
    // Frames with code 0x03 arrive unasked.
    QTest::newRow("relayed notification") << encodeFrame(0x03, 0x01, 0, hex("A02D") + "{}") << false
                                          << true << false;
    // Of 0x80 and 0x81, only 0x80 counts as unasked.
    QTest::newRow("code 0x80 unasked") << encodeFrame(0x80, 0x00, 0, {}) << false << true << false;
    QTest::newRow("code 0x81 not unasked") << encodeFrame(0x81, 0x00, 0, {}) << false << false
                                           << false;
    // Code 0x82 with sub-code 0x01 is taken as a heartbeat reply, not as a reply to this 02 0C
    // request.
    QTest::newRow("heartbeat reply") << encodeFrame(0x82, 0x01, 0x0009, {}) << false << false
                                     << true;
    // Four bytes, shorter than a header, and an empty buffer both match nothing.
    QTest::newRow("header fragment") << hex("820C0102") << false << false << false;
    QTest::newRow("empty") << QByteArray() << false << false << false;
}

void TestFrame::matching()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, reply);
    QFETCH(bool, unasked);
    QFETCH(bool, heartbeat);
    TTCPCmd request;
    request.setCmdCode(0x02);
    request.setSubCode(0x0C);
    request.setCmdID(0x0102);
    QCOMPARE(isReplyTo(frame, request), reply);
    QCOMPARE(isUnaskedFrame(frame), unasked);
    QCOMPARE(isHeartbeatReply(frame), heartbeat);
}

void TestFrame::cutTwoFramesInOneBuffer()
{
    const QByteArray a = encodeFrame(0x82, 0x05, 1, "{\"a\":1}");
    const QByteArray b = encodeFrame(0x03, 0x01, 0, hex("0401") + "{}");
    // 13 of the 17 bytes of a frame whose body is "partial": the header is whole but the body is
    // not.
    const QByteArray tail = encodeFrame(0x82, 0x06, 2, "partial").left(13);

    QByteArray buffer = a + b + tail;
    QByteArray frame;
    // cutFrame takes one frame off the front on each call.
    QCOMPARE(cutFrame(buffer, frame), FrameCutStatus::Frame);
    QCOMPARE(frame, a);
    QCOMPARE(cutFrame(buffer, frame), FrameCutStatus::Frame);
    QCOMPARE(frame, b);
    // The incomplete tail stays in the buffer, waiting for more bytes to be appended.
    QCOMPARE(cutFrame(buffer, frame), FrameCutStatus::NeedMore);
    QCOMPARE(buffer, tail);

    buffer = a + b + tail;
    std::vector<QByteArray> frames;
    // cutFrames cuts every whole frame in one call and returns the status that stopped it.
    QCOMPARE(cutFrames(buffer, frames), FrameCutStatus::NeedMore);
    QCOMPARE(frames.size(), size_t(2));
    QCOMPARE(frames[0], a);
    QCOMPARE(frames[1], b);
    QCOMPARE(buffer, tail);
}

void TestFrame::cutFrameSplitAtEveryPosition()
{
    const QByteArray first = encodeFrame(0x82, 0x0F, 0x7777, "{\"CacheNbr\":3}");
    const QByteArray second = encodeFrame(0x82, 0x01, 0x7778, {});
    const QByteArray stream = first + second;
    // Every split point from 0 to the full length, so each byte boundary in both headers and
    // bodies is tried as a cut.
    for (qsizetype split = 0; split <= stream.size(); ++split) {
        QByteArray buffer;
        std::vector<QByteArray> frames;
        buffer.append(stream.left(split));
        QCOMPARE(cutFrames(buffer, frames), FrameCutStatus::NeedMore);
        // Only whole frames come out before the rest arrives. The first frame is 24 bytes (10 +
        // 14) and the second 10, so split 24 gives one frame and split 34 gives both.
        QCOMPARE(frames.size(), size_t(split >= first.size() ? 1 : 0) + size_t(split == stream.size()));
        buffer.append(stream.mid(split));
        // The second call appends to the same vector instead of clearing it, so the total is two.
        QCOMPARE(cutFrames(buffer, frames), FrameCutStatus::NeedMore);
        QCOMPARE(frames.size(), size_t(2));
        QCOMPARE(frames[0], first);
        QCOMPARE(frames[1], second);
        // A stream that ends on a frame boundary leaves the buffer empty.
        QVERIFY(buffer.isEmpty());
    }
}

void TestFrame::cutFramingErrors_data()
{
    QTest::addColumn<QByteArray>("buffer");
    // A length of 0 with checksum 0 would otherwise stall the buffer for good.
    QTest::newRow("length 0") << hex("8205000100000000000011223344");
    // Length 9 is shorter than the header itself.
    QTest::newRow("length 9") << hex("820500010000000900001122");
    // A length below 10 is an error as soon as the header is in, without waiting for the bytes it
    // names.
    QTest::newRow("length 1, no more bytes") << hex("82050001000000010000");
    QByteArray bad = encodeFrame(0x82, 0x05, 1, "{\"a\":1}");
    bad[bad.size() - 1] = 'x';
    // The last body byte is changed, so the checksum no longer matches.
    QTest::newRow("bad checksum") << bad;
    // An empty body whose checksum field is not zero.
    QTest::newRow("empty body, checksum set") << hex("820500010000000A0001");
}

void TestFrame::cutFramingErrors()
{
    QFETCH(QByteArray, buffer);
    const QByteArray before = buffer;
    QByteArray frame = "untouched";
    // On a framing error nothing is consumed, and the output frame keeps its old value.
    QCOMPARE(cutFrame(buffer, frame), FrameCutStatus::FramingError);
    QCOMPARE(buffer, before);
    QCOMPARE(frame, QByteArray("untouched"));
    // checkFrontFrame looks at the front frame without cutting it and reports the same status.
    QCOMPARE(checkFrontFrame(buffer).status, FrameCutStatus::FramingError);
}

void TestFrame::cutKeepsFramesBeforeABadOne()
{
    const QByteArray good = encodeFrame(0x82, 0x05, 1, "{}");
    QByteArray bad = encodeFrame(0x82, 0x05, 2, "{}");
    // Byte 10 is the first body byte; putting '[' in place of '{' changes the sum, so the checksum
    // no longer matches.
    bad[10] = '[';
    const QByteArray after = encodeFrame(0x82, 0x05, 3, "{}");
    QByteArray buffer = good + bad + after;
    std::vector<QByteArray> frames;
    // Frames before the bad one are still handed out; the bad frame and everything after it stay
    // in the buffer.
    QCOMPARE(cutFrames(buffer, frames), FrameCutStatus::FramingError);
    QCOMPARE(frames.size(), size_t(1));
    QCOMPARE(frames[0], good);
    QCOMPARE(buffer, bad + after);
}

void TestFrame::randomBytesNeverCrash()
{
    // Three registered parse classes, one of which always fails, so the parse paths run on random
    // input too.
    TParseManager manager;
    manager.AddParseClass<TPackReply>("TR", hex("820E"));
    manager.AddParseClass<TBrokenReply>("PT", hex("0401"));
    manager.AddParseClass<TPackReply>("R", hex("0000"));
    // A fixed seed, so a failing round repeats on every run.
    QRandomGenerator rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        // 0 to 79 random bytes, empty buffers included.
        QByteArray buffer(rng.bounded(0, 80), Qt::Uninitialized);
        for (char &c : buffer)
            c = static_cast<char>(rng.bounded(256));
        // Short length fields are common in random data; force some plausible ones too.
        if (buffer.size() >= 10 && rng.bounded(2)) {
            // A length of 0..39 with a zero checksum puts headers in and around the invalid
            // lengths below 10.
            buffer[6] = 0;
            buffer[7] = static_cast<char>(rng.bounded(0, 40));
            buffer[8] = buffer[9] = 0;
        }
        std::vector<QByteArray> frames;
        QByteArray copy = buffer;
        cutFrames(copy, frames);
        // The only check on results: whatever cutFrames hands out must be well formed.
        for (const QByteArray &f : frames)
            QVERIFY(isWellFormedFrame(f));

        // The remaining calls run on the raw random bytes and their results are ignored; a round
        // passes as long as none of them crashes.
        TTCPCmd cmd;
        cmd.setCmdStr(buffer);
        cmd.BuildRecvParse(manager);
        cmd.BuildReturnParse(manager);
        cmd.AddPartPackStr(buffer);
        cmd.IsAllPackRet();
        cmd.BuildPackReturn(manager);
        isReplyTo(buffer, cmd);
        isUnaskedFrame(buffer);
        isHeartbeatReply(buffer);
    }
}

void TestFrame::packReassembly_data()
{
    QTest::addColumn<QString>("packs"); // "n/t" of each pack in arrival order
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("currPackNo");
    QTest::addColumn<QByteArray>("joined");

    // A gap stops reassembly: pack 3 is ignored while pack 2 is missing, so only p1 is held.
    QTest::newRow("1/3 3/3: gap ignored") << "1/3 3/3" << false << 1 << QByteArray("p1");
    QTest::newRow("1/3 2/3 3/3") << "1/3 2/3 3/3" << true << 3 << QByteArray("p1p2p3");
    // Reassembly starts only with pack 1; until then CurrPackNo stays -1.
    QTest::newRow("first pack numbered 2") << "2/3" << false << -1 << QByteArray();
    // A first pack announcing a total of 0 is not accepted.
    QTest::newRow("first pack announces total 0") << "1/0" << false << -1 << QByteArray();
    QTest::newRow("single pack") << "1/1" << true << 1 << QByteArray("p1");
    // 2/4 announces a different total and is dropped; the later 2/3 is taken.
    QTest::newRow("total changes midway") << "1/3 2/4 2/3 3/3" << true << 3
                                          << QByteArray("p1p2p3");
    // The second 1/2 is dropped, so p1 appears once.
    QTest::newRow("repeated pack ignored") << "1/2 1/2 2/2" << true << 2 << QByteArray("p1p2");
    // A last pack that arrives before any first pack is dropped, and the sequence then completes
    // normally.
    QTest::newRow("late start after ignored") << "3/3 1/3 2/3 3/3" << true << 3
                                              << QByteArray("p1p2p3");
}

void TestFrame::packReassembly()
{
    QFETCH(QString, packs);
    QFETCH(bool, complete);
    QFETCH(int, currPackNo);
    QFETCH(QByteArray, joined);

    TParseManager manager;
    manager.AddParseClass<TPackReply>("TR", hex("820E"));

    TTCPCmd request;
    request.setMultiType(1);
    // Each piece is "p" plus its pack number, so the joined body shows which packs were kept and
    // in what order.
    for (const QString &pack : packs.split(' ')) {
        const int n = pack.section('/', 0, 0).toInt();
        const int t = pack.section('/', 1, 1).toInt();
        request.AddPartPackStr(packFrame(n, t, "p" + QByteArray::number(n)));
    }
    request.AddPartPackStr(hex("820E1234000000"));  // shorter than a pack header: ignored
    QCOMPARE(request.IsAllPackRet(), complete);
    QCOMPARE(request.CurrPackNo(), currPackNo);
    // With no pack accepted there is nothing to build.
    if (currPackNo == -1)
        return;
    // Building joins the accepted pieces into a new reply command with the packs' command ID,
    // parsed with the class registered for 82 0E.
    QVERIFY(request.BuildPackReturn(manager));
    TTCPCmd *reply = request.ReturnCmd();
    QVERIFY(reply);
    QCOMPARE(reply->CmdData(), joined);
    QCOMPARE(reply->CmdID(), quint16(0x1234));
    QVERIFY(reply->Parse());
    QCOMPARE(reply->Parse()->parseClass(), parseClassOf<TPackReply>());
    QCOMPARE(reply->Parse()->CmdData(), joined);
}

void TestFrame::packReturnBuildsParsedReply()
{
    // Pieces large enough that the joined body exceeds one frame.
    TParseManager manager;
    manager.AddParseClass<TPackReply>("TR", hex("820E"));
    TTCPCmd request;
    // Two 60000-byte pieces join to 120000 bytes, more than any single frame body can hold.
    const QByteArray piece(60000, 'z');
    request.AddPartPackStr(packFrame(1, 2, piece));
    // After pack 1 of 2 the reply is not complete.
    QVERIFY(!request.IsAllPackRet());
    request.AddPartPackStr(packFrame(2, 2, piece));
    QVERIFY(request.IsAllPackRet());
    QVERIFY(request.BuildPackReturn(manager));
    QCOMPARE(request.ReturnCmd()->CmdData().size(), qsizetype(120000));
    QCOMPARE(request.ReturnCmd()->Parse()->CmdData().size(), qsizetype(120000));
}

void TestFrame::packReturnSwallowsParseFailure()
{
    TParseManager manager;
    manager.AddParseClass<TBrokenReply>("TR", hex("820E"));
    TTCPCmd request;
    request.AddPartPackStr(packFrame(1, 1, "{broken"));
    QVERIFY(request.IsAllPackRet());
    // A parse failure makes building fail and leaves no return command behind.
    QVERIFY(!request.BuildPackReturn(manager));
    QCOMPARE(request.ReturnCmd(), nullptr);
}

void TestFrame::packReturnWithoutPacks()
{
    TParseManager manager;
    TTCPCmd request;
    // Without any pack, neither the completeness check nor building succeeds.
    QVERIFY(!request.IsAllPackRet());
    QVERIFY(!request.BuildPackReturn(manager));
    QCOMPARE(request.ReturnCmd(), nullptr);
}

QTEST_GUILESS_MAIN(TestFrame)
#include "tst_frame.moc"
