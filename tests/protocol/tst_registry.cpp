/*
 * Checks the message-class registry and how TTCPCmd turns frames into parsed messages. Small
 * test-only classes derive from TParse<T>, one of them through an intermediate base, and
 * parseClassOf<T>() identifies each. Most slots build their own TParseManager and register classes
 * under a transport prefix and a hex code. They then feed frames made by encodeFrame into
 * BuildReturnParse or BuildRecvParse and inspect Parse(). initTestCase fills the process-wide
 * ParseManager() first, which constructorTakesCodeFromRegistry depends on. The last slots cover
 * the collected-reply list shared between threads, the notices posted to a TTCPCmdReceiver, and
 * the defaults of a new command.
 */
#include "protocol/FrameMatch.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TTCPCmdReceiver.h"

#include <QtTest>

#include <thread>

using namespace kerno;

namespace {

// fromHex accepts either case, so hex("820a") and hex("820A") give the same two bytes; the lookup
// tests rely on this and vary only the key string.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Test-only message classes.
class TTestTip : public TParse<TTestTip>
{
public:
    // Counts its calls so relayedNotificationIsUnwrapped can check that the message was parsed
    // exactly once; it succeeds only for a body starting with '{'.
    bool DoParse() override
    {
        m_parseCount++;
        return CmdData().startsWith('{');
    }
    int m_parseCount = 0;
};

class TTestReply : public TParse<TTestReply>
{
};

class TTestOther : public TParse<TTestOther>
{
};

class TTestNeverRegistered : public TParse<TTestNeverRegistered>
{
};

// Registered twice in the process-wide registry by initTestCase; DoPacking writes a fixed body so
// the test can see that it ran.
class TTestFileRequest : public TParse<TTestFileRequest>
{
public:
    void DoPacking() override { setCmdData("packed"); }
};

// A shared base that several message classes derive from, as JSON messages will.
class TTestJsonBase : public TBaseParse
{
public:
    // Needs both an opening and a closing brace, so the truncated body in intermediateBaseClass
    // fails here even though it starts with '{'.
    bool DoParse() override { return CmdData().startsWith('{') && CmdData().endsWith('}'); }

protected:
    // TParse's second template argument names this class as the base, and the parse class reaches
    // TBaseParse through this protected constructor.
    explicit TTestJsonBase(TParseClass parseClass) : TBaseParse(parseClass) {}
};

class TTestJsonReply : public TParse<TTestJsonReply, TTestJsonBase>
{
};

// Writes a field and then fails, so buildReturnParseFailureKeepsParse can tell that the
// half-filled message was kept.
class TTestFailing : public TParse<TTestFailing>
{
public:
    bool DoParse() override
    {
        setSrcIP("parsed once");
        return false;
    }
};

// One recorded postCmdMessage call; it owns the command and the reply handed over, and either of
// them may be null.
struct Notice
{
    quint32 msgID;
    std::unique_ptr<TTCPCmd> cmd;
    std::unique_ptr<TTCPCmd> retCmd;
    bool completion;
};

// Records each posted notice in order instead of dispatching it, so a test can check ownership and
// the completion flag.
class TTestReceiver : public TTCPCmdReceiver
{
public:
    void postCmdMessage(quint32 msgID, std::unique_ptr<TTCPCmd> cmd, std::unique_ptr<TTCPCmd> retCmd,
                        bool completion) override
    {
        notices.push_back(Notice{msgID, std::move(cmd), std::move(retCmd), completion});
    }
    std::vector<Notice> notices;
};

// Wraps raw frame bytes in a command the way a received frame arrives, so the Build*Parse methods
// have something to decode.
std::unique_ptr<TTCPCmd> decoded(const QByteArray &frame)
{
    auto cmd = std::make_unique<TTCPCmd>();
    cmd->setCmdStr(frame);
    return cmd;
}

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keyIsTransportPlusUpperHex();
    void lookupIgnoresCase_data();
    void lookupIgnoresCase();
    void earliestRegistrationWins();
    void classCodeOfUnregisteredClassIsEmpty();
    void constructorTakesCodeFromRegistry();
    void classNamesAreReadable();
    void intermediateBaseClass();
    void buildReturnParse();
    void buildReturnParseUnregistered();
    void buildReturnParseFailureKeepsParse();
    void relayedNotificationIsUnwrapped();
    void relayedNotificationTooShort_data();
    void relayedNotificationTooShort();
    void relayedNotificationUnregistered();
    void unaskedFrameLookedUpUnderR();
    void recvParseFailureFreesParse();
    void collectedRepliesAcrossThreads();
    void notifySendedPassesReply();
    void newCommandDefaults();
};

