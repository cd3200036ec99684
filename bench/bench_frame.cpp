// Throughput of the TCP command frame work done on the transfer's worker thread, beside a plain
// memcpy of the same bytes as the yardstick.
#include "protocol/FrameMatch.h"
#include "protocol/TTCPCmd.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace kerno;

namespace {

QByteArray makeBody(qsizetype size)
{
    QByteArray body(size, Qt::Uninitialized);
    // Deterministic filler: byte i is (i*31+7) & 0xFF, e.g. 7, 38, 69 for i = 0, 1, 2, so every
    // run measures the same contents.
    for (qsizetype i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return body;
}

// Bytes per iteration times the iteration count lets the library report throughput. Each benchmark
// counts only the bytes it means to measure.
void setBytes(benchmark::State &state, qsizetype perIteration)
{
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(perIteration));
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray body = makeBody(state.range(0));
    std::vector<char> out(static_cast<size_t>(body.size()));
    for (auto _ : state) {
        std::memcpy(out.data(), body.constData(), static_cast<size_t>(body.size()));
        // DoNotOptimize and ClobberMemory keep the compiler from dropping a copy whose result is
        // never read.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, body.size());
}

void BM_Checksum(benchmark::State &state)
{
    const QByteArray body = makeBody(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(frameChecksum(body));
    setBytes(state, body.size());
}

void BM_Encode(benchmark::State &state)
{
    TTCPCmd cmd;
    cmd.setCmdCode(0x02);
    cmd.setSubCode(0x08);
    cmd.setCmdID(0x1234);
    cmd.setCmdData(makeBody(state.range(0)));
    for (auto _ : state) {
        // Each iteration builds a fresh frame from the same command, so the figure includes
        // allocating that frame.
        QByteArray frame = cmd.CmdStr();
        benchmark::DoNotOptimize(frame.constData());
    }
    // Only the body bytes are counted, not what encoding adds, so the figure lines up with
    // BM_Memcpy of the same size.
    setBytes(state, cmd.CmdData().size());
}

void BM_Decode(benchmark::State &state)
{
    const QByteArray frame = encodeFrame(0x82, 0x08, 0x1234, makeBody(state.range(0)));
    TTCPCmd cmd;
    for (auto _ : state) {
        cmd.setCmdStr(frame);
        benchmark::DoNotOptimize(cmd.CmdData().constData());
    }
    // Subtracting kFrameHeaderSize leaves the body bytes, matching what BM_Encode counts.
    setBytes(state, frame.size() - kFrameHeaderSize);
}

// A receive buffer of several frames, cut as the worker does after one read.
void BM_Cut(benchmark::State &state)
{
    const QByteArray frame = encodeFrame(0x82, 0x08, 0x1234, makeBody(state.range(0)));
    constexpr int kFrames = 4;
    const QByteArray stream = frame.repeated(kFrames);
    std::vector<QByteArray> frames;
    frames.reserve(kFrames);
    for (auto _ : state) {
        QByteArray buffer = stream;
        // Copying a QByteArray shares its data, so detach forces a deep copy and every iteration
        // cuts its own full four-frame stream.
        buffer.detach();
        // Clearing keeps the reserved capacity, so no iteration appends to the previous one's
        // frames or reallocates.
        frames.clear();
        benchmark::DoNotOptimize(cutFrames(buffer, frames));
        benchmark::DoNotOptimize(frames.data());
    }
    setBytes(state, stream.size());
}

// The memcpy yardstick for BM_Cut: the same bytes copied into a fresh buffer once.
void BM_CutMemcpy(benchmark::State &state)
{
    const QByteArray stream =
        encodeFrame(0x82, 0x08, 0x1234, makeBody(state.range(0))).repeated(4);
    for (auto _ : state) {
        QByteArray buffer = stream;
        // The same copy and detach as BM_Cut; the gap between the two figures is the cutting
        // alone.
        buffer.detach();
        benchmark::DoNotOptimize(buffer.constData());
    }
    setBytes(state, stream.size());
}

} // namespace

// Each benchmark runs with a 1024-byte body and a 61440-byte body.
BENCHMARK(BM_Memcpy)->Arg(1024)->Arg(60 * 1024);
BENCHMARK(BM_Checksum)->Arg(1024)->Arg(60 * 1024);
BENCHMARK(BM_Encode)->Arg(1024)->Arg(60 * 1024);
BENCHMARK(BM_Decode)->Arg(1024)->Arg(60 * 1024);
BENCHMARK(BM_CutMemcpy)->Arg(1024)->Arg(60 * 1024);
BENCHMARK(BM_Cut)->Arg(1024)->Arg(60 * 1024);

BENCHMARK_MAIN();
