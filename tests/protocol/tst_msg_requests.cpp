// Golden request bodies: every TCP request class packs exactly the bytes devices expect (key order,
// compact form, "\/" escaping, wrapped bodies, numbers where numbers are due).

#include "project/TDevice.h"
#include "protocol/TcpControlMessages.h"
#include "protocol/TcpQueryMessages.h"

#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using namespace kerno;

namespace {

// A fixed time makes the golden bodies repeatable; it packs as "2024-03-05 07:08:09".
const QDateTime kTime(QDate(2024, 3, 5), QTime(7, 8, 9));
// At exactly midnight the time part is dropped and only "2024-03-05" is packed.
const QDateTime kMidnight(QDate(2024, 3, 5), QTime(0, 0, 0));

// One golden row: name becomes the data-row name, pack builds and packs a fresh message on each
// call, and expected is the exact body in bytes.
struct Golden
{
    const char *name;
    std::function<QByteArray()> pack;
    QByteArray expected;
};

// Default-constructs a T, lets fill set its fields, packs it and returns the body; fill is
// captured by value, so the stored function stays valid after the table is built.
template <class T, class Fill>
std::function<QByteArray()> packer(Fill fill)
{
    // A new message on every call keeps the rows independent of each other and of earlier runs.
    return [fill] {
        T msg;
        fill(msg);
        msg.DoPacking();
        return msg.CmdData();
    };
}

const std::vector<Golden> &goldens()
{
    // Key order differs by class (About puts DeviceNbr before IP_Addr, DevAddrCheck the reverse),
    // so each expected string pins the order of its own class.
    static const std::vector<Golden> table = {
        {"About, wrapped",
         packer<TParse_TCP_About_S>([](auto &m) {
             // "Wrapped" rows expect the single object inside a JSON array.
             m.setDev_Nbr("0001010101");
             m.setIP("192.168.1.10");
         }),
         R"([{"DeviceNbr":"0001010101","IP_Addr":"192.168.1.10"}])"},
        {"GetInfo",
         packer<TParse_TCP_GetInfo_S>([](auto &m) { m.setDev_Nbrs("0001010101"); }),
         R"({"Device":"0001010101"})"},
        {"R8012 scan",
         packer<TParse_TCP_R8012_S>([](auto &m) { m.setPackTime(kTime); }),
         R"({"dataTime":"2024-03-05 07:08:09"})"},
        {"R8012 scan at midnight: the date alone",
         packer<TParse_TCP_R8012_S>([](auto &m) { m.setPackTime(kMidnight); }),
         R"({"dataTime":"2024-03-05"})"},
        {"DevAddrCheck",
         packer<TParse_TCP_DevAddrCheck_S>([](auto &m) {
             m.setDev_Nbr("0000000001");
             m.setIP("10.0.0.1");
         }),
         R"({"IP_Addr":"10.0.0.1","DeviceNbr":"0000000001"})"},
        {"GetInfo2",
         packer<TParse_TCP_GetInfo2_S>([](auto &m) {
             m.setDev_Nbr("0001000001");
             m.setIP("10.0.0.7");
         }),
         R"({"IP_Addr":"10.0.0.7","DeviceNbr":"0001000001"})"},
        {"R8012 scan new",
         packer<TParse_TCP_R8012_Scan_New_S>([](auto &m) { m.setPackTime(kTime); }),
         R"({"dataTime":"2024-03-05 07:08:09"})"},
        {"R8012 get cache: no body",
         packer<TParse_TCP_R8012_Get_Cache_S>([](auto &) {}),
         ""},
        {"R8012 check cache, empty list",
         packer<TParse_TCP_R8012_Check_Cache_S>([](auto &m) { m.setPackTime(kTime); }),
         R"({"dataTime":"2024-03-05 07:08:09","devices":[]})"},
        {"R8012 check cache, two devices",
         [] {
             // a and b stay alive until the body is packed; only their serials appear in
             // "devices", in the order added.
             TDevice a;
             a.setMFG_SN("SN-A");
             TDevice b;
             b.setMFG_SN("SN-B");
             TParse_TCP_R8012_Check_Cache_S m;
             m.setPackTime(kTime);
             m.AddDevice(&a);
             m.AddDevice(&b);
             m.DoPacking();
             return m.CmdData();
         },
         R"({"dataTime":"2024-03-05 07:08:09","devices":["SN-A","SN-B"]})"},
        {"GetInfoByMFG_SN",
         packer<TParse_TCP_GetInfoByMFG_SN_S>([](auto &m) { m.AddMFG_SN("A1B2C3"); }),
         R"({"DeviceSn":["A1B2C3"]})"},
        {"GetVersion: a bare array",
         packer<TParse_TCP_GetVersion_S>([](auto &m) {
             m.AddMFG_SN("A1B2C3");
             m.AddMFG_SN("D4");
         }),
         R"(["A1B2C3","D4"])"},
        {"GetDevAllInfo: a bare array of objects",
         packer<TParse_TCP_GetDevAllInfo_S>([](auto &m) {
             m.AddDev("0001010101", "A1B2C3", "10.0.0.9");
         }),
         R"([{"DeviceNbr":"0001010101","IP_Addr":"10.0.0.9","MFG_SN":"A1B2C3"}])"},
        {"Login, empty password is an empty string",
         [] { return packLoginBody("PC-1", "admin", ""); },
         R"({"NAME":"PC-1","ACCOUNT":"admin","PASSWORD":""})"},
        {"Login escapes like every body",
         [] { return packLoginBody("PC/2", "a\"b", "p\\w"); },
         R"({"NAME":"PC\/2","ACCOUNT":"a\"b","PASSWORD":"p\\w"})"},
        {"Reboot, wrapped",
         packer<TParse_TCP_Reboot_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
         }),
         R"([{"DeviceNbr":"0001010101","IP_Addr":"10.0.0.9","MFG_SN":"A1"}])"},
        {"ReadParam 1200: value is always 123",
         packer<TParse_TCP_ReadParam_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.AddParam("1200");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","Parameter":[{"PARA_ID":"1200","VALUE":"123"}]})"},
        {"ReadParam of the network state: empty ID",
         packer<TParse_TCP_ReadParam_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             // An empty ID still produces a Parameter entry with PARA_ID "".
             m.AddParam("");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","Parameter":[{"PARA_ID":"","VALUE":"123"}]})"},
        {"WriteParam",
         packer<TParse_TCP_WriteParam_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             // The slash inside VALUE is escaped, giving on\/off.
             m.AddParam("1300", "on/off");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","Parameter":[{"PARA_ID":"1300","VALUE":"on\/off"}]})"},
        {"RestoreAllParam, wrapped",
         packer<TParse_TCP_RestoreAllParam_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
         }),
         R"([{"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101"}])"},
        {"Ring: escaping of the message",
         packer<TParse_TCP_Ring_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
             m.setMsg(QString::fromUtf8("a/b \"q\" \\ \t\n\r\b\f Gr\xC3\xBC\xC3\x9F"
                                        "e"));
         }),
         "{\"IP_Addr\":\"10.0.0.9\",\"DeviceNbr\":\"0001010101\",\"MFG_SN\":\"A1\","
         "\"Message\":\"a\\/b \\\"q\\\" \\\\ \\t\\n\\r\\b\\f Gr\xC3\xBC\xC3\x9F"
         "e\"}"},
        {"ProgramDevNbr: second name as UTF-8",
         packer<TParse_TCP_ProgramDevNbr_S>([](auto &m) {
             m.setDev_Nbr("0001010102");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
             m.setLocal_Nbr("102");
             m.setGlobal_Nbr("1010102");
             m.setName("Flat 1");
             // The second name is written under "name2_utf8" as raw UTF-8 bytes.
             m.setName2(QString::fromUtf8("\xE5\xBC\xA0\xE4\xB8\x89"));
         }),
         "{\"IP_Addr\":\"10.0.0.9\",\"DeviceNbr\":\"0001010102\",\"MFG_SN\":\"A1\",\"Local\":\"102\","
         "\"Global\":\"1010102\",\"name1\":\"Flat 1\",\"name2_utf8\":\"\xE5\xBC\xA0\xE4\xB8\x89\"}"},
        {"ProgramDevIP",
         packer<TParse_TCP_ProgramDevIP_S>([](auto &m) {
             m.setMFG_SN("A1");
             // "&" packs unescaped.
             m.setIP_Type("DHCP&AUTO");
             m.setIP_Address("10.0.0.20");
             m.setIP_Mask("255.255.255.0");
             m.setIP_Gateway("10.0.0.1");
         }),
         R"({"MFG_SN":"A1","IP_ASSIGNED":"DHCP&AUTO","IP_ADDR":"10.0.0.20","IP_MASK":"255.255.255.0","IP_GATEWAY":"10.0.0.1"})"},
        {"DownlaodResLink start: slashes of the server escaped",
         packer<TParse_TCP_DownlaodResLink_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
             // Each "/" of the server address is escaped, and operate packs as "" when no operator
             // was set.
             m.setServer("http://10.0.0.2:8849/res");
             m.setCode("C0DE");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","MFG_SN":"A1","SERVER":"http:\/\/10.0.0.2:8849\/res","CODE":"C0DE","operate":""})"},
        {"DownlaodResLink cancel",
         packer<TParse_TCP_DownlaodResLink_S>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
             // A cancel keeps SERVER and CODE as empty strings, so every key is present in both
             // forms.
             m.setDownloadOperator("CANCEL");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","MFG_SN":"A1","SERVER":"","CODE":"","operate":"CANCEL"})"},
        {"Backup: bakSelect is a number",
         packer<TParse_TCP_Backup_REQ>([](auto &m) { m.AddDev("0001010101", "A1", 3, "10.0.0.9"); }),
         R"([{"DeviceNbr":"0001010101","IP_Addr":"10.0.0.9","MFG_SN":"A1","bakSelect":3}])"},
        {"Restore: the shape of Backup",
         packer<TParse_TCP_Restore_REQ>([](auto &m) {
             m.AddDev("0001010101", "A1", 0, "10.0.0.9");
             // Zero and negative bakSelect values also stay numbers, and each device becomes one
             // object in the array, in order.
             m.AddDev("0001010102", "A2", -1, "10.0.0.10");
         }),
         R"([{"DeviceNbr":"0001010101","IP_Addr":"10.0.0.9","MFG_SN":"A1","bakSelect":0},)"
         R"({"DeviceNbr":"0001010102","IP_Addr":"10.0.0.10","MFG_SN":"A2","bakSelect":-1}])"},
        {"PathOp DelFile: no NewPath even when set",
         packer<TParse_TCP_PathOp_Req>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
             m.setOperation("DelFile");
             m.setPath("/mnt/a.txt");
             // NewPath is set but must not appear in a DelFile body.
             m.setNewPath("/mnt/b.txt");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","MFG_SN":"A1","Operation":"DelFile","Path":"\/mnt\/a.txt"})"},
        {"PathOp FileMv carries NewPath",
         packer<TParse_TCP_PathOp_Req>([](auto &m) {
             m.setDev_Nbr("0001010101");
             m.setIP("10.0.0.9");
             m.setMFG_SN("A1");
             m.setOperation("FileMv");
             m.setPath("/a");
             m.setNewPath("/b");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","MFG_SN":"A1","Operation":"FileMv","Path":"\/a","NewPath":"\/b"})"},
        {"PathOp FileCp carries NewPath",
         packer<TParse_TCP_PathOp_Req>([](auto &m) {
             // Fields never set still pack as empty strings, with their keys present.
             m.setOperation("FileCp");
             m.setPath("/a");
             m.setNewPath("/c");
         }),
         R"({"IP_Addr":"","DeviceNbr":"","MFG_SN":"","Operation":"FileCp","Path":"\/a","NewPath":"\/c"})"},
        {"PathOp GetFList",
         packer<TParse_TCP_PathOp_Req>([](auto &m) {
             m.setOperation("GetFList");
             // GetFList omits NewPath, like DelFile.
             m.setPath("/");
         }),
         R"({"IP_Addr":"","DeviceNbr":"","MFG_SN":"","Operation":"GetFList","Path":"\/"})"},
        {"Shell",
         packer<TParse_TCP_Shell_REQ>([](auto &m) {
             // Shell uses its own setter names, but the keys and their order match the other
             // device bodies.
             m.setIP_Addr("10.0.0.9");
             m.setDeviceNbr("0001010101");
             m.setMFG_SN("A1");
             // The slash in the command is escaped like every other string, giving ls -l \/tmp.
             m.setShellCmd("ls -l /tmp");
         }),
         R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","MFG_SN":"A1","SHELL_CMD":"ls -l \/tmp"})"},
    };
    return table;
}

} // namespace

