/*
 * Qt Test cases for the project containers: room and building lists kept sorted by number, lookups
 * by number, display texts, common-area creation, device searches, XML loading with
 * required-attribute errors, and a save-then-load round trip. Each slot builds its own TProject or
 * TBuilding, so no state passes between cases. Data-driven slots pair a _data function whose
 * columns are fetched by name in the test. XML cases parse text with pugixml, hand the named child
 * node to LoadFromNode, and then check either the returned Result error text or the loaded fields.
 */
#include "project/TBDCommonArea.h"
#include "project/TBuilding.h"
#include "project/TBuildings.h"
#include "project/TCommonArea.h"
#include "project/TDevice.h"
#include "project/TIPC.h"
#include "project/TProject.h"
#include "project/TRooms.h"

#include <QtTest>

#include <pugixml.hpp>

#include <sstream>

using namespace kerno;

// QTest runs each private slot as one test function; a slot with a _data twin runs once per row
// added there.
class TstContainers : public QObject
{
    Q_OBJECT

private slots:
    void roomsSortAdd_data();
    void roomsSortAdd();
    void buildingsSortAddAndLookupAtScale();
    void keyChangeKeepsLookupsRight();
    void dispTexts();
    void addCommonArea_data();
    void addCommonArea();
    void findDevices();
    void buildingXml_data();
    void buildingXml();
    void commonAreaDefaults();
    void ipcXml_data();
    void ipcXml();
    void roundTrip();
};

// Collects room numbers in list order, so comparing against an expected list checks both content
// and sort order at once.
static QByteArrayList roomNbrs(const TRooms &rooms)
{
    QByteArrayList out;
    for (const auto &room : rooms)
        out << room->RM_Nbr();
    return out;
}

void TstContainers::roomsSortAdd_data()
{
    QTest::addColumn<QByteArrayList>("added");
    QTest::addColumn<QByteArrayList>("sorted");
    // Duplicates are kept, not merged; the test also checks that equal numbers stay in the order
    // they were added.
    QTest::newRow("0102 0101 0102") << QByteArrayList{"0102", "0101", "0102"} << QByteArrayList{"0101", "0102", "0102"};
    QTest::newRow("reverse") << QByteArrayList{"0301", "0201", "0101"} << QByteArrayList{"0101", "0201", "0301"};
    QTest::newRow("equal") << QByteArrayList{"0101", "0101"} << QByteArrayList{"0101", "0101"};
    // Lookups compare packed key starts first: keys that share a start, differ only in length, or tie on
    // their first eight bytes still sort and match as whole byte strings.
    QTest::newRow("mixed lengths and long ties")
        << QByteArrayList{"0101xxxxB", "0101", "\xFF" "1", "010", "01010", "", "0101xxxxA", "0101xxxx"}
        << QByteArrayList{"", "010", "0101", "01010", "0101xxxx", "0101xxxxA", "0101xxxxB", "\xFF" "1"};
}

// Adds the row's numbers one at a time with QuickAdd, then checks the sorted order, stability
// among equal numbers, that every added number is found, and that near misses find nothing.
void TstContainers::roomsSortAdd()
{
    QFETCH(QByteArrayList, added);
    QFETCH(QByteArrayList, sorted);
    TBuilding building;
    QList<TRoom *> order;
    for (const QByteArray &nbr : added) {
        TRoom *room = building.Rooms().QuickAdd(nbr);
        // QuickAdd sets the room's back-pointer to the building that owns the list.
        QCOMPARE(room->Building(), &building);
        order << room;
    }
    QCOMPARE(roomNbrs(building.Rooms()), sorted);
    // Stability check: for each adjacent pair with equal numbers, the one added first must come
    // first. In the "equal" row both rooms are 0101, so the first room added must sit at index 0.
    for (int i = 1; i < building.Rooms().Count(); ++i) {
        const TRoom *a = building.Rooms().Items(i - 1);
        const TRoom *b = building.Rooms().Items(i);
        if (a->RM_Nbr() == b->RM_Nbr())
            QVERIFY(order.indexOf(a) < order.indexOf(b));
    }
    // The first of equal numbers is the one a lookup finds.
    QCOMPARE(building.Rooms().GetByNbr(sorted.first()), building.Rooms().Items(0));
    for (const QByteArray &nbr : added) {
        const TRoom *found = building.Rooms().GetByNbr(nbr);
        QVERIFY(found);
        QCOMPARE(found->RM_Nbr(), nbr);
    }
    // 0101xxxxC shares its first eight bytes with stored keys, and 01 is a prefix of several of
    // them; neither may match, so lookups compare whole byte strings.
    QVERIFY(!building.Rooms().GetByNbr("0101xxxxC"));
    QVERIFY(!building.Rooms().GetByNbr("01"));
}

