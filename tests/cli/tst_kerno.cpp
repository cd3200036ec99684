// Runs the built kerno program as a user would and checks what it prints and how it exits.
#include "support_zip.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kerno::test;

using Entries = QList<QPair<QByteArray, QByteArray>>;

namespace {

// "DAMAGE-HERE-" and bytes that do not compress, so that the marker stays visible in the zip file.
QByteArray damageMarker()
{
    QByteArray bytes("DAMAGE-HERE-");
    quint32 x = 12345;
    for (int i = 0; i < 4000; ++i) {
        x = x * 1103515245u + 12345u;
        bytes.append(char(x >> 16));
    }
    return bytes;
}

struct Run
{
    int code = -1;
    QString out;
    QString err;
};

Run runKerno(const QStringList &aArgs, const QString &aWorkDir = {})
{
    QProcess process;
    if (!aWorkDir.isEmpty())
        process.setWorkingDirectory(aWorkDir);
    process.start(QStringLiteral(KERNO_BIN_DIR "/kerno"), aArgs);
    Run run;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("kerno did not finish");
        return run;
    }
    run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QJsonObject jsonObject(const QString &aText)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(aText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << error.errorString() << aText;
    return doc.object();
}

QByteArray deviceXml(const char *aType, const char *aBd, const char *aRm, const char *aMs, const char *aName,
                     const char *aSn)
{
    return QByteArray("<Device ID=\"\" DeviceType=\"") + aType + "\" BD_Nbr=\"" + aBd + "\" RM_Nbr=\"" + aRm
        + "\" MS_Nbr=\"" + aMs + "\" Name=\"" + aName + "\" Name2=\"\" MFG_SN=\"" + aSn
        + "\" IP_TYPE=\"DHCP\" IP_ADDR=\"\" IP_MASK=\"\" IP_GATEWAY=\"\" Local_Nbr=\"\" Global_Nbr=\"\" Brief=\"\"/>\n";
}

// Site common area with a door station; building 0001 with a common area (door station, guard unit)
// and room 0101 (monitor, outdoor station, one camera); building 0002 with room 0201 (monitor).
QByteArray siteProject()
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root FileType=\"Kerno-Project\">\n"
                      "<Project Name=\"Harbour View\" Brief=\"\" Description=\"Two towers\" Version=\"7\"/>\n"
                      "<CommonArea ID=\"C\" BD_Nbr=\"0000\" Name=\"Common Area\" Brief=\"\"><Devices>\n")
        + deviceXml("CDS", "0000", "0000", "01", "Main gate", "SN-GATE")
        + "</Devices></CommonArea>\n<Buildings>\n"
          "<Building ID=\"B1\" BD_Nbr=\"0001\" Name=\"North\" Brief=\"\" IPSeg=\"\">\n"
          "<BDCommonArea ID=\"BC1\" BD_Nbr=\"0001\" RM_Nbr=\"0000\" Brief=\"\"><Devices>\n"
        + deviceXml("DS", "0001", "0000", "01", "Lobby", "SN-LOBBY") + deviceXml("GL", "0001", "0000", "51", "Guard", "SN-GUARD")
        + "</Devices></BDCommonArea>\n<Rooms>\n"
          "<Room ID=\"R1\" BD_Nbr=\"0001\" RM_Nbr=\"0101\" Local_Nbr=\"\" Global_Nbr=\"\" Brief=\"\" Name=\"101\"><Devices>\n"
        + deviceXml("IM", "0001", "0101", "01", "Hall", "SN-HALL") + deviceXml("OS", "0001", "0101", "51", "Door", "SN-DOOR")
        + "</Devices><IPCs><IPC ID=\"I1\" ADDR=\"10.0.0.9\" StreamURL=\"rtsp://admin:secret@10.0.0.9/1\" "
          "LoginName=\"admin\" LoginPass=\"secret\" Channel=\"1\" BD_Nbr=\"0001\" RM_Nbr=\"0101\" Name=\"Cam\" Name2=\"\" "
          "AllowMonitor=\"1\" Brief=\"\"/></IPCs></Room>\n"
          "</Rooms></Building>\n"
          "<Building ID=\"B2\" BD_Nbr=\"0002\" Name=\"South\" Brief=\"\" IPSeg=\"\"><Rooms>\n"
          "<Room ID=\"R2\" BD_Nbr=\"0002\" RM_Nbr=\"0201\" Local_Nbr=\"\" Global_Nbr=\"\" Brief=\"\" Name=\"201\"><Devices>\n"
        + deviceXml("IM", "0002", "0201", "01", "Kitchen", "SN-KITCHEN")
        + "</Devices></Room></Rooms></Building>\n</Buildings>\n</Root>\n";
}

