// File downloads against kerno-sim's UDP devices, over real UDP on loopback. The simulator runs as a
// process of its own (bin/kerno-sim beside this program, started with --udp), so every CPU second
// this process spends is the tool's: nothing of the devices is counted with it.
//
//  BareRoundTrip        one 1400-byte block frame to a simulated device and its acknowledgement and
//                       result back, on a plain socket: the stop-and-wait limit is block size / this
//                       round trip. limit_acked_MBps also sends the acknowledgement of the result that
//                       the protocol asks of the tool before its next request; limit_session_MBps
//                       does that inside a real download session, where the device also stores each
//                       block (the least any client of this protocol can do).
//  Job16MiB             one 16 MiB download job on a download thread (each block the device took is
//                       followed by the next from the transport's reply notice); measures both bare
//                       round trips against another device of the same simulator just before and just
//                       after (their mean is the limit), so that the share of the stop-and-wait limit
//                       (pct_of_limit, pct_of_acked_limit) comes from one run.
//  Blocking16MiB        the same file with the blocking downloader (waits on the transport's reply wait).
//  Devices200x4MiB      200 devices x 4 MiB at once through the download manager: wall time, the tool's
//                       CPU time (this process: user + system, which includes the kernel's loopback
//                       delivery of what the tool sends), peak memory of this process during the run, and
//                       the simulator's CPU time for comparison.
#include "BenchSim.h"
#include "common/Address.h"
#include "protocol/TParseManager.h"
#include "protocol/TUDPCmdTransfer.h"
#include "transfer/FTParseClasses.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResDownloadThread.h"
#include "transfer/TResDownloader.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

using namespace kerno;
using kerno::bench::SimProcess;
using kerno::bench::registerFTMessagesOnce;
using kerno::bench::seconds;

namespace {

constexpr int Block = 1400;
constexpr quint8 FileTrans = 0xF1;

QByteArray randomBytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), size / 4);
    return b;
}

void putBe(QByteArray &bytes, quint32 value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// A UDP command frame as a device reads it, built here so that the bare client shares no code with
// the transport it is the yardstick for.
QByteArray buildFrame(quint8 trans, quint8 code, quint8 sub, quint16 id, const QByteArray &body, quint32 dest)
{
    const int length = int(body.size()) + 13;
    QByteArray f;
    f += char(0xA1);
    f += char(trans);
    f += char(length & 0xFF);
    f += char(((length >> 8) + 0x5A) & 0xFF);
    putBe(f, dest, 4);
    f += char(code);
    f += char(sub);
    putBe(f, id, 2);
    f += body;
    quint8 sum = 0;
    for (qsizetype i = 8; i < f.size(); ++i)
        sum = quint8(sum + quint8(f[i]));
    f += char(sum);
    return f;
}

double cpuSecondsSelf()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return seconds(u);
}

// Peak resident memory of this process since the last resetPeakRss (VmHWM), in KiB.
long peakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void resetPeakRss()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A plain socket on 127.0.4.1 at the devices' port that sends one block frame at a time to a simulated
// device.
struct BareClient
{
    int fd = -1;
    sockaddr_in to{};
    QByteArray request;
    QByteArray resultAck;
    char buffer[2048];

