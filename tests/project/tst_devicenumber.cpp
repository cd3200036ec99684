/*
 * Table-driven checks of device-number rules: validation, type from number, type names both ways,
 * the DS number derived from type and MS, display forms, parsing typed text, and partial writes
 * through TDevice's combined setter. A number is ten characters: a four-digit BD, a four-digit RM
 * and a two-digit MS, shown as "0002 0001(01)". Each _data slot builds rows that the slot of the
 * same name fetches by column.
 */
#include "project/DeviceNumber.h"
#include "project/DeviceType.h"
#include "project/TDevice.h"

#include <QtTest>

using namespace kerno;

// Needed so TDeviceType can be used as a QTest column type.
Q_DECLARE_METATYPE(kerno::TDeviceType)

class TstDeviceNumber : public QObject
{
    Q_OBJECT

private slots:
    void validate_data();
    void validate();
    void typeByNbr_data();
    void typeByNbr();
    void typeNames_data();
    void typeNames();
    void typeNamesGiven();
    void derivedDS_data();
    void derivedDS();
    void devTypeCode();
    void display();
    void fromText_data();
    void fromText();
    void setNumberPartially_data();
    void setNumberPartially();
};

void TstDeviceNumber::validate_data()
{
    QTest::addColumn<QByteArray>("nbr");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<QString>("message");
    // An invalid number gets this prefix followed by the number itself; a wrong length gets a
    // separate message without the number.
    const QString bad = QStringLiteral("Invalid BD_RM_MS_Nbr! ");
    const QString len = QStringLiteral("The length of BD_RM_MS_Nbr must be 10");
    // Site common area: room must be 0000, MS not 00/49/50/99.
    QTest::newRow("site CDS 01") << QByteArray("0000000001") << false << QString();
    QTest::newRow("site CGL 51") << QByteArray("0000000051") << false << QString();
    QTest::newRow("site 98") << QByteArray("0000000098") << false << QString();
    QTest::newRow("site 50") << QByteArray("0000000050") << true << bad + "0000000050";
    QTest::newRow("site 49") << QByteArray("0000000049") << true << bad + "0000000049";
    QTest::newRow("site 00") << QByteArray("0000000000") << true << bad + "0000000000";
    QTest::newRow("site 99") << QByteArray("0000000099") << true << bad + "0000000099";
    // A site number with a non-zero room is refused even though its MS, 01, is allowed.
    QTest::newRow("site with room") << QByteArray("0000010101") << true << bad + "0000010101";
    QTest::newRow("site room 0001") << QByteArray("0000000101") << true << bad + "0000000101";
    // Building common area.
    QTest::newRow("bd DS 01") << QByteArray("0001000001") << false << QString();
    QTest::newRow("bd GL 60") << QByteArray("0001000060") << false << QString();
    QTest::newRow("bd 50") << QByteArray("0001000050") << true << bad + "0001000050";
    QTest::newRow("bd 49") << QByteArray("0001000049") << true << bad + "0001000049";
    QTest::newRow("bd 00") << QByteArray("0001000000") << true << bad + "0001000000";
    QTest::newRow("bd 99") << QByteArray("0001000099") << true << bad + "0001000099";
    // Room: 01..32 or 50..72.
    QTest::newRow("room 01") << QByteArray("0001010101") << false << QString();
    QTest::newRow("room 32") << QByteArray("0001010132") << false << QString();
    // 33 and 49 lie in the gap between the two accepted room ranges.
    QTest::newRow("room 33") << QByteArray("0001010133") << true << bad + "0001010133";
    QTest::newRow("room 49") << QByteArray("0001010149") << true << bad + "0001010149";
    QTest::newRow("room VM 50") << QByteArray("0001010150") << false << QString();
    QTest::newRow("room OS 72") << QByteArray("0001010172") << false << QString();
    QTest::newRow("room 73") << QByteArray("0001010173") << true << bad + "0001010173";
    QTest::newRow("room 00") << QByteArray("0001010100") << true << bad + "0001010100";
    // Shape.
    QTest::newRow("nine digits") << QByteArray("000101010") << true << len;
    QTest::newRow("eleven digits") << QByteArray("00010101011") << true << len;
    QTest::newRow("empty") << QByteArray() << true << len;
    // Non-digits in a ten-character number get the general message with the number.
    QTest::newRow("letter") << QByteArray("00010101A1") << true << bad + "00010101A1";
    QTest::newRow("sign") << QByteArray("0001-10101") << true << bad + "0001-10101";
    QTest::newRow("blank") << QByteArray("0001 10101") << true << bad + "0001 10101";
}

