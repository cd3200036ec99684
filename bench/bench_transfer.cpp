// Sequential single-reply commands through the TCP transfer, beside a minimal raw-socket client that
// sends the same frames to the same simulated proxy in the same run. The figure that matters is the
// ratio of the two (printed at the end): the cost the transfer's worker thread, matching and parsing
// add over the bare round trip.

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

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
double g_transferNs = 0;
double g_rawNs = 0;


bool login(TLocalTCPCmdTransfer &transfer)
{
    auto cmd = makeCmd(transfer.NextCmdID(), 0x02, kLoginBody);
    TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
    return reply && reply->CmdData() == QByteArray(1, '\0');
}

void BM_Transfer(benchmark::State &state)
{
    TLocalTCPCmdTransfer transfer;
    transfer.setDestIP("127.0.0.1");
    transfer.setDestPort(g_sim->port());
    if (!transfer.Connect() || !login(transfer)) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto cmd = makeCmd(transfer.NextCmdID(), kQuerySub, kQueryBody);
        TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
        if (!reply) {
            state.SkipWithError("a command got no reply");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    g_transferNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
    transfer.Disconnect();
}

void BM_RawSocket(benchmark::State &state)
{
    RawClient client;
    if (!client.connectTo(g_sim->port())
        || client.request(encodeFrame(0x02, 0x02, 1, kLoginBody)).mid(10) != QByteArray(1, '\0')) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    quint16 id = 2;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const quint16 sent = id++;
        const QByteArray reply = client.request(encodeFrame(0x02, kQuerySub, sent, kQueryBody));
        if (!isReplyTo(reply, 0x02, kQuerySub, sent)) {
            state.SkipWithError("a command got no reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    g_rawNs = double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now() - start)
                         .count());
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

BENCHMARK(BM_Transfer)->Iterations(kCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSocket)->Iterations(kCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();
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
    if (g_transferNs > 0 && g_rawNs > 0)
        std::printf("transfer / raw socket, %d sequential commands: %.0f us / %.0f us = %.3f\n",
                    kCommands, g_transferNs / 1000.0, g_rawNs / 1000.0, g_transferNs / g_rawNs);
    host.stop();
    return 0;
}
