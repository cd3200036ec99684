// Reports that devices send unasked: key rules, the upgrade states and percentages, the number
// split, the device records they produce, and the way a relayed frame reaches them.

#include "project/TDevice.h"
#include "protocol/TParseManager.h"
#include "protocol/TTCPCmd.h"
#include "protocol/TcpNotifyMessages.h"
#include "protocol/TcpRegistration.h"

#include <QtTest>

#include <memory>

using namespace kerno;

namespace {

// Builds a message of type T, gives it the body and runs DoParse. The message is returned even
// when DoParse fails, so a test can check which fields were read before the failure. The result is
// written to ok only when a pointer is passed.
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

// A complete reboot report. Every key the reboot parser needs is present. The address has
// zero-padded octets ("001", "020") so tests can check normalisation, and deviceType "1" is sent
// as text. The body ends in "}", so tests can insert extra keys just before that brace.
const QByteArray kReboot = R"({"MFG_SN":"SN1","BD_RM_MS":"0001010101","Local":"101","Global":"1010101",)"
                           R"("IP_STATIC":"STATIC","IP_ADDR":"192.168.001.020","IP_MASK":"255.255.255.0",)"
                           R"("IP_GATEWAY":"192.168.1.1","deviceType":"1","name1":"Flat","name2_utf8":"Wohnung",)"
                           R"("bootTime":"2024-01-02 03:04:05"})";

// A firmware block for insertion into kReboot. It starts with a comma because it goes after the
// last existing key. The data rows replace parts of it to test a numeric code size, a missing App
// Ver and a value that is not an object.
const QByteArray kFw = R"(,"FwVersion":{"Device type":"IM7","Code info":"CI","Code size":"2048","App Code":"AC","App Ver":"1.0"})";

// Builds an upgrade report. state and rates go inside quotes, but resNbr is inserted raw, so
// callers pass the JSON token itself: R"("8000")" for text or "8100" for a number. The address key
// here is "IP_Addr", not the reboot report's "IP_ADDR".
QByteArray upgradeBody(const QByteArray &state, const QByteArray &rates, const QByteArray &resNbr)
{
    return R"({"TYPE":"RES","STATE":")" + state + R"(","RATES":")" + rates + R"(","IP":"10.0.0.2","RES_NBR":)" +
           resNbr +
           R"(,"CODE":"C1","MFG_SN":"SN1","DeviceNbr":"0001010150","Local":"150","Global":"1",)"
           R"("IP_STATIC":"DHCP","IP_Addr":"10.0.0.050","IP_MASK":"255.0.0.0","IP_GATEWAY":"10.0.0.1",)"
           R"("name1":"VM","name2_utf8":"V"})";
}

// Builds a download request. resNbr is appended raw before the closing brace, so it must begin
// with a comma, and an empty argument leaves the res_nbr key out. deviceType "3" is the value the
// tests expect to read back as "DS".
QByteArray downloadBody(const QByteArray &nbr, const QByteArray &resNbr)
{
    return R"({"MFG_SN":"SN1","DeviceNbr":")" + nbr +
           R"(","Local":"1","Global":"2","IP_STATIC":"STATIC","IP_Addr":"10.0.0.9","IP_MASK":"255.0.0.0",)"
           R"("IP_GATEWAY":"10.0.0.1","deviceType":"3","name1":"Door","name2_utf8":"Tor","bootTime":"b")" +
           resNbr + "}";
}

} // namespace