void TstDeviceNumber::validate()
{
    QFETCH(QByteArray, nbr);
    QFETCH(bool, invalid);
    QFETCH(QString, message);
    // got starts non-empty, so the test shows the call overwrites it, and clears it for a valid
    // number.
    QString got = QStringLiteral("stale");
    // The return value is true when the number is invalid.
    QCOMPARE(ValidateDeviceNbr(nbr, got), invalid);
    QCOMPARE(got, message);
}

void TstDeviceNumber::typeByNbr_data()
{
    QTest::addColumn<QByteArray>("nbr");
    QTest::addColumn<TDeviceType>("type");
    QTest::newRow("site 01") << QByteArray("0000000001") << dtCDS;
    // Site MS 50 reads as CDS although validation refuses it. Type detection does not validate,
    // and room MS 49 below likewise reads as IM.
    QTest::newRow("site 50") << QByteArray("0000000050") << dtCDS;
    QTest::newRow("site 51") << QByteArray("0000000051") << dtCGL;
    QTest::newRow("bd 01") << QByteArray("0001000001") << dtDS;
    QTest::newRow("bd 60") << QByteArray("0001000060") << dtGL;
    QTest::newRow("room 01") << QByteArray("0001010101") << dtIM;
    QTest::newRow("room 49") << QByteArray("0001010149") << dtIM;
    QTest::newRow("room 50") << QByteArray("0001010150") << dtVM;
    QTest::newRow("room 51") << QByteArray("0001010151") << dtOS;
    QTest::newRow("room 72") << QByteArray("0001010172") << dtOS;
    // A wrong length gives dtUnknown instead of a guess from part of the digits.
    QTest::newRow("short") << QByteArray("000101015") << dtUnknown;
    QTest::newRow("long") << QByteArray("00010101011") << dtUnknown;
    // The MS part cannot be read: no place to put the device.
    QTest::newRow("letters in MS") << QByteArray("00010101A1") << dtUnknown;
}

void TstDeviceNumber::typeByNbr()
{
    QFETCH(QByteArray, nbr);
    QFETCH(TDeviceType, type);
    QCOMPARE(GetDeviceTypeByNbr(nbr), type);
}

void TstDeviceNumber::typeNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<TDeviceType>("type");
    QTest::newRow("CGL") << QByteArray("CGL") << dtCGL;
    QTest::newRow("CDS") << QByteArray("CDS") << dtCDS;
    QTest::newRow("DS") << QByteArray("DS") << dtDS;
    QTest::newRow("GL") << QByteArray("GL") << dtGL;
    // GD and IOC are read as other spellings of GL and IPC, but never written.
    QTest::newRow("GD") << QByteArray("GD") << dtGL;
    QTest::newRow("IM") << QByteArray("IM") << dtIM;
    QTest::newRow("VM") << QByteArray("VM") << dtVM;
    QTest::newRow("OS") << QByteArray("OS") << dtOS;
    QTest::newRow("IPC") << QByteArray("IPC") << dtIPC;
    QTest::newRow("IOC") << QByteArray("IOC") << dtIPC;
    // Matching is exact: lower case, a leading blank and empty text all give dtUnknown.
    QTest::newRow("lower gl") << QByteArray("gl") << dtUnknown;
    QTest::newRow("Unknown") << QByteArray("Unknown") << dtUnknown;
    QTest::newRow("empty") << QByteArray() << dtUnknown;
    QTest::newRow("padded") << QByteArray(" IM") << dtUnknown;
}

