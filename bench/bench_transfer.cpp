// Sequential single-reply commands through the TCP transfer, beside a minimal raw-socket client that
// sends the same frames to the same simulated proxy in the same run. The figure that matters is the
// ratio of the two: the cost the transfer's worker thread, matching and parsing add over the bare
// round trip. Both run in alternating rounds of 10,000 commands and the median of the per-round
// ratios is reported (counter "ratio", and the line printed at the end), because this machine's
// speed drifts by tens of per cent between runs.

#include "BenchLink.h"
#include "protocol/FrameMatch.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TLocalTCPCmdTransfer.h"
#include "protocol/TTCPCmd.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace kerno;
using kerno::bench::RawClient;
using kerno::bench::makeCmd;

namespace {

constexpr int kCommands = 10000;
const QByteArray kAccount = "bench";
const QByteArray kPassword = "bench-pw";
const QByteArray kLoginBody = R"({"NAME":"bench-pc","ACCOUNT":"bench","PASSWORD":"bench-pw"})";
const QByteArray kQueryBody = R"({"IP_Addr":"10.0.0.10","DeviceNbr":"0000000001"})";
constexpr quint8 kQuerySub = 0x0B;

sim::SimHost *g_sim = nullptr;
kerno::bench::PairedFigures g_figures;

bool login(TLocalTCPCmdTransfer &transfer)
{
    auto cmd = makeCmd(transfer.NextCmdID(), 0x02, kLoginBody);
    TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
    return reply && reply->CmdData() == QByteArray(1, '\0');
}

// Argument: the number of rounds; each round is 10,000 commands through each client.
void BM_TransferVsRaw(benchmark::State &state)
{
    TLocalTCPCmdTransfer transfer;
    transfer.setDestIP("127.0.0.1");
    transfer.setDestPort(g_sim->port());
    RawClient client;
    if (!transfer.Connect() || !login(transfer) || !client.connectTo(g_sim->port())
        || client.request(encodeFrame(0x02, 0x02, 1, kLoginBody)).mid(10) != QByteArray(1, '\0')) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    const auto transferBlock = [&](int n) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            auto cmd = makeCmd(transfer.NextCmdID(), kQuerySub, kQueryBody);
            TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
            if (!reply)
                return -1.0;
            benchmark::DoNotOptimize(reply);
        }
        return kerno::bench::elapsedNs(start);
    };
    quint16 id = 2;
    const auto rawBlock = [&](int n) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            const quint16 sent = id++;
            const QByteArray reply = client.request(encodeFrame(0x02, kQuerySub, sent, kQueryBody));
            if (!isReplyTo(reply, 0x02, kQuerySub, sent))
                return -1.0;
            benchmark::DoNotOptimize(reply.data());
        }
        return kerno::bench::elapsedNs(start);
    };
    for (auto _ : state) {
        g_figures = kerno::bench::runInterleaved(int(state.range(0)), kCommands, transferBlock, rawBlock);
        if (!g_figures.ok) {
            state.SkipWithError("a command got no reply");
            break;
        }
    }
    state.counters["ratio"] = g_figures.ratioMedian;
    state.counters["ratio_min"] = g_figures.ratioMin;
    state.counters["ratio_max"] = g_figures.ratioMax;
    state.counters["transfer_us"] = g_figures.transferUs;
    state.counters["raw_us"] = g_figures.rawUs;
    transfer.Disconnect();
}

// Not timed for the ratio: a whole scan stream through the transfer, so a regression in the
// asynchronous path shows here too.
void BM_TransferScanStream(benchmark::State &state)
{
    TLocalTCPCmdTransfer transfer;
    transfer.setDestIP("127.0.0.1");
    transfer.setDestPort(g_sim->port());
    if (!transfer.Connect() || !login(transfer)) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    TCmdMessageQueue queue;
    qint64 replies = 0;
    for (auto _ : state) {
        auto cmd = makeCmd(transfer.NextCmdID(), 0x06, R"({"dataTime":"2024-06-01 10:00:00"})", -1);
        cmd->setMsgHandle(&queue);
        cmd->setMsgID(1025);
        transfer.AsyncSendCmd(std::move(cmd));
        for (;;) {
            auto message = queue.waitMessage(5000);
            if (!message) {
                state.SkipWithError("the scan stream stalled");
                return;
            }
            if (message->retCmd)
                ++replies;
            if (message->completion) {
                if (!message->retCmd)
                    state.SkipWithError("the scan stream timed out");
                break;
            }
        }
    }
    state.counters["replies/scan"] = double(replies) / double(state.iterations());
    transfer.Disconnect();
}

} // namespace

BENCHMARK(BM_TransferVsRaw)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TransferScanStream)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::SimConfig config;
    config.port = 0;
    config.account = kAccount;
    config.password = kPassword;
    sim::SimHost host(config, sim::SimSiteGenerator::generate(200, 7));
    if (!host.start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    g_sim = &host;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_figures.ok)
        std::printf("transfer / raw socket, %d rounds of %d sequential commands: median ratio %.3f "
                    "(range %.3f-%.3f), per command %.1f us / %.1f us\n",
                    g_figures.rounds, kCommands, g_figures.ratioMedian, g_figures.ratioMin,
                    g_figures.ratioMax, g_figures.transferUs, g_figures.rawUs);
    host.stop();
    return 0;
}
