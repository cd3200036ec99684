/*
 * Tests how TProject loads project XML files. It covers a new project's defaults, a full file with
 * a site common area, buildings, rooms and a building common area, and rejected files with their
 * status and error text. It also covers attribute parsing, declared encodings, lookups, the
 * derived resource folder and a file with ten thousand devices. Fixtures are built from raw
 * strings: device() makes one Device element and fullProject() a valid file, which the rejection
 * rows edit with replace(). write() stores content in each test's fresh temporary folder, named
 * site.KPF unless another name is given.
 */
#include "project/TDevice.h"
#include "project/TProject.h"
#include "project/TResources.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kerno;

// Registers the status enum so it can serve as a test data column.
Q_DECLARE_METATYPE(kerno::TProjectLoadStatus)

class TstProject : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void newProject();
    void flatListDiesFirst();
    void emptyRootLoads();
    void fullFile();
    void rejectedFiles_data();
    void rejectedFiles();
    void projectAttributes_data();
    void projectAttributes();
    void optionsKeepUnsetValues();
    void declaredEncoding_data();
    void declaredEncoding();
    void lookups();
    void resFolder_data();
    void resFolder();
    void largeProject();

private:
    QString write(const QByteArray &content, const QString &name = QStringLiteral("site.KPF"));
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstProject::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TstProject::write(const QByteArray &content, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // qFatal ends the whole run, because QVERIFY cannot be used in a function that returns a
    // QString.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write fixture");
    file.write(content);
    return path;
}

static QByteArray device(const QByteArray &bd, const QByteArray &rm, const QByteArray &ms, const QByteArray &sn,
                         const QByteArray &type = "IM")
{
    // Writes every attribute a device needs, mostly empty; callers vary only the numbers, the
    // serial and the type.
    return R"(<Device ID="" DeviceType=")" + type + R"(" BD_Nbr=")" + bd + R"(" RM_Nbr=")" + rm + R"(" MS_Nbr=")" + ms
        + R"(" Name="" Name2="" MFG_SN=")" + sn
        + R"(" IP_TYPE="DHCP" IP_ADDR="" IP_MASK="" IP_GATEWAY="" Local_Nbr="" Global_Nbr="" Brief=""/>)";
}

// Project element with numbers, flags and IP settings filled in, which fullFile checks and the
// rejection rows keep unchanged.
static const QByteArray ProjectHead =
    R"(<Project Name="Site" Brief="b" Description="d" Version="1.0" VersionNum="3" OutNum="4" EnableUnicode="1")"
    R"( RightAlignCode="0" DefIPPolicy="STATIC" DefIPAddr="10.0.0.2" DefIPMask="255.0.0.0" DefIPGateway="10.0.0.1")"
    R"( LastIPAddr="10.0.0.9"/>)";

static QByteArray fullProject()
{
    // Building 0002 is written before 0001 so that keeping file order can be seen. Every device
    // number is distinct, so the file loads.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Root FileType="Kerno-Project">)" + ProjectHead + R"(
  <Options AutoCreateCommonAreaMasterDS="0" AutoCreateRoomMasterIM="1"/>
  <CommonArea ID="CA" BD_Nbr="0000" Name="Lobby" Brief="">
    <Devices>)" + device("0000", "0000", "01", "SN-SITE", "CDS") + R"(</Devices>
    <IPCs><IPC ID="I" ADDR="a" StreamURL="s" LoginName="u" LoginPass="p" Channel="1" BD_Nbr="0000" RM_Nbr="0000")"
           R"( Name="Cam" Name2="" AllowMonitor="1" Brief=""/></IPCs>
  </CommonArea>
  <Buildings>
    <Building ID="B2" BD_Nbr="0002" Name="South" Brief="" IPSeg="">
      <Rooms><Room ID="R" BD_Nbr="0002" RM_Nbr="0101" Local_Nbr="" Global_Nbr="" Brief="" Name="Flat">
        <Devices>)" + device("0002", "0101", "01", "SN-DUP") + R"(</Devices></Room></Rooms>
    </Building>
    <Building ID="B1" BD_Nbr="0001" Name="North" Brief="" IPSeg="" BD_Pre="N">
      <BDCommonArea ID="BC" BD_Nbr="0001" RM_Nbr="0000" Brief=""><Devices>)" + device("0001", "0000", "01", "SN-DS", "DS")
        + R"(</Devices></BDCommonArea>
    </Building>
  </Buildings>