class TestMsgNotify : public QObject
{
    Q_OBJECT

private slots:
    // Tip and DevNbrProg parse the same body. Local arrives as the JSON number 101 but comes back
    // as the text "101", and name2_utf8 is compared as decoded UTF-8.
    void tipAndDevNbrProg()
    {
        const QByteArray body = "{\"MFG_SN\":\"SN1\",\"DeviceNbr\":\"0001010101\",\"IP_Addr\":\"10.0.0.9\","
                                "\"Local\":101,\"Global\":\"1010101\",\"name1\":\"Flat\","
                                "\"name2_utf8\":\"\xE5\xBC\xA0\"}";
        bool ok = false;
        auto tip = parsed<TParse_TCP_Tip_REQ>(body, &ok);
        QVERIFY(ok);
        QCOMPARE(tip->Local_Nbr(), QByteArray("101"));
        QCOMPARE(tip->Name(), QByteArray("Flat"));
        QCOMPARE(tip->Name2(), QString::fromUtf8("\xE5\xBC\xA0"));
        auto prog = parsed<TParse_TCP_DevNbrProg_REQ>(body, &ok);
        QVERIFY(ok);
        QCOMPARE(prog->Dev_Nbr(), QByteArray("0001010101"));
        QCOMPARE(prog->IP(), QByteArray("10.0.0.9"));

        // Tip has no required key: an empty object parses successfully and every field stays
        // empty.
        auto empty = parsed<TParse_TCP_Tip_REQ>("{}", &ok);
        QVERIFY(ok);
        QVERIFY(empty->MFG_SN().isEmpty());
    }

    // A body that is not JSON at all still reports success and leaves fields empty. In contrast,
    // rebootReportMissingRequired shows that valid JSON missing a required key makes DoParse
    // return false.
    void invalidJsonReportsAreKeptEmpty()
    {
        bool ok = false;
        auto reboot = parsed<TParse_TCP_Reboot_Report>("{broken", &ok);
        QVERIFY(ok);
        QVERIFY(reboot->MFG_SN().isEmpty());
        auto upgrade = parsed<TParse_TCP_RemoteResUpgrade_Report>("", &ok);
        QVERIFY(ok);
        QCOMPARE(upgrade->DownloadPercent(), 0);
    }

    void ipChange()
    {
        bool ok = false;
        auto r = parsed<TParse_TCP_IPChange_Report>(
            R"({"MFG_SN":"SN1","IP_ASSIGNED":"DHCP","IP_ADDR":"10.0.00.9","IP_MASK":"255.0.0.0","IP_GATEWAY":"10.0.0.1"})",
            &ok);
        QVERIFY(ok);
        TDevice device;
        r->ApplyToDevice(device);
        QCOMPARE(device.IP_Type(), QByteArray("DHCP"));
        QCOMPARE(device.IP_Addr(), QByteArray("10.0.0.9"));
        // ApplyToDevice marks the record's address as loaded.
        QVERIFY(device.IPLoaded());

        const auto fresh = r->ToDevice();
        QCOMPARE(fresh->MFG_SN(), QByteArray("SN1"));
        QCOMPARE(fresh->IP_Addr(), QByteArray("10.0.0.9"));
        QCOMPARE(fresh->IP_Gateway(), QByteArray("10.0.0.1"));
        // ToDevice for this report leaves IPLoaded false, while the reboot report's ToDevice sets
        // it.
        QVERIFY(!fresh->IPLoaded());

        auto garbled = parsed<TParse_TCP_IPChange_Report>(R"({"IP_ADDR":"not an address"})");
        QCOMPARE(garbled->ToDevice()->IP_Addr(), QByteArray("255.255.255.255"));
    }