void TstContainers::buildingsSortAddAndLookupAtScale()
{
    // Many buildings added in scattered order: the list stays sorted, lookups find the first of equal
    // numbers, exactly as the plain walk would.
    TProject project;
    TBuildings &list = project.Buildings();
    QList<QPair<QByteArray, TBuilding *>> ref;
    for (int i = 0; i < 3000; ++i) {
        // 7919 and 1000 share no factor, so i * 7919 % 1000 visits all 1000 numbers in scattered
        // order, and 3000 adds give each number three times. For example, i=1 gives 0919 and i=2
        // gives 0838.
        const QByteArray nbr = QByteArray::number((i * 7919) % 1000).rightJustified(4, '0');
        TBuilding *b = list.QuickAdd(nbr);
        QCOMPARE(b->Project(), &project);
        // Reference insertion walks past every entry not greater than nbr, so a new duplicate
        // lands after existing equal ones, matching stable insertion.
        int pos = 0;
        while (pos < ref.size() && !(ref[pos].first > nbr))
            ++pos;
        ref.insert(pos, {nbr, b});
    }
    // Compares object identity position by position rather than just numbers, so the order among
    // duplicates is verified too.
    for (int i = 0; i < ref.size(); ++i)
        QCOMPARE(list.Items(i), ref[i].second);
    // Not a structured binding: clang 14 cannot capture one in the lambda.
    for (const auto &entry : ref) {
        const QByteArray &nbr = entry.first;
        // The expected lookup result is the first entry in sorted order with this number, which is
        // the earliest-added of its duplicates.
        const auto first = std::find_if(ref.begin(), ref.end(), [&](const auto &p) { return p.first == nbr; });
        QCOMPARE(list.GetByNbr(nbr), first->second);
    }
    // 9999 is above every generated number, whose maximum is 0999, so nothing matches.
    QCOMPARE(list.GetByNbr("9999"), nullptr);
}

// Renumbering an item through its setter does not reorder the list, yet lookups still find it
// under the new number and no longer under the old one.
void TstContainers::keyChangeKeepsLookupsRight()
{
    TProject project;
    TBuilding *a = project.Buildings().QuickAdd("0001");
    project.Buildings().QuickAdd("0002");
    project.Buildings().QuickAdd("0003");
    a->setBD_Nbr("0009"); // list now out of order: 0009 0002 0003
    QCOMPARE(project.Buildings().GetByNbr("0009"), a);
    QVERIFY(project.Buildings().GetByNbr("0002"));
    project.Buildings().QuickAdd("0005");
    // A stable walk past entries not greater than 0005 stops at once at 0009, so the new building
    // goes to index 0 even though 0002 and 0003 are smaller.
    QCOMPARE(project.Buildings().Items(0)->BD_Nbr(), QByteArray("0005"));

    TBuilding building;
    TRoom *r = building.Rooms().QuickAdd("0101");
    building.Rooms().QuickAdd("0102");
    r->setRM_Nbr("0109");
    QCOMPARE(building.Rooms().GetByNbr("0109"), r);
    // The old number no longer matches, so lookups do not keep the room under its previous number.
    QCOMPARE(building.Rooms().GetByNbr("0101"), nullptr);
}

// DispText joins the bracketed number and the name; a fresh TCommonArea or TBDCommonArea shows
// number 0000 and its default name.
void TstContainers::dispTexts()
{
    TBuilding b;
    b.setBD_Nbr("0001");
    b.setName(QStringLiteral("North"));
    QCOMPARE(b.DispText(), QStringLiteral("[0001] North"));
    TRoom *r = b.Rooms().QuickAdd("0101");
    r->setName(QStringLiteral("Flat"));
    QCOMPARE(r->DispText(), QStringLiteral("[0101] Flat"));
    QCOMPARE(TCommonArea().DispText(), QStringLiteral("[0000] Common Area"));
    QCOMPARE(TBDCommonArea().DispText(), QStringLiteral("[0000] BD Common Area"));
}

