// Rectangle lists as a window's dirty areas use them: 50 overlapping rectangles added, the list
// normalized, its rectangles read into an array. Nanoseconds per operation (per added rectangle,
// per Normalize, per GetRects) and heap calls per iteration (heap_calls: operator new and the
// system allocator, counted around the timed loop only; 0 while the node pool serves every node
// and the array keeps its block), with the nodes the list holds (nodes). CopyOnly is Normalize's
// floor: the copy of the list that each Normalize iteration starts from.
#include "bench/HeapCalls.h"

#include "VXFramework/Renderer/RectList.h"
#include "VXFramework/Utilities/Storage/ArrayBuffer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

using bench::HeapCalls;

// 50 rectangles of 20..100 by 10..50 pixels over an 800 x 600 window, overlapping one another.
const std::vector<RECT>& DirtyRectangles() {
    static const std::vector<RECT> rects = [] {
        std::mt19937 random(35);
        std::vector<RECT> out;
        for (int i = 0; i < 50; ++i) {
            LONG x = static_cast<LONG>(random() % 400), y = static_cast<LONG>(random() % 300);
            out.push_back({x, y, x + 20 + static_cast<LONG>(random() % 80),
                           y + 10 + static_cast<LONG>(random() % 40)});
        }
        return out;
    }();
    return rects;
}

void Fill(VX::LRectList& list) {
    for (const RECT& r : DirtyRectangles())
        list.AddRect(r);
}

void AddRect50(benchmark::State& state) {
    {
        VX::LRectList warm;
        Fill(warm);
    } // the pool is made on first use
    ULONG nodes = 0;
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            VX::LRectList list;
            Fill(list);
            nodes = list.GetCount();
            benchmark::DoNotOptimize(list.GetFirst());
        }
    }
    state.counters["nodes"] = nodes;
    state.counters["ns_per_add"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 50,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(AddRect50);

void Normalize(benchmark::State& state) {
    VX::LRectList source;
    Fill(source);
    ULONG nodes = 0;
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            VX::LRectList list;
            list.AddList(source);
            list.Normalize();
            nodes = list.GetCount();
            benchmark::DoNotOptimize(list.GetFirst());
        }
    }
    state.counters["nodes"] = nodes;
    state.counters["source_nodes"] = source.GetCount();
}
BENCHMARK(Normalize);

void CopyOnly(benchmark::State& state) {
    VX::LRectList source;
    Fill(source);
    HeapCalls calls(state);
    for (auto _ : state) {
        VX::LRectList list;
        list.AddList(source);
        benchmark::DoNotOptimize(list.GetFirst());
    }
}
BENCHMARK(CopyOnly);

void GetRects(benchmark::State& state) {
    VX::LRectList list;
    Fill(list);
    list.Normalize();
    VX::ArrayBuffer<VX::RectT<LONG>, 64, 4096> rects;
    list.GetRects(rects);
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            list.GetRects(rects);
            benchmark::DoNotOptimize(rects.GetData());
        }
    }
    state.counters["rects"] = rects.GetCount();
}
BENCHMARK(GetRects);

} // namespace
