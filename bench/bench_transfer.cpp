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

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <memory>
#include <thread>

#include <linux/futex.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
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
kerno::bench::PairedFigures g_figures;

// The floor of any design in which one thread reads the socket and another waits for the reply:
// a reader thread blocked in recv() hands each frame to the sending thread through a futex. No
// matching, no time-outs, no locks. Measured beside the bare client like the transfer, it tells how
// much of the transfer's ratio is the thread hand-off itself on this machine.
class HandOffClient
{
public:
    ~HandOffClient()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        if (!kerno::bench::connectLoopback(m_fd, port))
            return false;
        m_reader = std::thread([this] { read(); });
        return true;
    }
    QByteArray request(const QByteArray &frame)
    {
        const quint32 seen = m_seq.load();
        if (::send(m_fd, frame.constData(), size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
            return {};
        while (m_seq.load() == seen) {
            timespec limit{5, 0};
            ::syscall(SYS_futex, reinterpret_cast<quint32 *>(&m_seq), FUTEX_WAIT_PRIVATE, seen, &limit,
                      nullptr, 0);
            if (m_closed.load())
                return {};
        }
        return m_reply; // written before m_seq moved
    }

private:
    void read()
    {
        QByteArray buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            buffer.append(chunk, n);
            while (buffer.size() >= 10) {
                const int length = (quint8(buffer[6]) << 8) | quint8(buffer[7]);
                if (length < 10 || buffer.size() < length)
                    break;
                m_reply = buffer.left(length);
                buffer.remove(0, length);
                m_seq.fetch_add(1);
                ::syscall(SYS_futex, reinterpret_cast<quint32 *>(&m_seq), FUTEX_WAKE_PRIVATE, INT_MAX,
                          nullptr, nullptr, 0);
            }
        }
        m_closed.store(true);
        m_seq.fetch_add(1);
        ::syscall(SYS_futex, reinterpret_cast<quint32 *>(&m_seq), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
                  nullptr, 0);
    }

    int m_fd = -1;
    std::thread m_reader;
    std::atomic<quint32> m_seq{0};
    std::atomic<bool> m_closed{false};
    QByteArray m_reply;
};

bool login(TLocalTCPCmdTransfer &transfer)
{
    auto cmd = makeCmd(transfer.NextCmdID(), 0x02, kLoginBody);
    TTCPCmd *reply = transfer.SyncSendCmd(*cmd);
    return reply && reply->CmdData() == QByteArray(1, '\0');
}

// n query commands in a row through a bare client (raw or hand-off), each checked against its
// request; the elapsed nanoseconds, or -1 when one got no proper reply.
template <typename Client>
auto queryBlock(Client &aClient, quint16 &aNextId)
{
    return [&aClient, &aNextId](int n) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < n; ++i) {
            const quint16 sent = aNextId++;
            const QByteArray reply = aClient.request(encodeFrame(0x02, kQuerySub, sent, kQueryBody));
            if (!isReplyTo(reply, 0x02, kQuerySub, sent))
                return -1.0;
            benchmark::DoNotOptimize(reply.data());
        }
        return kerno::bench::elapsedNs(start);
    };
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
    const auto rawBlock = queryBlock(client, id);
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

// Argument: the number of rounds. The hand-off floor (HandOffClient) against the bare client.
void BM_HandOffFloorVsRaw(benchmark::State &state)
{
    HandOffClient handOff;
    RawClient client;
    if (!handOff.connectTo(g_sim->port())
        || handOff.request(encodeFrame(0x02, 0x02, 1, kLoginBody)).mid(10) != QByteArray(1, '\0')
        || !client.connectTo(g_sim->port())
        || client.request(encodeFrame(0x02, 0x02, 1, kLoginBody)).mid(10) != QByteArray(1, '\0')) {
        state.SkipWithError("cannot connect or log in to the simulator");
        return;
    }
    quint16 handOffId = 2;
    quint16 rawId = 2;
    kerno::bench::PairedFigures f;
    for (auto _ : state) {
        f = kerno::bench::runInterleaved(int(state.range(0)), kCommands, queryBlock(handOff, handOffId),
                                         queryBlock(client, rawId));
        if (!f.ok) {
            state.SkipWithError("a command got no reply");
            break;
        }
    }
    state.counters["ratio"] = f.ratioMedian;
    state.counters["ratio_min"] = f.ratioMin;
    state.counters["ratio_max"] = f.ratioMax;
    state.counters["handoff_us"] = f.transferUs;
    state.counters["raw_us"] = f.rawUs;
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
BENCHMARK(BM_HandOffFloorVsRaw)->Arg(5)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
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
