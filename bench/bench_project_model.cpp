// Filling the running-system project from a scan of a large site: every device goes through the
// placement rule (building and room lookups, sorted insertion). Sites reach 10,000 devices.
#include "project/DevicePlacement.h"
#include "project/TDevice.h"
#include "project/TProject.h"

#include <benchmark/benchmark.h>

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