QByteArray scanDevice(const char *aNumber, const char *aSn, const char *aType, const char *aName = "")
{
    return QByteArray("{\"number\":\"") + aNumber + "\",\"mfg_sn\":\"" + aSn + "\",\"ip\":\"10.0.0.2\",\"mask\":"
        "\"255.255.255.0\",\"gateway\":\"10.0.0.1\",\"ip_type\":\"DHCP\",\"name\":\"" + aName
        + "\",\"name2\":\"\",\"type\":\"" + aType
        + "\",\"model\":\"M1\",\"boot_time\":\"\",\"local\":\"\",\"global\":\"\"}";
}

QStringList numbersOf(const QJsonArray &aDevices)
{
    QStringList out;
    for (const QJsonValue &device : aDevices)
        out << device.toObject().value(QStringLiteral("number")).toString() + QLatin1Char('/')
                + device.toObject().value(QStringLiteral("mfg_sn")).toString();
    return out;
}

QByteArray firmwareDescription(const QByteArray &aAppCode)
{
    return "[Device type]\r\nIM-7\r\n[Code info]\r\nmain board\r\n[Code size]\r\n4096\r\n[App Code]\r\n" + aAppCode
        + "\r\n[App Ver]\r\n2.5.1\r\n";
}

} // namespace

class TstKerno : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void helpAndVersion();
    void commandHelp_data();
    void commandHelp();
    void usageErrors_data();
    void usageErrors();
    void projectShowText();
    void projectShowJson();
    void projectShowRefusedFiles_data();
    void projectShowRefusedFiles();
    void compareText();
    void compareJson();
    void compareSameExitsZero();
    void compareRefusedScan_data();
    void compareRefusedScan();
    void packageVerify_data();
    void packageVerify();
    void packageVerifyRefused_data();
    void packageVerifyRefused();
    void packOneFileUnchanged();
    void packSeveralFilesAsArchive();
    void packIntoFolderAndRefusals();
    void traceFile();

private:
    QString path(const QString &aName) const { return m_dir.filePath(aName); }
    void write(const QString &aName, const QByteArray &aContent)
    {
        QFile file(path(aName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(aContent);
    }

    QTemporaryDir m_dir;
};

void TstKerno::initTestCase()
{
    QVERIFY(QFileInfo::exists(QStringLiteral(KERNO_BIN_DIR "/kerno")));
    QVERIFY(m_dir.isValid());
    write(QStringLiteral("site.KPF"), siteProject());
    // The installation: the gate and the lobby station as designed, the hall monitor replaced (new
    // serial), the guard unit and building 0002 missing, an unplanned monitor in room 0102, and the
    // door station's number given to two units.
    write(QStringLiteral("scan.json"),
          "[" + scanDevice("0000000001", "SN-GATE", "CDS", "Main gate") + ","
              + scanDevice("0001000001", "SN-LOBBY", "DS") + "," + scanDevice("0001010101", "SN-NEW", "IM", "Hall")
              + "," + scanDevice("0001010151", "SN-DOOR", "OS") + "," + scanDevice("0001010151", "SN-DOOR2", "OS")
              + "," + scanDevice("0001010201", "SN-EXTRA", "IM") + "]");
}

void TstKerno::helpAndVersion()
{
    for (const QStringList &args : {QStringList(), QStringList{QStringLiteral("--help")}}) {
        const Run run = runKerno(args);
        QCOMPARE(run.code, 0);
        QVERIFY(run.out.startsWith(QStringLiteral(
            "Usage: kerno [--proxy HOST[:PORT] --account NAME | --cloud HOST[:PORT] --cloud-account NAME\n"
            "             --proxy-id ID] [--json] [--trace FILE] COMMAND [ARGS...]\n\n"
            "Engineering tool for IP intercom sites, on the command line.\n")));
        for (const char *command : {"project show", "compare", "package verify", "package pack"})
            QVERIFY2(run.out.contains(QStringLiteral("\n  ") + QLatin1String(command)), command);
        QVERIFY(run.err.isEmpty());
    }
    const Run version = runKerno({QStringLiteral("--version")});
    QCOMPARE(version.code, 0);
    QCOMPARE(version.out, QStringLiteral("kerno " KERNO_VERSION "\n"));
}

void TstKerno::commandHelp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("project show") << QStringList{"project", "show", "--help"}
                                  << QStringLiteral("Usage: kerno [global options] project show FILE.KPF\n");
    QTest::newRow("compare") << QStringList{"compare", "--help"}
                             << QStringLiteral("Usage: kerno [global options] compare [options]\n");
    QTest::newRow("package verify") << QStringList{"package", "verify", "-h"}
                                    << QStringLiteral("Usage: kerno [global options] package verify FILE.zip\n");
    QTest::newRow("package pack") << QStringList{"package", "pack", "--help"}
                                  << QStringLiteral("Usage: kerno [global options] package pack [options] FILE...\n");
    QTest::newRow("group") << QStringList{"package", "--help"}
                           << QStringLiteral("Commands of kerno package: kerno package verify, kerno package pack.\n");
}