void TstContainers::addCommonArea_data()
{
    QTest::addColumn<bool>("masterOption");
    QTest::newRow("option on") << true;
    QTest::newRow("option off") << false;
}

// With the master-DS option on, creating a building or site common area also adds one device with
// DS number 1 (type dtDS for a building, dtCDS for the site); with it off, none is added. Repeated
// calls return the existing area and add nothing.
void TstContainers::addCommonArea()
{
    QFETCH(bool, masterOption);
    TProject project;
    project.Options().setAutoCreateCommonAreaMasterDS(masterOption);
    TBuilding *b = project.Buildings().QuickAdd("0003");
    TBDCommonArea *area = b->AddCommonArea();
    QCOMPARE(b->CommonArea(), area);
    QCOMPARE(area->BD_Nbr(), QByteArray("0003"));
    QCOMPARE(area->RM_Nbr(), QByteArray("0000"));
    QCOMPARE(area->Name(), QStringLiteral("BD Common Area"));
    QCOMPARE(area->Building(), b);
    QCOMPARE(area->Devices().Count(), masterOption ? 1 : 0);
    if (masterOption) {
        const TDevice *ds = area->Devices().Items(0);
        QCOMPARE(ds->DeviceType(), dtDS);
        // The expected string is the building number 0003, room number 0000 and 01 concatenated.
        QCOMPARE(ds->BD_RM_MSStr(), QByteArray("0003000001"));
        QCOMPARE(ds->DS_Nbr(), 1);
        QCOMPARE(ds->Name(), QStringLiteral("BD Common Area"));
        // The device's back-pointer is the area's own device list.
        QCOMPARE(ds->Devices(), &area->Devices());
    }
    // A second call changes nothing.
    QCOMPARE(b->AddCommonArea(), area);
    QCOMPARE(area->Devices().Count(), masterOption ? 1 : 0);

    TCommonArea *site = project.AddCommonArea();
    QCOMPARE(site->BD_Nbr(), QByteArray("0000"));
    QCOMPARE(site->Name(), QStringLiteral("Common Area"));
    QCOMPARE(site->Devices().Count(), masterOption ? 1 : 0);
    if (masterOption) {
        QCOMPARE(site->Devices().Items(0)->DeviceType(), dtCDS);
        QCOMPARE(site->Devices().Items(0)->BD_RM_MSStr(), QByteArray("0000000001"));
        QCOMPARE(site->Devices().Items(0)->DS_Nbr(), 1);
    }
    QCOMPARE(project.AddCommonArea(), site);
    QCOMPARE(site->Devices().Count(), masterOption ? 1 : 0);
}

// FindDevices maps a room number to that room's device list, with 0000 naming the building common
// area; with duplicate room numbers the first room's list is returned.
void TstContainers::findDevices()
{
    TProject project;
    // With the option off, the common area starts empty and only the devices added here exist.
    project.Options().setAutoCreateCommonAreaMasterDS(false);
    TBuilding *b = project.Buildings().QuickAdd("0001");
    QCOMPARE(b->FindDevices("0000"), nullptr); // no common area yet
    TRoom *r1 = b->Rooms().QuickAdd("0101");
    TRoom *r1b = b->Rooms().QuickAdd("0101");
    // r1 and r1b share number 0101; the first one added is the one returned.
    QCOMPARE(b->FindDevices("0101"), &r1->Devices());
    QCOMPARE(b->FindDevices("0102"), nullptr);
    b->AddCommonArea();
    QCOMPARE(b->FindDevices("0000"), &b->CommonArea()->Devices());

    TDevice *inRoom = r1b->Devices().QuickAdd("01");
    inRoom->setMFG_SN("X");
    QCOMPARE(b->FindDeviceByMFG_SN("X"), inRoom);
    TDevice *inCommon = b->CommonArea()->Devices().QuickAdd("01");
    inCommon->setMFG_SN("X");
    // When a room device and a common-area device carry the same serial, the common-area device is
    // the one returned.
    QCOMPARE(b->FindDeviceByMFG_SN("X"), inCommon);
    QCOMPARE(b->FindDeviceByMFG_SN("Y"), nullptr);
}

