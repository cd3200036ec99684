// Parsing of the control replies: status fields, the one parameter of a parameter reply, backup
// selections sent as numbers or strings, and directory listings.

#include "project/TDevice.h"
#include "protocol/TcpControlMessages.h"

#include <QtTest>

#include <memory>

using namespace kerno;

namespace {

// Builds a T, gives it the body and runs DoParse directly. The message is returned whatever
// DoParse gives, so tests can see which fields were read before a failure; the result is written
// only when ok is given.
template <class T>
std::unique_ptr<T> parsed(const QByteArray &body, bool *ok = nullptr)
{
    auto msg = std::make_unique<T>();
    msg->setCmdData(body);
    const bool result = msg->DoParse();
    if (ok)
        *ok = result;
    return msg;
}

} // namespace

class TestMsgControlReplies : public QObject
{
    Q_OBJECT

private slots:
    void reboot()
    {
        bool ok = false;
        // A full reboot reply parses, but MFG_SN stays empty because the body has none.
        auto r = parsed<TParse_TCP_Reboot_R>(R"({"Result":"Succ","DeviceNbr":"0001010101","IP_Addr":"10.0.0.9"})", &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->Dev_Nbr(), QByteArray("0001010101"));
        QVERIFY(r->MFG_SN().isEmpty());

        // Without "Result" nothing is read, not even the number that is there.
        auto noResult = parsed<TParse_TCP_Reboot_R>(R"({"DeviceNbr":"0001010101","IP_Addr":"10.0.0.9"})", &ok);
        // A missing Result is not a failure: DoParse still returns true.
        QVERIFY(ok);
        QVERIFY(!noResult->Succ());
        QVERIFY(noResult->Dev_Nbr().isEmpty());

        // With Result present, a missing IP_Addr fails the parse, yet DeviceNbr is kept.
        auto missing = parsed<TParse_TCP_Reboot_R>(R"({"Result":"Succ","DeviceNbr":"0001010101"})", &ok);
        QVERIFY(!ok);
        QCOMPARE(missing->Dev_Nbr(), QByteArray("0001010101"));

        // Text that is not JSON parses as success with nothing set.
        auto invalid = parsed<TParse_TCP_Reboot_R>("not json", &ok);
        QVERIFY(ok);
        QVERIFY(!invalid->Succ());
    }

