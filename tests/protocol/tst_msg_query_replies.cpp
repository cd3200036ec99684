// Parsing of the query replies: required versus optional keys, what a missing key leaves behind,
// status fields, numbers sent as strings, and what the replies write into device records.

#include "project/TDevice.h"
#include "protocol/TcpQueryMessages.h"

#include <QtTest>

#include <memory>

using namespace kerno;

namespace {

// Same helper as in the notify tests. It returns the message whatever DoParse says, so partly read
// replies can be checked.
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

// A complete About reply with Result "Succ" first. Tests remove or change single keys from it.
const QByteArray kAbout = R"({"Result":"Succ","IP_Addr":"10.0.0.9","Device_Addr":"0001010101","Name":"Door",)"
                          R"("L_Nbr":"101","G_Nbr":"1010101","SW_Ver":"V2.1","HW_Ver":"H1",)"
                          R"("UpgradeTime":"2024-01-02 03:04:05","UpgradeCode":"UC","UpTime":"12h",)"
                          R"("SerialNo":"S123","DeviceType":"IM","DeviceModel":"M7","AreaCode":"86",)"
                          R"("TransferState":"idle","HW_Address":"00:11:22:33:44:55",)"
                          R"("SubnetMask":"255.255.255.0","DefaultRoute":"10.0.0.1"})";

const QByteArray kR8012 = R"({"MFG_SN":"SN1","BD_RM_MS":"0001010101","Local":"101","Global":1010101,)"
                          R"("IP_STATIC":"STATIC","IP_ADDR":"192.168.001.002","IP_MASK":"255.255.255.0",)"
                          R"("IP_GATEWAY":"192.168.1.1","name1":"Flat\/1","name2_utf8":"\u5f20 )"
                          "\xE4\xB8\x89"
                          R"(","bootTime":"2024-01-02 03:04:05","deviceType":"1","Ver_Devicetype":"IM7"})";

} // namespace

