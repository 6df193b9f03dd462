// The sample kernels on the driver's hot paths: TransferLayouts (the ring clients' period
// transfer), MultiRingBuffer::Transfer and TransferMixed across the ring end (the engine's client
// writes), and RunMixRun through dense gain blocks (the routing matrix). Each benchmark reports the
// destination bytes per second and "x_memcpy", its time over that of a memcpy of the same
// destination bytes measured in the same run (1.0 = as fast as memcpy).
#include "bench/MemcpyNanoseconds.h"
#include "driver/dsp/Dispatchers.h"
#include "driver/ring/MultiRingBuffer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<BYTE>;

constexpr Gain JustBelowUnity = 0x00000000FFFFFFFF;

struct Variant {
    const char* name;
    ULONG source;
    ULONG destination;
    bool add;
    bool gains;
};

// S16LE to S16LE is a block move; the others go through the kernels.
constexpr Variant Variants[] = {
    {"S16LE>S16LE block", S16LE, S16LE, false, false},
    {"S24LE>S32LE set", S24LE, S32LE, false, false},
    {"S32LE>L24BE add", S32LE, L24BE, true, false},
    {"S32LE>S32LE gain 1-2^-32", S32LE, S32LE, false, true},
};

Bytes Random(size_t n) {
    static std::mt19937 rng(48);
    Bytes bytes(n);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(rng());
    return bytes;
}

// 4 channels as one sub-stream, or 64 as four sub-streams of 16.
std::vector<SubStreamLayout> Layouts(ULONG format, ULONG channels) {
    const ULONG perSubStream = channels > 16 ? 16 : channels;
    return std::vector<SubStreamLayout>(channels / perSubStream,
                                        SubStreamLayout{format, perSubStream, 0, 0});
}

// A buffer of random samples per sub-stream of a list, for `frames` frames.
struct Buffers {
    Buffers(const std::vector<SubStreamLayout>& layouts, ULONG frames) {
        for (const SubStreamLayout& layout : layouts)
            data.push_back(Random(size_t{frames} * layout.FrameBytes()));
        for (Bytes& buffer : data) {
            in.push_back(buffer.data());
            out.push_back(buffer.data());
        }
    }
    std::vector<Bytes> data;
    std::vector<const void*> in;
    std::vector<void*> out;
};

// Runs body once per iteration and reports bytes per second and the ratio to memcpy.
template <class Body>
void Measure(benchmark::State& state, size_t destinationBytes, Body body) {
    const auto start = Clock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double perIteration = elapsed / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * destinationBytes));
    state.counters["x_memcpy"] =
        perIteration / MemcpyNanoseconds(destinationBytes, state.iterations());
}

// The arguments (variant, frames, channels) of a transfer benchmark and the two sides' layouts.
struct TransferCase {
    explicit TransferCase(const benchmark::State& state)
        : v(Variants[state.range(0)]), frames(static_cast<ULONG>(state.range(1))),
          channels(static_cast<ULONG>(state.range(2))), sourceLayouts(Layouts(v.source, channels)),
          destinationLayouts(Layouts(v.destination, channels)) {}
    size_t DestinationBytes() const {
        return size_t{frames} * channels * BytesPerSample(v.destination);
    }

    const Variant& v;
    ULONG frames;
    ULONG channels;
    std::vector<SubStreamLayout> sourceLayouts;
    std::vector<SubStreamLayout> destinationLayouts;
};

void TransferLayoutsBenchmark(benchmark::State& state) {
    const TransferCase c(state);
    const Variant& v = c.v;
    Buffers source(c.sourceLayouts, c.frames);
    Buffers destination(c.destinationLayouts, c.frames);
    const std::vector<Gain> gains(c.channels, JustBelowUnity);
    const SubStreamList from{static_cast<ULONG>(c.sourceLayouts.size()), c.sourceLayouts.data()};
    const SubStreamList to{static_cast<ULONG>(c.destinationLayouts.size()),
                           c.destinationLayouts.data()};
    state.SetLabel(v.name);
    Measure(state, c.DestinationBytes(), [&] {
        TransferLayouts(c.frames, c.channels, v.add, true, from, source.in.data(), 0, 0, to,
                        destination.out.data(), 0, 0, v.gains ? gains.data() : nullptr);
    });
}