// Building fixture. %PRE% is replaced per row, and the common area carries its own BD_Nbr 0007,
// unlike the building's 0001. Rooms appear out of number order to show that loading keeps file
// order.
static const char *const BuildingXml = R"(<Building ID="B1" BD_Nbr="0001" Name="North" Brief="" IPSeg="10.1" %PRE%>
  <BDCommonArea ID="C1" BD_Nbr="0007" RM_Nbr="0000" Brief="">
    <Devices><Device ID="D1" DeviceType="DS" BD_Nbr="0001" RM_Nbr="0000" MS_Nbr="01" Name="" Name2="" MFG_SN="S1"
      IP_TYPE="" IP_ADDR="" IP_MASK="" IP_GATEWAY="" Local_Nbr="" Global_Nbr="" Brief=""/></Devices>
  </BDCommonArea>
  <Rooms>
    <Room ID="R2" BD_Nbr="0001" RM_Nbr="0102" Local_Nbr="" Global_Nbr="" Brief="" Name="Two"/>
    <!-- rooms keep file order -->
    <Room ID="R1" BD_Nbr="0001" RM_Nbr="0101" Local_Nbr="1" Global_Nbr="2" Brief="b" Name="One" Name2="Eins">
      <IPCs/>
    </Room>
  </Rooms>
</Building>)";

// Each row fills %PRE% and may remove one attribute. An empty error means the load must succeed;
// otherwise the error must contain the given text, which names the element path, with the first
// Room element reported as Room[1].
void TstContainers::buildingXml_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("error"); // empty: loads
    const QByteArray base(BuildingXml);
    QTest::newRow("with BD_Pre") << QByteArray(base).replace("%PRE%", "BD_Pre=\"N\"") << QString();
    QTest::newRow("without BD_Pre") << QByteArray(base).replace("%PRE%", "") << QString();
    QTest::newRow("without IPSeg") << QByteArray(base).replace("%PRE%", "").replace(" IPSeg=\"10.1\"", "")
                                   << QStringLiteral("Building lacks the required attribute \"IPSeg\"");
    QTest::newRow("room without Name") << QByteArray(base).replace("%PRE%", "").replace(" Name=\"Two\"", "")
                                       << QStringLiteral("Building/Rooms/Room[1] lacks the required attribute \"Name\"");
    // This pattern matches only the common area, because the device's RM_Nbr is followed by MS_Nbr
    // rather than Brief.
    QTest::newRow("BD common area without RM_Nbr")
        << QByteArray(base).replace("%PRE%", "").replace("RM_Nbr=\"0000\" Brief", "Brief")
        << QStringLiteral("Building/BDCommonArea lacks the required attribute \"RM_Nbr\"");
    QTest::newRow("device in common area")
        << QByteArray(base).replace("%PRE%", "").replace(" MFG_SN=\"S1\"", "")
        << QStringLiteral("Building/BDCommonArea/Devices/Device lacks the required attribute \"MFG_SN\"");
}

// InLoading must be false after LoadFromNode whether the load succeeded or failed.
void TstContainers::buildingXml()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, error);
    pugi::xml_document doc;
    QVERIFY(doc.load_string(xml.constData()));
    TBuilding b;
    const Result<void> r = b.LoadFromNode(doc.child("Building"));
    QVERIFY(!b.InLoading());
    if (!error.isEmpty()) {
        QVERIFY(!r);
        QVERIFY2(r.error().contains(error), qPrintable(r.error()));
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(b.ID(), QByteArray("B1"));
    // BD_Pre reads empty when absent, so the attribute is optional, unlike IPSeg.
    QCOMPARE(b.BD_Pre(), xml.contains("BD_Pre") ? QByteArray("N") : QByteArray());
    QCOMPARE(b.IPSeg(), QByteArray("10.1"));
    QVERIFY(b.CommonArea());
    // The element's own number wins over the building's.
    QCOMPARE(b.CommonArea()->BD_Nbr(), QByteArray("0007"));
    // The fixture's BDCommonArea has no Name, so this is the default name.
    QCOMPARE(b.CommonArea()->Name(), QStringLiteral("BD Common Area"));
    QCOMPARE(b.CommonArea()->Devices().Count(), 1);
    QCOMPARE(roomNbrs(b.Rooms()), (QByteArrayList{"0102", "0101"}));
    const TRoom *one = b.Rooms().Items(1);
    QCOMPARE(one->Name2(), QStringLiteral("Eins"));
    // Name2 is absent on room 0102 and reads as an empty string.
    QCOMPARE(b.Rooms().Items(0)->Name2(), QString());
    QCOMPARE(one->Local_Nbr(), QByteArray("1"));
    QCOMPARE(one->Global_Nbr(), QByteArray("2"));
    QCOMPARE(one->IPCs().Count(), 0);
    QCOMPARE(one->Building(), &b);
    QVERIFY(!one->InLoading());
}

