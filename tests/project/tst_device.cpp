/*
 * Qt Test cases for TDevice. They cover the defaults of a new record, what Assign and Clone copy
 * or leave out, the change checks that compare two devices, and parsing of LAN and WAN state JSON.
 * The fill helper sets the same data fields on any device, so two filled devices start equal and
 * each case can vary a single field.
 */
#include "project/TDevice.h"
#include "project/TDevices.h"

#include <QtTest>

using namespace kerno;

class TstDevice : public QObject
{
    Q_OBJECT

private slots:
    void newRecord();
    void assignKeepsIdentityAndState();
    void cloneCopiesDataNotNetworkBlocks();
    void checkChange_data();
    void checkChange();
    void lanState_data();
    void lanState();
    void wanState();
    void stateWithNonStringValueFails();
};

// Sets every data field the copy and comparison tests look at, with identical values each call.
static void fill(TDevice &d)
{
    d.setDeviceType(dtIM);
    d.setBD_RM_MSStr("0001010102");
    d.setName(QStringLiteral("Flat 101"));
    d.setName2(QStringLiteral("Wohnung 101 \u00e4"));
    d.setMFG_SN("SN-1");
    d.setIP_Type("STATIC");
    d.setIP_Addr("192.168.1.10");
    d.setIP_Mask("255.255.255.0");
    d.setIP_Gateway("192.168.1.1");
    d.setLocal_Nbr("101");
    d.setGlobal_Nbr("10101");
    d.setBrief(QStringLiteral("note"));
    d.setBootTime("12:00");
    d.setDeviceModel("M-7");
}

// A new device gets a 32-character ID of its own with no lower-case letters, type dtCGL, no
// check-change type, normal state, no attached blocks and DS number 0.
void TstDevice::newRecord()
{
    TDevice a;
    TDevice b;
    QCOMPARE(a.ID().size(), 32);
    QVERIFY(a.ID() != b.ID());
    QCOMPARE(a.ID(), a.ID().toUpper());
    QCOMPARE(a.DeviceType(), dtCGL);
    QCOMPARE(a.CheckChangeType(), dcctNone);
    QCOMPARE(a.CheckChangeTypeStr(), QByteArray("None"));
    QCOMPARE(a.State(), dsNormal);
    QVERIFY(!a.About() && !a.LanState() && !a.WanState() && !a.Devices());
    QCOMPARE(a.FirmInfo().CodeSize(), 0);
    QCOMPARE(a.DS_Nbr(), 0);
}

// Assign copies the data fields but keeps the target's ID, DS number, state and IP-loaded flag;
// afterwards CheckChange against the source reports no change.
void TstDevice::assignKeepsIdentityAndState()
{
    TDevice from;
    fill(from);
    from.setDS_Nbr(7);
    TDevice to;
    const QByteArray id = to.ID();
    to.setDS_Nbr(3);
    to.setState(dsReboot);
    to.setIPLoaded(true);
    to.Assign(from);
    QCOMPARE(to.ID(), id);
    QCOMPARE(to.DS_Nbr(), 3);
    QCOMPARE(to.State(), dsReboot);
    QVERIFY(to.IPLoaded());
    QVERIFY(!to.CheckChange(from));
    QCOMPARE(to.MFG_SN(), QByteArray("SN-1"));
    QCOMPARE(to.Brief(), from.Brief());
    QCOMPARE(to.BootTime(), QByteArray("12:00"));
    QCOMPARE(to.DeviceModel(), QByteArray("M-7"));
    QCOMPARE(to.DeviceType(), dtIM);
}

