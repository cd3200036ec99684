/*
 * Tests PlaceDevice, which takes a free TDevice record from a scan and puts a record of its own
 * into the matching container of a TProject, adding buildings, rooms or common areas as needed.
 * The data-driven test feeds a sequence of scans and checks two things: the flags on each returned
 * TDevicePlacement, and the final layout as rendered by describe(). A number has ten digits: four
 * for the building, four for the room and two for the station. Building 0000 means the site, and
 * room 0000 means a building's common area.
 */
#include "project/DeviceNumber.h"
#include "project/DevicePlacement.h"
#include "project/TDevice.h"
#include "project/TProject.h"

#include <QtTest>

using namespace kerno;

// One scanned device: number and serial.
struct Scan
{
    QByteArray nbr;
    QByteArray sn;
};
// Registers the list type so QFETCH can carry whole scan sequences as test data.
Q_DECLARE_METATYPE(QList<Scan>)

class TstPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placement_data();
    void placement();
    void updateKeepsRecord();
    void optionsOnAddMasterStations();
};

// Turns off automatic master stations so that each new container holds only the scanned device,
// which the per-scan count check relies on.
static std::unique_ptr<TProject> runningProject()
{
    auto project = std::make_unique<TProject>();
    project->setIsRunningSys(true);
    project->Options().setAutoCreateCommonAreaMasterDS(false);
    project->Options().setAutoCreateRoomMasterIM(false);
    return project;
}

// The project as text: one line per container with its devices "MS/serial", in list order.
static QStringList describe(const TProject &project)
{
    const auto devs = [](const TDevices &list) {
        QStringList out;
        for (const TDevice *d : list)
            out << QString::fromLatin1(d->MS_Nbr() + '/' + d->MFG_SN());
        return out.join(QLatin1Char(' '));
    };
    QStringList lines;
    if (project.CommonArea())
        lines << QStringLiteral("site: ") + devs(project.CommonArea()->Devices());
    for (const auto &b : project.Buildings()) {
        lines << QStringLiteral("bd %1").arg(QString::fromLatin1(b->BD_Nbr()));
        if (b->CommonArea())
            lines << QStringLiteral("bd %1 common: ").arg(QString::fromLatin1(b->BD_Nbr())) + devs(b->CommonArea()->Devices());
        for (const auto &r : b->Rooms())
            lines << QStringLiteral("room %1 %2: ").arg(QString::fromLatin1(r->BD_Nbr()), r->Name()) + devs(r->Devices());
    }
    return lines;
}

void TstPlacement::placement_data()
{
    QTest::addColumn<QList<Scan>>("scans");
    // Per scan: N = new container, B = new building too, U = updated, D = duplicate number, A = added
    // to an existing container.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("project");

    QTest::newRow("site device, no common area yet")
        << QList<Scan>{{"0000000001", "S1"}} << "N"
        << QStringList{"site: 01/S1"};
    QTest::newRow("room in new building")
        << QList<Scan>{{"0001010101", "S1"}} << "BN"
        << QStringList{"bd 0001", "room 0001 0001-0101: 01/S1"};
    QTest::newRow("building common area")
        << QList<Scan>{{"0002000001", "S1"}, {"0002000060", "S2"}} << "BN A"
        << QStringList{"bd 0002", "bd 0002 common: 01/S1 60/S2"};
    QTest::newRow("same number, other serial: duplicate")
        << QList<Scan>{{"0001010101", "A"}, {"0001010101", "B"}} << "BN D"
        << QStringList{"bd 0001", "room 0001 0001-0101: 01/A 01/B"};
    QTest::newRow("same number and serial: update")
        << QList<Scan>{{"0001010101", "A"}, {"0001010101", "A"}} << "BN U"
        << QStringList{"bd 0001", "room 0001 0001-0101: 01/A"};
    // The second scan joins room 0002-0102 and sorts before MS 03 (A). The third, 0001-0101, adds
    // a building listed before 0002 (BN). The fourth, 0002-0101, is a new room sorted before 0102
    // (N). The fifth, MS 50, joins 0102 (A).
    QTest::newRow("sorted devices, rooms and buildings")
        << QList<Scan>{{"0002010203", "S1"}, {"0002010202", "S2"}, {"0001010101", "S3"}, {"0002010101", "S4"},
                       {"0002010250", "S5"}}
        << "BN A BN N A"
        << QStringList{"bd 0001", "room 0001 0001-0101: 01/S3", "bd 0002", "room 0002 0002-0101: 01/S4",
                       "room 0002 0002-0102: 02/S2 03/S1 50/S5"};
    QTest::newRow("second room of a known building")
        << QList<Scan>{{"0001010101", "S1"}, {"0001010201", "S2"}} << "BN N"
        << QStringList{"bd 0001", "room 0001 0001-0101: 01/S1", "room 0001 0001-0102: 01/S2"};
    // The building common area is listed before the room, even though it was scanned second.
    QTest::newRow("common area of a known building")
        << QList<Scan>{{"0001010101", "S1"}, {"0001000001", "S2"}} << "BN N"
        << QStringList{"bd 0001", "bd 0001 common: 01/S2", "room 0001 0001-0101: 01/S1"};
    // The third scan matches the second record by serial, not the first record with the same
    // number, so it counts as an update and adds nothing.
    QTest::newRow("site: update among duplicates finds the matching serial")
        << QList<Scan>{{"0000000001", "A"}, {"0000000001", "B"}, {"0000000001", "B"}} << "N D U"
        << QStringList{"site: 01/A 01/B"};
}