void TstKerno::commandHelp()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const Run run = runKerno(args);
    QCOMPARE(run.code, 0);
    QVERIFY2(run.out.startsWith(expected), qPrintable(run.out));
}

void TstKerno::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown command") << QStringList{"frobnicate"}
                                     << QStringLiteral("Unknown command: frobnicate. Run kerno --help for the commands.");
    QTest::newRow("group without subcommand") << QStringList{"project"}
                                              << QStringLiteral("kerno project needs a subcommand: kerno project show.");
    QTest::newRow("unknown subcommand") << QStringList{"project", "open", "x.KPF"}
                                        << QStringLiteral("Unknown command: project open.");
    QTest::newRow("missing file") << QStringList{"project", "show"} << QStringLiteral("kerno project show needs FILE.KPF.");
    QTest::newRow("extra argument") << QStringList{"project", "show", "a.KPF", "b.KPF"}
                                    << QStringLiteral("kerno project show does not take the argument b.KPF.");
    QTest::newRow("unknown option") << QStringList{"project", "show", "--deep", "a.KPF"}
                                    << QStringLiteral("Unknown option --deep for kerno project show.");
    QTest::newRow("option without value") << QStringList{"compare", "--project"}
                                          << QStringLiteral("Option --project needs a value (FILE.KPF).");
    QTest::newRow("option twice") << QStringList{"compare", "--project", "a", "--project", "b"}
                                  << QStringLiteral("Option --project is given twice.");
    QTest::newRow("compare without project") << QStringList{"compare", "--running", "s.json"}
                                             << QStringLiteral("kerno compare needs --project FILE.KPF.");
    QTest::newRow("live compare") << QStringList{"compare", "--project", "site.KPF"}
                                  << QStringLiteral("kerno compare needs --running SCAN.json, or the connection options");
    QTest::newRow("live compare through a relay without proxy id")
        << QStringList{"--cloud", "relay.invalid", "--cloud-account", "a", "compare", "--project", "site.KPF"}
        << QStringLiteral("kerno compare needs --proxy-id ID for the relay.");
    QTest::newRow("scan and proxy") << QStringList{"--proxy", "127.0.0.1", "compare", "--project", "site.KPF",
                                                   "--running", "scan.json"}
                                    << QStringLiteral("Give either --running or the connection options such as --proxy");
    QTest::newRow("connection option for a file command")
        << QStringList{"project", "show", "site.KPF", "--cloud", "relay"}
        << QStringLiteral("kerno project show works on files only and takes no --cloud.");
    QTest::newRow("pack without output") << QStringList{"package", "pack", "site.KPF"}
                                         << QStringLiteral("kerno package pack needs the output file (-o OUT).");
    QTest::newRow("trace without file") << QStringList{"project", "show", "site.KPF", "--trace"}
                                        << QStringLiteral("Option --trace needs a value.");
    QTest::newRow("flag with value") << QStringList{"--json=yes", "project", "show", "site.KPF"}
                                     << QStringLiteral("Option --json takes no value.");
    QTest::newRow("unknown global option") << QStringList{"--colour", "project", "show", "site.KPF"}
                                           << QStringLiteral("Unknown option --colour. Run kerno --help for the usage.");
    // Near misses get a suggestion; far ones (above) do not.
    QTest::newRow("command typo") << QStringList{"sacn"}
                                  << QStringLiteral("Unknown command: sacn. Did you mean scan? Run kerno --help");
    QTest::newRow("group typo") << QStringList{"pakcage", "verify", "a.zip"}
                                << QStringLiteral("Unknown command: pakcage. Did you mean package?");
    QTest::newRow("subcommand typo") << QStringList{"param", "gte", "0001010101", "1201"}
                                     << QStringLiteral("Unknown command: param gte. Did you mean kerno param get? "
                                                       "The param commands are");
    QTest::newRow("option typo") << QStringList{"compare", "--projcet", "site.KPF"}
                                 << QStringLiteral("Unknown option --projcet for kerno compare. Did you mean --project? "
                                                   "Run kerno compare --help");
    QTest::newRow("option typo with value") << QStringList{"scan", "--cach=1"}
                                            << QStringLiteral("Unknown option --cach for kerno scan. Did you mean --cache?");
    QTest::newRow("global option typo") << QStringList{"--jsno", "project", "show", "site.KPF"}
                                        << QStringLiteral("Unknown option --jsno. Did you mean --json? Run kerno --help");
}

