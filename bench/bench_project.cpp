// Design projects and running systems of large sites: loading a project file (beside a bare XML
// parse of the same file), placing a scan into the running-system project, and comparing the two.
// Sites reach 10,000 devices; ten times the devices should cost about ten times the time.
#include "common/ObjectId.h"
#include "project/RunningSystem.h"
#include "project/TDevice.h"
#include "project/TProject.h"
#include "project/TProjectComparer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

using namespace kerno;

namespace {

QByteArray pad(int aValue, int aWidth)
{
    return QByteArray::number(aValue).rightJustified(aWidth, '0');
}

// A site of aDevices devices: four door stations in the site common area; buildings of 100 devices,
// each with two stations in its common area and 49 rooms of a monitor and an outdoor station.
std::vector<QByteArray> siteNumbers(int aDevices)
{
    std::vector<QByteArray> numbers;
    for (int ms = 1; ms <= 4 && int(numbers.size()) < aDevices; ++ms)
        numbers.push_back("00000000" + pad(ms, 2));
    for (int bd = 1; int(numbers.size()) < aDevices; ++bd) {
        numbers.push_back(pad(bd, 4) + "000001");
        numbers.push_back(pad(bd, 4) + "000051");
        for (int rm = 1; rm <= 49; ++rm) {
            numbers.push_back(pad(bd, 4) + pad(100 + rm, 4) + "01");
            numbers.push_back(pad(bd, 4) + pad(100 + rm, 4) + "51");
        }
    }
    numbers.resize(std::size_t(aDevices));
    return numbers;
}

QByteArray deviceElement(const QByteArray &aNbr, int aIndex)
{
    return "        <Device ID=\"" + pad(aIndex, 32) + "\" DeviceType=\"IM\" BD_Nbr=\"" + aNbr.left(4) + "\" RM_Nbr=\""
        + aNbr.mid(4, 4) + "\" MS_Nbr=\"" + aNbr.right(2) + "\" DS_Nbr=\"1\" Name=\"Device " + QByteArray::number(aIndex)
        + "\" Name2=\"\" MFG_SN=\"SN" + aNbr + "\" IP_TYPE=\"DHCP\" IP_ADDR=\"10.1.2.3\" IP_MASK=\"255.255.0.0\" "
          "IP_GATEWAY=\"10.1.0.1\" Local_Nbr=\"" + aNbr.mid(4, 4) + "\" Global_Nbr=\"" + aNbr.left(8)
        + "\" Brief=\"\"/>\n";
}

// The project file of siteNumbers(aDevices), containers in number order.
QByteArray projectFile(int aDevices)
{
    std::map<QByteArray, std::map<QByteArray, std::vector<QByteArray>>> tree; // BD -> RM -> numbers
    for (const QByteArray &nbr : siteNumbers(aDevices))
        tree[nbr.left(4)][nbr.mid(4, 4)].push_back(nbr);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root FileType=\"Kerno-Project\">\n"
                     "  <Project Name=\"Bench\" Brief=\"\" Description=\"\" Version=\"1\"/>\n";
    int index = 0;
    const auto devices = [&index](const std::vector<QByteArray> &aNumbers) {
        QByteArray out = "      <Devices>\n";
        for (const QByteArray &nbr : aNumbers)
            out += deviceElement(nbr, ++index);
        return out + "      </Devices>\n";
    };
    if (tree.count("0000")) {
        xml += "  <CommonArea ID=\"C\" BD_Nbr=\"0000\" Name=\"Common Area\" Brief=\"\">\n" + devices(tree["0000"]["0000"])
            + "  </CommonArea>\n";
    }
    xml += "  <Buildings>\n";
    for (auto &[bd, rooms] : tree) {
        if (bd == "0000")
            continue;
        xml += "  <Building ID=\"B" + bd + "\" BD_Nbr=\"" + bd + "\" Name=\"Building " + bd + "\" Brief=\"\" IPSeg=\"\">\n";
        if (rooms.count("0000")) {
            xml += "    <BDCommonArea ID=\"BC" + bd + "\" BD_Nbr=\"" + bd + "\" RM_Nbr=\"0000\" Brief=\"\">\n"
                + devices(rooms["0000"]) + "    </BDCommonArea>\n";
        }
        xml += "    <Rooms>\n";
        for (auto &[rm, numbers] : rooms) {
            if (rm == "0000")
                continue;
            xml += "    <Room ID=\"R" + bd + rm + "\" BD_Nbr=\"" + bd + "\" RM_Nbr=\"" + rm
                + "\" Local_Nbr=\"\" Global_Nbr=\"\" Brief=\"\" Name=\"" + rm + "\">\n" + devices(numbers) + "    </Room>\n";
        }
        xml += "    </Rooms>\n  </Building>\n";
    }
    return xml + "  </Buildings>\n</Root>\n";
}

QTemporaryDir &benchDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString projectPath(int aDevices)
{
    const QString path = benchDir().filePath(QStringLiteral("site%1.KPF").arg(aDevices));
    if (!QFile::exists(path)) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(projectFile(aDevices));
    }
    return path;
}

