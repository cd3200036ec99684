// Filling the running-system project from a scan of a large site: every device goes through the
// placement rule (building and room lookups, sorted insertion). Sites reach 10,000 devices.
#include "project/DevicePlacement.h"
#include "project/TDevice.h"
#include "project/TProject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

using namespace kerno;

namespace {

std::vector<QByteArray> scanOrder(int aDevices)
{
    // Scans report devices in no particular order.
    std::vector<QByteArray> numbers;
    for (int i = 0; numbers.size() < std::size_t(aDevices); ++i) {
        const int bd = 1 + i / 100;
        const int rm = 1 + (i / 4) % 25;
        const int ms = 1 + i % 4;
        numbers.push_back(QByteArray::number(bd).rightJustified(4, '0') + QByteArray::number(rm).rightJustified(4, '0')
                          + QByteArray::number(ms).rightJustified(2, '0'));
    }
    std::mt19937 rng(7);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    return numbers;
}

void BM_PlaceScannedDevices(benchmark::State &state)
{
    const std::vector<QByteArray> numbers = scanOrder(int(state.range(0)));
    for (auto _ : state) {
        TProject project;
        project.setIsRunningSys(true);
        project.Options().setAutoCreateCommonAreaMasterDS(false);
        project.Options().setAutoCreateRoomMasterIM(false);
        TDevice scanned;
        for (const QByteArray &nbr : numbers) {
            scanned.setBD_RM_MSStr(nbr);
            scanned.setMFG_SN(nbr);
            benchmark::DoNotOptimize(PlaceDevice(project, scanned).Device);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlaceScannedDevices)->Arg(1000)->Arg(10000);

// A proxy may report tens of thousands of devices in one container (one room of one building): a
// broken or hostile one, or a site planned oddly. Placing them used to walk the container for every
// device (and move half of it), 11 s for 80,000 and over 120 s for 300,000. Both sizes run in every
// iteration; x_per_device is the median over the iterations of the time per device of the large run
// over that of the small one: 1 for linear, about 1.1 for n log n, 3.75 for quadratic.
std::vector<std::unique_ptr<TDevice>> oneContainer(int aDevices)
{
    std::vector<std::unique_ptr<TDevice>> scan;
    std::mt19937 rng(3);
    for (int i = 0; i < aDevices; ++i) {
        auto device = std::make_unique<TDevice>();
        device->setBD_RM_MSStr("00010001" + QByteArray::number(int(rng() % 100)).rightJustified(2, '0'));
        device->setMFG_SN("SN" + QByteArray::number(i).rightJustified(8, '0'));
        scan.push_back(std::move(device));
    }
    return scan;
}

double placeSeconds(const std::vector<std::unique_ptr<TDevice>> &aScan)
{
    TProject project;
    project.setIsRunningSys(true);
    project.Options().setAutoCreateCommonAreaMasterDS(false);
    project.Options().setAutoCreateRoomMasterIM(false);
    const auto start = std::chrono::steady_clock::now();
    for (const auto &device : aScan)
        benchmark::DoNotOptimize(PlaceDevice(project, *device).Device);
    // The same devices again: each one is found and updated in place.
    for (const auto &device : aScan)
        benchmark::DoNotOptimize(PlaceDevice(project, *device).Updated);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlaceInOneContainer(benchmark::State &state)
{
    constexpr int kSmall = 80000;
    constexpr int kLarge = 300000;
    const auto small = oneContainer(kSmall);
    const auto large = oneContainer(kLarge);
    double smallSeconds = 0, largeSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double s = placeSeconds(small);
        const double l = placeSeconds(large);
        smallSeconds += s;
        largeSeconds += l;
        ratios.push_back((l / kLarge) / (s / kSmall));
        state.SetIterationTime(s + l);
    }
    const double n = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_80000"] = smallSeconds * 1e3 / n;
    state.counters["ms_300000"] = largeSeconds * 1e3 / n;
    std::nth_element(ratios.begin(), ratios.begin() + std::ptrdiff_t(ratios.size() / 2), ratios.end());
    state.counters["x_per_device"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_PlaceInOneContainer)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SortAddBuildings(benchmark::State &state)
{
    std::vector<QByteArray> numbers;
    std::mt19937 rng(11);
    for (int i = 0; i < state.range(0); ++i)
        numbers.push_back(QByteArray::number(int(rng() % 10000)).rightJustified(4, '0'));
    for (auto _ : state) {
        TProject project;
        for (const QByteArray &nbr : numbers)
            benchmark::DoNotOptimize(project.Buildings().QuickAdd(nbr));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortAddBuildings)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