void TstKerno::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    const Run run = runKerno(args, m_dir.path());
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
    // One sentence (and where to read more), on one line.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY(run.out.isEmpty());
}

void TstKerno::projectShowText()
{
    const Run run = runKerno({QStringLiteral("project"), QStringLiteral("show"), path(QStringLiteral("site.KPF"))});
    QCOMPARE(run.code, 0);
    QVERIFY(run.err.isEmpty());
    const QStringList lines = run.out.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Project: Harbour View (version 7)"));
    for (const char *line : {"Site common area: 1 devices, 0 cameras", "Buildings: 2", "Rooms: 2", "Devices: 6",
                             "  CDS     1", "  DS      1", "  GL      1", "  IM      2", "  OS      1", "Cameras: 1",
                             "Resources: 0 versions, 0 files"})
        QVERIFY2(lines.contains(QLatin1String(line)), line);
}

void TstKerno::projectShowJson()
{
    const Run run = runKerno({QStringLiteral("project"), QStringLiteral("show"), path(QStringLiteral("site.KPF")),
                           QStringLiteral("--json")});
    QCOMPARE(run.code, 0);
    const QJsonObject tree = jsonObject(run.out);
    const QJsonObject summary = tree.value(QStringLiteral("summary")).toObject();
    QCOMPARE(summary.value(QStringLiteral("devices")).toInt(), 6);
    QCOMPARE(summary.value(QStringLiteral("buildings")).toInt(), 2);
    QCOMPARE(summary.value(QStringLiteral("cameras")).toInt(), 1);
    QCOMPARE(summary.value(QStringLiteral("devices_by_type")).toObject().value(QStringLiteral("IM")).toInt(), 2);
    QCOMPARE(tree.value(QStringLiteral("name")).toString(), QStringLiteral("Harbour View"));
    QCOMPARE(numbersOf(tree.value(QStringLiteral("common_area")).toObject().value(QStringLiteral("devices")).toArray()),
             QStringList{QStringLiteral("0000000001/SN-GATE")});
    const QJsonArray buildings = tree.value(QStringLiteral("buildings")).toArray();
    QCOMPARE(buildings.size(), 2);
    const QJsonObject north = buildings.at(0).toObject();
    QCOMPARE(north.value(QStringLiteral("number")).toString(), QStringLiteral("0001"));
    QCOMPARE(numbersOf(north.value(QStringLiteral("common_area")).toObject().value(QStringLiteral("devices")).toArray()),
             (QStringList{QStringLiteral("0001000001/SN-LOBBY"), QStringLiteral("0001000051/SN-GUARD")}));
    const QJsonObject room = north.value(QStringLiteral("rooms")).toArray().at(0).toObject();
    QCOMPARE(room.value(QStringLiteral("number")).toString(), QStringLiteral("0101"));
    const QJsonObject hall = room.value(QStringLiteral("devices")).toArray().at(0).toObject();
    QCOMPARE(hall.keys().size(), 13);
    QCOMPARE(hall.value(QStringLiteral("type")).toString(), QStringLiteral("IM"));
    QCOMPARE(hall.value(QStringLiteral("name")).toString(), QStringLiteral("Hall"));
    const QJsonObject camera = room.value(QStringLiteral("cameras")).toArray().at(0).toObject();
    QCOMPARE(camera.value(QStringLiteral("address")).toString(), QStringLiteral("10.0.0.9"));
    // Camera credentials stay in the project file.
    QVERIFY(!run.out.contains(QStringLiteral("secret")));
    QVERIFY(tree.value(QStringLiteral("buildings")).toArray().at(1).toObject().value(QStringLiteral("common_area")).isNull());
}