class TestMsgQueryReplies : public QObject
{
    Q_OBJECT

private slots:
    // Login success depends only on the first byte being zero; anything after it is ignored. An
    // empty body, another first byte or a JSON body is not success. DoParse succeeds for every
    // row.
    void login_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("succ");
        QTest::newRow("single zero byte") << QByteArray(1, '\0') << true;
        QTest::newRow("zero then more") << QByteArray("\0abc", 4) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("other first byte") << QByteArray("\x01", 1) << false;
        QTest::newRow("JSON is no success") << QByteArray(R"({"Result":"Succ"})") << false;
    }
    void login()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, succ);
        bool ok = false;
        auto r = parsed<TParse_TCP_Login_R>(body, &ok);
        QVERIFY(ok);
        QCOMPARE(r->Succ(), succ);
    }

    void aboutGood()
    {
        bool ok = false;
        auto r = parsed<TParse_TCP_About_R>(kAbout, &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->Dev_Nbr(), QByteArray("0001010101"));
        QCOMPARE(r->DefaultRouter(), QByteArray("10.0.0.1"));
        QCOMPARE(r->DeviceModel(), QByteArray("M7"));

        TDevice device;
        device.setName("Keep");
        // ApplyToDevice stores the reply in the record's About part and sets BootTime from UpTime
        // "12h".
        r->ApplyToDevice(device);
        QVERIFY(device.About());
        QCOMPARE(device.About()->SW_Ver(), QByteArray("V2.1"));
        QCOMPARE(device.About()->SubnetMask(), QByteArray("255.255.255.0"));
        QCOMPARE(device.About()->DefaultRouter(), QByteArray("10.0.0.1"));
        QCOMPARE(device.About()->DeviceType(), QByteArray("IM"));
        QCOMPARE(device.BootTime(), QByteArray("12h"));
        // Name, number and address stay the record's own.
        QCOMPARE(device.Name(), QStringLiteral("Keep"));
        QCOMPARE(device.IP_Addr(), QByteArray());
    }

    // With no Result key nothing is read. DoParse still succeeds, Succ is false and every field
    // stays empty.
    void aboutWithoutResultReadsNothing()
    {
        QByteArray body = kAbout;
        body.replace(R"("Result":"Succ",)", "");
        bool ok = false;
        auto r = parsed<TParse_TCP_About_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(!r->Succ());
        QVERIFY(r->IP_Addr().isEmpty());
        QVERIFY(r->SW_Ver().isEmpty());
    }

    // A Result other than "Succ" clears Succ, but the other keys are still read.
    void aboutFailureStillReadsFields()
    {
        QByteArray body = kAbout;
        body.replace(R"("Result":"Succ")", R"("Result":"Err")");
        auto r = parsed<TParse_TCP_About_R>(body);
        QVERIFY(!r->Succ());
        QCOMPARE(r->SW_Ver(), QByteArray("V2.1"));
    }

    void aboutMissingRequiredStopsThere()
    {
        QByteArray body = kAbout;
        body.replace(R"("SerialNo":"S123",)", "");
        bool ok = true;
        auto r = parsed<TParse_TCP_About_R>(body, &ok);
        QVERIFY(!ok);
        // Status is set before the keys; what came before the missing key is kept.
        QVERIFY(r->Succ());
        QCOMPARE(r->UpTime(), QByteArray("12h"));
        QVERIFY(r->DeviceType().isEmpty());
        QVERIFY(r->HW_Address().isEmpty());
    }

    // DeviceModel and TransferState are optional. Without them ok stays true, and later keys such
    // as DefaultRoute are still read.
    void aboutMissingOptional()
    {
        QByteArray body = kAbout;
        body.replace(R"("DeviceModel":"M7",)", "");
        body.replace(R"("TransferState":"idle",)", "");
        bool ok = false;
        auto r = parsed<TParse_TCP_About_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(r->DeviceModel().isEmpty());
        QCOMPARE(r->DefaultRouter(), QByteArray("10.0.0.1"));
    }

    // For bodies that are not valid JSON, each of the five reply classes reports success, with
    // Succ false and empty fields.
    void invalidBodiesLeaveEverythingEmpty_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray("   ");
        QTest::newRow("truncated") << QByteArray(R"({"Result":"Succ","MFG_SN":)");
        QTest::newRow("garbage") << QByteArray("\xFF\xFE{{");
    }
    void invalidBodiesLeaveEverythingEmpty()
    {
        QFETCH(QByteArray, body);
        bool ok = false;
        auto about = parsed<TParse_TCP_About_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(!about->Succ());
        auto info = parsed<TParse_TCP_GetInfo_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(!info->Succ());
        auto info2 = parsed<TParse_TCP_GetInfo2_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(!info2->Succ());
        QVERIFY(info2->RetStatus().isEmpty());
        auto version = parsed<TParse_TCP_GetVersion_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(version->RetStatus().isEmpty());
        auto scan = parsed<TParse_TCP_R8012_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(scan->MFG_SN().isEmpty());
    }

    // Valid JSON of the wrong shape fails instead. A top-level array or string, or a Result
    // holding an object or array, makes DoParse return false for all three classes.
    void wrongKindsFailWithoutCrashing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("top level array") << QByteArray(R"([{"Result":"Succ"}])");
        QTest::newRow("top level string") << QByteArray(R"("Succ")");
        QTest::newRow("object where text is due") << QByteArray(R"({"Result":{"a":1}})");
        QTest::newRow("array where text is due") << QByteArray(R"({"Result":["Succ"]})");
    }
    void wrongKindsFailWithoutCrashing()
    {
        QFETCH(QByteArray, body);
        bool ok = true;
        parsed<TParse_TCP_GetInfo2_R>(body, &ok);
        QVERIFY(!ok);
        ok = true;
        parsed<TParse_TCP_GetDevALlInfo_R>(body, &ok);
        QVERIFY(!ok);
        ok = true;
        parsed<TParse_TCP_DevAddrCheck_R>(body, &ok);
        QVERIFY(!ok);
    }

    void getInfo()
    {
        // Local arrives as the number 101 and reads back as "101". deviceType "2" reads as "OS",
        // yet DeviceType gives dtVM, so DeviceType is not taken from the deviceType key.
        const QByteArray body = R"({"MFG_SN":"SN1","BD_RM_MS":"0001010150","Local":101,"Global":"1010101",)"
                                R"("IP_STATIC":"DHCP","IP_ADDR":"10.000.0.9","IP_MASK":"255.255.255.0",)"
                                R"("IP_GATEWAY":"10.0.0.1","name1":"Flat","name2_utf8":"Wohnung","deviceType":"2"})";
        bool ok = false;
        auto r = parsed<TParse_TCP_GetInfo_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->Local_Nbr(), QByteArray("101"));
        QCOMPARE(r->DevTypeStr(), QByteArray("OS"));
        QCOMPARE(r->DeviceType(), dtVM);

        TDevice device;
        r->ApplyToDevice(device);
        QCOMPARE(device.MFG_SN(), QByteArray("SN1"));
        QCOMPARE(device.Name(), QStringLiteral("Flat"));
        QCOMPARE(device.Name2(), QStringLiteral("Wohnung"));
        // GetInfo copies the address as reported.
        QCOMPARE(device.IP_Addr(), QByteArray("10.000.0.9"));
        QCOMPARE(device.IP_Type(), QByteArray("DHCP"));
        // The number is not taken from this reply.
        QVERIFY(device.BD_RM_MSStr().isEmpty());
    }

    // GetInfo has no Result key. Succ is true for any JSON object, even when DoParse fails on
    // missing keys.
    void getInfoIsSuccessfulForAnyJson()
    {
        bool ok = true;
        auto r = parsed<TParse_TCP_GetInfo_R>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(!ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->MFG_SN(), QByteArray("SN1"));
    }

    void getInfo2()
    {
        bool ok = false;
        // GetInfo2 accepts a body with only Result. RetStatus keeps the raw text, and DeviceType
        // is dtUnknown with no number.
        auto fail = parsed<TParse_TCP_GetInfo2_R>(R"({"Result":"Fail"})", &ok);
        QVERIFY(ok);
        QVERIFY(!fail->Succ());
        QCOMPARE(fail->RetStatus(), QByteArray("Fail"));
        QCOMPARE(fail->DeviceType(), dtUnknown);

        ok = true;
        // Unlike About, GetInfo2 without Result fails the parse.
        parsed<TParse_TCP_GetInfo2_R>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(!ok);

        // deviceType as the JSON number 3 reads as "DS".
        auto good = parsed<TParse_TCP_GetInfo2_R>(
            R"({"Result":"Succ","MFG_SN":"SN1","BD_RM_MS":"0001000001","IP_ADDR":"10.0.0.9","deviceType":3,)"
            R"("name1":"Gate","bootTime":"2024-01-01"})",
            &ok);
        QVERIFY(ok);
        QVERIFY(good->Succ());
        QCOMPARE(good->DevTypeStr(), QByteArray("DS"));
        QCOMPARE(good->DeviceType(), dtDS);

        TDevice device;
        device.setBootTime("old");
        // A non-empty bootTime replaces the record's "old" value, and the address is copied.
        good->ApplyToDevice(device);
        QCOMPARE(device.BootTime(), QByteArray("2024-01-01"));
        QCOMPARE(device.IP_Addr(), QByteArray("10.0.0.9"));

        // An empty boot time leaves the record's own.
        TDevice other;
        other.setBootTime("old");
        fail->ApplyToDevice(other);
        QCOMPARE(other.BootTime(), QByteArray("old"));
    }

    void r8012Good()
    {
        bool ok = false;
        // The number splits into 0001, 0101 and 01. The numeric Global becomes text, and name1
        // "Flat\/1" becomes "Flat/1".
        auto r = parsed<TParse_TCP_R8012_R>(kR8012, &ok);
        QVERIFY(ok);
        QCOMPARE(r->BD_Nbr(), QByteArray("0001"));
        QCOMPARE(r->RM_Nbr(), QByteArray("0101"));
        QCOMPARE(r->MS_Nbr(), QByteArray("01"));
        QCOMPARE(r->BD_RM_MSStr(), QByteArray("0001010101"));
        QCOMPARE(r->BD_RM_MSDisp(), QByteArray("0001 0101(01)"));
        QCOMPARE(r->DS_Nbr(), std::optional<int>(1));
        QCOMPARE(r->Global_Nbr(), QByteArray("1010101"));
        QCOMPARE(r->Name(), QStringLiteral("Flat/1"));
        QCOMPARE(r->Name2(), QString::fromUtf8("\xE5\xBC\xA0 \xE4\xB8\x89"));
        QCOMPARE(r->DevTypeStr(), QByteArray("IM"));
        QCOMPARE(r->DeviceType(), dtIM);
        QCOMPARE(r->DeviceModel(), QByteArray("IM7"));

        const std::unique_ptr<TDevice> device = r->ToDevice();
        QCOMPARE(device->BD_RM_MSStr(), QByteArray("0001010101"));
        QCOMPARE(device->DeviceType(), dtIM);
        QCOMPARE(device->IP_Addr(), QByteArray("192.168.1.2"));
        QCOMPARE(device->IP_Gateway(), QByteArray("192.168.1.1"));
        QCOMPARE(device->Local_Nbr(), QByteArray("101"));
        QCOMPARE(device->Global_Nbr(), QByteArray("1010101"));
        QCOMPARE(device->Name(), QStringLiteral("Flat/1"));
        QCOMPARE(device->BootTime(), QByteArray("2024-01-02 03:04:05"));
        QCOMPARE(device->DeviceModel(), QByteArray("IM7"));
        QVERIFY(device->IPLoaded());
        QCOMPARE(device->CheckChangeType(), dcctNone);
        QVERIFY(device->Devices() == nullptr);
    }

    void r8012ShortNumberKeepsEmptyParts()
    {
        QByteArray body = kR8012;
        // Nine digits do not split. BD_RM_MS_Nbr keeps the raw text, while the parts, the DS
        // number, the type and the record's number all stay empty.
        body.replace("0001010101", "000101010");
        auto r = parsed<TParse_TCP_R8012_R>(body);
        QCOMPARE(r->BD_RM_MS_Nbr(), QByteArray("000101010"));
        QVERIFY(r->BD_Nbr().isEmpty() && r->RM_Nbr().isEmpty() && r->MS_Nbr().isEmpty());
        QCOMPARE(r->DS_Nbr(), std::optional<int>());
        QCOMPARE(r->DeviceType(), dtUnknown);
        const auto device = r->ToDevice();
        QVERIFY(device->BD_RM_MSStr().isEmpty());
    }

    void r8012MissingKeys()
    {
        QByteArray body = kR8012;
        body.replace(R"("IP_MASK":"255.255.255.0",)", "");
        bool ok = true;
        auto r = parsed<TParse_TCP_R8012_R>(body, &ok);
        QVERIFY(!ok);
        QCOMPARE(r->IP_Addr(), QByteArray("192.168.001.002"));
        QVERIFY(r->IP_Gateway().isEmpty());
        QVERIFY(r->Name().isEmpty());

        body = kR8012;
        // bootTime, deviceType and Ver_Devicetype are optional. DeviceType is still dtIM from the
        // number, although deviceType is absent.
        body.replace(R"(,"bootTime":"2024-01-02 03:04:05","deviceType":"1","Ver_Devicetype":"IM7")", "");
        auto optional = parsed<TParse_TCP_R8012_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(optional->BootTime().isEmpty());
        QVERIFY(optional->DevTypeStr().isEmpty());
        QCOMPARE(optional->DeviceType(), dtIM);
    }

    // A scan reply whose body does not parse used to become a device with empty number and serial and
    // the address 255.255.255.255; it is no device at all, for every class of the family.
    void r8012BodyThatIsNoDevice_data()
    {
        QTest::addColumn<QByteArray>("body");
        QByteArray missing = kR8012;
        missing.replace(R"("IP_MASK":"255.255.255.0",)", "");
        QTest::newRow("not JSON") << QByteArray("\x01\x02garbage{");
        QTest::newRow("cut JSON") << kR8012.left(kR8012.size() / 2);
        QTest::newRow("empty object") << QByteArray("{}");
        QTest::newRow("array") << QByteArray("[1,2]");
        QTest::newRow("key missing") << missing;
        QTest::newRow("serial is an object") << QByteArray(kR8012).replace(R"("MFG_SN":"SN1")", R"("MFG_SN":{"a":1})");
    }
    // For every row, BodyRead is false and ToDevice returns null for all three scan classes. The
    // last line checks that the full body sets BodyRead.
    void r8012BodyThatIsNoDevice()
    {
        QFETCH(QByteArray, body);
        auto scan = parsed<TParse_TCP_R8012_R>(body);
        QVERIFY(!scan->BodyRead());
        QVERIFY(!scan->ToDevice());
        QVERIFY(!parsed<TParse_TCP_R8012_Scan_New_R>(body)->ToDevice());
        QVERIFY(!parsed<TParse_TCP_R8012_Check_Cache_R>(body)->ToDevice());
        QVERIFY(parsed<TParse_TCP_R8012_R>(kR8012)->BodyRead());
    }

    // Check Cache maps Result to a change type. An absent Result gives dcctChanged, only the exact
    // "Err02" gives dcctOffline, and anything else, including lower-case, gives dcctChanged. Scan
    // New marks its record dcctNew.
    void scanNewAndCheckCacheMarkTheirRecords_data()
    {
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<int>("changeType");
        QTest::newRow("no Result") << QByteArray() << int(dcctChanged);
        QTest::newRow("Err02") << QByteArray(R"(,"Result":"Err02")") << int(dcctOffline);
        QTest::newRow("Err01") << QByteArray(R"(,"Result":"Err01")") << int(dcctChanged);
        QTest::newRow("lower-case err02") << QByteArray(R"(,"Result":"err02")") << int(dcctChanged);
    }
    void scanNewAndCheckCacheMarkTheirRecords()
    {
        QFETCH(QByteArray, result);
        QFETCH(int, changeType);
        QByteArray body = kR8012;
        // kR8012 ends with "}", so inserting at size()-1 makes Result the last key. The "no
        // Result" row inserts nothing.
        body.insert(body.size() - 1, result);
        bool ok = false;
        auto check = parsed<TParse_TCP_R8012_Check_Cache_R>(body, &ok);
        QVERIFY(ok);
        QCOMPARE(int(check->GetChangeType()), changeType);
        QCOMPARE(int(check->ToDevice()->CheckChangeType()), changeType);
        // Through the base class too: the workspace handles the scan family alike.
        const TParse_TCP_R8012_R &base = *check;
        QCOMPARE(int(base.ToDevice()->CheckChangeType()), changeType);

        auto scanNew = parsed<TParse_TCP_R8012_Scan_New_R>(kR8012);
        QCOMPARE(scanNew->ToDevice()->CheckChangeType(), dcctNew);
        QCOMPARE(static_cast<const TParse_TCP_R8012_R &>(*scanNew).ToDevice()->CheckChangeType(), dcctNew);
    }

    void getCache()
    {
        bool ok = false;
        // An empty devices array gives no entries, and with no dataTime the CacheTime is empty.
        auto empty = parsed<TParse_TCP_R8012_Get_Cache_R>(R"({"devices":[]})", &ok);
        QVERIFY(ok);
        QVERIFY(empty->DeviceList().empty());
        QVERIFY(empty->CacheTime().isEmpty());

        QByteArray second = kR8012;
        second.replace("SN1", "SN2");
        const QByteArray two = R"({"dataTime":"2024-05-06 07:08:09","devices":[)" + kR8012 + "," + second + "]}";
        auto r = parsed<TParse_TCP_R8012_Get_Cache_R>(two, &ok);
        QVERIFY(ok);
        QCOMPARE(r->CacheTime(), QStringLiteral("2024-05-06 07:08:09"));
        QCOMPARE(r->DeviceList().size(), size_t(2));
        QCOMPARE(r->DeviceList()[1]->MFG_SN(), QByteArray("SN2"));
        QCOMPARE(r->DeviceList()[1]->ToDevice()->IP_Addr(), QByteArray("192.168.1.2"));

        QByteArray broken = second;
        broken.replace(R"("IP_MASK":"255.255.255.0",)", "");
        // The second entry lacks IP_MASK. The parse fails, and the list holds only the first
        // entry, which was read before the failure.
        auto partial = parsed<TParse_TCP_R8012_Get_Cache_R>(R"({"devices":[)" + kR8012 + "," + broken + "]}", &ok);
        QVERIFY(!ok);
        QCOMPARE(partial->DeviceList().size(), size_t(1));
        QCOMPARE(partial->DeviceList()[0]->MFG_SN(), QByteArray("SN1"));

        // The devices key is optional. An object in its place, or an array of strings, fails the
        // parse.
        auto noList = parsed<TParse_TCP_R8012_Get_Cache_R>(R"({"dataTime":"x"})", &ok);
        QVERIFY(ok);
        QVERIFY(noList->DeviceList().empty());

        parsed<TParse_TCP_R8012_Get_Cache_R>(R"({"devices":{"a":1}})", &ok);
        QVERIFY(!ok);
        parsed<TParse_TCP_R8012_Get_Cache_R>(R"({"devices":["SN1"]})", &ok);
        QVERIFY(!ok);
    }

    void getInfoByMFG_SN()
    {
        const QByteArray body = R"({"Result":"Succ","MFG_SN":"SN1","BD_RM_MS":"0002000051","Local":"1",)"
                                R"("Global":"2","IP_STATIC":"STATIC","IP_ADDR":"010.0.0.9","IP_MASK":"255.0.0.0",)"
                                R"("IP_GATEWAY":"10.0.0.1","deviceType":"4","name1":"Guard","name2_utf8":"G2",)"
                                R"("bootTime":"t0"})";
        bool ok = false;
        auto r = parsed<TParse_TCP_GetInfoByMFG_SN_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->DevTypeStr(), QByteArray("GL"));
        QCOMPARE(r->DeviceType(), dtGL);

        const auto device = r->ToDevice();
        QCOMPARE(device->BD_Nbr(), QByteArray("0002"));
        QCOMPARE(device->RM_Nbr(), QByteArray("0000"));
        QCOMPARE(device->MS_Nbr(), QByteArray("51"));
        QCOMPARE(device->IP_Addr(), QByteArray("10.0.0.9"));
        QCOMPARE(device->Name(), QStringLiteral("Guard"));
        QCOMPARE(device->BootTime(), QByteArray("t0"));
        QVERIFY(device->IPLoaded());
        QVERIFY(device->DeviceModel().isEmpty());

        // ApplyToDevice updates the address and global number but keeps the record's own number.
        TDevice existing;
        existing.setBD_RM_MSStr("0009000901");
        r->ApplyToDevice(existing);
        QCOMPARE(existing.IP_Addr(), QByteArray("10.0.0.9"));
        QCOMPARE(existing.Global_Nbr(), QByteArray("2"));
        QCOMPARE(existing.BD_RM_MSStr(), QByteArray("0009000901"));

        // Result "Err" still parses successfully, with Succ false.
        auto failed = parsed<TParse_TCP_GetInfoByMFG_SN_R>(R"({"Result":"Err","MFG_SN":"SN1"})", &ok);
        QVERIFY(ok);
        QVERIFY(!failed->Succ());

        // Succ is set from Result before MFG_SN is found missing, so it stays true while the parse
        // fails.
        auto noSerial = parsed<TParse_TCP_GetInfoByMFG_SN_R>(R"({"Result":"Succ"})", &ok);
        QVERIFY(!ok);
        QVERIFY(noSerial->Succ());
    }

    // Code size is accepted as a number, a numeric string, or a string with surrounding spaces
    // trimmed (" 42 " gives 42). "abc" or 1.5 fails the parse and leaves 0.
    void getVersion_data()
    {
        QTest::addColumn<QByteArray>("codeSize");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("size");
        QTest::newRow("number") << QByteArray("1048576") << true << 1048576;
        QTest::newRow("numeric string") << QByteArray(R"("1048576")") << true << 1048576;
        QTest::newRow("padded string") << QByteArray(R"(" 42 ")") << true << 42;
        QTest::newRow("not a number") << QByteArray(R"("abc")") << false << 0;
        QTest::newRow("fraction") << QByteArray("1.5") << false << 0;
    }
    void getVersion()
    {
        QFETCH(QByteArray, codeSize);
        QFETCH(bool, ok);
        QFETCH(int, size);
        // Result is the last key, so a failure at Code size never reaches it. Succ then stays
        // false although the body says "Succ". CodeInfo, read earlier, is kept, and AppCode after
        // it stays empty.
        const QByteArray body = R"({"MFG_SN":"SN1","BD_RM_MS":"0001010101","IP_Addr":"10.0.0.9",)"
                                R"("Device type":"IM7","Code info":"CI","Code size":)" +
                                codeSize + R"(,"App Code":"AC","App Ver":"1.2.3","Result":"Succ"})";
        bool parsedOk = !ok;
        auto r = parsed<TParse_TCP_GetVersion_R>(body, &parsedOk);
        QCOMPARE(parsedOk, ok);
        QCOMPARE(r->CodeSize(), size);
        QCOMPARE(r->Succ(), ok);
        if (!ok) {
            QCOMPARE(r->CodeInfo(), QByteArray("CI"));
            QVERIFY(r->AppCode().isEmpty());
            return;
        }
        TDevice device;
        // ApplyToDevice fills FirmInfo from the reply and sets the record's DeviceModel from
        // "Device type" "IM7".
        r->ApplyToDevice(device);
        QCOMPARE(device.FirmInfo().AppCode(), QByteArray("AC"));
        QCOMPARE(device.FirmInfo().DevType(), QByteArray("IM7"));
        QCOMPARE(device.FirmInfo().CodeInfo(), QByteArray("CI"));
        QCOMPARE(device.FirmInfo().AppVer(), QByteArray("1.2.3"));
        QCOMPARE(device.FirmInfo().CodeSize(), size);
        QCOMPARE(device.DeviceModel(), QByteArray("IM7"));
    }

    void getDevAllInfo()
    {
        // DevTypeStr keeps the raw "2", and the text "2048" under "Ver_Code size" reads as 2048.
        const QByteArray body =
            R"({"Result":"Succ","MFG_SN":"SN1","BD_RM_MS":"0001010172","Local":"172","Global":"1",)"
            R"("IP_STATIC":"STATIC","IP_ADDR":"10.0.0.09","IP_MASK":"255.255.255.0","IP_GATEWAY":"10.0.0.1",)"
            R"("deviceType":"2","name1":"Out","name2_utf8":"Aus","SW_Ver":"S1","HW_Ver":"H1",)"
            R"("UpgradeTime":"UT","UpgradeCode":"UC","UpTime":"5h","DeviceModel":"DM","AreaCode":"49",)"
            R"("TransferState":"TS","HW_Address":"MAC","Ver_Devicetype":"OS9","Ver_Codeinfo":"VCI",)"
            R"("Ver_Code size":"2048","Ver_AppCode":"VAC","Ver_AppVer":"VAV"})";
        bool ok = false;
        auto r = parsed<TParse_TCP_GetDevALlInfo_R>(body, &ok);
        QVERIFY(ok);
        QVERIFY(r->Succ());
        QCOMPARE(r->DevTypeStr(), QByteArray("2"));
        QCOMPARE(r->Ver_CodeSize(), 2048);

        const auto device = r->ToDevice();
        QCOMPARE(device->MFG_SN(), QByteArray("SN1"));
        QCOMPARE(device->BD_RM_MSStr(), QByteArray("0001010172"));
        QCOMPARE(device->DeviceType(), dtOS);
        QCOMPARE(device->IP_Addr(), QByteArray("10.0.0.9"));
        QCOMPARE(device->Name2(), QStringLiteral("Aus"));
        QVERIFY(device->About());
        QCOMPARE(device->About()->SW_Ver(), QByteArray("S1"));
        QCOMPARE(device->About()->DeviceType(), QByteArray("OS9"));
        QCOMPARE(device->About()->DeviceModel(), QByteArray("DM"));
        QCOMPARE(device->About()->UpTime(), QByteArray("5h"));
        QCOMPARE(device->FirmInfo().CodeInfo(), QByteArray("VCI"));
        QCOMPARE(device->FirmInfo().AppVer(), QByteArray("VAV"));
        QCOMPARE(device->FirmInfo().CodeSize(), 2048);
        QCOMPARE(device->FirmInfo().AppCode(), QByteArray("VAC"));
        QCOMPARE(device->FirmInfo().DevModel(), QByteArray("DM"));
        QCOMPARE(device->FirmInfo().DevType(), QByteArray("OS9"));
        QCOMPARE(device->DeviceModel(), QByteArray("OS9"));
        QCOMPARE(device->BootTime(), QByteArray("5h"));
    }

    // With Result "Err01" only Result and Ver_Code size are present, and the parse succeeds. A
    // non-numeric or empty size gives 0 without failing, unlike Code size in GetVersion.
    void getDevAllInfoCodeSize_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("size");
        QTest::newRow("not a number") << QByteArray(R"("abc")") << 0;
        QTest::newRow("number") << QByteArray("77") << 77;
        QTest::newRow("empty") << QByteArray(R"("")") << 0;
    }
    void getDevAllInfoCodeSize()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, size);
        bool ok = false;
        auto r = parsed<TParse_TCP_GetDevALlInfo_R>(R"({"Result":"Err01","Ver_Code size":)" + value + "}", &ok);
        QVERIFY(ok);
        QVERIFY(!r->Succ());
        QCOMPARE(r->RetStatus(), QByteArray("Err01"));
        QCOMPARE(r->Ver_CodeSize(), size);

        ok = true;
        // Without Result the reply fails.
        parsed<TParse_TCP_GetDevALlInfo_R>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(!ok);
    }

    void devAddrCheck()
    {
        // Addr_Result is a nested object. GetCheckResult gathers the top-level keys (address,
        // number, status, IP_Result) together with the nested ones.
        const QByteArray body = R"({"IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","Result":"Succ","IP_Result":"Conflict",)"
                                R"("Addr_Result":{"BD_RM_MS":"0001010101","MFG_SN":"SN7","name":"Other",)"
                                R"("IP":"10.0.0.9","DeviceType":"1","BootTime":"t1"}})";
        bool ok = false;
        auto r = parsed<TParse_TCP_DevAddrCheck_R>(body, &ok);
        QVERIFY(ok);
        QCOMPARE(r->RetStatusStr(), QStringLiteral("Succ"));
        const auto result = r->GetCheckResult();
        QCOMPARE(result->IP(), QByteArray("10.0.0.9"));
        QCOMPARE(result->Dev_Nbr(), QByteArray("0001010101"));
        QCOMPARE(result->RetStatus(), QByteArray("Succ"));
        QCOMPARE(result->IP_Result(), QByteArray("Conflict"));
        QCOMPARE(result->BD_RM_MS_Nbr(), QByteArray("0001010101"));
        QCOMPARE(result->MFG_SN(), QByteArray("SN7"));
        QCOMPARE(result->Dev_Name(), QByteArray("Other"));
        QCOMPARE(result->Dev_IP(), QByteArray("10.0.0.9"));
        QCOMPARE(result->Dev_Type(), QByteArray("1"));
        QCOMPARE(result->BootTime(), QByteArray("t1"));

        // Addr_Result is optional: a body with only Result parses, with empty fields.
        auto plain = parsed<TParse_TCP_DevAddrCheck_R>(R"({"Result":"Succ"})", &ok);
        QVERIFY(ok);
        QVERIFY(plain->MFG_SN().isEmpty());

        QByteArray incomplete = body;
        // Removing the nested BootTime fails the parse, but DeviceType, read before it, is kept.
        incomplete.replace(R"(,"BootTime":"t1")", "");
        auto partial = parsed<TParse_TCP_DevAddrCheck_R>(incomplete, &ok);
        QVERIFY(!ok);
        QCOMPARE(partial->Dev_Type(), QByteArray("1"));

        // Result is required, and an Addr_Result that is a string instead of an object fails the
        // parse.
        parsed<TParse_TCP_DevAddrCheck_R>(R"({"IP_Addr":"10.0.0.9"})", &ok);
        QVERIFY(!ok);
        parsed<TParse_TCP_DevAddrCheck_R>(R"({"Result":"Succ","Addr_Result":"none"})", &ok);
        QVERIFY(!ok);
    }
};

QTEST_GUILESS_MAIN(TestMsgQueryReplies)
#include "tst_msg_query_replies.moc"