// Name is optional for CommonArea and defaults to "Common Area"; Brief is required even though its
// value may be empty.
void TstContainers::commonAreaDefaults()
{
    pugi::xml_document doc;
    QVERIFY(doc.load_string(R"(<CommonArea ID="A" BD_Nbr="0000" Brief="r"/>)"));
    TCommonArea area;
    QVERIFY(area.LoadFromNode(doc.child("CommonArea")));
    QCOMPARE(area.Name(), QStringLiteral("Common Area"));
    QCOMPARE(area.ID(), QByteArray("A"));
    QCOMPARE(area.Brief(), QStringLiteral("r"));

    pugi::xml_document doc2;
    QVERIFY(doc2.load_string(R"(<CommonArea ID="A" BD_Nbr="0000"/>)"));
    const Result<void> r = TCommonArea().LoadFromNode(doc2.child("CommonArea"));
    QVERIFY(!r);
    QVERIFY2(r.error().contains("CommonArea lacks the required attribute \"Brief\""), qPrintable(r.error()));
}

// IPC fixture with three placeholders filled per row: Channel, AllowMonitor, and the element
// content holding the Authorizaionts block.
static const char *const IpcXml =
    R"(<IPC ID="I1" ADDR="10.0.0.9" StreamURL="rtsp://10.0.0.9/1" LoginName="admin" LoginPass="pw" Channel="%CH%"
         BD_Nbr="0001" RM_Nbr="0101" Name="Gate" Name2="" AllowMonitor="%ALLOW%" Brief="">%AUTH%</IPC>)";

// Channel must parse as a number, and an empty or word value fails with an error naming the
// attribute. Authorization entries need BD_RM_Nbr and a numeric AuthorizeType.
void TstContainers::ipcXml_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("allow");
    QTest::addColumn<QByteArray>("auth");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<int>("authCount");
    QTest::addColumn<QString>("error");
    const QByteArray two = R"(<Authorizaionts><Authorization BD_RM_Nbr="00010101" AuthorizeType="1"/>)"
                           R"(<Authorization BD_RM_Nbr="00010102" AuthorizeType="2"/></Authorizaionts>)";
    QTest::newRow("no authorisations") << QByteArray("3") << QByteArray("1") << QByteArray() << true << 0 << QString();
    QTest::newRow("two authorisations") << QByteArray("3") << QByteArray("1") << two << true << 2 << QString();
    QTest::newRow("allow 0") << QByteArray("3") << QByteArray("0") << QByteArray() << false << 0 << QString();
    // The word true reads as false here; the rows with 1 are the ones that read as allowed.
    QTest::newRow("allow true") << QByteArray("3") << QByteArray("true") << QByteArray() << false << 0 << QString();
    QTest::newRow("channel empty") << QByteArray() << QByteArray("1") << QByteArray() << false << 0
                                   << QStringLiteral("IPC: attribute \"Channel\" is not a number");
    QTest::newRow("channel word") << QByteArray("two") << QByteArray("1") << QByteArray() << false << 0
                                  << QStringLiteral("attribute \"Channel\" is not a number: \"two\"");
    QTest::newRow("authorisation type bad") << QByteArray("3") << QByteArray("1")
                                            << QByteArray(R"(<Authorizaionts><Authorization BD_RM_Nbr="1" AuthorizeType="x"/></Authorizaionts>)")
                                            << false << 0 << QStringLiteral("IPC/Authorizaionts/Authorization: attribute \"AuthorizeType\"");
    QTest::newRow("authorisation without number") << QByteArray("3") << QByteArray("1")
                                                  << QByteArray(R"(<Authorizaionts><Authorization AuthorizeType="1"/></Authorizaionts>)")
                                                  << false << 0 << QStringLiteral("lacks the required attribute \"BD_RM_Nbr\"");
}