    void rebootReport()
    {
        bool ok = false;
        auto r = parsed<TParse_TCP_Reboot_Report>(kReboot, &ok);
        QVERIFY(ok);
        // "0001010101" splits into 0001, 0101 and 01. The display form puts a space after the
        // first four digits and brackets the last two.
        QCOMPARE(r->BD_RM_MSStr(), QByteArray("0001010101"));
        QCOMPARE(r->BD_RM_MSDisp(), QByteArray("0001 0101(01)"));
        QCOMPARE(r->DS_Nbr(), std::optional<int>(1));
        // deviceType "1" reads as the text "IM" and the type dtIM.
        QCOMPARE(r->DevTypeStr(), QByteArray("IM"));
        QCOMPARE(r->DeviceType(), dtIM);
        QCOMPARE(r->BootTime(), QStringLiteral("2024-01-02 03:04:05"));
        // With no FwVersion block the parse still succeeds, so the block is optional. The firmware
        // text stays empty and the code size is 0.
        QVERIFY(r->FW_AppVer().isEmpty());
        QCOMPARE(r->FW_CodeSize(), 0);

        TDevice device;
        device.setDeviceType(dtOS);
        r->ApplyToDevice(device);
        QCOMPARE(device.BD_RM_MSStr(), QByteArray("0001010101"));
        QCOMPARE(device.Name(), QStringLiteral("Flat"));
        QCOMPARE(device.Name2(), QStringLiteral("Wohnung"));
        QCOMPARE(device.IP_Addr(), QByteArray("192.168.1.20"));
        QCOMPARE(device.Global_Nbr(), QByteArray("1010101"));
        QCOMPARE(device.BootTime(), QByteArray("2024-01-02 03:04:05"));
        QVERIFY(device.IPLoaded());
        QCOMPARE(device.DeviceType(), dtOS);

        // ToDevice builds a new record that does take the report's type dtIM and marks the address
        // loaded.
        const auto fresh = r->ToDevice();
        QCOMPARE(fresh->DeviceType(), dtIM);
        QCOMPARE(fresh->MS_Nbr(), QByteArray("01"));
        QCOMPARE(fresh->IP_Addr(), QByteArray("192.168.1.20"));
        QVERIFY(fresh->IPLoaded());
    }

    void rebootReportFirmware_data()
    {
        QTest::addColumn<QByteArray>("fw");
        QTest::addColumn<bool>("ok");
        QTest::newRow("complete") << kFw << true;
        // replace turns the quoted "2048" into a bare JSON number, and both forms give 2048.
        QTest::newRow("numeric code size") << QByteArray(kFw).replace(R"("2048")", "2048") << true;
        // App Ver is required inside FwVersion. Dropping it fails the whole reboot report, and so
        // do the code size "2k" and a FwVersion that is a plain string.
        QTest::newRow("without App Ver") << QByteArray(kFw).replace(R"(,"App Ver":"1.0")", "") << false;
        QTest::newRow("code size not an integer") << QByteArray(kFw).replace(R"("2048")", R"("2k")") << false;
        QTest::newRow("not an object") << QByteArray(R"(,"FwVersion":"1.0")") << false;
    }
    void rebootReportFirmware()
    {
        QFETCH(QByteArray, fw);
        QFETCH(bool, ok);
        QByteArray body = kReboot;
        // kReboot's last byte is "}", so inserting at size()-1 makes the firmware block the last
        // key inside the object.
        body.insert(body.size() - 1, fw);
        // parsedOk starts at the opposite of the expected value, so the comparison passes only if
        // the helper really wrote the result.
        bool parsedOk = !ok;
        auto r = parsed<TParse_TCP_Reboot_Report>(body, &parsedOk);
        QCOMPARE(parsedOk, ok);
        if (ok) {
            QCOMPARE(r->FW_DevType(), QByteArray("IM7"));
            QCOMPARE(r->FW_CodeSize(), 2048);
            QCOMPARE(r->FW_AppVer(), QByteArray("1.0"));
        }
    }

    void rebootReportMissingRequired()
    {
        QByteArray body = kReboot;
        // Removing name1 fails the parse. IP_GATEWAY, which comes before it, is still read, while
        // name2_utf8 after it stays empty, so reading stops at the first missing required key.
        body.replace(R"("name1":"Flat",)", "");
        bool ok = true;
        auto r = parsed<TParse_TCP_Reboot_Report>(body, &ok);
        QVERIFY(!ok);
        QCOMPARE(r->IP_Gateway(), QByteArray("192.168.1.1"));
        QVERIFY(r->Name2().isEmpty());
    }