void TstKerno::projectShowRefusedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("The project file ");
    QTest::newRow("not XML") << QByteArray("hello") << QStringLiteral("is not a project file");
    QTest::newRow("other file type") << QByteArray("<Root FileType=\"Kerno-DownloadLinkFiles\"/>")
                                     << QStringLiteral("is not a project file");
    QTest::newRow("device without serial")
        << QByteArray("<Root FileType=\"Kerno-Project\"><CommonArea ID=\"C\" BD_Nbr=\"0000\" Brief=\"\"><Devices>"
                      "<Device DeviceType=\"CDS\" BD_Nbr=\"0000\" RM_Nbr=\"0000\" MS_Nbr=\"01\"/></Devices></CommonArea></Root>")
        << QStringLiteral("bad.KPF");
}

void TstKerno::projectShowRefusedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    const QString file = path(QStringLiteral("bad.KPF"));
    QFile::remove(file);
    if (!content.isEmpty())
        write(QStringLiteral("bad.KPF"), content);
    const Run run = runKerno({QStringLiteral("project"), QStringLiteral("show"), file});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(error) && run.err.contains(QStringLiteral("bad.KPF")), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QVERIFY(run.out.isEmpty());
}

void TstKerno::compareText()
{
    const Run run = runKerno({QStringLiteral("compare"), QStringLiteral("--project"), path(QStringLiteral("site.KPF")),
                           QStringLiteral("--running"), path(QStringLiteral("scan.json"))});
    QCOMPARE(run.code, 1); // devices are missing
    QVERIFY(run.err.isEmpty());
    const QString out = run.out;
    QVERIFY2(out.contains(QStringLiteral("Miss in running system (2):\n"
                                         "  0001 0000(51)  GL      Guard  SN SN-GUARD  IP -\n"
                                         "  0002 0201(01)  IM      Kitchen  SN SN-KITCHEN  IP -\n")),
             qPrintable(out));
    QVERIFY(out.contains(QStringLiteral("Not in design system (1):\n  0001 0102(01)  IM      -  SN SN-EXTRA  IP 10.0.0.2\n")));
    QVERIFY(out.contains(QStringLiteral("Both exists (5):\n")));
    QVERIFY(out.contains(QStringLiteral("Repeat in running (1):\n  0001 0101(51)  OS      -  SN SN-DOOR  IP 10.0.0.2\n")));
    QVERIFY(out.contains(QStringLiteral("Serial number changed (2):\n"
                                        "  0001 0101(01)  IM      Hall  SN SN-NEW  IP 10.0.0.2  (design SN SN-HALL)\n"
                                        "  0001 0101(51)  OS      -  SN SN-DOOR2  IP 10.0.0.2  (design SN SN-DOOR)\n")));
    QVERIFY(out.endsWith(QStringLiteral("The running system differs from the design project\n")));
}

