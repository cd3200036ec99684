/*
 * Checks TProjectComparer, which pairs the devices of a running project (left) with a design
 * project (right). Fixture lines are turned into projects by addDevice and makeProject. After
 * CompareProject, each result list (same, left only, right only, repeats, serial changes) is
 * rendered by describe as "left/right" name pairs and compared with the expected lists. The cases
 * cover container matching, devices repeated in one room, common areas, walk order, reuse of a
 * comparer, large indexed containers, scanned JSON devices, and design lists out of number order.
 */
#include "project/DeviceJson.h"
#include "project/RunningSystem.h"
#include "project/TDevice.h"
#include "project/TProject.h"
#include "project/TProjectComparer.h"

#include <QtTest>

using namespace kerno;

namespace {

// A device of a fixture: "CONTAINER NUMBER SERIAL TAG". CONTAINER is "BD/RM" ("0000/0000" the site
// common area, "BD/0000" a building common area); NUMBER is stored as it stands, so a device can
// sit in a container its number does not name. TAG (the device name) identifies it in results.
void addDevice(TProject &aProject, const QString &aLine)
{
    // Splitting on spaces means a tag cannot contain a space; a line that does not have exactly
    // four parts fails the test.
    const QStringList parts = aLine.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QVERIFY2(parts.size() == 4, qPrintable(aLine));
    // "0001/0101" gives bd "0001" and rm "0101" (characters 5 to 8).
    const QByteArray bd = parts[0].left(4).toLatin1();
    const QByteArray rm = parts[0].mid(5, 4).toLatin1();
    TDevices *devices = nullptr;
    // A building number of 0000 puts the device in the site common area whatever the room part
    // says.
    if (bd == "0000") {
        devices = &aProject.AddCommonArea()->Devices();
    } else {
        // A building or room is created the first time it is named and reused for later lines.
        TBuilding *building = aProject.Buildings().GetByNbr(bd);
        if (!building)
            building = aProject.Buildings().QuickAdd(bd);
        if (rm == "0000") {
            devices = &building->AddCommonArea()->Devices();
        } else {
            TRoom *room = building->Rooms().GetByNbr(rm);
            if (!room)
                room = building->Rooms().QuickAdd(rm);
            devices = &room->Devices();
        }
    }
    auto device = std::make_unique<TDevice>();
    device->setBD_RM_MSStr(parts[1].toLatin1());
    // "-" in the serial column stands for an empty serial.
    device->setMFG_SN(parts[2] == QLatin1String("-") ? QByteArray() : parts[2].toLatin1());
    device->setName(parts[3]);
    devices->Add(std::move(device));
}

std::unique_ptr<TProject> makeProject(const QStringList &aDevices)
{
    auto project = NewRunningSystemProject();
    for (const QString &line : aDevices)
        addDevice(*project, line);
    return project;
}

// Items as "leftTag/rightTag", "-" for no device.
QStringList describe(const TProjectComparer::ItemList &aItems)
{
    QStringList out;
    for (const auto &item : aItems) {
        // A side without a device is shown as "-", so an entry only in the running project reads
        // "r1/-".
        out << (item->LDevice() ? item->LDevice()->Name() : QStringLiteral("-")) + QLatin1Char('/')
                + (item->RDevice() ? item->RDevice()->Name() : QStringLiteral("-"));
    }
    return out;
}

// Turns a brace list of literals into a QStringList, so each data row stays on one line.
QStringList L(std::initializer_list<const char *> aItems)
{
    QStringList out;
    for (const char *item : aItems)
        out << QString::fromLatin1(item);
    return out;
}

} // namespace

class TstCompare : public QObject
{
    Q_OBJECT

private slots:
    void compare_data();
    void compare();
    void resultKinds();
    void compareAgainStartsEmpty();
    void largeContainersMatchFirstDevice();
    void scannedDevicesAgainstDesign();
    void designListsOutOfOrder();
};

