// Two figures of the TCP link beyond what bench_transfer measures:
//  (a) 10,000 sequential parameter reads (a cheap request with a short reply) through the transfer,
//      beside a minimal raw-socket client sending the same frames to the same in-process simulator
//      in the same run; the ratio is printed at the end.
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
double g_transferNs = 0;
double g_rawNs = 0;

using Clock = std::chrono::steady_clock;

double elapsedNs(Clock::time_point since)
{
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - since).count());
}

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

void BM_TransferReadParam(benchmark::State &state)
{
    TLocalTCPCmdTransfer transfer;
    if (!connectAndLogin(transfer, g_sim->port())) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    const auto start = Clock::now();
    for (auto _ : state) {
        auto cmd = makeCmd(transfer.NextCmdID(), kReadParamSub, g_readParamBody);
        TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
        if (!reply) {
            state.SkipWithError("a command got no reply");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
    g_transferNs = elapsedNs(start);
    transfer.Disconnect();
}

void BM_RawSocketReadParam(benchmark::State &state)
{
    RawClient client;
    if (!client.connectTo(g_sim->port())
        || client.request(encodeFrame(0x02, 0x02, 1, kLoginBody)).mid(10) != QByteArray(1, '\0')) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    quint16 id = 2;
    const auto start = Clock::now();
    for (auto _ : state) {
        const quint16 sent = id++;
        const QByteArray reply = client.request(encodeFrame(0x02, kReadParamSub, sent, g_readParamBody));
        if (!isReplyTo(reply, 0x02, kReadParamSub, sent)) {
            state.SkipWithError("a command got no reply");
            break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    g_rawNs = elapsedNs(start);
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

BENCHMARK(BM_TransferReadParam)->Iterations(kCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RawSocketReadParam)->Iterations(kCommands)->Unit(benchmark::kMicrosecond)->UseRealTime();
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
    if (g_transferNs > 0 && g_rawNs > 0)
        std::printf("transfer / raw socket, %d sequential parameter reads: %.0f us / %.0f us = %.3f\n",
                    kCommands, g_transferNs / 1000.0, g_rawNs / 1000.0, g_transferNs / g_rawNs);
    simProcess.terminate();
    if (!simProcess.waitForFinished(3000))
        simProcess.kill();
    host.stop();
    return 0;
}