// Clone gives a new ID and no owning list and drops the LAN and WAN state. It copies the flags,
// state, a separate About block, and the firmware app version and code size.
void TstDevice::cloneCopiesDataNotNetworkBlocks()
{
    TDevices list;
    TDevice *d = list.QuickAdd("02");
    fill(*d);
    d->setDS_Nbr(5);
    d->setInfoLoaded(true);
    d->setIPLoaded(true);
    d->setCheckChangeType(dcctChanged);
    d->setState(dsDownloading);
    auto about = std::make_unique<TDeviceAbout>();
    about->setSW_Ver("V1.2");
    about->setSerialNo("S9");
    d->setAbout(std::move(about));
    d->FirmInfo().setAppVer("3.4");
    d->FirmInfo().setCodeSize(1234);
    d->FirmInfo().setDevModel("DM");
    QVERIFY(d->ExtractLanState(R"({"IP":"1.2.3.4"})"));
    QVERIFY(d->ExtractWanState(R"({"SSID":"x"})"));

    // Clone returns an owned unique_ptr that is not added to any list.
    const std::unique_ptr<TDevice> c = d->Clone();
    QVERIFY(c->ID() != d->ID());
    QCOMPARE(c->Devices(), nullptr);
    QVERIFY(!c->LanState());
    QVERIFY(!c->WanState());
    QVERIFY(!c->CheckChange(*d));
    QCOMPARE(c->DS_Nbr(), 5);
    QVERIFY(c->InfoLoaded());
    QVERIFY(c->IPLoaded());
    QCOMPARE(c->CheckChangeType(), dcctChanged);
    QCOMPARE(c->State(), dsDownloading);
    QCOMPARE(c->MFG_SN(), QByteArray("SN-1"));
    QVERIFY(c->About() && c->About() != d->About());
    QCOMPARE(c->About()->SW_Ver(), QByteArray("V1.2"));
    QCOMPARE(c->About()->SerialNo(), QByteArray("S9"));
    QCOMPARE(c->FirmInfo().AppVer(), QByteArray("3.4"));
    QCOMPARE(c->FirmInfo().CodeSize(), 1234);
    // The model of the firmware block is not part of the copy.
    QVERIFY(c->FirmInfo().DevModel().isEmpty());
    // The clone is free: the list still holds just the original.
    QCOMPARE(list.Count(), 1);
}

// Each row changes one field of a second filled device and gives the expected results of
// CheckChange, IsDevNbrChanged and IsIPChanged. Serial and Brief changes are ignored, and a name
// differing only in case counts as changed.
void TstDevice::checkChange_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("nbrChanged");
    QTest::addColumn<bool>("ipChanged");
    QTest::newRow("same") << "" << false << false << false;
    QTest::newRow("number") << "nbr" << true << true << false;
    QTest::newRow("name") << "name" << true << false << false;
    QTest::newRow("name2") << "name2" << true << false << false;
    QTest::newRow("local") << "local" << true << false << false;
    QTest::newRow("global") << "global" << true << false << false;
    QTest::newRow("ip type") << "iptype" << true << false << true;
    QTest::newRow("ip addr") << "ipaddr" << true << false << true;
    QTest::newRow("ip mask") << "ipmask" << true << false << true;
    QTest::newRow("gateway") << "gateway" << true << false << true;
    // Not part of the comparison.
    QTest::newRow("serial") << "sn" << false << false << false;
    QTest::newRow("brief") << "brief" << false << false << false;
    QTest::newRow("name case") << "namecase" << true << false << false;
}

void TstDevice::checkChange()
{
    QFETCH(QString, field);
    QFETCH(bool, changed);
    QFETCH(bool, nbrChanged);
    QFETCH(bool, ipChanged);
    TDevice a;
    fill(a);
    TDevice b;
    fill(b);
    // Changing the last digit of 0001010102 to 3 alters only the number key.
    if (field == "nbr") b.setBD_RM_MSStr("0001010103");
    if (field == "name") b.setName("Other");
    if (field == "namecase") b.setName(a.Name().toUpper());
    if (field == "name2") b.setName2("Other");
    if (field == "local") b.setLocal_Nbr("1");
    if (field == "global") b.setGlobal_Nbr("1");
    if (field == "iptype") b.setIP_Type("DHCP");
    if (field == "ipaddr") b.setIP_Addr("192.168.1.11");
    if (field == "ipmask") b.setIP_Mask("255.255.0.0");
    if (field == "gateway") b.setIP_Gateway("192.168.1.254");
    if (field == "sn") b.setMFG_SN("SN-2");
    if (field == "brief") b.setBrief("x");
    QCOMPARE(a.CheckChange(b), changed);
    QCOMPARE(a.IsDevNbrChanged(b), nbrChanged);
    QCOMPARE(a.IsIPChanged(b), ipChanged);
}