// Client writes into a ring in the destination format, each crossing the ring end in the middle.
void RingTransferBenchmark(benchmark::State& state) {
    const TransferCase c(state);
    const Variant& v = c.v;
    const ULONG frames = c.frames;
    const ULONG channels = c.channels;
    const auto& hostLayouts = c.sourceLayouts;
    const auto& ringLayouts = c.destinationLayouts;
    TypedPoolAllocator allocator(NonPagedPool, PoolTag("XiMw"));
    MultiRingBuffer ring(&allocator, 1);
    const ULONG ringFrames = 2 * frames + 1;
    if (ring.Configure(ringFrames, static_cast<ULONG>(ringLayouts.size()), ringLayouts.data(),
                       frames) < 0) {
        state.SkipWithError("ring configuration failed");
        return;
    }
    const ULONG start = ringFrames - frames / 2;
    ring.AdvanceRead((start + frames + 1) % ringFrames, false, true);

    Buffers host(hostLayouts, frames);
    // The gain variant mixes through diagonal matrix rows just below unity.
    std::vector<std::vector<Gain>> rows(channels, std::vector<Gain>(channels, 0));
    std::vector<const Gain*> gainRows;
    for (ULONG r = 0; r < channels; ++r) {
        rows[r][r] = JustBelowUnity;
        gainRows.push_back(rows[r].data());
    }
    const SubStreamList hostList{static_cast<ULONG>(hostLayouts.size()), hostLayouts.data()};
    state.SetLabel(v.gains ? "S32LE>S32LE matrix 1-2^-32 (TransferMixed)" : v.name);
    Measure(state, c.DestinationBytes(), [&] {
        ring.CommitWrite(start, 0, true);
        if (v.gains)
            ring.TransferMixed(frames, 0, hostList, host.in.data(), 0, channels, gainRows.data());
        else
            ring.Transfer(frames, v.add, 0, hostList.count, hostLayouts.data(), host.in.data(), 0,
                          channels, 0);
    });
}

// Every source channel of a run into every destination channel, through dense gains.
void MixRunBenchmark(benchmark::State& state) {
    const auto size = static_cast<ULONG>(state.range(0));
    const auto frames = static_cast<ULONG>(state.range(1));
    const ChannelRun run{S32LE, size, 0, size};
    const Bytes source = Random(size_t{frames} * size * 4);
    Bytes destination = Random(source.size());
    std::vector<std::vector<Gain>> rows(size, std::vector<Gain>(size));
    std::vector<const Gain*> gainRows;
    for (ULONG r = 0; r < size; ++r) {
        for (ULONG c = 0; c < size; ++c)
            rows[r][c] = static_cast<Gain>(0x20000000) * (1 + (r + c) % 7);
        gainRows.push_back(rows[r].data());
    }
    state.SetLabel(std::to_string(size) + "x" + std::to_string(size) + " S32LE add");
    Measure(state, destination.size(), [&] {
        RunMixRun(frames, true, gainRows.data(), &run, source.data(), 0, &run, destination.data(),
                  0);
    });
}

BENCHMARK(TransferLayoutsBenchmark)
    ->ArgNames({"variant", "frames", "channels"})
    ->ArgsProduct({{0, 1, 2, 3}, {48, 4096}, {4, 64}});
BENCHMARK(RingTransferBenchmark)
    ->ArgNames({"variant", "frames", "channels"})
    ->ArgsProduct({{0, 1, 2, 3}, {48, 4096}, {4, 64}});
BENCHMARK(MixRunBenchmark)->ArgNames({"size", "frames"})->ArgsProduct({{4, 16}, {48, 4096}});

} // namespace