</Root>
)";
}

void TstProject::newProject()
{
    TProject p;
    QVERIFY(!p.CommonArea());
    QCOMPARE(p.Buildings().Count(), 0);
    // The flat device list only refers to devices that the containers own, so it must not delete
    // them.
    QVERIFY(!p.Devices().OwnsObjects());
    QVERIFY(p.Options().AutoCreateCommonAreaMasterDS());
    QVERIFY(p.Options().AutoCreateRoomMasterIM());
    QCOMPARE(p.DefIPPolicy(), QStringLiteral("DHCP"));
    QCOMPARE(p.VersionNum(), 0);
    QCOMPARE(p.OutNum(), 0);
    QVERIFY(!p.IsRunningSys());
    // The resource generator and the resources point back at their project from construction on.
    QCOMPARE(p.ResGenerator().Project(), &p);
    QCOMPARE(p.Resources().Project(), &p);
}

void TstProject::flatListDiesFirst()
{
    // The flat list refers to devices of the containers; tearing the project down must not reach
    // through it into freed devices (shows under the address sanitizer).
    auto p = std::make_unique<TProject>();
    // Items(0) relies on the new site common area already holding a device.
    TCommonArea *site = p->AddCommonArea();
    p->Devices().Add(site->Devices().Items(0));
    TRoom *room = p->Buildings().QuickAdd("0001")->Rooms().QuickAdd("0101");
    p->Devices().Add(room->Devices().QuickAdd("01"));
    QCOMPARE(p->Devices().Count(), 2);
    p.reset();
}

void TstProject::emptyRootLoads()
{
    TProject p;
    // Set beforehand to show that a successful load clears the modified flag.
    p.setModifyed(true);
    const TProjectLoadResult r = p.LoadFromFile(write(R"(<Root FileType="Kerno-Project"/>)"));
    QVERIFY2(r.ok(), qPrintable(r.Error));
    QVERIFY(!p.CommonArea());
    QCOMPARE(p.Buildings().Count(), 0);
    QVERIFY(!p.Modifyed());
    QVERIFY(!p.InLoading());
    // The file name is set on success; rejectedFiles checks that it stays empty after a failure.
    QCOMPARE(p.FileName(), m_dir->filePath("site.KPF"));
}

void TstProject::fullFile()
{
    TProject p;
    const TProjectLoadResult r = p.LoadFromFile(write(fullProject()));
    QVERIFY2(r.ok(), qPrintable(r.Error));
    QCOMPARE(p.Name(), QStringLiteral("Site"));
    QCOMPARE(p.VersionNum(), 3);
    QCOMPARE(p.OutNum(), 4);
    QVERIFY(p.EnableUnicode());
    QVERIFY(!p.RightAlignCode());
    QCOMPARE(p.DefIPPolicy(), QStringLiteral("STATIC"));
    QCOMPARE(p.LastIPAddr(), QStringLiteral("10.0.0.9"));
    QVERIFY(!p.Options().AutoCreateCommonAreaMasterDS());
    QVERIFY(p.Options().AutoCreateRoomMasterIM());
    QVERIFY(p.CommonArea());
    QCOMPARE(p.CommonArea()->Name(), QStringLiteral("Lobby"));
    QCOMPARE(p.CommonArea()->Project(), &p);
    QCOMPARE(p.CommonArea()->IPCs().Count(), 1);
    // Buildings keep file order.
    QCOMPARE(p.Buildings().Count(), 2);
    QCOMPARE(p.Buildings().Items(0)->BD_Nbr(), QByteArray("0002"));
    QCOMPARE(p.Buildings().Items(0)->Project(), &p);
    QCOMPARE(p.Buildings().Items(1)->BD_Pre(), QByteArray("N"));
    // The DS type string in the file maps to dtDS.
    QCOMPARE(p.FindDeviceByMFG_SN("SN-DS")->DeviceType(), dtDS);
}

