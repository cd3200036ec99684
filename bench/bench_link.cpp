// Two figures of the TCP link beyond what bench_transfer measures:
//  (a) 10,000 sequential parameter reads (a cheap request with a short reply) through the transfer,
//      beside a minimal raw-socket client sending the same frames to the same in-process simulator,
//      in alternating rounds of the same run; the median of the per-round ratios is the counter
//      "ratio" and is printed at the end.
//  (b) a scan stream of a 5,000-device site served by a separate kerno-sim process, so that the
//      CPU time of this process is the tool's own: the time from the first to the last reply and
//      the process CPU time spent meanwhile.

#include "BenchLink.h"
#include "protocol/FrameMatch.h"
#include "protocol/TCmdMessageQueue.h"
#include "protocol/TLocalTCPCmdTransfer.h"
#include "protocol/TTCPCmd.h"
#include "sim/lib/SimHost.h"
#include "sim/lib/SimSiteGenerator.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

#include <chrono>
#include <cstdio>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kerno;
using kerno::bench::RawClient;
using kerno::bench::makeCmd;

namespace {

constexpr int kCommands = 10000;
constexpr int kScanDevices = 5000;
const QByteArray kLoginBody = R"({"NAME":"bench-pc","ACCOUNT":"bench","PASSWORD":"bench-pw"})";
constexpr quint8 kReadParamSub = 0x07;

sim::SimHost *g_sim = nullptr;
QByteArray g_readParamBody;
quint16 g_scanPort = 0;
kerno::bench::PairedFigures g_figures;

using Clock = std::chrono::steady_clock;
using kerno::bench::elapsedNs;

double processCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}


// The kerno-sim process runs without a login (no password file to hand it), so it is not sent there.
bool connectAndLogin(TLocalTCPCmdTransfer &transfer, quint16 port, bool login = true)
{
    transfer.setDestIP("127.0.0.1");
    transfer.setDestPort(port);
    if (!transfer.Connect())
        return false;
    if (!login)
        return true;
    auto cmd = makeCmd(transfer.NextCmdID(), 0x02, kLoginBody);
    TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
    return reply && reply->CmdData() == QByteArray(1, '\0');
}

// Argument: the number of rounds; each round is 10,000 reads through each client.
void BM_ReadParamVsRaw(benchmark::State &state)
{
    TLocalTCPCmdTransfer transfer;
    RawClient client;
    if (!connectAndLogin(transfer, g_sim->port()) || !client.connectTo(g_sim->port())
        || client.request(encodeFrame(0x02, 0x02, 1, kLoginBody)).mid(10) != QByteArray(1, '\0')) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    const auto transferBlock = [&](int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto cmd = makeCmd(transfer.NextCmdID(), kReadParamSub, g_readParamBody);
            TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
            if (!reply)
                return -1.0;
            benchmark::DoNotOptimize(reply);
        }
        return elapsedNs(start);
    };
    quint16 id = 2;
    const auto rawBlock = [&](int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            const quint16 sent = id++;
            const QByteArray reply = client.request(encodeFrame(0x02, kReadParamSub, sent, g_readParamBody));
            if (!isReplyTo(reply, 0x02, kReadParamSub, sent))
                return -1.0;
            benchmark::DoNotOptimize(reply.data());
        }
        return elapsedNs(start);
    };
    for (auto _ : state) {
        g_figures = kerno::bench::runInterleaved(int(state.range(0)), kCommands, transferBlock, rawBlock);
        if (!g_figures.ok) {
            state.SkipWithError("a read got no reply");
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

// One scan of the 5,000-device site in the separate simulator process.
void BM_Scan5000(benchmark::State &state)
{
    TLocalTCPCmdTransfer transfer;
    if (!connectAndLogin(transfer, g_scanPort, false)) {
        state.SkipWithError("cannot connect to the kerno-sim process");
        return;
    }
    TCmdMessageQueue queue;
    double firstToLastNs = 0;
    double cpuSeconds = 0;
    qint64 replies = 0;
    for (auto _ : state) {
        const double cpuBefore = processCpuSeconds();
        auto cmd = makeCmd(transfer.NextCmdID(), 0x06, R"({"dataTime":"2024-06-01 10:00:00"})", -1);
        cmd->setMsgHandle(&queue);
        cmd->setMsgID(1025);
        transfer.AsyncSendCmd(std::move(cmd));
        Clock::time_point first{};
        bool gotFirst = false;
        for (;;) {
            auto message = queue.waitMessage(10000);
            if (!message) {
                state.SkipWithError("the scan stream stalled");
                return;
            }
            if (message->retCmd) {
                if (!gotFirst) {
                    first = Clock::now();
                    gotFirst = true;
                }
                ++replies;
            }
            if (message->completion) {
                if (!message->retCmd) {
                    state.SkipWithError("the scan stream timed out");
                    return;
                }
                break;
            }
        }
        firstToLastNs += elapsedNs(first);
        cpuSeconds += processCpuSeconds() - cpuBefore;
    }
    const double n = double(state.iterations());
    state.counters["replies/scan"] = double(replies) / n;
    state.counters["first_to_last_ms"] = firstToLastNs / n / 1e6;
    state.counters["tool_cpu_ms"] = cpuSeconds / n * 1e3;
    state.counters["tool_cpu_us/reply"] = cpuSeconds * 1e6 / double(replies);
    transfer.Disconnect();
}

// Starts kerno-sim next to this program with a generated site; its port from the first line.
bool startSimProcess(QProcess &process)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/kerno-sim");
    process.setProgram(program);
    process.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--devices"),
                          QString::number(kScanDevices), QStringLiteral("--seed"), QStringLiteral("3"),
                          QStringLiteral("--no-login")});
    process.start();
    if (!process.waitForStarted(5000))
        return false;
    const QRegularExpression listening(QStringLiteral("listening [0-9.]+:(\\d+)"));
    QByteArray seen;
    while (process.waitForReadyRead(30000)) {
        seen += process.readAllStandardOutput();
        const auto m = listening.match(QString::fromUtf8(seen));
        if (m.hasMatch()) {
            g_scanPort = quint16(m.captured(1).toUInt());
            return g_scanPort != 0;
        }
    }
    return false;
}

} // namespace

BENCHMARK(BM_ReadParamVsRaw)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Scan5000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    sim::SimConfig config;
    config.port = 0;
    config.account = "bench";
    config.password = "bench-pw";
    sim::SimHost host(config, sim::SimSiteGenerator::generate(200, 7));
    if (!host.start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    g_sim = &host;
    const sim::SimSite site = host.site();
    const sim::SimDevice &d = site.devices().back();
    g_readParamBody = R"({"IP_Addr":")" + d.ip + R"(","DeviceNbr":")" + d.number
                      + R"(","Parameter":[{"PARA_ID":"1201","VALUE":"123"}]})";

    QProcess simProcess;
    if (!startSimProcess(simProcess))
        std::fprintf(stderr, "kerno-sim did not start; the scan benchmark is skipped\n");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_figures.ok)
        std::printf("transfer / raw socket, %d rounds of %d sequential parameter reads: median ratio "
                    "%.3f (range %.3f-%.3f), per command %.1f us / %.1f us\n",
                    g_figures.rounds, kCommands, g_figures.ratioMedian, g_figures.ratioMin,
                    g_figures.ratioMax, g_figures.transferUs, g_figures.rawUs);
    simProcess.terminate();
    if (!simProcess.waitForFinished(3000))
        simProcess.kill();
    host.stop();
    return 0;
}