    void readParam_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<int>("params");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("with parameter")
            << QByteArray(R"({"Result":"Succ","IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","PARA_ID":"1200","VALUE":"7"})")
            << true << QByteArray("Succ") << 1 << QByteArray("7");
        // A numeric PARA_ID and VALUE are accepted, and VALUE reads back as the text "7".
        QTest::newRow("numeric value")
            << QByteArray(R"({"Result":"Succ","PARA_ID":1200,"VALUE":7})") << true << QByteArray("Succ") << 1
            << QByteArray("7");
        // VALUE without PARA_ID yields no parameter.
        QTest::newRow("value without id") << QByteArray(R"({"Result":"Succ","VALUE":"7"})") << true
                                          << QByteArray("Succ") << 0 << QByteArray();
        // Without Result the parse fails.
        QTest::newRow("no Result") << QByteArray(R"({"PARA_ID":"1200","VALUE":"7"})") << false << QByteArray() << 0
                                   << QByteArray();
        // Invalid JSON is not a failure here either.
        QTest::newRow("invalid JSON") << QByteArray("{") << true << QByteArray() << 0 << QByteArray();
        // An object as VALUE fails the parse and adds no parameter, though Result is still read.
        QTest::newRow("object value") << QByteArray(R"({"Result":"Succ","PARA_ID":"1","VALUE":{}})") << false
                                      << QByteArray("Succ") << 0 << QByteArray();
    }
    void readParam()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QByteArray, status);
        QFETCH(int, params);
        QFETCH(QByteArray, value);
        // Starts at the opposite of the expected result, so the compare can pass only through the
        // value DoParse returned.
        bool parsedOk = !ok;
        auto r = parsed<TParse_TCP_ReadParam_R>(body, &parsedOk);
        QCOMPARE(parsedOk, ok);
        QCOMPARE(r->RetStatus(), status);
        QCOMPARE(int(r->Params().size()), params);
        // Only the first parameter is checked; no row yields more than one.
        if (params > 0)
            QCOMPARE(r->Params().front()->Value(), value);
    }

    void writeParam()
    {
        bool ok = false;
        // Result alone is enough, and with no PARA_ID no parameter is built.
        auto r = parsed<TParse_TCP_WriteParam_R>(R"({"Result":"Succ"})", &ok);
        QVERIFY(ok);
        QCOMPARE(r->RetStatus(), QByteArray("Succ"));
        QVERIFY(r->Params().empty());

        // The full reply keeps the IP and its one parameter.
        auto full = parsed<TParse_TCP_WriteParam_R>(
            R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","Result":"Succ","PARA_ID":"1300","VALUE":"on"})", &ok);
        QVERIFY(ok);
        QCOMPARE(full->IP(), QByteArray("10.0.0.9"));
        QCOMPARE(full->Params().size(), size_t(1));
        QCOMPARE(full->Params().front()->ParamID(), QByteArray("1300"));

        // Without Result the parse fails; IP_Addr is still read, but the parameter in the body is
        // not added.
        auto missing = parsed<TParse_TCP_WriteParam_R>(R"({"IP_Addr":"10.0.0.9","PARA_ID":"1","VALUE":"2"})", &ok);
        QVERIFY(!ok);
        QCOMPARE(missing->IP(), QByteArray("10.0.0.9"));
        QVERIFY(missing->Params().empty());
    }

    void statusReplies()
    {
        bool ok = false;
        // Result "Fail" still parses: ok means the reply was read, not that the device succeeded.
        auto restore = parsed<TParse_TCP_RestoreAllParam_R>(R"({"IP_Addr":"10.0.0.9","Result":"Fail"})", &ok);
        QVERIFY(ok);
        QCOMPARE(restore->RetStatus(), QByteArray("Fail"));
        // Without Result the restore reply fails.
        parsed<TParse_TCP_RestoreAllParam_R>(R"({"IP_Addr":"10.0.0.9"})", &ok);
        QVERIFY(!ok);

        auto ring = parsed<TParse_TCP_Ring_R>(R"({"Result":"Succ","MFG_SN":"SN1","DeviceNbr":"0001010101"})", &ok);
        QVERIFY(ok);
        QCOMPARE(ring->MFG_SN(), QByteArray("SN1"));
        QVERIFY(ring->IP().isEmpty());
        // The ring reply also needs Result.
        parsed<TParse_TCP_Ring_R>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(!ok);
    }

    void programDevNbr()
    {
        bool ok = false;
        // Global arrives as a JSON number, and name2_utf8 carries raw UTF-8 bytes.
        auto r = parsed<TParse_TCP_ProgramDevNbr_R>(
            R"({"Result":"Succ","MFG_SN":"SN1","DeviceNbr":"0003000402","IP_Addr":"10.0.0.9","Local":"402",)"
            R"("Global":30402,"name1":"Flat 4","name2_utf8":")" "\xC3\x84" R"("})",
            &ok);
        QVERIFY(ok);
        // The numeric Global reads back as the text "30402".
        QCOMPARE(r->Global_Nbr(), QByteArray("30402"));
        QCOMPARE(r->Name2(), QString::fromUtf8("\xC3\x84"));

        // A device with another number, to see which fields ApplyToDevice overwrites.
        TDevice device;
        device.setBD_RM_MSStr("0001010101");
        device.setIP_Addr("10.0.0.9");
        r->ApplyToDevice(device);
        QCOMPARE(device.BD_RM_MSStr(), QByteArray("0003000402"));
        QCOMPARE(device.Local_Nbr(), QByteArray("402"));
        QCOMPARE(device.Global_Nbr(), QByteArray("30402"));
        QCOMPARE(device.Name(), QStringLiteral("Flat 4"));
        QCOMPARE(device.Name2(), QString::fromUtf8("\xC3\x84"));
        QCOMPARE(device.IP_Addr(), QByteArray("10.0.0.9"));

        // A short number changes only the parts it reaches.
        auto shortNbr = parsed<TParse_TCP_ProgramDevNbr_R>(R"({"Result":"Succ","DeviceNbr":"00050"})");
        shortNbr->ApplyToDevice(device);
        // "00050" replaces only the first five characters of "0003000402", giving "0005000402".
        QCOMPARE(device.BD_RM_MSStr(), QByteArray("0005000402"));

        // Without Result the parse fails.
        parsed<TParse_TCP_ProgramDevNbr_R>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(!ok);
    }

    void programDevIP()
    {
        bool ok = false;
        auto r = parsed<TParse_TCP_ProgramDevIP_R>(
            R"({"Result":"Succ","MFG_SN":"SN1","IP_ASSIGNED":"STATIC","IP_ADDR":"10.0.0.20","IP_MASK":"255.0.0.0","IP_GATEWAY":"10.0.0.1"})",
            &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->IP_Type(), QByteArray("STATIC"));
        QCOMPARE(r->IP_Address(), QByteArray("10.0.0.20"));

        // Unlike reboot, a missing Result here still reads MFG_SN and the parse succeeds.
        auto noResult = parsed<TParse_TCP_ProgramDevIP_R>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(ok);
        QVERIFY(!noResult->Succ());
        QCOMPARE(noResult->MFG_SN(), QByteArray("SN1"));
    }

    void downloadResLink()
    {
        bool ok = false;
        auto r = parsed<TParse_TCP_DownlaodResLink_R>(R"({"Result":"Succ","MFG_SN":"SN1","operate":"CANCEL"})", &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->DownloadOperator(), QByteArray("CANCEL"));
        // An empty object parses with Succ false.
        auto empty = parsed<TParse_TCP_DownlaodResLink_R>("{}", &ok);
        QVERIFY(ok);
        QVERIFY(!empty->Succ());
    }

    void backupAndRestore_data()
    {
        QTest::addColumn<QByteArray>("bakSelect");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::newRow("number") << QByteArray("3") << true << 3;
        // A numeric string is accepted like a number.
        QTest::newRow("numeric string") << QByteArray(R"("3")") << true << 3;
        // A non-numeric string fails the parse and leaves BakSelect at 0.
        QTest::newRow("not a number") << QByteArray(R"("all")") << false << 0;
    }
    void backupAndRestore()
    {
        QFETCH(QByteArray, bakSelect);
        QFETCH(bool, ok);
        QFETCH(int, value);
        // Result comes after bakSelect: when the selection is bad, RetStr stays empty, while
        // DeviceNbr, which comes before it, is read in every row.
        const QByteArray body = R"({"MFG_SN":"SN1","IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","bakSelect":)" +
                                bakSelect + R"(,"Result":"Succ"})";
        bool parsedOk = !ok;
        auto backup = parsed<TParse_TCP_Backup_RSP>(body, &parsedOk);
        QCOMPARE(parsedOk, ok);
        QCOMPARE(backup->BakSelect(), value);
        QCOMPARE(backup->RetStr(), ok ? QByteArray("Succ") : QByteArray());
        QCOMPARE(backup->DeviceNbr(), QByteArray("0001010101"));

        // The restore reply gets the same body and gives the same outcome.
        auto restore = parsed<TParse_TCP_Restore_RSP>(body, &parsedOk);
        QCOMPARE(parsedOk, ok);
        QCOMPARE(restore->BakSelect(), value);
    }

    void backupAllOptional()
    {
        bool ok = false;
        // Every backup field is optional, so an empty object parses as success.
        auto r = parsed<TParse_TCP_Backup_RSP>("{}", &ok);
        QVERIFY(ok);
        QVERIFY(r->RetStr().isEmpty());
        QCOMPARE(r->BakSelect(), 0);
    }

    void pathOpFileList()
    {
        // Each entry is an array of properties, size, date and name; "\/" is JSON's escaped slash.
        const QByteArray body =
            R"({"MFG_SN":"SN1","Operation":"GetFList","Path":"\/mnt","Result":"Succ","FileList":[)"
            R"(["drwxr-xr-x","4096","2024-01-02 03:04","res"],)"
            R"(["-rw-r--r--","1234","2024-01-02 03:05","a b.txt"],)"
            R"(["-rw-r--r--",99,"2024-01-02 03:06","n.bin","extra"],)"
            R"(["short","1"]]})";
        bool ok = false;
        auto r = parsed<TParse_TCP_PathOp_Rsp>(body, &ok);
        QVERIFY(ok);
        QCOMPARE(r->Path(), QByteArray("/mnt"));
        QCOMPARE(r->RetStr(), QByteArray("Succ"));
        // All four entries are kept, the short one included.
        QCOMPARE(r->Files().size(), size_t(4));
        const TFileInfo &dir = *r->Files()[0];
        QVERIFY(dir.IsDir());
        QCOMPARE(dir.FileName(), QStringLiteral("res"));
        QCOMPARE(dir.Size(), 4096);
        QCOMPARE(dir.DirProp(), QStringLiteral("drwxr-xr-x"));
        const TFileInfo &file = *r->Files()[1];
        QVERIFY(!file.IsDir());
        QCOMPARE(file.FileName(), QStringLiteral("a b.txt"));
        QCOMPARE(file.FileDate(), QStringLiteral("2024-01-02 03:05"));
        QCOMPARE(file.Size(), 1234);
        // Size may be a JSON number as well as a string, and elements after the fourth are
        // ignored.
        QCOMPARE(r->Files()[2]->Size(), 99);
        // Three elements or fewer: an empty entry.
        QVERIFY(r->Files()[3]->FileName().isEmpty());
        QVERIFY(!r->Files()[3]->IsDir());
    }

    void pathOpFileInfoAndOtherOperations()
    {
        bool ok = false;
        // GetFInfo fills the list from the single FileInfo array.
        auto info = parsed<TParse_TCP_PathOp_Rsp>(
            R"({"Operation":"GetFInfo","Path":"\/a","FileInfo":["-rwx------","10","d","a"]})", &ok);
        QVERIFY(ok);
        QCOMPARE(info->Files().size(), size_t(1));
        QCOMPARE(info->Files()[0]->Size(), 10);

        // Entries follow the operation the reply names.
        auto other = parsed<TParse_TCP_PathOp_Rsp>(
            R"({"Operation":"DelFile","FileList":[["-","1","d","a"]],"FileInfo":["-","1","d","a"]})", &ok);
        QVERIFY(ok);
        // DelFile takes entries from neither FileList nor FileInfo.
        QVERIFY(other->Files().empty());

        auto move = parsed<TParse_TCP_PathOp_Rsp>(R"({"Operation":"FileMv","Path":"\/a","NewPath":"\/b","Result":"Succ"})", &ok);
        QVERIFY(ok);
        // NewPath is unescaped the same way as Path.
        QCOMPARE(move->NewPath(), QByteArray("/b"));

        // GetFList without a FileList is a success with no entries.
        auto noList = parsed<TParse_TCP_PathOp_Rsp>(R"({"Operation":"GetFList"})", &ok);
        QVERIFY(ok);
        QVERIFY(noList->Files().empty());
    }

    void pathOpBadEntriesFail_data()
    {
        QTest::addColumn<QByteArray>("body");
        // A size that is neither a number nor numeric text fails the parse.
        QTest::newRow("size not a number")
            << QByteArray(R"({"Operation":"GetFList","FileList":[["-","1","d","a"],["-","big","d","b"]]})");
        QTest::newRow("entry not an array") << QByteArray(R"({"Operation":"GetFList","FileList":["-rw"]})");
        QTest::newRow("list not an array") << QByteArray(R"({"Operation":"GetFList","FileList":{"a":1}})");
        QTest::newRow("info size not a number") << QByteArray(R"({"Operation":"GetFInfo","FileInfo":["-","x","d","a"]})");
        QTest::newRow("element an object") << QByteArray(R"({"Operation":"GetFInfo","FileInfo":["-",{},"d","a"]})");
    }
    void pathOpBadEntriesFail()
    {
        QFETCH(QByteArray, body);
        bool ok = true;
        auto r = parsed<TParse_TCP_PathOp_Rsp>(body, &ok);
        QVERIFY(!ok);
        // Entries before the bad one may be kept, so at most one can appear.
        QVERIFY(r->Files().size() <= 1);
    }

    void shell()
    {
        bool ok = false;
        auto r = parsed<TParse_TCP_Shell_RSP>(R"({"MFG_SN":"SN1","IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","Result":"Succ"})", &ok);
        QVERIFY(ok);
        // Succ returns the Result text itself, not a flag.
        QCOMPARE(r->Succ(), QByteArray("Succ"));
        QCOMPARE(r->IP_Addr(), QByteArray("10.0.0.9"));
        // An empty body parses as success with nothing set.
        auto empty = parsed<TParse_TCP_Shell_RSP>("", &ok);
        QVERIFY(ok);
        QVERIFY(empty->Succ().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestMsgControlReplies)
#include "tst_msg_control_replies.moc"