    // Maps each STATE text to its enum and tip text. Matching is exact: the other-case
    // "Downloading", the bare "REBOOT" and an empty state all give rursERR_UNKNOWN. Only
    // "WAITING_REBOOT" maps to rursREBOOT, and CANCEL has an empty tip.
    void upgradeStates_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("tip");
        QTest::newRow("NO_SDCARD") << QByteArray("NO_SDCARD") << int(rursNO_SDCARD) << "No sd card";
        QTest::newRow("CHECK_OK") << QByteArray("CHECK_OK") << int(rursCHECK_OK) << "Check OK";
        QTest::newRow("INSTALLING") << QByteArray("INSTALLING") << int(rursINSTALLING) << "Installing";
        QTest::newRow("INSTALL_OK") << QByteArray("INSTALL_OK") << int(rursINSTALL_OK) << "Install OK";
        QTest::newRow("INSTALL_FAIL") << QByteArray("INSTALL_FAIL") << int(rursINSTALL_FAIL) << "Failed on install";
        QTest::newRow("DOWNLOADING") << QByteArray("DOWNLOADING") << int(rursDOWNLOADING) << "Downloading";
        QTest::newRow("CONNECTING") << QByteArray("CONNECTING") << int(rursCONNECTING) << "Connecting to server";
        QTest::newRow("WAITING_REBOOT") << QByteArray("WAITING_REBOOT") << int(rursREBOOT) << "Wait reboot";
        QTest::newRow("ERR_TYPE") << QByteArray("ERR_TYPE") << int(rursERR_TYPE) << "Invalid device type";
        QTest::newRow("ERR_NO_FILE") << QByteArray("ERR_NO_FILE") << int(rursERR_NO_FILE) << "No file found";
        QTest::newRow("ERR_CODE") << QByteArray("ERR_CODE") << int(rursERR_CODE) << "Invalid code";
        QTest::newRow("ERR_NO_SPASE") << QByteArray("ERR_NO_SPASE") << int(rursERR_NO_SPASE) << "No space to upgrade";
        QTest::newRow("ERR_CONNECT") << QByteArray("ERR_CONNECT") << int(rursERR_CONNECT)
                                     << "Error on connect to server";
        QTest::newRow("ERR_DOWNLOAD") << QByteArray("ERR_DOWNLOAD") << int(rursERR_DOWNLOAD) << "Error on downloading";
        QTest::newRow("CANCEL") << QByteArray("CANCEL") << int(rursCancel) << "";
        QTest::newRow("wrong case") << QByteArray("Downloading") << int(rursERR_UNKNOWN) << "Unknown error";
        QTest::newRow("REBOOT is not the text") << QByteArray("REBOOT") << int(rursERR_UNKNOWN) << "Unknown error";
        QTest::newRow("empty") << QByteArray("") << int(rursERR_UNKNOWN) << "Unknown error";
    }
    void upgradeStates()
    {
        QFETCH(QByteArray, state);
        QFETCH(int, expected);
        QFETCH(QString, tip);
        bool ok = false;
        auto r = parsed<TParse_TCP_RemoteResUpgrade_Report>(upgradeBody(state, "10%", R"("8000")"), &ok);
        // DoParse succeeds even for unknown or empty states, so the state never fails the report.
        QVERIFY(ok);
        // StateStr keeps the raw text whatever enum it mapped to.
        QCOMPARE(r->StateStr(), state);
        QCOMPARE(int(r->State()), expected);
        QCOMPARE(r->TipStr(), tip);
    }

    // Turns the RATES text into a whole percent. The rows round halves to even: 37.5 gives 38,
    // 36.5 gives 36 and 0.5 gives 0, while 36.6 gives 37. The percent sign is optional ("42" gives
    // 42). "12,5%" gives 12, and empty or "n/a" give 0.
    void downloadPercent_data()
    {
        QTest::addColumn<QByteArray>("rates");
        QTest::addColumn<int>("percent");
        QTest::newRow("37.5%") << QByteArray("37.5%") << 38;
        QTest::newRow("36.5%: halves to even") << QByteArray("36.5%") << 36;
        QTest::newRow("0.5%") << QByteArray("0.5%") << 0;
        QTest::newRow("empty") << QByteArray("") << 0;
        QTest::newRow("100%") << QByteArray("100%") << 100;
        QTest::newRow("no percent sign") << QByteArray("42") << 42;
        QTest::newRow("36.6") << QByteArray("36.6%") << 37;
        QTest::newRow("comma") << QByteArray("12,5%") << 12;
        QTest::newRow("not a number") << QByteArray("n/a") << 0;
    }
    void downloadPercent()
    {
        QFETCH(QByteArray, rates);
        QFETCH(int, percent);
        // Rates() returns the text unchanged, including its "%" sign.
        auto r = parsed<TParse_TCP_RemoteResUpgrade_Report>(upgradeBody("DOWNLOADING", rates, R"("8000")"));
        QCOMPARE(r->Rates(), rates);
        QCOMPARE(r->DownloadPercent(), percent);
    }

    // RES_NBR may be an empty string (ResID 0), a numeric string or a JSON number. "R8000" fails
    // the parse and ResID stays 0.
    void upgradeResNbr_data()
    {
        QTest::addColumn<QByteArray>("resNbr");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("id");
        QTest::newRow("empty text") << QByteArray(R"("")") << true << 0;
        QTest::newRow("numeric string") << QByteArray(R"("8200")") << true << 8200;
        QTest::newRow("number") << QByteArray("8100") << true << 8100;
        QTest::newRow("not an integer") << QByteArray(R"("R8000")") << false << 0;
    }
    void upgradeResNbr()
    {
        QFETCH(QByteArray, resNbr);
        QFETCH(bool, ok);
        QFETCH(int, id);
        bool parsedOk = !ok;
        auto r = parsed<TParse_TCP_RemoteResUpgrade_Report>(upgradeBody("CHECK_OK", "1%", resNbr), &parsedOk);
        QCOMPARE(parsedOk, ok);
        // ResID is checked before the early return, so the failing row also confirms it stays 0.
        QCOMPARE(r->ResID(), id);
        if (!ok)
            return;
        QCOMPARE(r->ServerIP(), QByteArray("10.0.0.2"));
        // Dev_Nbr and BD_RM_MS_Nbr both come from DeviceNbr. Its last two digits "50" give MS_Nbr,
        // and the tests expect dtVM for this number.
        QCOMPARE(r->Dev_Nbr(), QByteArray("0001010150"));
        QCOMPARE(r->BD_RM_MS_Nbr(), QByteArray("0001010150"));
        QCOMPARE(r->MS_Nbr(), QByteArray("50"));
        QCOMPARE(r->DeviceType(), dtVM);
        const auto device = r->ToDevice();
        QCOMPARE(device->IP_Addr(), QByteArray("10.0.0.50"));
        QCOMPARE(device->DeviceType(), dtVM);
        QCOMPARE(device->BD_RM_MSStr(), QByteArray("0001010150"));
    }

    void upgradeUsesItsOwnAddressKey()
    {
        QByteArray body = upgradeBody("CHECK_OK", "1%", "1");
        // Renaming the key to the reboot report's "IP_ADDR" leaves the required "IP_Addr" missing.
        // IP_STATIC, read before it, still gives "DHCP", while the address stays empty.
        body.replace(R"("IP_Addr")", R"("IP_ADDR")");
        bool ok = true;
        auto r = parsed<TParse_TCP_RemoteResUpgrade_Report>(body, &ok);
        QVERIFY(!ok);
        QCOMPARE(r->IP_Type(), QByteArray("DHCP"));
        QVERIFY(r->IP_Address().isEmpty());
    }

    // A ten-digit DeviceNbr splits into parts and gives a device type. An eight-digit one leaves
    // the parts empty and the type dtUnknown, yet DoParse succeeds in both cases.
    void resDownloadRequest_data()
    {
        QTest::addColumn<QByteArray>("nbr");
        QTest::addColumn<bool>("split");
        QTest::newRow("ten digits") << QByteArray("0001000001") << true;
        QTest::newRow("eight digits") << QByteArray("00010000") << false;
    }
    void resDownloadRequest()
    {
        QFETCH(QByteArray, nbr);
        QFETCH(bool, split);
        bool ok = false;
        // The download request uses the lower-case key "res_nbr", and the text "8000" gives ResID
        // 8000.
        auto r = parsed<TParse_TCP_ResDownlaod_REQ>(downloadBody(nbr, R"(,"res_nbr":"8000")"), &ok);
        QVERIFY(ok);
        QCOMPARE(r->Dev_Nbr(), nbr);
        QCOMPARE(r->ResID(), 8000);
        // DevTypeStr "DS" comes from deviceType "3" and does not depend on the length of the
        // number.
        QCOMPARE(r->DevTypeStr(), QByteArray("DS"));
        QCOMPARE(r->BootTime(), QStringLiteral("b"));
        const auto device = r->ToDevice();
        if (split) {
            QCOMPARE(r->BD_RM_MSStr(), nbr);
            QCOMPARE(device->BD_RM_MSStr(), nbr);
            QCOMPARE(device->DeviceType(), dtDS);
            QCOMPARE(device->Name2(), QStringLiteral("Tor"));
        } else {
            QVERIFY(r->BD_RM_MSStr().isEmpty());
            QVERIFY(device->BD_Nbr().isEmpty() && device->RM_Nbr().isEmpty() && device->MS_Nbr().isEmpty());
            QCOMPARE(device->DeviceType(), dtUnknown);
        }
    }

    void resDownloadRequestResNbr()
    {
        bool ok = false;
        // res_nbr as a JSON number is accepted, an absent key gives ResID 0, and non-numeric text
        // fails the parse.
        auto number = parsed<TParse_TCP_ResDownlaod_REQ>(downloadBody("0001000001", R"(,"res_nbr":8100)"), &ok);
        QVERIFY(ok);
        QCOMPARE(number->ResID(), 8100);
        auto absent = parsed<TParse_TCP_ResDownlaod_REQ>(downloadBody("0001000001", ""), &ok);
        QVERIFY(ok);
        QCOMPARE(absent->ResID(), 0);
        // The message is thrown away; only ok is checked.
        parsed<TParse_TCP_ResDownlaod_REQ>(downloadBody("0001000001", R"(,"res_nbr":"x")"), &ok);
        QVERIFY(!ok);
        // The key differs in case from the upgrade report's.
        auto upper = parsed<TParse_TCP_ResDownlaod_REQ>(downloadBody("0001000001", R"(,"RES_NBR":"8000")"), &ok);
        QVERIFY(ok);
        QCOMPARE(upper->ResID(), 0);
    }

    void shellReport()
    {
        bool ok = false;
        // The body holds the JSON escapes "\n" and "\/". LogStr returns them decoded, as a newline
        // and a plain slash. SHELL_REPORT is optional: without it LogStr is empty and the parse
        // still succeeds.
        auto r = parsed<TParse_TCP_Shell_Report>(
            R"({"MFG_SN":"SN1","IP_Addr":"10.0.0.9","DeviceNbr":"0001010101","SHELL_REPORT":"total 0\n\/tmp"})", &ok);
        QVERIFY(ok);
        QCOMPARE(r->LogStr(), QStringLiteral("total 0\n/tmp"));
        auto empty = parsed<TParse_TCP_Shell_Report>(R"({"MFG_SN":"SN1"})", &ok);
        QVERIFY(ok);
        QVERIFY(empty->LogStr().isEmpty());
    }

    // The whole path of a relayed report: 03 01 frame, inner code in front of the JSON.
    void relayedFrameReachesItsClass_data()
    {
        QTest::addColumn<QByteArray>("inner");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("kept");
        // Each row gives the two-byte inner code that comes before the JSON. A reboot body that is
        // not JSON is kept, as in invalidJsonReportsAreKeptEmpty. Valid JSON that lacks reboot's
        // required keys makes BuildRecvParse drop the parse.
        QTest::newRow("tip") << QByteArray("\xA0\x2D", 2) << QByteArray(R"({"MFG_SN":"SN1"})") << true;
        QTest::newRow("shell") << QByteArray("\x04\x05", 2) << QByteArray(R"({"SHELL_REPORT":"ok"})") << true;
        QTest::newRow("reboot, not JSON: kept empty") << QByteArray("\x04\x02", 2) << QByteArray("??") << true;
        QTest::newRow("reboot lacking keys: dropped") << QByteArray("\x04\x02", 2) << QByteArray(R"({"MFG_SN":"SN1"})")
                                                      << false;
    }
    void relayedFrameReachesItsClass()
    {
        QFETCH(QByteArray, inner);
        QFETCH(QByteArray, body);
        QFETCH(bool, kept);
        TParseManager manager;
        // Registration fills the manager with the parse classes that BuildRecvParse looks up by
        // inner code.
        RegisterTCPParseClasses(manager);

        const QByteArray payload = inner + body;
        // Six fixed header bytes; the length and checksum are appended after them.
        QByteArray frame("\x03\x01\x00\x07\x00\x00", 6);
        // The length counts the ten header bytes (six fixed, two length, two checksum) plus the
        // payload. For the tip row the payload is 2 + 16 = 18 bytes, so the length is 28, written
        // as 0x00 0x1C.
        const int length = 10 + payload.size();
        // The length is written big-endian, high byte first.
        frame.append(char(length >> 8)).append(char(length & 0xFF));
        quint16 sum = 0;
        // The checksum is the 16-bit sum of the payload bytes only, wrapping modulo 65536. Each
        // byte is cast to quint8 so values above 0x7F add as positive numbers. The sum is then
        // written big-endian.
        for (const char c : payload)
            sum = quint16(sum + quint8(c));
        frame.append(char(sum >> 8)).append(char(sum & 0xFF));
        frame.append(payload);

        TTCPCmd cmd;
        QVERIFY(cmd.setCmdStr(frame));
        // BuildRecvParse returns whether a parse object was kept. In both cases CmdCodeStr reports
        // the inner code, not the outer 03 01.
        QCOMPARE(cmd.BuildRecvParse(manager), kept);
        QCOMPARE(cmd.CmdCodeStr(), inner);
        if (!kept) {
            QVERIFY(cmd.Parse() == nullptr);
            return;
        }
        QVERIFY(cmd.Parse() != nullptr);
        // The kept parse receives only the JSON that follows the inner code.
        QCOMPARE(cmd.Parse()->CmdData(), body);
        // The parse's class is the one registered under "PT" for this inner code.
        QCOMPARE(cmd.Parse()->parseClass(), manager.GetParseClass(QStringLiteral("PT"), inner));
        // dynamic_cast confirms the concrete class for the tip and shell rows before their fields
        // are read.
        if (inner == QByteArray("\xA0\x2D", 2))
            QCOMPARE(dynamic_cast<TParse_TCP_Tip_REQ *>(cmd.Parse())->MFG_SN(), QByteArray("SN1"));
        if (inner == QByteArray("\x04\x05", 2))
            QCOMPARE(dynamic_cast<TParse_TCP_Shell_Report *>(cmd.Parse())->LogStr(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(TestMsgNotify)
#include "tst_msg_notify.moc"