void TstDeviceNumber::typeNames()
{
    QFETCH(QByteArray, name);
    QFETCH(TDeviceType, type);
    QCOMPARE(StrToDeviceType(name), type);
}

void TstDeviceNumber::typeNamesGiven()
{
    // Every type's given name reads back as that type (GD and IOC are read-only aliases).
    const QList<QByteArray> names = {"CGL", "CDS", "DS", "GL", "IM", "VM", "OS", "IPC", "Unknown"};
    // t indexes names directly, so this relies on the enum running from dtCGL at 0 to dtUnknown
    // without gaps, in the order of names.
    for (int t = dtCGL; t <= dtUnknown; ++t) {
        QCOMPARE(DeviceTypeToStr(TDeviceType(t)), names.at(t));
        QCOMPARE(StrToDeviceType(DeviceTypeToStr(TDeviceType(t))), TDeviceType(t));
    }
    // The check-change kinds have their own names.
    QCOMPARE(CheckChangeTypeStr(dcctNone), QByteArray("None"));
    QCOMPARE(CheckChangeTypeStr(dcctNew), QByteArray("New"));
    QCOMPARE(CheckChangeTypeStr(dcctOffline), QByteArray("Offline"));
    QCOMPARE(CheckChangeTypeStr(dcctChanged), QByteArray("Changed"));
}

void TstDeviceNumber::derivedDS_data()
{
    QTest::addColumn<TDeviceType>("type");
    QTest::addColumn<QByteArray>("ms");
    QTest::addColumn<int>("ds");
    // CGL 52 → 2, GL 61 → 11 and OS 53 → 3 give MS minus 50 for those types. CDS, DS and IM use
    // the MS as it is. The VM, IPC and Unknown rows expect 1 whatever the MS.
    QTest::newRow("CGL 52") << dtCGL << QByteArray("52") << 2;
    QTest::newRow("CDS 03") << dtCDS << QByteArray("03") << 3;
    QTest::newRow("DS 04") << dtDS << QByteArray("04") << 4;
    QTest::newRow("GL 61") << dtGL << QByteArray("61") << 11;
    QTest::newRow("IM 02") << dtIM << QByteArray("02") << 2;
    QTest::newRow("VM 50") << dtVM << QByteArray("50") << 1;
    QTest::newRow("OS 53") << dtOS << QByteArray("53") << 3;
    QTest::newRow("IPC") << dtIPC << QByteArray("07") << 1;
    QTest::newRow("Unknown") << dtUnknown << QByteArray("07") << 1;
    // Types that do not need the MS number do not fail on a bad one.
    QTest::newRow("VM bad MS") << dtVM << QByteArray("x") << 1;
    // Types that need the MS give no value when it does not parse.
    QTest::newRow("IM bad MS") << dtIM << QByteArray("x1") << -1;
    QTest::newRow("OS empty MS") << dtOS << QByteArray() << -1;
}

void TstDeviceNumber::derivedDS()
{
    QFETCH(TDeviceType, type);
    QFETCH(QByteArray, ms);
    QFETCH(int, ds);
    const std::optional<int> got = DerivedDSNbr(type, ms);
    // An empty result compares as -1, so one int column covers both outcomes.
    QCOMPARE(got.value_or(-1), ds);
}

void TstDeviceNumber::devTypeCode()
{
    // Codes "1" to "4" map to type names. Anything else, including empty text or a zero-padded
    // "01", gives AC.
    QCOMPARE(DevTypeCodeToStr("1"), QByteArray("IM"));
    QCOMPARE(DevTypeCodeToStr("2"), QByteArray("OS"));
    QCOMPARE(DevTypeCodeToStr("3"), QByteArray("DS"));
    QCOMPARE(DevTypeCodeToStr("4"), QByteArray("GL"));
    QCOMPARE(DevTypeCodeToStr("5"), QByteArray("AC"));
    QCOMPARE(DevTypeCodeToStr(""), QByteArray("AC"));
    QCOMPARE(DevTypeCodeToStr("01"), QByteArray("AC"));
}

