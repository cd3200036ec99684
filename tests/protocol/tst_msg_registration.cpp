// The TCP message table: every key maps to its class, in the order of the table, without a
// duplicate key; a class made from the registry is the class registered.

#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpControlMessages.h"
#include "protocol/TcpNotifyMessages.h"
#include "protocol/TcpQueryMessages.h"
#include "protocol/TcpRegistration.h"

#include <QSet>
#include <QtTest>

#include <vector>

using namespace kerno;

namespace {

// Pairs a registry key with the parse class the table must register under it.
struct Row
{
    // Two letters, then the command byte and sub-code in hex: "TR8204" stands for "TR" with the
    // bytes 0x82 0x04, as the check in everyKeyBuildsItsClass decodes it.
    const char *key;
    TParseClass parseClass;
};

// The expected table, built once and shared by every test; its order is the registration order
// that tableInOrder compares index by index, so a new row must sit where RegisterTCPParseClasses
// adds it.
const std::vector<Row> &expectedRows()
{
    static const std::vector<Row> rows = {
        {"TR8202", parseClassOf<TParse_TCP_Login_R>()},
        {"TR8203", parseClassOf<TParse_TCP_Reboot_R>()},
        {"TR8204", parseClassOf<TParse_TCP_About_R>()},
        {"TR8205", parseClassOf<TParse_TCP_GetInfo_R>()},
        {"TR8206", parseClassOf<TParse_TCP_R8012_R>()},
        {"TR8207", parseClassOf<TParse_TCP_ReadParam_R>()},
        {"TR8208", parseClassOf<TParse_TCP_WriteParam_R>()},
        {"TR8209", parseClassOf<TParse_TCP_RestoreAllParam_R>()},
        {"TR820A", parseClassOf<TParse_TCP_DevAddrCheck_R>()},
        {"TR820B", parseClassOf<TParse_TCP_GetInfo2_R>()},
        {"TR820C", parseClassOf<TParse_TCP_Ring_R>()},
        {"TR820D", parseClassOf<TParse_TCP_ProgramDevNbr_R>()},
        {"TR820E", parseClassOf<TParse_TCP_R8012_Scan_New_R>()},
        {"TR820F", parseClassOf<TParse_TCP_R8012_Get_Cache_R>()},
        {"TR8210", parseClassOf<TParse_TCP_R8012_Check_Cache_R>()},
        {"TR8211", parseClassOf<TParse_TCP_GetInfoByMFG_SN_R>()},
        {"TR8212", parseClassOf<TParse_TCP_ProgramDevIP_R>()},
        {"TR8213", parseClassOf<TParse_TCP_DownlaodResLink_R>()},
        {"TR8214", parseClassOf<TParse_TCP_GetVersion_R>()},
        {"TR8215", parseClassOf<TParse_TCP_GetDevALlInfo_R>()},
        {"TR8217", parseClassOf<TParse_TCP_Backup_RSP>()},
        {"TR8218", parseClassOf<TParse_TCP_Restore_RSP>()},
        {"TR8219", parseClassOf<TParse_TCP_PathOp_Rsp>()},
        {"TR821A", parseClassOf<TParse_TCP_Shell_RSP>()},
        {"PTA02D", parseClassOf<TParse_TCP_Tip_REQ>()},
        {"PTA02B", parseClassOf<TParse_TCP_DevNbrProg_REQ>()},
        {"PT0401", parseClassOf<TParse_TCP_IPChange_Report>()},
        {"PT0402", parseClassOf<TParse_TCP_Reboot_Report>()},
        {"PT0403", parseClassOf<TParse_TCP_RemoteResUpgrade_Report>()},
        {"PT0404", parseClassOf<TParse_TCP_ResDownlaod_REQ>()},
        {"PT0405", parseClassOf<TParse_TCP_Shell_Report>()},
    };
    return rows;
}

} // namespace

class TestMsgRegistration : public QObject
{
    Q_OBJECT

private slots:
    // A new, removed or moved registration fails here; classes are compared by pointer, so the
    // same key bound to another class also fails.
    void tableInOrder()
    {
        // Each test builds its own manager so registrations from one test cannot leak into
        // another.
        TParseManager manager;
        RegisterTCPParseClasses(manager);
        const auto &list = manager.ParseClassList();
        const auto &rows = expectedRows();
        // QCOMPARE returns on failure, so the loop never indexes past the shorter list.
        QCOMPARE(list.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(list[i].key, QString::fromLatin1(rows[i].key));
            QVERIFY2(list[i].parseClass == rows[i].parseClass, rows[i].key);
        }
    }

    // Keys are compared upper-cased, so "TR820a" and "TR820A" count as one key; classes are
    // compared by pointer.
    void noDuplicateKeyNorClass()
    {
        TParseManager manager;
        RegisterTCPParseClasses(manager);
        QSet<QString> keys;
        QSet<const void *> classes;
        for (const auto &entry : manager.ParseClassList()) {
            QVERIFY2(entry.parseClass != nullptr, qPrintable(entry.key));
            QVERIFY2(!keys.contains(entry.key.toUpper()), qPrintable(entry.key));
            QVERIFY2(!classes.contains(entry.parseClass), entry.parseClass->name);
            keys.insert(entry.key.toUpper());
            classes.insert(entry.parseClass);
        }
    }