void TstProject::rejectedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<TProjectLoadStatus>("status");
    QTest::addColumn<QStringList>("mentions");
    const auto notProject = TProjectLoadStatus::plsNotProjectFile;
    const auto bad = TProjectLoadStatus::plsBadContent;
    // Unparsable input gives plsNotProjectFile with the parser's line. Well-formed XML with wrong
    // fields gives plsBadContent, with the element path and the attribute named.
    QTest::newRow("not XML") << QByteArray("PK\x03\x04 zip bytes") << notProject
                             << QStringList{"not a well-formed XML document", "line 1"};
    QTest::newRow("broken XML, line given") << QByteArray("<Root FileType=\"Kerno-Project\">\n<Project>\n</Root>") << notProject
                                            << QStringList{"not a well-formed XML document", "line 3"};
    // The parser writes into its buffer (ends of names, blanks for line breaks inside values); the line
    // is still counted in the file as written.
    QTest::newRow("broken XML after line breaks inside a tag")
        << QByteArray("<Root FileType=\"Kerno-Project\">\n<Project\nName=\"a\nb\"\r\nBrief=\"\">\n<x>\n</Root>")
        << notProject << QStringList{"not a well-formed XML document", "line 7"};
    // An empty file counts as malformed XML, not as a file without a root.
    QTest::newRow("empty file") << QByteArray() << notProject << QStringList{"not a well-formed"};
    QTest::newRow("other root") << QByteArray(R"(<Project FileType="Kerno-Project"/>)") << notProject
                                << QStringList{"no element \"Root\""};
    QTest::newRow("no FileType") << QByteArray("<Root/>") << notProject << QStringList{"\"FileType\""};
    QTest::newRow("link file") << QByteArray(R"(<Root FileType="Kerno-DownloadLinkFiles"/>)") << notProject
                               << QStringList{"\"Kerno-DownloadLinkFiles\"", "not \"Kerno-Project\""};
    QTest::newRow("project without Name")
        << QByteArray(R"(<Root FileType="Kerno-Project"><Project Brief="" Description="" Version=""/></Root>)") << bad
        << QStringList{"Root/Project", "\"Name\""};
    QTest::newRow("VersionNum not a number")
        << QByteArray(R"(<Root FileType="Kerno-Project"><Project Name="" Brief="" Description="" Version="" VersionNum="3a"/></Root>)")
        << bad << QStringList{"Root/Project", "\"VersionNum\"", "\"3a\""};
    QByteArray deep = fullProject();
    // Removing MS_Nbr from the room device puts the error under Building[1], since 0002 comes
    // first in the file and paths count from one.
    deep.replace(R"(RM_Nbr="0101" MS_Nbr="01")", R"(RM_Nbr="0101")");
    QTest::newRow("device deep inside lacks MS_Nbr")
        << deep << bad
        << QStringList{"Root/Buildings/Building[1]/Rooms/Room/Devices/Device", "\"MS_Nbr\""};
    QByteArray dsBad = fullProject();
    // The serial anchors the edit to the building common area's device, which is why the path
    // names Building[2].
    dsBad.replace(R"(MS_Nbr="01" Name="" Name2="" MFG_SN="SN-DS")", R"(MS_Nbr="0x" Name="" Name2="" MFG_SN="SN-DS")");
    QTest::newRow("non-numeric MS number") << dsBad << bad
                                           << QStringList{"Root/Buildings/Building[2]/BDCommonArea/Devices/Device", "\"MS_Nbr\""};
    QByteArray dup = fullProject();
    // A second device numbered 0002010101 in the room: the error names the repeat Device[2], the
    // number, and the first holder Device[1].
    dup.replace(device("0002", "0101", "01", "SN-DUP"), device("0002", "0101", "01", "SN-DUP") + device("0002", "0101", "01", "SN-2"));
    QTest::newRow("duplicate device number")
        << dup << bad
        << QStringList{"Room/Devices/Device[2]", "0002010101", "Room/Devices/Device[1]"};
    // The first repeat in document order is named, with the device it repeats, even when another
    // number began repeating earlier in the list and repeats again later.
    QByteArray dupOrder = fullProject();
    // Station numbers in order are 01, 02, 02, 01, 02. Number 01 appears first, but 02 repeats
    // first, at Device[3], repeating Device[2].
    dupOrder.replace(device("0002", "0101", "01", "SN-DUP"),
                     device("0002", "0101", "01", "SN-DUP") + device("0002", "0101", "02", "SN-A")
                         + device("0002", "0101", "02", "SN-B") + device("0002", "0101", "01", "SN-C")
                         + device("0002", "0101", "02", "SN-D"));
    QTest::newRow("first repeat in document order")
        << dupOrder << bad << QStringList{"Room/Devices/Device[3]", "0002010102", "Room/Devices/Device[2]"};
    // Numbers are unique across the whole file: a room device carrying the number of the building
    // common area's door station further down repeats it, named in document order.
    QByteArray dupAcross = fullProject();
    // The room's Device[2] takes 0001000001 first, so the building common area device further down
    // is reported as the repeat.
    dupAcross.replace(device("0002", "0101", "01", "SN-DUP"),
                      device("0002", "0101", "01", "SN-DUP") + device("0001", "0000", "01", "SN-X"));
    QTest::newRow("repeat across containers")
        << dupAcross << bad
        << QStringList{"Building[2]/BDCommonArea/Devices/Device", "0001000001", "Room/Devices/Device[2]"};
    QByteArray cam = fullProject();
    // An empty Channel is rejected, with the path pointing at the IPC under the site common area.
    cam.replace(R"(Channel="1")", R"(Channel="")");
    QTest::newRow("camera channel empty") << cam << bad << QStringList{"Root/CommonArea/IPCs/IPC", "\"Channel\""};
    QTest::newRow("unknown encoding")
        << QByteArray(R"(<?xml version="1.0" encoding="x-no-such"?><Root FileType="Kerno-Project"/>)") << notProject
        << QStringList{"x-no-such"};
}

