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

#include <algorithm>
#include <chrono>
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

// The median of per-iteration ratios: on a shared machine a burst of other work slows one iteration,
// and taking both sides in the same iteration and the median keeps such bursts out of the figure.
double medianOf(std::vector<double> aValues)
{
    if (aValues.empty())
        return 0;
    const auto middle = aValues.begin() + std::ptrdiff_t(aValues.size() / 2);
    std::nth_element(aValues.begin(), middle, aValues.end());
    return *middle;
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
    // The bare parse of the same file runs beside each load, in the same iteration, so that the
    // ratio compares the two under the same machine load; only the load counts as the iteration time.
    const QString path = projectPath(int(state.range(0)));
    const QByteArray nativePath = QFile::encodeName(path);
    // Both run warm: memory freed by the previous iteration is reused. Run alone, the bare parse is
    // mostly the first touch of fresh pages (BM_PugiParse), which is not what the ratio is about.
    double loadSeconds = 0, parseSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto parseStart = std::chrono::steady_clock::now();
        {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_file(nativePath.constData()));
        }
        const auto loadStart = std::chrono::steady_clock::now();
        {
            TProject project;
            const TProjectLoadResult loaded = project.LoadFromFile(path);
            if (!loaded) {
                state.SkipWithError(loaded.Error.toStdString().c_str());
                break;
            }
        }
        const auto loadEnd = std::chrono::steady_clock::now();
        parseSeconds += std::chrono::duration<double>(loadStart - parseStart).count();
        const double parse = std::chrono::duration<double>(loadStart - parseStart).count();
        const double load = std::chrono::duration<double>(loadEnd - loadStart).count();
        loadSeconds += load;
        ratios.push_back(load / parse);
        state.SetIterationTime(load);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["bare_parse_ms"] = parseSeconds * 1e3 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["x_bare_parse"] = medianOf(ratios);
    state.counters["VmHWM_kB"] = double(peakMemoryKB());
}
BENCHMARK(BM_LoadProject)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The time per iteration of the 1,000-device runs of BM_PlaceRunningSystem and BM_CompareProjects, which
// run before the larger ones: those report their time over it as x_vs_1000. Each iteration here also
// pays for the allocator's deferred clean-up of the project freed by the one before (see
// settleAllocator), which grows faster than the site; BM_PlaceScaling and BM_CompareScaling leave it out.
double g_place1000 = 0;
double g_compare1000 = 0;

void reportVs1000(benchmark::State &aState, double &aSmall, double aSeconds)
{
    const double perIteration = aSeconds / double(std::max<benchmark::IterationCount>(1, aState.iterations()));
    if (aState.range(0) == 1000)
        aSmall = perIteration;
    else if (aSmall > 0)
        aState.counters["x_vs_1000"] = perIteration / aSmall;
}

void BM_PlaceRunningSystem(benchmark::State &state)
{
    const auto scan = scanOf(int(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto running = NewRunningSystemProject();
        PlaceDevices(*running, scan);
        benchmark::DoNotOptimize(running.get());
    }
    reportVs1000(state, g_place1000, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        TProjectComparer comparer;
        comparer.CompareProject(*running, design, true);
        differences = comparer.LeftList().size() + comparer.RightList().size() + comparer.RepeatList().size()
            + comparer.MFGChgList().size();
        benchmark::DoNotOptimize(differences);
    }
    reportVs1000(state, g_compare1000, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["differences"] = double(differences);
    state.counters["VmHWM_kB"] = double(peakMemoryKB());
}
BENCHMARK(BM_CompareProjects)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

// Ten times the devices should cost about ten times the time. Both sizes run in every iteration,
// small then large, so that the ratio is taken under the same machine load; x_10x_devices is the
// median over the iterations of the large site's time over the small one's. The reported time is
// their sum; small_ms and large_ms are the means.
// Freeing a project leaves glibc's small-block lists to be merged by the next larger allocation, which
// then pays for all of them: after the 10,000-device project that next one is the small site's run,
// and it would carry the large site's clean-up (it measured 3-6x its own time). One such allocation
// outside the timed part settles the allocator, so that each run carries only its own work.
void settleAllocator()
{
    benchmark::DoNotOptimize(std::make_unique<char[]>(4096).get());
}

constexpr int kSmallSite = 1000;
constexpr int kLargeSite = 10000;

// Runs both sizes in every iteration and reports the means and the median ratio described above.
template <typename Run, typename Input>
void runScaling(benchmark::State &state, const Run &aRun, const Input &aSmall, const Input &aLarge)
{
    double smallSeconds = 0, largeSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double s = aRun(aSmall);
        const double l = aRun(aLarge);
        smallSeconds += s;
        largeSeconds += l;
        ratios.push_back(l / s);
        state.SetIterationTime(s + l);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["small_ms"] = smallSeconds * 1e3 / n;
    state.counters["large_ms"] = largeSeconds * 1e3 / n;
    state.counters["x_10x_devices"] = medianOf(ratios);
}

void BM_PlaceScaling(benchmark::State &state)
{
    const auto small = scanOf(kSmallSite);
    const auto large = scanOf(kLargeSite);
    const auto placeSeconds = [](const std::vector<std::unique_ptr<TDevice>> &aScan) {
        settleAllocator();
        const auto start = std::chrono::steady_clock::now();
        {
            const auto running = NewRunningSystemProject();
            PlaceDevices(*running, aScan);
            benchmark::DoNotOptimize(running.get());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    runScaling(state, placeSeconds, small, large);
}
BENCHMARK(BM_PlaceScaling)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CompareScaling(benchmark::State &state)
{
    struct Site
    {
        TProject design;
        std::unique_ptr<TProject> running = NewRunningSystemProject();
    };
    Site small, large;
    for (auto [site, devices] : {std::pair{&small, kSmallSite}, std::pair{&large, kLargeSite}}) {
        if (const TProjectLoadResult loaded = site->design.LoadFromFile(projectPath(devices)); !loaded) {
            state.SkipWithError(loaded.Error.toStdString().c_str());
            return;
        }
        PlaceDevices(*site->running, scanOf(devices));
    }
    const auto compareSeconds = [](const Site &aSite) {
        settleAllocator();
        const auto start = std::chrono::steady_clock::now();
        {
            TProjectComparer comparer;
            comparer.CompareProject(*aSite.running, aSite.design, true);
            benchmark::DoNotOptimize(comparer.SameList().size());
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    runScaling(state, compareSeconds, small, large);
}
BENCHMARK(BM_CompareScaling)->UseManualTime()->Unit(benchmark::kMillisecond);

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