void TstPlacement::placement()
{
    QFETCH(QList<Scan>, scans);
    QFETCH(QString, events);
    QFETCH(QStringList, project);
    const std::unique_ptr<TProject> running = runningProject();
    QStringList got;
    for (const Scan &scan : scans) {
        TDevice d; // a free record, as a scan reply gives
        d.setBD_RM_MSStr(scan.nbr);
        d.setMFG_SN(scan.sn);
        d.setDeviceType(GetDeviceTypeByNbr(scan.nbr));
        // The returned device is never d itself, so the result stays valid after d goes out of
        // scope at the end of each loop.
        const TDevicePlacement p = PlaceDevice(*running, d);
        QVERIFY(p.Device);
        QVERIFY(p.Device != &d);
        QCOMPARE(p.Device->BD_RM_MSStr(), scan.nbr);
        QCOMPARE(p.Device->MFG_SN(), scan.sn);
        QString e;
        if (p.AddedBuilding)
            e += 'B';
        if (p.AddedContainer())
            e += 'N';
        if (p.Updated)
            e += 'U';
        if (p.DuplicateNbr)
            e += 'D';
        // A marks the case with no flag set: the device joined a container that already existed.
        if (e.isEmpty())
            e = QStringLiteral("A");
        got << e;
        // A new container comes with exactly the placed device.
        if (p.AddedContainer())
            QCOMPARE(p.Device->Devices()->Count(), 1);
    }
    QCOMPARE(got.join(' '), events);
    QCOMPARE(describe(*running), project);
}

void TstPlacement::updateKeepsRecord()
{
    const std::unique_ptr<TProject> running = runningProject();
    TDevice first;
    first.setBD_RM_MSStr("0001010101");
    first.setMFG_SN("A");
    first.setIP_Addr("10.0.0.1");
    TDevice *placed = PlaceDevice(*running, first).Device;
    // The ID and state are taken before the rescan so the test can show that the update keeps
    // them.
    const QByteArray id = placed->ID();
    placed->setState(dsReboot);

    TDevice again;
    again.setBD_RM_MSStr("0001010101");
    again.setMFG_SN("A");
    again.setIP_Addr("10.0.0.2");
    // Same number and same serial: the placed record is updated in place and takes the new
    // address, but its ID and state are kept.
    const TDevicePlacement p = PlaceDevice(*running, again);
    QVERIFY(p.Updated);
    QCOMPARE(p.Device, placed);
    QCOMPARE(placed->ID(), id);
    QCOMPARE(placed->IP_Addr(), QByteArray("10.0.0.2"));
    QCOMPARE(placed->State(), dsReboot);
}

void TstPlacement::optionsOnAddMasterStations()
{
    // Not the running-system set-up: new common areas get their master station first.
    TProject design;
    TDevice d;
    d.setBD_RM_MSStr("0001000002");
    d.setMFG_SN("S");
    const TDevicePlacement p = PlaceDevice(design, d);
    QVERIFY(p.AddedBDCommonArea);
    // The new common area holds two devices: the added station 01 and the scanned 02.
    QCOMPARE(p.AddedBDCommonArea->Devices().Count(), 2);
    QCOMPARE(p.AddedBDCommonArea->Devices().Items(0)->MS_Nbr(), QByteArray("01"));
    QCOMPARE(p.AddedBDCommonArea->Devices().Items(1), p.Device);
}

QTEST_GUILESS_MAIN(TstPlacement)
#include "tst_placement.moc"