// Runs once before the other slots, so TTestFileRequest objects built later find their code.
void TestRegistry::initTestCase()
{
    // The process-wide registry gives registered classes their code at construction.
    ParseManager().AddParseClass<TTestFileRequest>("S", hex("3005"));
    // A second code for the same class: the class keeps 30 05, the earlier one, as
    // constructorTakesCodeFromRegistry checks.
    ParseManager().AddParseClass<TTestFileRequest>("S", hex("3006"));
}

void TestRegistry::keyIsTransportPlusUpperHex()
{
    TParseManager manager;
    // The key joins the transport with the upper-case hex of the code: "TR" with 82 0a gives
    // "TR820A", and makeKey("R", 30 13) gives "R3013".
    manager.AddParseClass<TTestReply>("TR", hex("820a"));
    QCOMPARE(manager.ParseClassList().size(), size_t(1));
    QCOMPARE(manager.ParseClassList()[0].key, QStringLiteral("TR820A"));
    QCOMPARE(TParseManager::makeKey("R", hex("3013")), QStringLiteral("R3013"));
}

void TestRegistry::lookupIgnoresCase_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("found");
    QTest::newRow("as registered") << "TR820A" << true;
    QTest::newRow("lower case") << "tr820a" << true;
    QTest::newRow("mixed") << "Tr820a" << true;
    QTest::newRow("other code") << "TR820B" << false;
    QTest::newRow("other transport") << "PT820A" << false;
    QTest::newRow("prefix only") << "TR82" << false;
    QTest::newRow("empty") << "" << false;
}

// Each row looks up a raw key string. Only a case-insensitive match of the whole key finds the
// class; a prefix, another code or another transport gives null.
void TestRegistry::lookupIgnoresCase()
{
    QFETCH(QString, key);
    QFETCH(bool, found);
    TParseManager manager;
    manager.AddParseClass<TTestReply>("TR", hex("820A"));
    QCOMPARE(manager.GetParseClass(key) == parseClassOf<TTestReply>(), found);
    if (!found)
        QCOMPARE(manager.GetParseClass(key), nullptr);
    // The two-argument lookup also folds the case of the transport.
    QCOMPARE(manager.GetParseClass("tr", hex("820a")), parseClassOf<TTestReply>());
}

void TestRegistry::earliestRegistrationWins()
{
    TParseManager manager;
    manager.AddParseClass<TTestReply>("TR", hex("8205"));
    // Duplicates are kept, not rejected, so there are four entries, and the lookup of TR8205
    // returns the first one registered. TTestOther's first registration is "tr" 82 05, so A0 2D is
    // not its code.
    manager.AddParseClass<TTestOther>("tr", hex("8205"));
    manager.AddParseClass<TTestOther>("PT", hex("A02D"));
    manager.AddParseClass<TTestReply>("TR", hex("8206"));
    QCOMPARE(manager.ParseClassList().size(), size_t(4));
    QCOMPARE(manager.GetParseClass("TR", hex("8205")), parseClassOf<TTestReply>());
    // The code of a class is its first registration, in registration order.
    QCOMPARE(manager.GetParseClassCode(parseClassOf<TTestReply>()), hex("8205"));
    QCOMPARE(manager.GetParseClassCode(parseClassOf<TTestOther>()), hex("8205"));
}

void TestRegistry::classCodeOfUnregisteredClassIsEmpty()
{
    TParseManager manager;
    manager.AddParseClass<TTestReply>("TR", hex("8205"));
    // A class that was never registered and a null class both give an empty code.
    QVERIFY(manager.GetParseClassCode(parseClassOf<TTestNeverRegistered>()).isEmpty());
    QVERIFY(manager.GetParseClassCode(nullptr).isEmpty());

    // Without a registration the constructor leaves code and sub-code at 0, and the remaining
    // fields show the plain defaults.
    TTestNeverRegistered message;
    QCOMPARE(message.CmdCode(), quint8(0));
    QCOMPARE(message.SubCode(), quint8(0));
    QCOMPARE(message.TimeOutLen(), 5000);
    QCOMPARE(message.WantReturnData(), false);
    QCOMPARE(message.CmdID(), 0);
    QVERIFY(message.CmdData().isEmpty());
    QCOMPARE(message.parseClass(), parseClassOf<TTestNeverRegistered>());
}

