// The window layer's message paths on one thread: a post taken and dispatched, an injected move
// until its WM_MOUSEMOVE is dispatched, and 20 invalidated rectangles until their one WM_PAINT
// is dispatched. Each reports ns per message (median of the repetitions) and its ratio to a
// floor timed in the same run: an MSG pushed and popped through a locked deque, the least a
// queue between threads must do.
#include "bench/MemcpyNanoseconds.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

namespace {

LRESULT CALLBACK Sink(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        benchmark::DoNotOptimize(ps.rcPaint);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

HWND BenchWindow() {
    static HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Sink;
        wc.lpszClassName = u"User32Bench";
        RegisterClassW(&wc);
        HWND w = CreateWindowExW(0, wc.lpszClassName, u"", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480,
                                 nullptr, nullptr, nullptr, nullptr);
        plat::PumpUntilIdle();
        return w;
    }();
    return window;
}

double FloorNanoseconds(benchmark::IterationCount iterations) {
    std::mutex lock;
    std::deque<MSG> queue;
    MSG msg{};
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        {
            std::lock_guard guard(lock);
            queue.push_back(msg);
        }
        std::lock_guard guard(lock);
        msg = queue.front();
        queue.pop_front();
        benchmark::DoNotOptimize(msg);
    }
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
           static_cast<double>(iterations);
}

template <typename Step>
void Run(benchmark::State& state, Step step) {
    HWND w = BenchWindow();
    const auto start = ThreadCpuClock::now();
    for (auto _ : state)
        step(w);
    const double ns =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["ns_per_message"] = ns;
    state.counters["vs_floor"] = ns / FloorNanoseconds(state.iterations());
}

void Dispatch(UINT only) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        benchmark::DoNotOptimize(msg.message == only);
        DispatchMessageW(&msg);
    }
}

void PostGetDispatch(benchmark::State& state) {
    Run(state, [](HWND w) {
        PostMessageW(w, WM_USER, 1, 2);
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
        DispatchMessageW(&msg);
    });
}
BENCHMARK(PostGetDispatch)->Repetitions(5)->ReportAggregatesOnly(true);

void InjectedMoveToDispatch(benchmark::State& state) {
    int x = 0;
    Run(state, [&x](HWND) {
        plat::InjectMouseMove(10 + (x++ & 63), 20);
        Dispatch(WM_MOUSEMOVE);
    });
}
BENCHMARK(InjectedMoveToDispatch)->Repetitions(5)->ReportAggregatesOnly(true);

void InvalidateTwentyToPaint(benchmark::State& state) {
    Run(state, [](HWND w) {
        for (int i = 0; i < 20; ++i) {
            RECT r{i * 30, i * 20, i * 30 + 25, i * 20 + 15};
            InvalidateRect(w, &r, FALSE);
        }
        Dispatch(WM_PAINT);
    });
}
BENCHMARK(InvalidateTwentyToPaint)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
