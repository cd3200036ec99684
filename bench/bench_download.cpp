// File downloads against the simulated device of the transfer tests, over real UDP on loopback.
//
//  BareRoundTrip        one 1400-byte block frame to the device and its acknowledgement and result back,
//                       on a plain socket: the stop-and-wait limit is block size / this round trip.
//  Job16MiB             one 16 MiB download job on a download thread woken by the transport's reply
//                       notices; measures the bare round trip against a device of its own just before,
//                       so that the share of the stop-and-wait limit (pct_of_limit) comes from one run.
//  Blocking16MiB        the same file with the blocking downloader (waits on the transport's reply wait).
//  Devices200x4MiB      200 devices x 4 MiB at once through the download manager: wall time, the tool's
//                       CPU time (process CPU minus the simulated devices' threads), peak memory.
#include "../tests/transfer/support_FtDevice.cpp"
#include "../tests/transfer/support_ToolLink.h"

#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResDownloadThread.h"
#include "transfer/TResDownloader.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <sys/resource.h>

using namespace kerno;

namespace {

constexpr int Block = 1400;

QByteArray randomBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), size / 4);
    return b;
}

double cpuSecondsSelf()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long peakRssKiB()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// A plain socket that sends one block frame at a time to a device answering to the sender.
struct BareClient
{
    ftdev::FtDevice device;
    int fd = -1;
    sockaddr_in to{};
    QByteArray request;
    char buffer[2048];

    explicit BareClient(const char *address) : device(address, 0, 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(0x7F000001);
        ::bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me);
        to.sin_family = AF_INET;
        to.sin_port = htons(device.port());
        ::inet_pton(AF_INET, address, &to.sin_addr);
        // A block for a resource without a session: the device still acknowledges and answers it.
        QByteArray body;
        ftdev::put(body, 7777, 2);
        ftdev::put(body, 0, 2);
        ftdev::put(body, Block, 2);
        body += QByteArray(Block, 'x');
        request = ftdev::FtDevice::frame(0xF1, 0x30, 0x02, 1, body, QByteArray::fromHex("7F0000F0"));
    }
    ~BareClient() { ::close(fd); }

    void roundTrip()
    {
        ::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::recv(fd, buffer, sizeof buffer, 0); // acknowledgement
        ::recv(fd, buffer, sizeof buffer, 0); // result
    }

    // The stop-and-wait limit in MB/s: block size over the mean round trip of count exchanges.
    double limitMBps(int count)
    {
        for (int i = 0; i < 200; ++i)
            roundTrip();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            roundTrip();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return double(Block) * count / seconds / 1e6;
    }
};

void BM_BareRoundTrip(benchmark::State &state)
{
    BareClient client("127.0.0.240");
    for (auto _ : state)
        client.roundTrip();
    state.counters["limit_MBps"] =
        benchmark::Counter(double(Block) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();


struct Rig
{
    ftdev::ToolLink tool;
    std::vector<std::unique_ptr<ftdev::FtDevice>> devices;

    bool start(int count, int firstOctet)
    {
        if (!tool.start())
            return false;
        devices = ftdev::makeDevices(count, firstOctet, tool.port());
        if (devices.empty())
            return false;
        tool.transfer->setRemotePort(devices.front()->port());
        for (auto &d : devices)
            d->setKeepData(false);
        return true;
    }
};

void BM_Job16MiB(benchmark::State &state)
{
    const QByteArray data = randomBytes(16 << 20);
    Rig rig;
    if (!rig.start(1, 230)) {
        state.SkipWithError("no loopback devices");
        return;
    }
    TASyncFileTransceiver t;
    t.Open(rig.tool.transfer.get());
    t.setRemotePort(rig.devices.front()->port());
    double limit = 0;
    {
        BareClient bare("127.0.0.229");
        limit = bare.limitMBps(20000);
    }
    int done = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TResDownloadThread thread;
        TResDownloadJob job;
        job.setTransceiver(&t);
        job.setIP(rig.devices.front()->address());
        job.setResID(8000);
        job.LoadResString(data);
        thread.AddJob(&job);
        thread.start();
        job.waitDropped();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done += job.State() == rdsDone;
    }
    state.counters["MBps"] = benchmark::Counter(double(data.size()) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["limit_MBps"] = limit;
    state.counters["pct_of_limit"] = 100.0 * double(data.size()) * double(state.iterations()) / 1e6 / seconds / limit;
    state.counters["done"] = done;
}
BENCHMARK(BM_Job16MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blocking16MiB(benchmark::State &state)
{
    const QByteArray data = randomBytes(16 << 20);
    Rig rig;
    if (!rig.start(1, 231)) {
        state.SkipWithError("no loopback devices");
        return;
    }
    TFileTransceiver t;
    t.Open(rig.tool.transfer.get());
    t.setRemotePort(rig.devices.front()->port());
    int done = 0;
    for (auto _ : state) {
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(rig.devices.front()->address());
        d.setResID(8000);
        d.setPackLen(Block);
        d.LoadResString(data);
        while (d.DownloadProcess()) {
        }
        done += d.State() == rdsDone;
    }
    state.counters["MBps"] = benchmark::Counter(double(data.size()) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["done"] = done;
}
BENCHMARK(BM_Blocking16MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Devices200x4MiB(benchmark::State &state)
{
    constexpr int Devices = 200;
    const QByteArray data = randomBytes(4 << 20);
    int done = 0;
    double toolCpu = 0;
    double wall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig;
        if (!rig.start(Devices, 2)) {
            state.SkipWithError("no loopback devices");
            return;
        }
        TASyncFileTransceiver t;
        t.Open(rig.tool.transfer.get());
        t.setRemotePort(rig.devices.front()->port());
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (auto &d : rig.devices) {
            auto job = std::make_unique<TResDownloadJob>();
            job->setTransceiver(&t);
            job->setIP(d->address());
            job->setResID(8000);
            job->LoadResString(data); // shares the bytes, as the dialogs share one package per model
            jobs.push_back(std::move(job));
        }
        const double cpuBefore = cpuSecondsSelf();
        const auto wallBefore = std::chrono::steady_clock::now();
        state.ResumeTiming();
        {
            TResDownloadManager manager;
            for (auto &job : jobs)
                manager.AddJob(job.get());
            for (auto &job : jobs)
                job->waitDropped();
        }
        state.PauseTiming();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
        double deviceCpu = 0;
        for (auto &d : rig.devices) {
            d->stop();
            deviceCpu += d->cpuSeconds();
        }
        toolCpu += cpuSecondsSelf() - cpuBefore - deviceCpu;
        for (auto &job : jobs)
            done += job->State() == rdsDone;
        state.ResumeTiming();
    }
    state.counters["done"] = done;
    state.counters["tool_cpu_s"] = toolCpu / double(state.iterations());
    state.counters["tool_cores"] = wall > 0 ? toolCpu / wall : 0;
    state.counters["peak_rss_MiB"] = double(peakRssKiB()) / 1024.0;
    state.counters["MBps"] = benchmark::Counter(double(data.size()) * Devices * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Devices200x4MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