void TestRegistry::constructorTakesCodeFromRegistry()
{
    TTestFileRequest request;
    // 0x30 and 0x05 are the two bytes of the 30 05 registered first in initTestCase.
    QCOMPARE(request.CmdCode(), quint8(0x30));
    QCOMPARE(request.SubCode(), quint8(0x05)); // the earliest registration
    request.DoPacking();
    QCOMPARE(request.CmdData(), QByteArray("packed"));

    // Made through the registry's factory, as a received frame does.
    std::unique_ptr<TBaseParse> made = parseClassOf<TTestFileRequest>()->create();
    // The factory builds the derived type behind a base pointer, and that object gets the same
    // registry code as one constructed directly.
    QVERIFY(dynamic_cast<TTestFileRequest *>(made.get()));
    QCOMPARE(made->CmdCode(), quint8(0x30));
    QCOMPARE(made->parseClass(), parseClassOf<TTestFileRequest>());
}

void TestRegistry::classNamesAreReadable()
{
    // name holds the class name as written in the source; the pointers themselves compare by
    // identity.
    QCOMPARE(QByteArray(parseClassOf<TTestTip>()->name), QByteArray("TTestTip"));
    QCOMPARE(QByteArray(parseClassOf<TTestJsonReply>()->name), QByteArray("TTestJsonReply"));
    QVERIFY(parseClassOf<TTestTip>() != parseClassOf<TTestReply>());
    QCOMPARE(parseClassOf<TTestTip>(), parseClassOf<TTestTip>());
}

void TestRegistry::intermediateBaseClass()
{
    TParseManager manager;
    manager.AddParseClass<TTestJsonReply>("TR", hex("8204"));
    TTCPCmd good;
    // A complete body passes the intermediate base's DoParse. The truncated one below fails it,
    // and BuildReturnParse reports false.
    good.setCmdStr(encodeFrame(0x82, 0x04, 1, "{\"Ver\":\"1\"}"));
    QVERIFY(good.BuildReturnParse(manager));
    QCOMPARE(good.Parse()->parseClass(), parseClassOf<TTestJsonReply>());

    TTCPCmd bad;
    bad.setCmdStr(encodeFrame(0x82, 0x04, 1, "{\"Ver\":"));
    QVERIFY(!bad.BuildReturnParse(manager));
}

void TestRegistry::buildReturnParse()
{
    TParseManager manager;
    manager.AddParseClass<TTestReply>("TR", hex("8205"));
    // The arguments are code 0x82, sub-code 0x05, command ID 0x0A0B, the body and response ID 2.
    // The parsed message takes its codes, ID and body from the frame, while the response ID stays
    // on the command.
    auto cmd = decoded(encodeFrame(0x82, 0x05, 0x0A0B, "{\"Name\":\"Hall\"}", 2));
    QVERIFY(cmd->BuildReturnParse(manager));
    TBaseParse *parse = cmd->Parse();
    QVERIFY(parse);
    QCOMPARE(parse->parseClass(), parseClassOf<TTestReply>());
    QCOMPARE(parse->CmdCode(), quint8(0x82));
    QCOMPARE(parse->SubCode(), quint8(0x05));
    QCOMPARE(parse->CmdID(), 0x0A0B);
    QCOMPARE(parse->CmdData(), QByteArray("{\"Name\":\"Hall\"}"));
    QCOMPARE(cmd->RspID(), 2);
}

void TestRegistry::buildReturnParseUnregistered()
{
    TParseManager manager;
    manager.AddParseClass<TTestReply>("R", hex("8205")); // another transport: not a reply class
    auto cmd = decoded(encodeFrame(0x82, 0x05, 1, "{}"));
    // A frame with no class under TR still counts as built: the call returns true, Parse stays
    // null and the body is kept on the command.
    QVERIFY(cmd->BuildReturnParse(manager));
    QCOMPARE(cmd->Parse(), nullptr);
    QCOMPARE(cmd->CmdData(), QByteArray("{}"));
}