void TstKerno::compareJson()
{
    const Run run = runKerno({QStringLiteral("--json"), QStringLiteral("compare"), QStringLiteral("--project"),
                           path(QStringLiteral("site.KPF")), QStringLiteral("--running=") + path(QStringLiteral("scan.json"))});
    QCOMPARE(run.code, 1);
    const QJsonObject result = jsonObject(run.out);
    QCOMPARE(result.keys().size(), 5);
    QCOMPARE(numbersOf(result.value(QStringLiteral("both")).toArray()),
             (QStringList{"0000000001/SN-GATE", "0001000001/SN-LOBBY", "0001010101/SN-NEW", "0001010151/SN-DOOR",
                          "0001010151/SN-DOOR2"}));
    QCOMPARE(numbersOf(result.value(QStringLiteral("running_only")).toArray()), QStringList{"0001010201/SN-EXTRA"});
    QCOMPARE(numbersOf(result.value(QStringLiteral("design_only")).toArray()),
             (QStringList{"0001000051/SN-GUARD", "0002020101/SN-KITCHEN"}));
    QCOMPARE(numbersOf(result.value(QStringLiteral("duplicated")).toArray()), QStringList{"0001010151/SN-DOOR"});
    QCOMPARE(numbersOf(result.value(QStringLiteral("serial_changed")).toArray()),
             (QStringList{"0001010101/SN-NEW", "0001010151/SN-DOOR2"}));
    const QJsonObject extra = result.value(QStringLiteral("running_only")).toArray().at(0).toObject();
    QCOMPARE(extra.value(QStringLiteral("model")).toString(), QStringLiteral("M1"));
    QCOMPARE(extra.value(QStringLiteral("mask")).toString(), QStringLiteral("255.255.255.0"));
}

void TstKerno::compareSameExitsZero()
{
    // The scan of a site built exactly as designed; the serial of one device changed, which alone is
    // no difference of the installation.
    write(QStringLiteral("exact.json"),
          "[" + scanDevice("0000000001", "SN-GATE", "CDS") + "," + scanDevice("0001000001", "SN-LOBBY", "DS") + ","
              + scanDevice("0001000051", "SN-GUARD", "GL") + "," + scanDevice("0001010101", "SN-HALL", "IM") + ","
              + scanDevice("0001010151", "SN-DOOR", "OS") + "," + scanDevice("0002020101", "SN-OTHER", "IM") + "]");
    const Run run = runKerno({QStringLiteral("compare"), QStringLiteral("--project"), path(QStringLiteral("site.KPF")),
                           QStringLiteral("--running"), path(QStringLiteral("exact.json"))});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains(QStringLiteral("Serial number changed (1):")));
    QVERIFY(run.out.endsWith(QStringLiteral("The running system is same to the design project\n")));
}

void TstKerno::compareRefusedScan_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("cannot be read");
    QTest::newRow("not JSON") << QByteArray("[{") << QStringLiteral("was refused: it is not valid JSON.");
    QTest::newRow("bad number") << QByteArray(R"([{"number":"12"}])")
                                << QStringLiteral("was refused: device 1: its \"number\" \"12\" is not ten decimal digits.");
}

void TstKerno::compareRefusedScan()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, error);
    QFile::remove(path(QStringLiteral("badscan.json")));
    if (!content.isEmpty())
        write(QStringLiteral("badscan.json"), content);
    const Run run = runKerno({QStringLiteral("compare"), QStringLiteral("--project"), path(QStringLiteral("site.KPF")),
                           QStringLiteral("--running"), path(QStringLiteral("badscan.json"))});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(error), qPrintable(run.err));
    QVERIFY(run.out.isEmpty());
}

void TstKerno::packageVerify_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("deviceType");
    QTest::newRow("firmware") << Entries{{"APP7.txt", firmwareDescription("APP7")},
                                                                       {"APP7.zip", QByteArray(3000, 'x')}}
                              << QStringList{"Accepted: firmware package", "Resource number: 8200", "Device type: IM-7",
                                             "Application code: APP7", "Version: 2.5.1"}
                              << 8200 << QStringLiteral("IM-7");
    QTest::newRow("table package") << Entries{{"R8001.9999.3.txt", "table"}}
                                   << QStringList{"Accepted: resource table package", "Resource number: 8000"} << 8000
                                   << QString();
    QTest::newRow("custom resources") << Entries{{"Customerized/", {}}}
                                      << QStringList{"Accepted: custom resource package", "Resource number: 8100"}
                                      << 8100 << QString();
}