class TestMsgRequests : public QObject
{
    Q_OBJECT

private slots:
    // Data rows carry an index into the static golden table, and each row is named by its
    // description.
    void goldenBodies_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(goldens().size()); ++i)
            QTest::newRow(goldens()[i].name) << i;
    }

    void goldenBodies()
    {
        QFETCH(int, index);
        const Golden &g = goldens()[index];
        // Comparing QByteArray values with QCOMPARE prints both bodies on a mismatch.
        QCOMPARE(g.pack(), g.expected);
    }

    // A second DoPacking must rebuild the body, not append to it, with no device fields set.
    void packingTwiceGivesTheSameBody()
    {
        TParse_TCP_ReadParam_S m;
        m.AddParam("1200");
        m.DoPacking();
        const QByteArray first = m.CmdData();
        m.DoPacking();
        QCOMPARE(m.CmdData(), first);
    }

    // Without setPackTime the current time is packed. The pattern allows the date alone because a
    // run at midnight drops the time part.
    void dataTimeDefaultsToNow()
    {
        TParse_TCP_R8012_S m;
        m.DoPacking();
        const QRegularExpression re(
            QStringLiteral(R"(^\{"dataTime":"\d{4}-\d\d-\d\d( \d\d:\d\d:\d\d)?"\}$)"));
        QVERIFY2(re.match(QString::fromUtf8(m.CmdData())).hasMatch(), m.CmdData().constData());
    }

    // Before any device GetMFG_SN is empty; after two devices it gives the serial of the first one
    // added, not the last.
    void getDevAllInfoFirstSerial()
    {
        TParse_TCP_GetDevAllInfo_S m;
        QCOMPARE(m.GetMFG_SN(), QByteArray());
        m.AddDev("0001010101", "SN1", "10.0.0.1");
        m.AddDev("0001010102", "SN2", "10.0.0.2");
        QCOMPARE(m.GetMFG_SN(), QByteArray("SN1"));
    }
};

// Runs the tests under a core application with no GUI.
QTEST_GUILESS_MAIN(TestMsgRequests)
#include "tst_msg_requests.moc"