void TestRegistry::buildReturnParseFailureKeepsParse()
{
    // The reply still completes its request, with the partly filled message for the caller to see.
    TParseManager manager;
    manager.AddParseClass<TTestFailing>("TR", hex("8205"));
    auto cmd = decoded(encodeFrame(0x82, 0x05, 1, "{"));
    // The reply path reports the failure but keeps the message, so the SrcIP set inside DoParse is
    // still readable.
    QVERIFY(!cmd->BuildReturnParse(manager));
    QVERIFY(cmd->Parse());
    QCOMPARE(cmd->Parse()->SrcIP(), QByteArray("parsed once"));
}

void TestRegistry::relayedNotificationIsUnwrapped()
{
    TParseManager manager;
    manager.AddParseClass<TTestTip>("PT", hex("A02D"));
    manager.AddParseClass<TTestOther>("R", hex("0301"));
    const QByteArray json = "{\"Tip\":\"Door open\"}";
    // A 03 01 frame whose body starts with the two-byte code A0 2D. BuildRecvParse strips that
    // code and looks the class up under PT, so the command then reports A0 2D with the remaining
    // JSON. The command ID 0x0042 comes from the outer frame.
    auto cmd = decoded(encodeFrame(0x03, 0x01, 0x0042, hex("A02D") + json));
    QVERIFY(cmd->BuildRecvParse(manager));
    QCOMPARE(cmd->CmdCodeStr(), hex("A02D"));
    QCOMPARE(cmd->CmdData(), json);
    auto *tip = dynamic_cast<TTestTip *>(cmd->Parse());
    QVERIFY(tip);
    QCOMPARE(tip->m_parseCount, 1);
    QCOMPARE(tip->CmdCode(), quint8(0xA0));
    QCOMPARE(tip->SubCode(), quint8(0x2D));
    QCOMPARE(tip->CmdID(), 0x0042);
    QCOMPARE(tip->CmdData(), json);
}

void TestRegistry::relayedNotificationTooShort_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("code only") << hex("A02D");
}

void TestRegistry::relayedNotificationTooShort()
{
    QFETCH(QByteArray, body);
    TParseManager manager;
    manager.AddParseClass<TTestTip>("PT", hex("A02D"));
    manager.AddParseClass<TTestOther>("R", hex("0301"));
    // Bodies of zero or two bytes are not unwrapped: the code stays 03 01 and the body is
    // unchanged. Parse stays null even though 03 01 has a class under R.
    auto cmd = decoded(encodeFrame(0x03, 0x01, 0, body));
    QVERIFY(cmd->BuildRecvParse(manager));
    QCOMPARE(cmd->CmdCodeStr(), hex("0301"));
    QCOMPARE(cmd->CmdData(), body);
    QCOMPARE(cmd->Parse(), nullptr);
}

void TestRegistry::relayedNotificationUnregistered()
{
    // Kept with an empty Parse, unwrapped, so the picker can still see which notification it was.
    TParseManager manager;
    // With nothing registered the frame is still unwrapped. Three body bytes are enough to split
    // off 04 05 and leave "x".
    auto cmd = decoded(encodeFrame(0x03, 0x01, 0, hex("0405") + "x"));
    QVERIFY(cmd->BuildRecvParse(manager));
    QCOMPARE(cmd->CmdCodeStr(), hex("0405"));
    QCOMPARE(cmd->CmdData(), QByteArray("x"));
    QCOMPARE(cmd->Parse(), nullptr);
}

void TestRegistry::unaskedFrameLookedUpUnderR()
{
    TParseManager manager;
    manager.AddParseClass<TTestTip>("PT", hex("3013"));
    manager.AddParseClass<TTestReply>("R", hex("3013"));
    // The same code is registered under PT and under R. A frame that is not a 03 01 wrapper is
    // looked up under R, so TTestReply is chosen.
    auto cmd = decoded(encodeFrame(0x30, 0x13, 5, "{\"State\":0}"));
    QVERIFY(cmd->BuildRecvParse(manager));
    QVERIFY(cmd->Parse());
    QCOMPARE(cmd->Parse()->parseClass(), parseClassOf<TTestReply>());
    QCOMPARE(cmd->CmdCodeStr(), hex("3013"));
}

void TestRegistry::recvParseFailureFreesParse()
{
    TParseManager manager;
    manager.AddParseClass<TTestTip>("PT", hex("0401"));
    auto cmd = decoded(encodeFrame(0x03, 0x01, 0, hex("0401") + "not json"));
    // Unlike the reply path, a failed receive parse returns false and leaves Parse null.
    QVERIFY(!cmd->BuildRecvParse(manager));
    QCOMPARE(cmd->Parse(), nullptr);
}