void TstKerno::packageVerify()
{
    QFETCH(Entries, entries);
    QFETCH(QStringList, lines);
    const QString file = path(QStringLiteral("pkg.zip"));
    QVERIFY(writeZip(file, entries));
    const Run run = runKerno({QStringLiteral("package"), QStringLiteral("verify"), file});
    QCOMPARE(run.code, 0);
    QVERIFY(run.err.isEmpty());
    const QStringList out = run.out.split(QLatin1Char('\n'));
    for (const QString &line : lines)
        QVERIFY2(out.contains(line), qPrintable(run.out));

    const Run json = runKerno({QStringLiteral("package"), QStringLiteral("verify"), QStringLiteral("--json"), file});
    QCOMPARE(json.code, 0);
    const QJsonObject result = jsonObject(json.out);
    QCOMPARE(result.value(QStringLiteral("accepted")).toBool(), true);
    QTEST(result.value(QStringLiteral("resource_number")).toInt(), "number");
    QTEST(result.value(QStringLiteral("device_type")).toString(), "deviceType");
}

void TstKerno::packageVerifyRefused_data()
{
    QTest::addColumn<Entries>("entries");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not a zip") << Entries() << QString();
    QTest::newRow("other application code")
        << Entries{{"APP7.txt", firmwareDescription("APP8")}, {"APP7.zip", "payload"}}
        << QStringLiteral("names another application code");
    QTest::newRow("no package entry") << Entries{{"readme.md", "hello"}}
                                      << QStringLiteral("is no resource package");
    // An entry holding the marker is damaged in the file after writing: table and custom packages
    // with a damaged entry used to be accepted (only firmware packages had their CRCs checked).
    QTest::newRow("damaged table") << Entries{{"R8001.9999.3.txt", "table"}, {"R8003.txt", damageMarker()}}
                                   << QStringLiteral("Damaged entry");
    QTest::newRow("damaged custom resource")
        << Entries{{"Customerized/", {}}, {"Customerized/logo.png", damageMarker()}} << QStringLiteral("Damaged entry");
    QTest::newRow("damaged firmware")
        << Entries{{"APP7.txt", firmwareDescription("APP7")}, {"APP7.zip", damageMarker()}} << QStringLiteral("Damaged entry");
}

void TstKerno::packageVerifyRefused()
{
    QFETCH(Entries, entries);
    QFETCH(QString, reason);
    const QString file = path(QStringLiteral("refused.zip"));
    if (entries.isEmpty())
        write(QStringLiteral("refused.zip"), "this is not a zip archive");
    else
        QVERIFY(writeZip(file, entries));
    QFile zip(file);
    QVERIFY(zip.open(QIODevice::ReadWrite));
    QByteArray bytes = zip.readAll();
    // Content that does not compress is kept as it stands inside the deflate stream.
    if (const qsizetype at = bytes.indexOf("DAMAGE-HERE-"); at >= 0) {
        bytes[at + 2] = char(bytes[at + 2] ^ 0x01);
        QVERIFY(zip.seek(0) && zip.write(bytes) == bytes.size());
    }
    zip.close();
    const Run run = runKerno({QStringLiteral("package"), QStringLiteral("verify"), file});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("The package %1 was refused: ").arg(file)), qPrintable(run.err));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);

    const Run json = runKerno({QStringLiteral("--json"), QStringLiteral("package"), QStringLiteral("verify"), file});
    QCOMPARE(json.code, 1);
    const QJsonObject result = jsonObject(json.out);
    QCOMPARE(result.value(QStringLiteral("accepted")).toBool(true), false);
    QVERIFY(!result.value(QStringLiteral("reason")).toString().isEmpty());
}