void TstDeviceNumber::display()
{
    TDevice d;
    d.setBD_RM_MSStr("0002000101");
    // The display form is BD, a blank, RM, and MS in parentheses; the stored form is unchanged by
    // reading it.
    QCOMPARE(d.BD_RM_MSDisp(), QByteArray("0002 0001(01)"));
    QCOMPARE(d.BD_RM_MSStr(), QByteArray("0002000101"));
    // DeviceNbrDisp builds the same form from the three parts given apart.
    QCOMPARE(DeviceNbrDisp("0001", "0101", "01"), QByteArray("0001 0101(01)"));
}

void TstDeviceNumber::setNumberPartially_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("result");
    // Starting from 0001010102: each part changes only when the value reaches it.
    QTest::newRow("3 chars") << QByteArray("999") << QByteArray("0001010102");
    QTest::newRow("5 chars") << QByteArray("00030") << QByteArray("0003010102");
    QTest::newRow("8 chars") << QByteArray("00030202") << QByteArray("0003020202");
    QTest::newRow("9 chars") << QByteArray("000302025") << QByteArray("0003020202");
    QTest::newRow("10 chars") << QByteArray("0003020255") << QByteArray("0003020255");
    QTest::newRow("12 chars") << QByteArray("000302025599") << QByteArray("0003020255");
    // The setter does no digit check.
    QTest::newRow("not checked") << QByteArray("ABCDEFGHIJ") << QByteArray("ABCDEFGHIJ");
}

void TstDeviceNumber::setNumberPartially()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, result);
    TDevice d;
    // Every row starts from the same number, so only the partial write differs.
    d.setBD_RM_MSStr("0001010102");
    d.setBD_RM_MSStr(value);
    QCOMPARE(d.BD_RM_MSStr(), result);
}

void TstDeviceNumber::fromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("number"); // null: not a number
    QTest::newRow("digits") << QStringLiteral("0001010201") << QByteArray("0001010201");
    // Text may be the ten digits or the display form. Blanks around parts are ignored, and the
    // blank between BD and RM is optional.
    QTest::newRow("display") << QStringLiteral("0001 0102(01)") << QByteArray("0001010201");
    QTest::newRow("display, blanks") << QStringLiteral(" 0001  0102 ( 01 ) ") << QByteArray("0001010201");
    QTest::newRow("display, no blank") << QStringLiteral("00010102(01)") << QByteArray("0001010201");
    // Refused text gives an empty optional.
    QTest::newRow("nine digits") << QStringLiteral("000101020") << QByteArray();
    // A blank inside the plain digit form is refused.
    QTest::newRow("digits with blank") << QStringLiteral("00010 10201") << QByteArray();
    QTest::newRow("no parentheses") << QStringLiteral("0001 0102 01") << QByteArray();
    // The MS in parentheses must be exactly two digits.
    QTest::newRow("three-digit MS") << QStringLiteral("0001 0102(001)") << QByteArray();
    QTest::newRow("serial") << QStringLiteral("SN-0001") << QByteArray();
    QTest::newRow("address") << QStringLiteral("10.0.0.1") << QByteArray();
}

void TstDeviceNumber::fromText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, number);
    const std::optional<QByteArray> parsed = DeviceNbrFromText(text);
    // A null expected number means the text must be refused.
    QCOMPARE(parsed.has_value(), !number.isNull());
    if (parsed)
        QCOMPARE(*parsed, number);
}

QTEST_GUILESS_MAIN(TstDeviceNumber)
#include "tst_devicenumber.moc"
