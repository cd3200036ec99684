// File transfers over a lossy network, against kerno-sim's UDP devices (a process of its own, over
// real UDP on loopback). Each benchmark runs the same work on a lossless simulator and on a lossy
// one in the same run and reports the lossy time as a ratio of the lossless one, so that the figure
// does not depend on the machine.
//
//  Loss1Pct        1 % of the datagrams lost each way (the devices' acknowledgements included): a 3 MB
//                  push to 5 devices at once through the download manager, then the same file
//                  uploaded back from the 5 devices at once (one blocking uploader each).
//  LossDupReorder  5 % lost, 30 % doubled and 30 % held back behind the next datagram, each way.
//
// Counters: push_s / upload_s (lossy), push_ratio / upload_ratio (lossy over lossless time),
// pushed_intact / uploaded_intact (devices whose file arrived whole: the device's digest of what it
// kept, and the tool's digest check of what it received).
#include "BenchSim.h"
#include "common/Digest.h"
#include "protocol/TUDPCmdTransfer.h"
#include "transfer/TASyncFileTransceiver.h"
#include "transfer/TFileTransceiver.h"
#include "transfer/TResDownloadJob.h"
#include "transfer/TResDownloadManager.h"
#include "transfer/TResUploader.h"

#include <benchmark/benchmark.h>

#include <QDateTime>
#include <QRandomGenerator>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace kerno;
using kerno::bench::SimProcess;

namespace {

constexpr int Devices = 5;
constexpr int FileSize = 3 * 1000 * 1000;
constexpr int ResID = 8000;

QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), size / 4);
    return b;
}

struct Outcome
{
    bool started = false;
    double pushSeconds = 0;
    double uploadSeconds = 0;
    int pushedIntact = 0;
    int uploadedIntact = 0;
};

// A simulator with the given fault options and the tool's transport bound at its devices' port.
Outcome pushAndUpload(const char *firstAddress, const std::vector<std::string> &faults)
{
    Outcome outcome;
    bench::registerFTMessagesOnce();
    SimProcess sim;
    if (!sim.start(Devices, firstAddress, faults))
        return outcome;
    TUDPCmdTransfer transfer;
    transfer.setLocalAddress("127.0.0.1");
    transfer.setLocalPort(sim.port);
    transfer.setRemotePort(sim.port);
    if (!transfer.Start())
        return outcome;
    outcome.started = true;

    std::vector<QByteArray> files;
    for (int i = 0; i < Devices; ++i)
        files.push_back(randomBytes(FileSize, quint32(100 + i)));

    // The push: one job per device through the download manager, as the download dialogs run it.
    {
        TASyncFileTransceiver async;
        async.Open(&transfer);
        async.setRemotePort(sim.port);
        std::vector<std::unique_ptr<TResDownloadJob>> jobs;
        for (int i = 0; i < Devices; ++i) {
            auto job = std::make_unique<TResDownloadJob>();
            job->setTransceiver(&async);
            job->setIP(sim.address(i));
            job->setResID(ResID);
            job->setResFile(QStringLiteral("R8000.zip"));
            job->LoadResString(files[size_t(i)]);
            jobs.push_back(std::move(job));
        }
        const auto start = std::chrono::steady_clock::now();
        TResDownloadManager manager;
        for (auto &job : jobs)
            manager.AddJob(job.get());
        for (auto &job : jobs)
            job->waitDropped();
        outcome.pushSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    TFileTransceiver blocking;
    blocking.Open(&transfer);
    blocking.setRemotePort(sim.port);
    for (int i = 0; i < Devices; ++i) {
        QByteArray digest;
        QDateTime when;
        if (blocking.QueryRes(sim.address(i), ResID, digest, when) == 0 && digest == md5(files[size_t(i)]))
            ++outcome.pushedIntact;
    }

    // The upload: every device's file back at once, a blocking uploader on a thread each.
    std::vector<int> intact(Devices, 0);
    const auto start = std::chrono::steady_clock::now();
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < Devices; ++i) {
            threads.emplace_back([&, i] {
                TResUploader up;
                up.setTransceiver(&blocking);
                up.setIP(sim.address(i));
                up.setResID(ResID);
                while (up.UploadProcess()) {
                }
                intact[size_t(i)] = up.State() == rusDone && up.MD5Verified() && up.ResStream() == files[size_t(i)];
            });
        }
        for (std::thread &t : threads)
            t.join();
    }
    outcome.uploadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (int ok : intact)
        outcome.uploadedIntact += ok;
    transfer.Stop();
    sim.stop();
    return outcome;
}

void report(benchmark::State &state, const Outcome &clean, const Outcome &lossy)
{
    state.counters["push_s"] = lossy.pushSeconds;
    state.counters["upload_s"] = lossy.uploadSeconds;
    state.counters["push_lossless_s"] = clean.pushSeconds;
    state.counters["upload_lossless_s"] = clean.uploadSeconds;
    state.counters["push_ratio"] = clean.pushSeconds > 0 ? lossy.pushSeconds / clean.pushSeconds : 0;
    state.counters["upload_ratio"] = clean.uploadSeconds > 0 ? lossy.uploadSeconds / clean.uploadSeconds : 0;
    state.counters["pushed_intact"] = lossy.pushedIntact;
    state.counters["uploaded_intact"] = lossy.uploadedIntact;
    state.counters["lossless_intact"] = clean.pushedIntact + clean.uploadedIntact;
}

void run(benchmark::State &state, const char *cleanFirst, const char *lossyFirst, const std::vector<std::string> &faults)
{
    Outcome clean;
    Outcome lossy;
    for (auto _ : state) {
        clean = pushAndUpload(cleanFirst, {});
        lossy = pushAndUpload(lossyFirst, faults);
    }
    if (!clean.started || !lossy.started) {
        state.SkipWithError("kerno-sim did not start");
        return;
    }
    report(state, clean, lossy);
}

void BM_Loss1Pct(benchmark::State &state)
{
    run(state, "127.0.5.2", "127.0.5.20",
        {"--udp-drop", "0.01", "--udp-fault-acks", "--udp-seed", "7"});
}
BENCHMARK(BM_Loss1Pct)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_LossDupReorder(benchmark::State &state)
{
    run(state, "127.0.5.40", "127.0.5.60",
        {"--udp-drop", "0.05", "--udp-duplicate", "0.3", "--udp-reorder", "0.3", "--udp-fault-acks", "--udp-seed", "11"});
}
BENCHMARK(BM_LossDupReorder)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