void TstProject::rejectedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(TProjectLoadStatus, status);
    QFETCH(QStringList, mentions);
    const QString path = write(content, QStringLiteral("mailed.KPF"));
    TProject p;
    const TProjectLoadResult r = p.LoadFromFile(path);
    QVERIFY(!r.ok());
    QCOMPARE(r.Status, status);
    // Every error names its file, which is checked here through the distinct name mailed.KPF.
    QVERIFY2(r.Error.contains(QStringLiteral("mailed.KPF")), qPrintable(r.Error));
    for (const QString &m : mentions)
        QVERIFY2(r.Error.contains(m), qPrintable(r.Error));
    // Nothing half-loaded stays behind.
    QVERIFY(!p.CommonArea());
    QCOMPARE(p.Buildings().Count(), 0);
    QVERIFY(p.Name().isEmpty());
    QCOMPARE(p.VersionNum(), 0);
    // The options also return to their defaults, including the one that fullFile loads as 0.
    QVERIFY(p.Options().AutoCreateCommonAreaMasterDS());
    QVERIFY(p.FileName().isEmpty());
    QVERIFY(!p.InLoading());
}

void TstProject::projectAttributes_data()
{
    QTest::addColumn<QByteArray>("attrs");
    QTest::addColumn<QString>("policy");
    QTest::addColumn<bool>("unicode");
    QTest::addColumn<int>("versionNum");
    const QByteArray req = R"(Name="n" Brief="" Description="" Version="")";
    // Only the value 1 enables Unicode, so true reads as false. DefIPPolicy falls back to DHCP
    // when absent, but an empty value stays empty.
    QTest::newRow("defaults") << req << "DHCP" << false << 0;
    QTest::newRow("unicode 0") << req + R"( EnableUnicode="0")" << "DHCP" << false << 0;
    QTest::newRow("unicode true") << req + R"( EnableUnicode="true")" << "DHCP" << false << 0;
    QTest::newRow("unicode 1") << req + R"( EnableUnicode="1")" << "DHCP" << true << 0;
    QTest::newRow("empty policy kept") << req + R"( DefIPPolicy="")" << "" << false << 0;
    // Blanks around the number are tolerated, and negative values are accepted.
    QTest::newRow("negative version") << req + R"( VersionNum=" -2 ")" << "DHCP" << false << -2;
}

