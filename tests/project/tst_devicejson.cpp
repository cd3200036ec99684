/*
 * Checks the JSON form of devices. DeviceToJson writes one ordered object per device, and
 * DevicesFromJson reads a JSON array back into a result that holds either the device list or an
 * error text. roundTrip fills every field, checks key order and the type name, then reads the
 * object back field by field. typeFromNumberWhenAbsent covers how the type is chosen, and refused
 * pairs malformed inputs with the exact error each must give.
 */
#include "project/DeviceJson.h"
#include "project/TDevice.h"

#include <QtTest>

#include <nlohmann/json.hpp>

using namespace kerno;

class TstDeviceJson : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void typeFromNumberWhenAbsent();
    void refused_data();
    void refused();
};

void TstDeviceJson::roundTrip()
{
    TDevice device;
    // The last two digits, 50, are an MS that type detection reads as VM, so the type set below
    // agrees with the number.
    device.setBD_RM_MSStr("0001010150");
    device.setMFG_SN("SN-1");
    device.setIP_Addr("10.0.0.5");
    device.setIP_Mask("255.255.255.0");
    device.setIP_Gateway("10.0.0.1");
    device.setIP_Type("STATIC");
    device.setName(QStringLiteral("Hall"));
    // Name2 mixes accented Latin and CJK text, so the comparisons below show UTF-8 surviving the
    // std::string round trip.
    device.setName2(QStringLiteral("Entr\u00e9e \u5927\u5385"));
    device.setDeviceType(dtVM);
    device.setDeviceModel("M-200");
    device.setBootTime("2024-01-02 03:04:05");
    device.setLocal_Nbr("101");
    device.setGlobal_Nbr("10101");

    // ordered_json keeps keys in insertion order, which is what makes the key order comparable.
    const nlohmann::ordered_json object = DeviceToJson(device);
    // The key order is part of the printed form.
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    QCOMPARE(keys, (std::vector<std::string>{"number", "mfg_sn", "ip", "mask", "gateway", "ip_type", "name", "name2",
                                             "type", "model", "boot_time", "local", "global"}));
    // The type is written by its name, not its enum value.
    QCOMPARE(object["type"].get<std::string>(), std::string("VM"));
    QCOMPARE(QString::fromStdString(object["name2"].get<std::string>()), device.Name2());

    // DevicesFromJson reads only the array form, so the single object is wrapped first.
    const std::string text = nlohmann::ordered_json::array({object}).dump();
    auto back = DevicesFromJson(QByteArray::fromStdString(text));
    // The result holds the list or an error message, and the message is printed if reading fails.
    QVERIFY2(back.ok(), qPrintable(back.error()));
    QCOMPARE(back->size(), std::size_t(1));
    // The list holds pointers, hence the dereference of front().
    const TDevice &read = *back->front();
    QCOMPARE(read.BD_RM_MSStr(), QByteArray("0001010150"));
    QCOMPARE(read.MFG_SN(), device.MFG_SN());
    QCOMPARE(read.IP_Addr(), device.IP_Addr());
    QCOMPARE(read.IP_Mask(), device.IP_Mask());
    QCOMPARE(read.IP_Gateway(), device.IP_Gateway());
    QCOMPARE(read.IP_Type(), device.IP_Type());
    QCOMPARE(read.Name(), device.Name());
    QCOMPARE(read.Name2(), device.Name2());
    QCOMPARE(read.DeviceType(), dtVM);
    QCOMPARE(read.DeviceModel(), device.DeviceModel());
    QCOMPARE(read.BootTime(), device.BootTime());
    QCOMPARE(read.Local_Nbr(), device.Local_Nbr());
    QCOMPARE(read.Global_Nbr(), device.Global_Nbr());
}

void TstDeviceJson::typeFromNumberWhenAbsent()
{
    // The first element has no type, so it is taken from the number: MS 60 in a building common
    // area gives GL. The second names a type that does not exist; it becomes dtUnknown instead of
    // IM, which its number would give, and the read still succeeds.
    auto read = DevicesFromJson(R"([{"number":"0001000060"},{"number":"0001010101","type":"Bogus"}])");
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->at(0)->DeviceType(), dtGL);
    // An absent optional field reads as an empty byte array.
    QCOMPARE(read->at(0)->MFG_SN(), QByteArray());
    QCOMPARE(read->at(1)->DeviceType(), dtUnknown);
}

void TstDeviceJson::refused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error");
    // Each row gives the whole error text. Elements are counted from 1, so the second element is
    // "device 2".
    QTest::newRow("not json") << QByteArray("[{") << QStringLiteral("it is not valid JSON");
    QTest::newRow("object, not array") << QByteArray(R"({"number":"0001010101"})")
                                       << QStringLiteral("it is not a JSON array of devices");
    QTest::newRow("element not object") << QByteArray(R"([{"number":"0001010101"}, 5])")
                                        << QStringLiteral("device 2: it is not a JSON object");
    QTest::newRow("no number") << QByteArray(R"([{"mfg_sn":"A"}])") << QStringLiteral("device 1: it has no \"number\"");
    QTest::newRow("short number") << QByteArray(R"([{"number":"000101010"}])")
                                  << QStringLiteral("device 1: its \"number\" \"000101010\" is not ten decimal digits");
    QTest::newRow("letter in number") << QByteArray(R"([{"number":"00010101A1"}])")
                                      << QStringLiteral("device 1: its \"number\" \"00010101A1\" is not ten decimal digits");
    // A number given as a JSON integer is refused for its type, not converted.
    QTest::newRow("number as integer") << QByteArray(R"([{"number":1010101}])")
                                       << QStringLiteral("device 1: the value of \"number\" is not a string");
    QTest::newRow("serial as integer") << QByteArray(R"([{"number":"0001010101","mfg_sn":12}])")
                                       << QStringLiteral("device 1: the value of \"mfg_sn\" is not a string");
}

void TstDeviceJson::refused()
{
    QFETCH(QByteArray, text);
    const auto read = DevicesFromJson(text);
    QVERIFY(!read.ok());
    // QTEST compares the error with the row's "error" column.
    QTEST(read.error(), "error");
}

QTEST_GUILESS_MAIN(TstDeviceJson)
#include "tst_devicejson.moc"