void TstKerno::packOneFileUnchanged()
{
    const QByteArray content("R8001 table\r\n\x01\x02 binary", 22);
    write(QStringLiteral("R8001.txt"), content);
    const QString out = path(QStringLiteral("one.bin"));
    const Run run = runKerno({QStringLiteral("package"), QStringLiteral("pack"), path(QStringLiteral("R8001.txt")),
                           QStringLiteral("-o"), out});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains(QStringLiteral("the file unchanged")));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TstKerno::packSeveralFilesAsArchive()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("x"));
    QDir(m_dir.path()).mkpath(QStringLiteral("y"));
    write(QStringLiteral("x/R8003.txt"), "three");
    write(QStringLiteral("y/R8001.txt"), "one");
    const QString out = path(QStringLiteral("several.zip"));
    const Run run = runKerno({QStringLiteral("--json"), QStringLiteral("package"), QStringLiteral("pack"),
                           path(QStringLiteral("x/R8003.txt")), path(QStringLiteral("y/R8001.txt")),
                           QStringLiteral("--output"), out});
    QCOMPARE(run.code, 0);
    const QJsonObject result = jsonObject(run.out);
    QCOMPARE(result.value(QStringLiteral("zipped")).toBool(), true);
    const ZipListing listing = readZip(out);
    QVERIFY(listing.ok);
    QCOMPARE(listing.names, (QStringList{"R8003.txt", "R8001.txt"}));
    QCOMPARE(listing.stored, (QList<bool>{true, true}));
    QCOMPARE(listing.contents, (QList<QByteArray>{"three", "one"}));
    QCOMPARE(result.value(QStringLiteral("size")).toInteger(), QFileInfo(out).size());
}

void TstKerno::packIntoFolderAndRefusals()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("out"));
    QDir(m_dir.path()).mkpath(QStringLiteral("z"));
    write(QStringLiteral("z/R8001.txt"), "other one");
    write(QStringLiteral("R8009.txt"), "nine");
    const Run run = runKerno({QStringLiteral("package"), QStringLiteral("pack"), path(QStringLiteral("R8009.txt")),
                           path(QStringLiteral("z/R8001.txt")), QStringLiteral("-o"), path(QStringLiteral("out"))});
    QCOMPARE(run.code, 0);
    QVERIFY(readZip(path(QStringLiteral("out/R8300.zip"))).ok);

    // Two files of one name cannot both be stored under their bare names.
    const Run same = runKerno({QStringLiteral("package"), QStringLiteral("pack"), path(QStringLiteral("z/R8001.txt")),
                            path(QStringLiteral("y/R8001.txt")), QStringLiteral("-o"), path(QStringLiteral("dup.zip"))});
    QCOMPARE(same.code, 1);
    QVERIFY2(same.err.startsWith(QStringLiteral("The files cannot be packed: Can't copy file")), qPrintable(same.err));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("dup.zip"))));

    const Run missing = runKerno({QStringLiteral("package"), QStringLiteral("pack"), path(QStringLiteral("nothing.txt")),
                               QStringLiteral("-o"), path(QStringLiteral("n.zip"))});
    QCOMPARE(missing.code, 1);
    QVERIFY(missing.err.contains(QStringLiteral("does not exist")));
}

void TstKerno::traceFile()
{
    const QString trace = path(QStringLiteral("run.log"));
    const Run run = runKerno({QStringLiteral("--trace"), trace, QStringLiteral("project"), QStringLiteral("show"),
                           path(QStringLiteral("site.KPF"))});
    QCOMPARE(run.code, 0);
    QFile file(trace);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    QVERIFY2(log.contains("  kerno project show started\r\n"), log.constData());
    QVERIFY(log.contains("  kerno project show ended with exit code 0\r\n"));

    const Run bad = runKerno({QStringLiteral("--trace"), path(QStringLiteral("no/such/folder/run.log")),
                           QStringLiteral("project"), QStringLiteral("show"), path(QStringLiteral("site.KPF"))});
    QCOMPARE(bad.code, 2);
    QVERIFY(bad.err.startsWith(QStringLiteral("The trace file ")));
}

QTEST_GUILESS_MAIN(TstKerno)
#include "tst_kerno.moc"