    BareClient(quint32 device, quint16 port)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(0x7F000401);
        me.sin_port = htons(port);
        ::bind(fd, reinterpret_cast<sockaddr *>(&me), sizeof me);
        timeval limit{2, 0}; // a lost datagram costs a pause, not a hang
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(device);
        // A block for a resource without a session: the device still acknowledges and answers it.
        QByteArray body;
        putBe(body, 7777, 2);
        putBe(body, 0, 2);
        putBe(body, Block, 2);
        body += QByteArray(Block, 'x');
        request = buildFrame(FileTrans, 0x30, 0x02, 1, body, device);
        resultAck = buildFrame(FileTrans, 0xB5, 0xA1, 1, {}, device);
    }
    ~BareClient() { ::close(fd); }

    void roundTrip(bool ackResult)
    {
        ::sendto(fd, request.constData(), size_t(request.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
        ::recv(fd, buffer, sizeof buffer, 0); // acknowledgement
        ::recv(fd, buffer, sizeof buffer, 0); // result
        if (ackResult)
            ::sendto(fd, resultAck.constData(), size_t(resultAck.size()), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to);
    }

    // Blocks of a real download session, each result acknowledged as the protocol asks: the device then
    // also stores every block, as it does for the tool. MB/s over count blocks after a request.
    double sessionMBps(int count)
    {
        QByteArray req;
        putBe(req, 8000, 2);
        putBe(req, quint32(count) * Block, 4);
        putBe(req, Block, 2);
        req += QByteArray(16, '\0');
        req += "bare.bin";
        const QByteArray reqFrame = buildFrame(FileTrans, 0x30, 0x01, 2, req, ntohl(to.sin_addr.s_addr));
        send(reqFrame);
        ::recv(fd, buffer, sizeof buffer, 0);
        ::recv(fd, buffer, sizeof buffer, 0);
        send(buildFrame(FileTrans, 0xB5, 0xA1, 2, {}, ntohl(to.sin_addr.s_addr)));
        const QByteArray payload(Block, 'y');
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const quint16 id = quint16(3 + i % 50000);
            QByteArray body;
            putBe(body, 8000, 2);
            putBe(body, quint32(i), 2);
            putBe(body, Block, 2);
            body += payload;
            send(buildFrame(FileTrans, 0x30, 0x02, id, body, ntohl(to.sin_addr.s_addr)));
            ::recv(fd, buffer, sizeof buffer, 0); // acknowledgement
            ::recv(fd, buffer, sizeof buffer, 0); // result
            send(buildFrame(FileTrans, 0xB5, 0xA1, id, {}, ntohl(to.sin_addr.s_addr)));
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return double(Block) * count / s / 1e6;
    }

    void send(const QByteArray &datagram)
    {
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }

    // The stop-and-wait limit in MB/s: block size over the mean round trip of count exchanges.
    double limitMBps(int count, bool ackResult)
    {
        for (int i = 0; i < 200; ++i)
            roundTrip(ackResult);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            roundTrip(ackResult);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return double(Block) * count / s / 1e6;
    }
};

// The tool's side: its UDP transport on 127.0.0.1 at the simulated devices' port.
struct Rig
{
    SimProcess sim;
    std::unique_ptr<TUDPCmdTransfer> transfer;

    bool start(int devices, const char *firstAddress)
    {
        registerFTMessagesOnce();
        if (!sim.start(devices, firstAddress))
            return false;
        transfer = std::make_unique<TUDPCmdTransfer>();
        transfer->setLocalAddress("127.0.0.1");
        transfer->setLocalPort(sim.port);
        transfer->setRemotePort(sim.port);
        return transfer->Start();
    }
};

void BM_BareRoundTrip(benchmark::State &state)
{
    SimProcess sim;
    if (!sim.start(1, "127.0.3.2")) {
        state.SkipWithError("kerno-sim did not start");
        return;
    }
    BareClient client(sim.first, sim.port);
    for (auto _ : state)
        client.roundTrip(false);
    state.counters["limit_MBps"] =
        benchmark::Counter(double(Block) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Job16MiB(benchmark::State &state)
{
    const QByteArray data = randomBytes(16 << 20);
    Rig rig;
    if (!rig.start(2, "127.0.3.10")) {
        state.SkipWithError("kerno-sim did not start");
        return;
    }
    TASyncFileTransceiver t;
    t.Open(rig.transfer.get());
    t.setRemotePort(rig.sim.port);
    // Measured right before and right after the download and averaged: on a shared machine the
    // round trip drifts within seconds.
    BareClient bare(rig.sim.first + 1, rig.sim.port);
    double limit = bare.limitMBps(10000, false);
    double ackedLimit = bare.limitMBps(10000, true);
    double sessionLimit = bare.sessionMBps(10000);
    int done = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TResDownloadThread thread;
        TResDownloadJob job;
        job.setTransceiver(&t);
        job.setIP(rig.sim.address(0));
        job.setResID(8000);
        job.LoadResString(data);
        thread.AddJob(&job);
        thread.start();
        job.waitDropped();
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        done += job.State() == rdsDone;
    }
    limit = (limit + bare.limitMBps(10000, false)) / 2;
    ackedLimit = (ackedLimit + bare.limitMBps(10000, true)) / 2;
    sessionLimit = (sessionLimit + bare.sessionMBps(10000)) / 2;
    const double mbps = double(data.size()) * double(state.iterations()) / 1e6 / wall;
    state.counters["MBps"] = mbps;
    state.counters["limit_MBps"] = limit;
    state.counters["pct_of_limit"] = 100.0 * mbps / limit;
    state.counters["limit_acked_MBps"] = ackedLimit;
    state.counters["pct_of_acked_limit"] = 100.0 * mbps / ackedLimit;
    state.counters["limit_session_MBps"] = sessionLimit;
    state.counters["pct_of_session_limit"] = 100.0 * mbps / sessionLimit;
    state.counters["done"] = done;
}
BENCHMARK(BM_Job16MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Blocking16MiB(benchmark::State &state)
{
    const QByteArray data = randomBytes(16 << 20);
    Rig rig;
    if (!rig.start(1, "127.0.3.20")) {
        state.SkipWithError("kerno-sim did not start");
        return;
    }
    TFileTransceiver t;
    t.Open(rig.transfer.get());
    t.setRemotePort(rig.sim.port);
    int done = 0;
    for (auto _ : state) {
        TResDownloader d;
        d.setTransceiver(&t);
        d.setIP(rig.sim.address(0));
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
    double simCpu = 0;
    double wall = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Rig rig;
        if (!rig.start(Devices, "127.0.1.2")) {
            state.SkipWithError("kerno-sim did not start");
            return;
        }
        TASyncFileTransceiver t;
        t.Open(rig.transfer.get());
        t.setRemotePort(rig.sim.port);
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (int i = 0; i < Devices; ++i) {
            auto job = std::make_unique<TResDownloadJob>();
            job->setTransceiver(&t);
            job->setIP(rig.sim.address(i));
            job->setResID(8000);
            job->LoadResString(data); // shares the bytes, as the dialogs share one package per model
            jobs.push_back(std::move(job));
        }
        resetPeakRss();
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
        toolCpu += cpuSecondsSelf() - cpuBefore;
        peak = std::max(peak, peakRssKiB());
        for (auto &job : jobs)
            done += job->State() == rdsDone;
        rig.transfer->Stop();
        rig.sim.stop();
        simCpu += rig.sim.cpu;
        state.ResumeTiming();
    }
    state.counters["done"] = done;
    state.counters["tool_cpu_s"] = toolCpu / double(state.iterations());
    state.counters["tool_cores"] = wall > 0 ? toolCpu / wall : 0;
    state.counters["sim_cpu_s"] = simCpu / double(state.iterations());
    state.counters["peak_rss_MiB"] = double(peak) / 1024.0;
    state.counters["MBps"] = benchmark::Counter(double(data.size()) * Devices * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Devices200x4MiB)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