void TstProject::projectAttributes()
{
    QFETCH(QByteArray, attrs);
    QFETCH(QString, policy);
    QFETCH(bool, unicode);
    QFETCH(int, versionNum);
    TProject p;
    const TProjectLoadResult r =
        p.LoadFromFile(write("<Root FileType=\"Kerno-Project\"><Project " + attrs + "/></Root>"));
    QVERIFY2(r.ok(), qPrintable(r.Error));
    QCOMPARE(p.DefIPPolicy(), policy);
    QCOMPARE(p.EnableUnicode(), unicode);
    QCOMPARE(p.VersionNum(), versionNum);
}

void TstProject::optionsKeepUnsetValues()
{
    TProject p;
    const TProjectLoadResult r =
        p.LoadFromFile(write(R"(<Root FileType="Kerno-Project"><Options AutoCreateRoomMasterIM="0"/></Root>)"));
    QVERIFY2(r.ok(), qPrintable(r.Error));
    // The option left out of the Options element keeps its default of true.
    QVERIFY(p.Options().AutoCreateCommonAreaMasterDS());
    QVERIFY(!p.Options().AutoCreateRoomMasterIM());
}

void TstProject::declaredEncoding_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("nameBytes");
    QTest::addColumn<QString>("name");
    // Each row gives raw bytes in the declared encoding and the text they must become. Passing
    // every row requires the loader to follow the XML declaration.
    QTest::newRow("windows-1252") << QByteArray("windows-1252") << QByteArray("Gr\xfc\xdf") << QStringLiteral("Gr\u00fc\u00df");
    QTest::newRow("ISO-8859-1") << QByteArray("ISO-8859-1") << QByteArray("Gr\xfc\xdf") << QStringLiteral("Gr\u00fc\u00df");
    QTest::newRow("GB2312") << QByteArray("GB2312") << QByteArray("\xc4\xcf\xc2\xa5") << QStringLiteral("\u5357\u697c");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("\xe5\x8d\x97") << QStringLiteral("\u5357");
}

void TstProject::declaredEncoding()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, nameBytes);
    QFETCH(QString, name);
    TProject p;
    const TProjectLoadResult r = p.LoadFromFile(write(
        "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n<Root FileType=\"Kerno-Project\"><Project Name=\""
        + nameBytes + "\" Brief=\"\" Description=\"\" Version=\"\"/></Root>"));
    QVERIFY2(r.ok(), qPrintable(r.Error));
    QCOMPARE(p.Name(), name);
}

void TstProject::lookups()
{
    TProject p;
    QVERIFY(p.LoadFromFile(write(fullProject())));
    TCommonArea *site = p.CommonArea();
    // FindDevices takes a building and a room number. 0000/0000 is the site common area, room 0000
    // is a building common area, and anything else is a room. Unknown pairs give null.
    QCOMPARE(p.FindDevices("0000", "0000"), &site->Devices());
    QCOMPARE(p.FindDevices("0002", "0101"), &p.Buildings().Items(0)->Rooms().Items(0)->Devices());
    QCOMPARE(p.FindDevices("0001", "0000"), &p.Buildings().Items(1)->CommonArea()->Devices());
    QCOMPARE(p.FindDevices("0003", "0000"), nullptr);
    QCOMPARE(p.FindDevices("0002", "0102"), nullptr);
    // Room 0101 of building 0000 is looked for among the buildings.
    QCOMPARE(p.FindDevices("0000", "0101"), nullptr);
    // Once building 0000 with room 0101 exists, the pair resolves to that room, because only room
    // 0000 of building 0000 means the site.
    TBuilding *zero = p.Buildings().QuickAdd("0000");
    TRoom *room = zero->Rooms().QuickAdd("0101");
    QCOMPARE(p.FindDevices("0000", "0101"), &room->Devices());

    // The site common area is searched first.
    TDevice *inBuilding = p.Buildings().GetByNbr("0002")->Rooms().Items(0)->Devices().Items(0);
    // Both devices now share a serial, so whichever one is returned shows the search order.
    inBuilding->setMFG_SN("SN-SITE");
    QCOMPARE(p.FindDeviceByMFG_SN("SN-SITE"), site->Devices().Items(0));
    QCOMPARE(p.FindDeviceByMFG_SN("SN-DS"), p.Buildings().GetByNbr("0001")->CommonArea()->Devices().Items(0));
    QCOMPARE(p.FindDeviceByMFG_SN("none"), nullptr);
}