// A field missing from the JSON reads as "-". Empty, unparsable or non-object input gives "-"
// everywhere while the call still succeeds, and leading or trailing whitespace is tolerated.
void TstDevice::lanState_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QStringList>("expected"); // link, act, mac, ip, mask, gateway
    QTest::newRow("full") << QByteArray(R"({"Link State":"Up","Act Type":"100M","MAC":"00:11","IP":"10.0.0.2","MASK":"255.0.0.0","GATEWAY":"10.0.0.1"})")
                          << QStringList{"Up", "100M", "00:11", "10.0.0.2", "255.0.0.0", "10.0.0.1"};
    QTest::newRow("no gateway, blanks around") << QByteArray("  {\"IP\":\"10.0.0.2\"}\r\n")
                                               << QStringList{"-", "-", "-", "10.0.0.2", "-", "-"};
    QTest::newRow("empty") << QByteArray() << QStringList{"-", "-", "-", "-", "-", "-"};
    QTest::newRow("unparsable") << QByteArray("{\"IP\":") << QStringList{"-", "-", "-", "-", "-", "-"};
    QTest::newRow("not an object") << QByteArray("[1,2]") << QStringList{"-", "-", "-", "-", "-", "-"};
    // Keys are matched case-sensitively, so the lower-case ip key is ignored.
    QTest::newRow("other keys") << QByteArray(R"({"ip":"1.1.1.1","Extra":"x"})")
                                << QStringList{"-", "-", "-", "-", "-", "-"};
}

void TstDevice::lanState()
{
    QFETCH(QByteArray, json);
    QFETCH(QStringList, expected);
    TDevice d;
    // A stale reading must not survive a new one.
    QVERIFY(d.ExtractLanState(R"({"Link State":"Old","Act Type":"Old","MAC":"Old","IP":"Old","MASK":"Old","GATEWAY":"Old"})"));
    QVERIFY(d.ExtractLanState(json));
    const TDeviceLanState *s = d.LanState();
    QVERIFY(s);
    const QStringList got{s->LinkState(), s->ActType(), QString::fromUtf8(s->Mac()), QString::fromUtf8(s->IPAddr()),
                          QString::fromUtf8(s->IPMask()), QString::fromUtf8(s->IPGateway())};
    QCOMPARE(got, expected);
}

// WAN parsing fills only the WAN block; the gateway missing from the JSON reads as "-", and the
// LAN block stays unset.
void TstDevice::wanState()
{
    TDevice d;
    QVERIFY(d.ExtractWanState(R"({"Switch":"On","Connect":"Yes","SSID":"Site","Signal Level":"-40","MAC":"AA","IP":"10.1.1.1","MASK":"255.255.0.0"})"));
    const TDeviceWanState *s = d.WanState();
    QVERIFY(s);
    QCOMPARE(s->Switch(), QStringLiteral("On"));
    QCOMPARE(s->Connect(), QStringLiteral("Yes"));
    QCOMPARE(s->SSID(), QStringLiteral("Site"));
    QCOMPARE(s->SignalLevel(), QStringLiteral("-40"));
    QCOMPARE(s->Mac(), QByteArray("AA"));
    QCOMPARE(s->IPAddr(), QByteArray("10.1.1.1"));
    QCOMPARE(s->IPMask(), QByteArray("255.255.0.0"));
    QCOMPARE(s->IPGateway(), QByteArray("-"));
    QVERIFY(!d.LanState());
}

// A number where a string is expected makes the extract fail with an error naming the key. The
// state block is still created but reads "-", even for IP, which was a valid string, so nothing
// from the failed parse is kept.
void TstDevice::stateWithNonStringValueFails()
{
    TDevice d;
    const Result<void> r = d.ExtractLanState(R"({"IP":"10.0.0.2","MASK":24})");
    QVERIFY(!r);
    QVERIFY2(r.error().contains("MASK"), qPrintable(r.error()));
    QCOMPARE(d.LanState()->IPAddr(), QByteArray("-"));
    const Result<void> w = d.ExtractWanState(R"({"Signal Level":-40})");
    QVERIFY(!w);
    QVERIFY2(w.error().contains("Signal Level"), qPrintable(w.error()));
    QCOMPARE(d.WanState()->SignalLevel(), QStringLiteral("-"));
}

QTEST_GUILESS_MAIN(TstDevice)
#include "tst_device.moc"