void TestRegistry::collectedRepliesAcrossThreads()
{
    TTCPCmd request;
    constexpr int kReplies = 2000;
    // A producer thread appends 2000 replies with rising response IDs while this thread drains
    // them, so the collected list is used from two threads at once.
    std::thread producer([&request] {
        for (int i = 0; i < kReplies; ++i) {
            auto reply = std::make_unique<TTCPCmd>();
            reply->setRspID(i);
            request.AddMultiReturnCmd(std::move(reply));
        }
    });
    int picked = 0;
    int expected = 0;
    bool inOrder = true;
    while (picked < kReplies) {
        // Picking returns null while the list is empty. Each reply taken must carry the next
        // expected response ID, which checks first-in first-out order.
        if (std::unique_ptr<TTCPCmd> reply = request.PickReturnCmd()) {
            inOrder = inOrder && reply->RspID() == expected++;
            ++picked;
        }
        // Reads the count on every pass, so the counter is also accessed while the producer is
        // appending.
        request.MultiReturnCount();
    }
    producer.join();
    QVERIFY(inOrder);
    QCOMPARE(request.MultiReturnCount(), 0);
    QCOMPARE(request.PickReturnCmd(), nullptr);
}

void TestRegistry::notifySendedPassesReply()
{
    TTestReceiver receiver;
    TTCPCmd request;
    // No message handle is set, so neither this call nor the static NotifyCompletion below reaches
    // the receiver, and the replies are freed.
    request.NotifySended(std::make_unique<TTCPCmd>()); // no receiver: the reply is simply freed
    TTCPCmd::NotifyCompletion(std::make_unique<TTCPCmd>(), std::make_unique<TTCPCmd>());

    request.setMsgHandle(&receiver);
    // 1024 + 101 = 1125, which reaches the notice unchanged as its msgID.
    request.setMsgID(1024 + 101);
    auto reply = std::make_unique<TTCPCmd>();
    reply->setRspID(3);
    TTCPCmd *replyPtr = reply.get();
    // A data notice moves the reply into the receiver, so retCmd is the same object as replyPtr.
    request.NotifySended(std::move(reply));
    QCOMPARE(receiver.notices.size(), size_t(1));
    QCOMPARE(receiver.notices[0].msgID, quint32(1125));
    // A data notice leaves the request with its owner.
    QCOMPARE(receiver.notices[0].cmd, nullptr);
    QCOMPARE(receiver.notices[0].retCmd.get(), replyPtr);
    QVERIFY(!receiver.notices[0].completion);

    auto owned = std::make_unique<TTCPCmd>();
    owned->setMsgHandle(&receiver);
    owned->setMsgID(1025);
    TTCPCmd *ownedPtr = owned.get();
    // A completion notice takes the command itself, and the command's own handle and msgID choose
    // the receiver and the ID.
    TTCPCmd::NotifyCompletion(std::move(owned), nullptr);
    QCOMPARE(receiver.notices.size(), size_t(2));
    QCOMPARE(receiver.notices[1].msgID, quint32(1025));
    QCOMPARE(receiver.notices[1].cmd.get(), ownedPtr);
    QCOMPARE(receiver.notices[1].retCmd, nullptr);
    QVERIFY(receiver.notices[1].completion);
}

// The state of a command fresh from its constructor: waiting, a 5000 ms time-out, reply mode 1,
// packet numbers -1 and nothing attached.
void TestRegistry::newCommandDefaults()
{
    TTCPCmd cmd;
    QCOMPARE(cmd.SendState(), tssWait);
    QCOMPARE(cmd.TimeOut(), 5000);
    QCOMPARE(cmd.MultiReturn(), 1);
    QCOMPARE(cmd.MultiType(), 0);
    QCOMPARE(cmd.MsgID(), quint32(0));
    QCOMPARE(cmd.MsgHandle(), nullptr);
    QCOMPARE(cmd.CurrPackNo(), -1);
    QCOMPARE(cmd.TotalPack(), -1);
    QCOMPARE(cmd.WantReturn(), false);
    QCOMPARE(cmd.ReturnCmd(), nullptr);
    QCOMPARE(cmd.Parse(), nullptr);
    QCOMPARE(cmd.MultiReturnCount(), 0);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
