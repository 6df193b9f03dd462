// The sample kernels and the paths that call them. Every benchmark reports "x_memcpy": its speed
// as a fraction of a memcpy of the same destination bytes measured in the same run (1.0 = as fast
// as memcpy, 0.5 = twice its time).
//
// Kernels/<level>/<kernel>/<channels>x<frames>: every convert, mix and peak kernel of every level
// this processor runs, over whole interleaved frames as the dispatchers call it (one packed call of
// channels × frames samples). The peak kernels write nothing; their floor is a memcpy of the bytes
// they read. Run the whole table with a short --benchmark_min_time (0.02 s takes about a minute).
//
// Layouts/<level>/<job>/<channels>x<frames>: the gather and scatter kernels of every level (the
// entries that the selectors pick for the channel count) over whole frames of 1 to 64 channels and
// as many mono buffers, Set mode, without gains: interleaving
// and deinterleaving 32- and 16-bit samples, and 16- and 24-bit frames to and from mono buffers in
// the working layout.
//
// Traffic/<level>/<job>/<channels>x<frames> (AVX2 and AVX-512): a loop that reads the same job's
// source bytes and writes its destination bytes in the level's vectors, one stream each way and
// nothing between: its x_memcpy is the most that any form of the job could reach on this machine.
//
// The rest run at the active level (VX_DSP_LEVEL forces a lower one): TransferLayouts (the ring
// clients' period transfer), MultiRingBuffer::Transfer and TransferMixed across the ring end (the
// engine's client writes, unrouted and through 64 × 64 gain rows: identity, a diagonal just below
// unity, and every cell routed; the rows keep their cells, so their routes are worked out once and
// kept, as between two matrix changes) and RunMixRun through dense gain blocks.
#include "bench/MemcpyNanoseconds.h"
#include "bench/dsp_kernels/TrafficLoops.h"
#include "driver/dsp/Dispatchers.h"
#include "driver/dsp/KernelDispatch.h"
#include "driver/ring/MultiRingBuffer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = ThreadCpuClock;
using Bytes = std::vector<BYTE>;

constexpr Gain JustBelowUnity = 0x00000000FFFFFFFF;
constexpr Gain MixGainValue = 0xB3333333; // about 0.7

Bytes Random(size_t n) {
    static std::mt19937 rng(48);
    Bytes bytes(n);
    for (BYTE& b : bytes)
        b = static_cast<BYTE>(rng());
    return bytes;
}

// Runs body once per iteration and reports bytes per second and the speed against memcpy.
template <class Body>
void Measure(benchmark::State& state, size_t floorBytes, Body body) {
    const auto start = Clock::now();
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
    }
    const double elapsed = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    const double perIteration = elapsed / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * floorBytes));
    state.counters["x_memcpy"] = MemcpyNanoseconds(floorBytes, state.iterations()) / perIteration;
}

// Every kernel at every level.

constexpr ULONG Formats[] = {S16LE, S24LE, S32LE, S16BE, S24BE, L24BE};
constexpr const char* FormatNames[] = {"S16LE", "S24LE", "S32LE", "S16BE", "S24BE", "L24BE"};
struct KernelShape {
    ULONG channels;
    ULONG frames;
};
constexpr KernelShape KernelShapes[] = {{4, 4096}, {64, 48}};

enum class Family { Convert, Mix, Peak };

struct KernelCase {
    KernelLevel level;
    Family family;
    ULONG source; // index into Formats
    ULONG destination;
    bool add;
    KernelShape shape;
};

void KernelBenchmark(benchmark::State& state, KernelCase c) {
    const KernelTable& table = KernelTableAt(c.level);
    const ULONG samples = c.shape.channels * c.shape.frames;
    const ULONG sourceBytes = BytesPerSample(Formats[c.source]);
    const ULONG destinationBytes = BytesPerSample(Formats[c.destination]);
    const Bytes source = Random(size_t{samples} * sourceBytes);
    Bytes destination = Random(size_t{samples} * destinationBytes);
    const size_t pair = c.source * LayoutCount + c.destination;
    switch (c.family) {
    case Family::Convert: {
        const ConvertKernel kernel = table.convert[c.add][pair];
        Measure(state, destination.size(), [&] {
            kernel(source.data(), sourceBytes, destination.data(), destinationBytes, samples);
        });
        break;
    }
    case Family::Mix: {
        const MixKernel kernel = table.mix[c.add][pair];
        Measure(state, destination.size(), [&] {
            kernel(source.data(), sourceBytes, destination.data(), destinationBytes, samples,
                   MixGainValue);
        });
        break;
    }
    case Family::Peak: {
        const PeakKernel kernel = table.peak[c.source];
        ULONG peak = 0;
        Measure(state, source.size(), [&] {
            peak = 0;
            kernel(source.data(), sourceBytes, &peak, samples);
            benchmark::DoNotOptimize(peak);
        });
        break;
    }
    }
}

std::string KernelName(const KernelCase& c) {
    std::string name = std::string("Kernels/") + KernelLevelName(c.level) + "/";
    if (c.family == Family::Peak)
        name += std::string("Peak") + FormatNames[c.source];
    else
        name += std::string(c.family == Family::Convert ? "Convert" : "MixGain") +
                FormatNames[c.source] + "To" + FormatNames[c.destination] + (c.add ? "Add" : "Set");
    return name + "/" + std::to_string(c.shape.channels) + "x" + std::to_string(c.shape.frames);
}

bool RegisterKernelBenchmarks() {
    for (KernelLevel level : AllKernelLevels) {
        if (level > SupportedKernelLevel())
            continue;
        for (Family family : {Family::Convert, Family::Mix, Family::Peak})
            for (ULONG source = 0; source < LayoutCount; ++source)
                for (ULONG destination = 0; destination < LayoutCount; ++destination)
                    for (bool add : {false, true})
                        for (const KernelShape& shape : KernelShapes) {
                            if (family == Family::Peak && (destination > 0 || add))
                                continue;
                            const KernelCase c{level, family, source, destination, add, shape};
                            benchmark::RegisterBenchmark(KernelName(c).c_str(), KernelBenchmark, c);
                        }
    }
    return true;
}

[[maybe_unused]] const bool kernelsRegistered = RegisterKernelBenchmarks();

// Interleaving and deinterleaving at every level: whole frames of `channels` channels to and from
// as many mono buffers (64-byte aligned), as the transfer steps call the gather and scatter
// kernels, converting to or from the working layout (S32LE) on the way or not at all.

struct LayoutJob {
    const char* name;
    bool gather; // mono buffers to frames; else frames to mono buffers
    ULONG source;
    ULONG destination;
};

constexpr LayoutJob LayoutJobs[] = {
    {"Interleave32", true, S32LE, S32LE},  {"Deinterleave32", false, S32LE, S32LE},
    {"Interleave16", true, S16LE, S16LE},  {"Deinterleave16", false, S16LE, S16LE},
    {"S16ToWorking", false, S16LE, S32LE}, {"WorkingToS16", true, S32LE, S16LE},
    {"S24ToWorking", false, S24LE, S32LE}, {"WorkingToS24", true, S32LE, S24LE},
};
constexpr ULONG LayoutChannels[] = {1, 2, 4, 6, 8, 16, 64};
constexpr ULONG LayoutFrames[] = {48, 1024, 4096};

// Random bytes at a 64-byte boundary.
struct AlignedBytes {
    explicit AlignedBytes(size_t n) : bytes(Random(n + 64)) {}
    BYTE* data() {
        const auto at = reinterpret_cast<uintptr_t>(bytes.data());
        return bytes.data() + ((64 - at % 64) % 64);
    }
    Bytes bytes;
};

void LayoutBenchmark(benchmark::State& state, KernelLevel level, LayoutJob job, ULONG channels,
                     ULONG frames) {
    const KernelTable& table = KernelTableAt(level);
    const size_t pair = std::find(std::begin(Formats), std::end(Formats), job.source) - Formats;
    const size_t index =
        pair * LayoutCount +
        (std::find(std::begin(Formats), std::end(Formats), job.destination) - Formats);
    const ULONG sourceBytes = BytesPerSample(job.source);
    const ULONG destinationBytes = BytesPerSample(job.destination);
    const ULONG monoBytes = job.gather ? sourceBytes : destinationBytes;
    const ULONG frameBytes = channels * (job.gather ? destinationBytes : sourceBytes);
    AlignedBytes frameBuffer(size_t{frames} * frameBytes);
    std::vector<AlignedBytes> monos;
    for (ULONG c = 0; c < channels; ++c)
        monos.emplace_back(size_t{frames} * monoBytes);
    std::vector<const void*> in;
    std::vector<void*> out;
    for (AlignedBytes& mono : monos) {
        in.push_back(mono.data());
        out.push_back(mono.data());
    }
    const size_t destinationSize = size_t{frames} * channels * destinationBytes;
    if (job.gather) {
        const GatherKernel kernel = GatherKernelFor(table, false, index, channels);
        Measure(state, destinationSize, [&] {
            kernel(in.data(), 0, frameBuffer.data(), frameBytes, channels, frames, nullptr);
        });
    } else {
        const ScatterKernel kernel = ScatterKernelFor(table, false, index, channels);
        Measure(state, destinationSize, [&] {
            kernel(frameBuffer.data(), frameBytes, out.data(), 0, channels, frames, nullptr);
        });
    }
}

void TrafficBenchmark(benchmark::State& state, TrafficLoop loop, size_t read, size_t written) {
    // Room for the one whole step that a job shorter than a step takes.
    constexpr size_t Step = 4 * 64;
    AlignedBytes source(read + Step);
    AlignedBytes destination(written + Step);
    Measure(state, written, [&] { loop(source.data(), read, destination.data(), written); });
}

// The traffic loop of a level for a job, or null.
TrafficLoop TrafficLoopOf(KernelLevel level, const LayoutJob& job) {
    const ULONG from = BytesPerSample(job.source);
    const ULONG to = BytesPerSample(job.destination);
    if (level == KernelLevel::Avx2)
        return TrafficLoop256(from, to);
    if (level == KernelLevel::Avx512)
        return TrafficLoop512(from, to);
    return nullptr;
}

bool RegisterLayoutBenchmarks() {
    for (KernelLevel level : AllKernelLevels) {
        if (level > SupportedKernelLevel())
            continue;
        for (const LayoutJob& job : LayoutJobs)
            for (ULONG channels : LayoutChannels)
                for (ULONG frames : LayoutFrames) {
                    const std::string shape = std::string(KernelLevelName(level)) + "/" + job.name +
                                              "/" + std::to_string(channels) + "x" +
                                              std::to_string(frames);
                    benchmark::RegisterBenchmark(("Layouts/" + shape).c_str(), LayoutBenchmark,
                                                 level, job, channels, frames);
                    if (const TrafficLoop loop = TrafficLoopOf(level, job))
                        benchmark::RegisterBenchmark(
                            ("Traffic/" + shape).c_str(), TrafficBenchmark, loop,
                            size_t{frames} * channels * BytesPerSample(job.source),
                            size_t{frames} * channels * BytesPerSample(job.destination));
                }
    }
    return true;
}

[[maybe_unused]] const bool layoutsRegistered = RegisterLayoutBenchmarks();

// Transfers at the active level.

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

void TransferLayoutsBenchmark(benchmark::State& state) {
    const Variant& v = Variants[state.range(0)];
    const auto frames = static_cast<ULONG>(state.range(1));
    const auto channels = static_cast<ULONG>(state.range(2));
    const std::vector<SubStreamLayout> sourceLayouts = Layouts(v.source, channels);
    const std::vector<SubStreamLayout> destinationLayouts = Layouts(v.destination, channels);
    Buffers source(sourceLayouts, frames);
    Buffers destination(destinationLayouts, frames);
    const std::vector<Gain> gains(channels, JustBelowUnity);
    const SubStreamList from{static_cast<ULONG>(sourceLayouts.size()), sourceLayouts.data()};
    const SubStreamList to{static_cast<ULONG>(destinationLayouts.size()),
                           destinationLayouts.data()};
    state.SetLabel(std::string(v.name) + " " + KernelLevelName(ActiveKernelLevel()));
    Measure(state, size_t{frames} * channels * BytesPerSample(v.destination), [&] {
        TransferLayouts(frames, channels, v.add, true, from, source.in.data(), 0, 0, to,
                        destination.out.data(), 0, 0, v.gains ? gains.data() : nullptr);
    });
}

// How a client's channels reach the ring in the ring benchmark.
enum class Routing { Unrouted, Identity, Diagonal, Full };
constexpr const char* RoutingNames[] = {"unrouted (Transfer add)", "identity matrix",
                                        "diagonal matrix 1-2^-32", "full matrix"};

// Client writes of S32LE host frames into an S32LE ring in the same layout, each crossing the
// ring end in the middle: unrouted (Transfer, adding, as the engine does) or through gain rows
// (TransferMixed).
void RingTransferBenchmark(benchmark::State& state) {
    const auto routing = static_cast<Routing>(state.range(0));
    const auto frames = static_cast<ULONG>(state.range(1));
    const auto channels = static_cast<ULONG>(state.range(2));
    const std::vector<SubStreamLayout> layouts = Layouts(S32LE, channels);
    TypedPoolAllocator allocator(NonPagedPool, PoolTag("XiMw"));
    MultiRingBuffer ring(&allocator, 1);
    const ULONG ringFrames = 2 * frames + 1;
    if (ring.Configure(ringFrames, static_cast<ULONG>(layouts.size()), layouts.data(), frames) <
        0) {
        state.SkipWithError("ring configuration failed");
        return;
    }
    const ULONG start = ringFrames - frames / 2;
    ring.AdvanceRead((start + frames + 1) % ringFrames, false, true);

    Buffers host(layouts, frames);
    std::vector<std::vector<Gain>> rows(channels, std::vector<Gain>(channels, 0));
    std::vector<const Gain*> gainRows;
    for (ULONG r = 0; r < channels; ++r) {
        for (ULONG c = 0; c < channels; ++c)
            if (routing == Routing::Full)
                rows[r][c] = static_cast<Gain>(0x10000000) * (1 + (r + c) % 7);
            else if (r == c)
                rows[r][c] = routing == Routing::Diagonal ? JustBelowUnity : UnityGain;
        gainRows.push_back(rows[r].data());
    }
    const ULONG64 generation = NewGainGeneration(); // the cells stay as they are
    const SubStreamList hostList{static_cast<ULONG>(layouts.size()), layouts.data()};
    state.SetLabel(std::string(RoutingNames[state.range(0)]) + " " +
                   KernelLevelName(ActiveKernelLevel()));
    Measure(state, size_t{frames} * channels * 4, [&] {
        ring.CommitWrite(start, 0, true);
        if (routing == Routing::Unrouted)
            ring.Transfer(frames, true, 0, hostList.count, layouts.data(), host.in.data(), 0,
                          channels, 0);
        else
            ring.TransferMixed(frames, 0, hostList, host.in.data(), 0, channels,
                               {gainRows.data(), generation});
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
    state.SetLabel(std::to_string(size) + "x" + std::to_string(size) + " S32LE add " +
                   KernelLevelName(ActiveKernelLevel()));
    Measure(state, destination.size(), [&] {
        RunMixRun(frames, true, gainRows.data(), &run, source.data(), 0, &run, destination.data(),
                  0);
    });
}

BENCHMARK(TransferLayoutsBenchmark)
    ->ArgNames({"variant", "frames", "channels"})
    ->ArgsProduct({{0, 1, 2, 3}, {48, 4096}, {4, 64}});
BENCHMARK(RingTransferBenchmark)
    ->ArgNames({"routing", "frames", "channels"})
    ->ArgsProduct({{0, 1, 2, 3}, {48, 4096}, {4, 64}});
BENCHMARK(MixRunBenchmark)->ArgNames({"size", "frames"})->ArgsProduct({{4, 16}, {48, 4096}});

} // namespace