    // Each registered class builds an object of itself (a derived message must not answer with the
    // class of its base) and finds its code back.
    void everyKeyBuildsItsClass_data()
    {
        // Rows carry an index into the shared static table, and each row is named by its key, so a
        // failure reports for example "TR820A".
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(expectedRows().size()); ++i)
            QTest::newRow(expectedRows()[i].key) << i;
    }
    void everyKeyBuildsItsClass()
    {
        QFETCH(int, row);
        TParseManager manager;
        RegisterTCPParseClasses(manager);
        const Row &r = expectedRows()[row];
        const QString key = QString::fromLatin1(r.key);
        // The lookup ignores case: the lower-cased key must find the same class.
        QVERIFY(manager.GetParseClass(key) == r.parseClass);
        QVERIFY(manager.GetParseClass(key.toLower()) == r.parseClass);
        // The built object must report its own class; a derived message that answered with its
        // base class would fail here.
        const auto msg = r.parseClass->create();
        QVERIFY(msg);
        QVERIFY(msg->parseClass() == r.parseClass);
        // For "TR820A", mid(2) gives "820A", which decodes to the two bytes 0x82 0x0A.
        QCOMPARE(manager.GetParseClassCode(r.parseClass), QByteArray::fromHex(key.mid(2).toLatin1()));
    }

    // TR 0x82 0x01 and TR 0x82 0x16 fall in the TR range but have no row, and a request (_S) class
    // has an empty code.
    void heartbeatAndUnusedSubCodesAreNotRegistered()
    {
        TParseManager manager;
        RegisterTCPParseClasses(manager);
        QVERIFY(manager.GetParseClass(QStringLiteral("TR"), QByteArray("\x82\x01", 2)) == nullptr);
        QVERIFY(manager.GetParseClass(QStringLiteral("TR"), QByteArray("\x82\x16", 2)) == nullptr);
        // Requests are not registered.
        QVERIFY(manager.GetParseClassCode(parseClassOf<TParse_TCP_About_S>()).isEmpty());
    }

    // Shell_RSP is added under 0x82 0x04 between two full registrations; TR8204 still finds
    // About_R and Shell_RSP keeps 0x82 0x1A, so a second registration for a taken key or class
    // changes neither mapping.
    void earliestRegistrationWins()
    {
        TParseManager manager;
        RegisterTCPParseClasses(manager);
        manager.AddParseClass<TParse_TCP_Shell_RSP>(QStringLiteral("TR"), QByteArray("\x82\x04", 2));
        RegisterTCPParseClasses(manager);
        QVERIFY(manager.GetParseClass(QStringLiteral("TR8204")) == parseClassOf<TParse_TCP_About_R>());
        QCOMPARE(manager.GetParseClassCode(parseClassOf<TParse_TCP_Shell_RSP>()), QByteArray("\x82\x1A", 2));
    }

    // A whole reply frame goes through TTCPCmd, and the table must pick the class from its code
    // bytes.
    void replyFrameIsParsedThroughTheTable()
    {
        TParseManager manager;
        RegisterTCPParseClasses(manager);
        const QByteArray body = R"({"Result":"Succ","MFG_SN":"SN1"})";
        TTCPCmd reply;
        // Bytes 0x82 0x11 are the code of GetInfoByMFG_SN_R (TR8211), and 0x12 0x34 is the command
        // ID that CmdID must return as 0x1234.
        QByteArray frame("\x82\x11\x12\x34\x00\x00", 6);
        // The length byte is 10 plus the 32-byte body, which gives 42. The 10 matches the ten
        // bytes before the body. A single char only holds this while the sum stays below 256.
        frame.append(char(0)).append(char(10 + body.size())).append(char(0)).append(char(0)).append(body);
        QVERIFY(reply.setCmdStr(frame));
        QVERIFY(reply.BuildReturnParse(manager));
        // dynamic_cast checks that BuildReturnParse built the class registered for 0x82 0x11, not
        // merely some parse object.
        auto *parsed = dynamic_cast<TParse_TCP_GetInfoByMFG_SN_R *>(reply.Parse());
        QVERIFY(parsed);
        QVERIFY(parsed->Succ());
        QCOMPARE(parsed->MFG_SN(), QByteArray("SN1"));
        QCOMPARE(parsed->CmdID(), 0x1234);
    }

    // Uses the process-wide ParseManager(), because messages read CmdCode and SubCode from it;
    // DevAddrCheck_R gives 0x82 0x0A (TR820A) and Reboot_Report gives 0x04 0x02 (PT0402).
    void messagesKnowTheirCodeFromTheProcessRegistry()
    {
        RegisterTCPParseClasses(ParseManager());
        TParse_TCP_DevAddrCheck_R reply;
        QCOMPARE(reply.CmdCode(), quint8(0x82));
        QCOMPARE(reply.SubCode(), quint8(0x0A));
        TParse_TCP_Reboot_Report report;
        QCOMPARE(report.CmdCode(), quint8(0x04));
        QCOMPARE(report.SubCode(), quint8(0x02));
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestMsgRegistration)
#include "tst_msg_registration.moc"
