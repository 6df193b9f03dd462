// The menu builder on string-table entries:
// - BuildFromProperties: the doubling definition of 12 levels (12,287 items from 26 entries, each
//   sub-menu named twice); ns per item;
// - Floor: copying the tree it builds, the item work no build can save; BuildFromProperties's
//   x_floor is its time in such copies (a build that read its entries again for each copy of a
//   sub-menu took several).
// Figures are read from the release build, never asserted.
#include "VXFramework/Controls/MenuDescriptor.h"
#include "tests/VXFramework/Controls/MenuEntries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using VX::LMenuDescriptor;
using VX::RCPtr;
using Text = VX::StringT<WCHAR, char>;

constexpr int kLevels = 12;

VX::Array<LMenuDescriptor::Entry> Entries() {
    VX::Array<LMenuDescriptor::Entry> entries;
    for (const auto& [key, value] : VX::test::DoublingMenuEntries(kLevels))
        entries.AppendItem({Text(key.c_str()), Text(value.c_str())});
    return entries;
}

ULONG CountItems(const LMenuDescriptor& level) {
    ULONG count = level.GetItemCount();
    for (ULONG i = 0; i < level.GetItemCount(); ++i)
        count += CountItems(*level.items.GetAt(i));
    return count;
}

// The time of one copy of the tree (built and released), in ns; best of three runs of 20.
double FloorNanoseconds(const RCPtr<LMenuDescriptor>& menu) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            benchmark::DoNotOptimize(menu->Clone());
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / 20);
    }
    return best;
}

void BuildFromProperties(benchmark::State& state) {
    const VX::Array<LMenuDescriptor::Entry> entries = Entries();
    RCPtr<LMenuDescriptor> built = LMenuDescriptor::BuildFromProperties(entries);
    const double items = CountItems(*built);
    const double floor = FloorNanoseconds(built);
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(LMenuDescriptor::BuildFromProperties(entries));
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    const double builds = static_cast<double>(state.iterations());
    state.counters["items"] = items;
    state.counters["ns_per_item"] = took.count() / builds / items;
    state.counters["floor_ns"] = floor;
    state.counters["x_floor"] = took.count() / builds / floor;
}
BENCHMARK(BuildFromProperties)->Unit(benchmark::kMillisecond);

} // namespace