// A scan of the site in no particular order: about 1 % of the devices missing, 1 % replaced (new
// serial), 1 % not in the design, and a few numbers reported twice.
std::vector<std::unique_ptr<TDevice>> scanOf(int aDevices)
{
    std::vector<std::unique_ptr<TDevice>> scan;
    std::mt19937 rng(7);
    int index = 0;
    for (const QByteArray &nbr : siteNumbers(aDevices)) {
        ++index;
        if (index % 100 == 17)
            continue;
        auto device = std::make_unique<TDevice>();
        device->setBD_RM_MSStr(index % 100 == 42 ? nbr.left(8) + "02" : nbr);
        device->setMFG_SN(index % 100 == 63 ? "NEW" + nbr : "SN" + nbr);
        device->setName(QStringLiteral("Device %1").arg(index));
        device->setIP_Addr("10.1.2.3");
        if (index % 500 == 99) {
            auto twin = std::make_unique<TDevice>();
            twin->setBD_RM_MSStr(nbr);
            twin->setMFG_SN("TWIN" + nbr);
            scan.push_back(std::move(twin));
        }
        scan.push_back(std::move(device));
    }
    std::shuffle(scan.begin(), scan.end(), rng);
    return scan;
}

long peakMemoryKB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

void BM_PugiParse(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(projectPath(int(state.range(0))));
    for (auto _ : state) {
        pugi::xml_document doc;
        benchmark::DoNotOptimize(doc.load_file(path.constData()));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PugiParse)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_LoadProject(benchmark::State &state)
{
    const QString path = projectPath(int(state.range(0)));
    for (auto _ : state) {
        TProject project;
        const TProjectLoadResult loaded = project.LoadFromFile(path);
        if (!loaded) {
            state.SkipWithError(loaded.Error.toStdString().c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["VmHWM_kB"] = double(peakMemoryKB());
}
BENCHMARK(BM_LoadProject)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PlaceRunningSystem(benchmark::State &state)
{
    const auto scan = scanOf(int(state.range(0)));
    for (auto _ : state) {
        const auto running = NewRunningSystemProject();
        PlaceDevices(*running, scan);
        benchmark::DoNotOptimize(running.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["VmHWM_kB"] = double(peakMemoryKB());
}
BENCHMARK(BM_PlaceRunningSystem)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_CompareProjects(benchmark::State &state)
{
    TProject design;
    if (const TProjectLoadResult loaded = design.LoadFromFile(projectPath(int(state.range(0)))); !loaded) {
        state.SkipWithError(loaded.Error.toStdString().c_str());
        return;
    }
    const auto running = NewRunningSystemProject();
    PlaceDevices(*running, scanOf(int(state.range(0))));
    std::size_t differences = 0;
    for (auto _ : state) {
        TProjectComparer comparer;
        comparer.CompareProject(*running, design, true);
        differences = comparer.LeftList().size() + comparer.RightList().size() + comparer.RepeatList().size()
            + comparer.MFGChgList().size();
        benchmark::DoNotOptimize(differences);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["differences"] = double(differences);
    state.counters["VmHWM_kB"] = double(peakMemoryKB());
}
BENCHMARK(BM_CompareProjects)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// Every device, room and building record gets a fresh object ID when it is created, also when the
// file then supplies its own; this is the price of one.
void BM_NewObjectID(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(NewObjectID());
}
BENCHMARK(BM_NewObjectID);

// The whole compare path of the command line at once, for the peak memory of a 10,000-device site:
// design loaded, scan placed, comparison made.
void BM_LoadPlaceCompare(benchmark::State &state)
{
    const QString path = projectPath(int(state.range(0)));
    const auto scan = scanOf(int(state.range(0)));
    for (auto _ : state) {
        TProject design;
        design.LoadFromFile(path);
        const auto running = NewRunningSystemProject();
        PlaceDevices(*running, scan);
        TProjectComparer comparer;
        comparer.CompareProject(*running, design, true);
        benchmark::DoNotOptimize(comparer.SameList().size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["VmHWM_kB"] = double(peakMemoryKB());
}
BENCHMARK(BM_LoadPlaceCompare)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