void TstCompare::compare_data()
{
    QTest::addColumn<QStringList>("running");
    QTest::addColumn<QStringList>("design");
    QTest::addColumn<QStringList>("same");
    QTest::addColumn<QStringList>("runningOnly");
    QTest::addColumn<QStringList>("designOnly");
    QTest::addColumn<QStringList>("repeats");
    QTest::addColumn<QStringList>("serialChanged");

    QTest::newRow("two empty projects") << QStringList() << QStringList() << QStringList() << QStringList()
                                        << QStringList() << QStringList() << QStringList();
    QTest::newRow("same device, same serial")
        << L({"0001/0101 0001010101 A r1"}) << L({"0001/0101 0001010101 A d1"}) << L({"r1/d1"}) << QStringList()
        << QStringList() << QStringList() << QStringList();
    // A differing serial still counts as the same device; it is listed again among the serial
    // changes.
    QTest::newRow("same device, serial changed")
        << L({"0001/0101 0001010101 A r1"}) << L({"0001/0101 0001010101 B d1"}) << L({"r1/d1"}) << QStringList()
        << QStringList() << QStringList() << L({"r1/d1"});
    // Exact comparison: a serial the design left empty still differs from the device's.
    QTest::newRow("empty design serial differs")
        << L({"0001/0101 0001010101 A r1"}) << L({"0001/0101 0001010101 - d1"}) << L({"r1/d1"}) << QStringList()
        << QStringList() << QStringList() << L({"r1/d1"});
    QTest::newRow("same number in another room is no match")
        << L({"0001/0101 0001010101 A r1"}) << L({"0001/0102 0001010101 A d1"}) << QStringList() << L({"r1/-"})
        << L({"-/d1"}) << QStringList() << QStringList();
    QTest::newRow("building only in design")
        << L({"0001/0101 0001010101 A r1"})
        << L({"0001/0101 0001010101 A d1", "0002/0000 0002000001 B d2", "0002/0101 0002010101 C d3",
              "0002/0102 0002010201 D d4"})
        << L({"r1/d1"}) << QStringList() << L({"-/d2", "-/d3", "-/d4"}) << QStringList() << QStringList();
    // Each running device pairs with the single design device; every pair of same-number running
    // devices is a repeat, and B and C differ from d1's serial A.
    QTest::newRow("three running devices with one number")
        << L({"0001/0101 0001010102 A r1", "0001/0101 0001010102 B r2", "0001/0101 0001010102 C r3"})
        << L({"0001/0101 0001010102 A d1"}) << L({"r1/d1", "r2/d1", "r3/d1"}) << QStringList() << QStringList()
        << L({"r1/r2", "r1/r3", "r2/r3"}) << L({"r2/d1", "r3/d1"});
    // Repeats are only counted within one container, so equal numbers in rooms 0101 and 0102 are
    // just two unmatched devices.
    QTest::newRow("one number in two rooms is no repeat")
        << L({"0001/0101 0001010102 A r1", "0001/0102 0001010102 B r2"}) << QStringList() << QStringList()
        << L({"r1/-", "r2/-"}) << QStringList() << QStringList() << QStringList();
    // Pairs are ordered by their first device, then their second.
    QTest::newRow("interleaved repeats")
        << L({"0001/0101 0001010101 A a1", "0001/0101 0001010102 B b1", "0001/0101 0001010102 C b2",
              "0001/0101 0001010101 D a2"})
        << QStringList() << QStringList() << L({"a1/-", "b1/-", "b2/-", "a2/-"}) << QStringList()
        << L({"a1/a2", "b1/b2"}) << QStringList();
    // r3's number is absent from the design, d3's from the running side, and d2 matches r2 but has
    // serial X instead of B.
    QTest::newRow("site and building common areas")
        << L({"0000/0000 0000000001 A r1", "0001/0000 0001000001 B r2", "0001/0000 0001000051 C r3"})
        << L({"0000/0000 0000000001 A d1", "0001/0000 0001000001 X d2", "0000/0000 0000000002 D d3"})
        << L({"r1/d1", "r2/d2"}) << L({"r3/-"}) << L({"-/d3"}) << QStringList() << L({"r2/d2"});
    QTest::newRow("site common area only in running")
        << L({"0000/0000 0000000001 A r1"}) << L({"0001/0101 0001010101 A d1"}) << QStringList() << L({"r1/-"})
        << L({"-/d1"}) << QStringList() << QStringList();
    // A design with a number twice in one room: the first one is the match, the second is not
    // missing (it has a counterpart).
    QTest::newRow("first design device of a number matches")
        << L({"0001/0101 0001010101 A r1"}) << L({"0001/0101 0001010101 B d1", "0001/0101 0001010101 A d2"})
        << L({"r1/d1"}) << QStringList() << QStringList() << QStringList() << L({"r1/d1"});
    // Lists follow each project's own walk: site, then buildings with their common area first.
    QTest::newRow("walk order")
        << L({"0002/0101 0002010101 A r1", "0001/0101 0001010101 A r2", "0000/0000 0000000001 A r3"})
        << L({"0002/0000 0002000001 A d1", "0001/0102 0001010201 A d2", "0000/0000 0000000002 A d3"})
        << QStringList() << L({"r3/-", "r2/-", "r1/-"}) << L({"-/d3", "-/d2", "-/d1"}) << QStringList()
        << QStringList();
}