void TstProject::resFolder_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("derived");
    QTest::newRow("plain") << QByteArray("Site") << true;
    QTest::newRow("blank inside") << QByteArray("My Site") << true;
    // Names that are empty, go up with .., contain a backslash or start with a drive prefix yield
    // no folder.
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("dot dot") << QByteArray("..") << false;
    QTest::newRow("climbs out") << QByteArray("../../etc") << false;
    QTest::newRow("backslash") << QByteArray("..\\x") << false;
    QTest::newRow("drive") << QByteArray("C:x") << false;
}

void TstProject::resFolder()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, derived);
    TProject p;
    QCOMPARE(p.ResFolder(), QString()); // no file yet
    QVERIFY(p.LoadFromFile(write(R"(<Root FileType="Kerno-Project"><Project Name=")" + name
                                 + R"(" Brief="" Description="" Version=""/></Root>)")));
    if (derived)
        QCOMPARE(p.ResFolder(), QDir(m_dir->path()).filePath(QString::fromUtf8(name) + ".Res"));
    else
        QCOMPARE(p.ResFolder(), QString());
}

void TstProject::largeProject()
{
    // 100 buildings of 25 rooms with 4 devices each: 10,000 devices, every number distinct.
    QByteArray xml = R"(<Root FileType="Kerno-Project"><Buildings>)";
    for (int b = 1; b <= 100; ++b) {
        // Building and room numbers are padded to four digits and station numbers to two. Each
        // serial joins all three, so every serial is unique.
        const QByteArray bd = QByteArray::number(b).rightJustified(4, '0');
        xml += R"(<Building ID="" BD_Nbr=")" + bd + R"(" Name="" Brief="" IPSeg=""><Rooms>)";
        for (int r = 1; r <= 25; ++r) {
            const QByteArray rm = QByteArray::number(r).rightJustified(4, '0');
            xml += R"(<Room ID="" BD_Nbr=")" + bd + R"(" RM_Nbr=")" + rm
                + R"(" Local_Nbr="" Global_Nbr="" Brief="" Name=""><Devices>)";
            for (int m = 1; m <= 4; ++m)
                xml += device(bd, rm, QByteArray::number(m).rightJustified(2, '0'), bd + rm + QByteArray::number(m));
            xml += "</Devices></Room>";
        }
        xml += "</Rooms></Building>";
    }
    xml += "</Buildings></Root>";
    TProject p;
    const TProjectLoadResult r = p.LoadFromFile(write(xml));
    QVERIFY2(r.ok(), qPrintable(r.Error));
    int count = 0;
    for (const auto &b : p.Buildings())
        for (const auto &room : b->Rooms())
            count += room->Devices().Count();
    QCOMPARE(count, 10000);
    // Last building, last room, fourth device: 0100, 0025 and 4 give the serial 010000254.
    QVERIFY(p.FindDeviceByMFG_SN("010000254"));
    // The last room is found by its numbers and holds its four devices.
    QCOMPARE(p.FindDevices("0100", "0025")->Count(), 4);
}

QTEST_GUILESS_MAIN(TstProject)
#include "tst_project.moc"