void TstContainers::ipcXml()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, allow);
    QFETCH(QByteArray, auth);
    QFETCH(bool, allowed);
    QFETCH(int, authCount);
    QFETCH(QString, error);
    QByteArray xml(IpcXml);
    xml.replace("%CH%", channel).replace("%ALLOW%", allow).replace("%AUTH%", auth);
    pugi::xml_document doc;
    QVERIFY(doc.load_string(xml.constData()));
    TIPC ipc;
    const Result<void> r = ipc.LoadFromNode(doc.child("IPC"));
    if (!error.isEmpty()) {
        QVERIFY(!r);
        QVERIFY2(r.error().contains(error), qPrintable(r.error()));
        QVERIFY(ipc.Name().isEmpty()); // nothing of a failed read is kept
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.error()));
    QCOMPARE(ipc.AllowMonitor(), allowed);
    QCOMPARE(int(ipc.AuthorizationList().size()), authCount);
    QCOMPARE(ipc.Channel(), 3);
    QCOMPARE(ipc.ID(), QByteArray("I1"));
    QCOMPARE(ipc.LoginPass(), QByteArray("pw"));
    // The fixture has no IPCID attribute, and the loaded value stays empty.
    QVERIFY(ipc.IPCID().isEmpty());
    if (authCount == 2) {
        QCOMPARE(ipc.AuthorizationList()[1]->BD_RM_Nbr(), QByteArray("00010102"));
        QCOMPARE(ipc.AuthorizationList()[1]->AuthorizeType(), 2);
    }
}

// Builds a building with a common area and a room holding a device and an IPC with one
// authorisation. It saves the building list to XML text, parses the text again and loads it into a
// fresh project, then checks that non-ASCII names, IDs, back-pointers and nested lists survive.
void TstContainers::roundTrip()
{
    TProject project;
    TBuilding *b = project.Buildings().QuickAdd("0001");
    b->setName(QStringLiteral("N\u00f6rd"));
    b->setIPSeg("10.1");
    // No device is added to the common area here, yet the reloaded area must hold one, which only
    // the automatically created master device can supply under default options.
    b->AddCommonArea();
    TRoom *room = b->Rooms().QuickAdd("0101");
    room->setName2(QStringLiteral("\u5ba4"));
    TDevice *d = room->Devices().QuickAdd("01");
    d->setBD_RM_MSStr("0001010101");
    d->setDeviceType(dtIM);
    auto ipc = std::make_unique<TIPC>();
    ipc->setChannel(4);
    ipc->setAllowMonitor(true);
    ipc->AddAuthorization("00010101", 1);
    // Add takes over ownership of the IPC through the unique_ptr.
    room->IPCs().Add(std::move(ipc));

    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("Buildings");
    project.Buildings().SaveToNode(node);
    std::ostringstream text;
    // Writing to text and parsing again, rather than loading from doc directly, makes the test
    // cover the serialised XML itself.
    doc.save(text);
    pugi::xml_document again;
    QVERIFY(again.load_string(text.str().c_str()));

    TProject loaded;
    QVERIFY(loaded.Buildings().LoadFromNode(again.child("Buildings")));
    QCOMPARE(loaded.Buildings().Count(), 1);
    const TBuilding *lb = loaded.Buildings().Items(0);
    QCOMPARE(lb->Name(), b->Name());
    QCOMPARE(lb->ID(), b->ID());
    QCOMPARE(lb->Project(), &loaded);
    QVERIFY(lb->CommonArea());
    QCOMPARE(lb->CommonArea()->Devices().Count(), 1);
    const TRoom *lr = lb->Rooms().Items(0);
    QCOMPARE(lr->Name2(), room->Name2());
    QCOMPARE(lr->Devices().Items(0)->BD_RM_MSStr(), QByteArray("0001010101"));
    QCOMPARE(lr->IPCs().Count(), 1);
    QCOMPARE(lr->IPCs().Items(0)->Channel(), 4);
    QVERIFY(lr->IPCs().Items(0)->AllowMonitor());
    QCOMPARE(lr->IPCs().Items(0)->AuthorizationList().size(), std::size_t(1));
    // The loaded IPC points back at the list that owns it.
    QCOMPARE(lr->IPCs().Items(0)->IPCs(), &lr->IPCs());
}

// Runs without a GUI application object; the moc include supplies the Q_OBJECT code for the class
// defined in this .cpp file.
QTEST_GUILESS_MAIN(TstContainers)
#include "tst_containers.moc"