void TstCompare::compare()
{
    QFETCH(QStringList, running);
    QFETCH(QStringList, design);
    const auto left = makeProject(running);
    const auto right = makeProject(design);

    TProjectComparer comparer;
    // The third argument asks for the serial comparison; resultKinds passes false.
    comparer.CompareProject(*left, *right, true);

    QTEST(describe(comparer.SameList()), "same");
    QTEST(describe(comparer.LeftList()), "runningOnly");
    QTEST(describe(comparer.RightList()), "designOnly");
    QTEST(describe(comparer.RepeatList()), "repeats");
    QTEST(describe(comparer.MFGChgList()), "serialChanged");
}

void TstCompare::resultKinds()
{
    const auto left = makeProject(L({"0001/0101 0001010101 A r1", "0001/0101 0001010101 B r2",
                                     "0001/0101 0001010102 A r3"}));
    const auto right = makeProject(L({"0001/0101 0001010101 A d1", "0001/0101 0001010103 A d2"}));
    TProjectComparer comparer;
    // For these inputs the lists hold r1/d1 and r2/d1 as same, r3 only left, d2 only right, r1/r2
    // as a repeat, and r2/d1 as a serial change.
    comparer.CompareProject(*left, *right, false);
    QCOMPARE(comparer.LeftProject(), left.get());
    QCOMPARE(comparer.RightProject(), right.get());
    QCOMPARE(comparer.CompareMFG_SN(), false);
    const auto kinds = [](const TProjectComparer::ItemList &aItems) {
        QList<int> out;
        for (const auto &item : aItems)
            out << item->CompareResult();
        return out;
    };
    QCOMPARE(kinds(comparer.SameList()), QList<int>({dcrSame, dcrSame}));
    QCOMPARE(kinds(comparer.LeftList()), QList<int>({dcrRightNotExist}));
    QCOMPARE(kinds(comparer.RightList()), QList<int>({dcrLeftNotExist}));
    QCOMPARE(kinds(comparer.RepeatList()), QList<int>({dcrLeftRepeat}));
    // The serial pass runs whatever the flag says.
    QCOMPARE(kinds(comparer.MFGChgList()), QList<int>({dcrMFG_SNChanged}));
}

// A second CompareProject must drop the first call's results and point at the new projects.
void TstCompare::compareAgainStartsEmpty()
{
    const auto left = makeProject(L({"0001/0101 0001010101 A r1", "0001/0101 0001010101 B r2"}));
    const auto right = makeProject(L({"0001/0102 0001010201 A d1"}));
    const auto empty = makeProject({});
    TProjectComparer comparer;
    // The first comparison leaves both running devices unmatched, so the later empty lists show a
    // reset and not a carry-over.
    comparer.CompareProject(*left, *right, true);
    QCOMPARE(comparer.LeftList().size(), std::size_t(2));
    comparer.CompareProject(*empty, *empty, true);
    QVERIFY(comparer.LeftList().empty());
    QVERIFY(comparer.RightList().empty());
    QVERIFY(comparer.SameList().empty());
    QVERIFY(comparer.RepeatList().empty());
    QVERIFY(comparer.MFGChgList().empty());
    QCOMPARE(comparer.LeftProject(), empty.get());
}

// Containers of many devices are looked up through an index; it must keep the first-match rule.
void TstCompare::largeContainersMatchFirstDevice()
{
    // 41 running devices in building 0001's common area against 40 design devices: number 7 exists
    // only on the running side, and number 20 appears twice on each side.
    QStringList running, design;
    for (int i = 1; i <= 40; ++i) {
        const QString nbr = QStringLiteral("00010000%1").arg(i, 2, 10, QLatin1Char('0'));
        running << QStringLiteral("0001/0000 %1 S%2 r%2").arg(nbr).arg(i);
        if (i != 7)
            design << QStringLiteral("0001/0000 %1 S%2 d%2").arg(nbr).arg(i);
        if (i == 20)
            design << QStringLiteral("0001/0000 %1 X d20b").arg(nbr);
    }
    running << QStringLiteral("0001/0000 0001000020 Y r20b");
    const auto left = makeProject(running);
    const auto right = makeProject(design);
    TProjectComparer comparer;
    comparer.CompareProject(*left, *right, true);

    QCOMPARE(describe(comparer.LeftList()), L({"r7/-"}));
    QVERIFY(comparer.RightList().empty());
    QCOMPARE(comparer.SameList().size(), std::size_t(40));
    QCOMPARE(describe(comparer.RepeatList()), L({"r20/r20b"}));
    // r20b (serial Y) pairs with d20, the first design device of number 20, not with d20b (serial
    // X); d20b still has a counterpart, so the right-only list stays empty.
    QCOMPARE(describe(comparer.MFGChgList()), L({"r20b/d20"}));
}

