// The X11 backend's paths under a private X server: a whole 1280 x 720 frame buffer presented,
// ten small changed rectangles presented, each until the server has put them (µs per present,
// against a memcpy of the same bytes timed in the same run); and an XTest pointer motion until
// its WM_MOUSEMOVE is dispatched (median µs, against the layer's own injected move to dispatch).
// Wall time: the server's work is what a present costs.
#include "bench/MemcpyNanoseconds.h"
#include "platform/user32/FrameBuffer.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"
#include "platform/user32/x11/X11.h"
#include "tests/support/XPeer.h"
#include "tests/support/XvfbServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 720;

LRESULT CALLBACK Sink(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(w, &ps);
        EndPaint(w, &ps);
        return 0;
    }
    return DefWindowProcW(w, m, wp, lp);
}

struct Rig {
    HWND window = nullptr;
    std::unique_ptr<x11test::XPeer> peer;
};

// The server, the backend and one mapped window with the pointer inside; null without a server.
Rig* TheRig() {
    static Rig* rig = []() -> Rig* {
        x11test::XvfbServer* server = x11test::XvfbServer::Process();
        if (!server)
            return nullptr;
        plat::X11Options options;
        options.display = server->display().c_str();
        options.messageBoxes = false;
        if (!plat::UseX11Backend(options))
            return nullptr;
        auto* r = new Rig;
        WNDCLASSW wc{};
        wc.lpfnWndProc = Sink;
        wc.lpszClassName = u"X11Bench";
        RegisterClassW(&wc);
        r->window = CreateWindowExW(0, wc.lpszClassName, u"bench", WS_POPUP | WS_VISIBLE, 0, 0,
                                    kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
        r->peer = std::make_unique<x11test::XPeer>(server->display());
        // Mapped, and the pointer over it.
        for (;;) {
            XWindowAttributes a{};
            XGetWindowAttributes(r->peer->display(), plat::X11WindowOf(r->window), &a);
            if (a.map_state == IsViewable)
                break;
            WaitMessage();
            plat::PumpUntilIdle();
        }
        r->peer->Move(kWidth / 2, kHeight / 2);
        plat::PumpUntilIdle();
        return r;
    }();
    return rig;
}

double Microseconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

void PresentRects(benchmark::State& state, const std::vector<RECT>& rects) {
    Rig* rig = TheRig();
    if (!rig) {
        state.SkipWithError("no X server");
        return;
    }
    Display* d = plat::X11Display();
    std::uint32_t colour = 0xFF000000;
    size_t bytes = 0;
    for (const RECT& r : rects)
        bytes += static_cast<size_t>(r.right - r.left) * (r.bottom - r.top) * 4;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        plat::FrameBuffer fb;
        if (!plat::LockFrameBuffer(rig->window, &fb)) {
            state.SkipWithError("no frame buffer");
            return;
        }
        fb.pixels[0] = ++colour;
        plat::UnlockFrameBuffer(rig->window, rects.data(), static_cast<UINT>(rects.size()));
        XSync(d, False);
    }
    const double us = Microseconds(std::chrono::steady_clock::now() - start) /
                      static_cast<double>(state.iterations());
    state.counters["us_per_present"] = us;
    state.counters["vs_memcpy"] = us * 1000.0 / MemcpyNanoseconds(bytes, state.iterations());
}

void PresentWholeFrame(benchmark::State& state) {
    PresentRects(state, {RECT{0, 0, kWidth, kHeight}});
}
BENCHMARK(PresentWholeFrame)->Repetitions(5)->ReportAggregatesOnly(true);

void PresentTenSmallRectangles(benchmark::State& state) {
    std::vector<RECT> rects;
    for (int i = 0; i < 10; ++i)
        rects.push_back(RECT{i * 120, i * 60, i * 120 + 40, i * 60 + 24});
    PresentRects(state, rects);
}
BENCHMARK(PresentTenSmallRectangles)->Repetitions(5)->ReportAggregatesOnly(true);

// Takes messages until a WM_MOUSEMOVE at client x is dispatched.
void DispatchMoveTo(int x) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        DispatchMessageW(&msg);
        if (msg.message == WM_MOUSEMOVE && static_cast<short>(LOWORD(msg.lParam)) == x)
            return;
    }
}

double Median(std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void XTestMotionToDispatch(benchmark::State& state) {
    Rig* rig = TheRig();
    if (!rig) {
        state.SkipWithError("no X server");
        return;
    }
    Display* peer = rig->peer->display();
    std::vector<double> motion, injected;
    int step = 0;
    for (auto _ : state) {
        const int x = 100 + (step++ & 255);
        auto start = std::chrono::steady_clock::now();
        XTestFakeMotionEvent(peer, DefaultScreen(peer), x, kHeight / 2, CurrentTime);
        XFlush(peer);
        DispatchMoveTo(x);
        motion.push_back(Microseconds(std::chrono::steady_clock::now() - start));

        // The floor: a move made inside the layer, to a point no XTest motion goes to.
        const int y = x + 500;
        start = std::chrono::steady_clock::now();
        plat::InjectMouseMove(y, kHeight / 2);
        DispatchMoveTo(y);
        injected.push_back(Microseconds(std::chrono::steady_clock::now() - start));
    }
    const double median = Median(motion);
    state.counters["median_us"] = median;
    state.counters["vs_injected"] = median / std::max(Median(injected), 1e-3);
}
BENCHMARK(XTestMotionToDispatch)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace
