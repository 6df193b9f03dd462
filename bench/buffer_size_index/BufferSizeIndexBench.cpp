// LBufferSizePanel::IndexToSize and SizeToIndex on the widest list a device can describe,
// [0, 4294967295, 1] (2^32 entries; arg 0), and on the doubling list [1, 4294967295, -1] (arg 1),
// at pseudo-random indices of the list and sizes of the 32-bit range. Thread CPU nanoseconds per
// call (ns_per_call) and x_floor: the time per call divided by the floor measured in the same run,
// the same loop drawing the same arguments with the conversion left out.
#include "bench/MemcpyNanoseconds.h"

#include "UI/Common/BufferSizePanel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace {

using VX::LBufferSizePanel;
using VX::RCPtr;
using VX::Variant;

// A 64-bit linear congruential step; the high 32 bits are the drawn value.
inline std::uint64_t Draw(std::uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 32;
}

RCPtr<LBufferSizePanel> PanelFor(std::int64_t doubling) {
    RCPtr<LBufferSizePanel> panel(new LBufferSizePanel(nullptr, u"panelBufferSize"));
    Variant elements[3];
    elements[0].SetInt(doubling ? 1 : 0);
    elements[1].SetInt(-1); // 4294967295
    elements[2].SetInt(doubling ? -1 : 1);
    Variant range;
    range.SetElements(elements, 3);
    panel->SetBufferSizeRange(range);
    return panel;
}

double FloorNanoseconds(std::uint64_t span, benchmark::IterationCount iterations) {
    std::uint64_t seed = 47;
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i)
        benchmark::DoNotOptimize(Draw(seed) % span);
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
           static_cast<double>(iterations);
}

// Arguments drawn below the span: the entry count for indices, 2^32 for sizes.
template <class Convert>
void Run(benchmark::State& state, bool indices, Convert convert) {
    RCPtr<LBufferSizePanel> panel = PanelFor(state.range(0));
    if (panel->EntryCount() == 1) {
        state.SkipWithError("the range was refused");
        return;
    }
    const std::uint64_t span = indices ? panel->EntryCount() : 0x100000000ull;
    std::uint64_t seed = 47;
    const auto start = ThreadCpuClock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(convert(*panel, Draw(seed) % span));
    const double nanoseconds =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["ns_per_call"] = nanoseconds;
    state.counters["x_floor"] = nanoseconds / FloorNanoseconds(span, state.iterations());
}

void IndexToSize(benchmark::State& state) {
    Run(state, true,
        [](const LBufferSizePanel& panel, std::uint64_t x) { return panel.IndexToSize(x); });
}
BENCHMARK(IndexToSize)->Arg(0)->Arg(1);

void SizeToIndex(benchmark::State& state) {
    Run(state, false,
        [](const LBufferSizePanel& panel, std::uint64_t x) { return panel.SizeToIndex(x); });
}
BENCHMARK(SizeToIndex)->Arg(0)->Arg(1);

} // namespace