// The path of the command line: devices read from scan JSON, placed by the placement rule, compared.
void TstCompare::scannedDevicesAgainstDesign()
{
    // Four reports: the fourth repeats serial A for r1's number, B shares that number, and C is in
    // the site common area.
    const QByteArray scan = R"([
        {"number":"0001010101","mfg_sn":"A","name":"r1","type":"IM"},
        {"number":"0001010101","mfg_sn":"B","name":"r2","type":"IM"},
        {"number":"0000000001","mfg_sn":"C","name":"r3","type":"CDS"},
        {"number":"0001010101","mfg_sn":"A","name":"r1 again","type":"IM"}
    ])";
    auto devices = DevicesFromJson(scan);
    QVERIFY2(devices.ok(), qPrintable(devices.error()));
    const auto running = NewRunningSystemProject();
    // Places each scanned device into the building and room its number names.
    PlaceDevices(*running, devices.value());
    const auto design = makeProject(L({"0001/0101 0001010101 A d1", "0001/0102 0001010201 A d2"}));

    TProjectComparer comparer;
    comparer.CompareProject(*running, *design, true);
    // The second report of serial A updated its record in place; serial B is a second device.
    QCOMPARE(describe(comparer.SameList()), L({"r1 again/d1", "r2/d1"}));
    QCOMPARE(describe(comparer.LeftList()), L({"r3/-"}));
    QCOMPARE(describe(comparer.RightList()), L({"-/d2"}));
    QCOMPARE(describe(comparer.RepeatList()), L({"r1 again/r2"}));
    QCOMPARE(describe(comparer.MFGChgList()), L({"r2/d1"}));
}

// A design read from a file keeps the file's order, which need not be number order, and may name a
// building twice: buildings and rooms are matched by number whatever the order, the first of a number.
void TstCompare::designListsOutOfOrder()
{
    const auto left = makeProject(L({"0001/0101 0001010101 A r1", "0001/0102 0001010201 A r2",
                                     "0002/0101 0002010101 A r3"}));
    // Built by hand, not with makeProject, so the order of buildings and rooms is exactly the
    // order they are added.
    TProject right;
    const auto addRoom = [](TBuilding &aBuilding, const QByteArray &aRm, const QByteArray &aNbr, const QString &aName) {
        auto room = std::make_unique<TRoom>(&aBuilding);
        room->setRM_Nbr(aRm);
        auto device = std::make_unique<TDevice>();
        device->setBD_RM_MSStr(aNbr);
        device->setMFG_SN("A");
        device->setName(aName);
        room->Devices().Add(std::move(device));
        aBuilding.Rooms().add(std::move(room));
    };
    // Building 0002 comes first and 0001 appears twice, so the list is neither in number order nor
    // free of duplicates.
    for (const char *bd : {"0002", "0001", "0001"}) {
        auto building = std::make_unique<TBuilding>(&right);
        building->setBD_Nbr(bd);
        right.Buildings().add(std::move(building));
    }
    TBuilding &b2 = *right.Buildings().Items(0);
    TBuilding &b1 = *right.Buildings().Items(1);
    TBuilding &b1Again = *right.Buildings().Items(2);
    addRoom(b2, "0101", "0002010101", QStringLiteral("d3"));
    addRoom(b1, "0102", "0001010201", QStringLiteral("d2"));
    // Rooms 0102 then 0101 put building 0001's room list out of number order as well.
    addRoom(b1, "0101", "0001010101", QStringLiteral("d1"));
    addRoom(b1Again, "0101", "0001010101", QStringLiteral("d1b"));
    // Both asserts make sure the comparison really runs on lists that are out of key order.
    QVERIFY(!right.Buildings().isInKeyOrder());
    QVERIFY(!b1.Rooms().isInKeyOrder());

    TProjectComparer comparer;
    comparer.CompareProject(*left, right, true);
    // Each running device finds its design counterpart even though the design lists are out of
    // order; d1b, in the second building 0001, is not listed as missing.
    QCOMPARE(describe(comparer.SameList()), L({"r1/d1", "r2/d2", "r3/d3"}));
    QVERIFY(comparer.LeftList().empty());
    // The second building 0001 corresponds to the running system's building 0001 as well.
    QCOMPARE(describe(comparer.RightList()), QStringList());
    QVERIFY(comparer.MFGChgList().empty());
}

QTEST_GUILESS_MAIN(TstCompare)
#include "tst_compare.moc"
