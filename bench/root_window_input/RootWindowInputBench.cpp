// Mouse moves as the window layer delivers them: WM_MOUSEMOVE sent to an OS window on the
// offscreen backend, through its capture rule to the root window's hit test and hover, over a
// tree of 250 controls (ten panels of four groups of five leaves), every move onto another leaf;
// ns per move and heap calls per 1,000 moves with the parameter pools warm
// (heap_calls_per_1000). The floor, MoveWithoutRootWindow, sends the same messages to an OS
// window without a root window (the layer's dispatch, the message map and the capture rule).
// Figures are read from the release build, never asserted.
#include "bench/HeapCalls.h"

#include "VXFramework/Application/OSWindow.h"
#include "VXFramework/Notification/Notification.h"
#include "platform/user32/Testing.h"
#include "platform/user32/User32.h"
#include "tests/support/ControlHarness.h"
#include "tests/support/DrawingSkin.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using bench::HeapCalls;
using VX::OSWindow;
using VX::RCPtr;
using VX::test::ControlHarness;

std::string Box(const std::string& name, int x, int y, int width, int height,
                const std::string& children) {
    return "<SubControl Name=\"" + name + "\" Class=\"Test.Control\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) + "\" XSizeAbs=\"" +
           std::to_string(width) + "\" YSizeAbs=\"" + std::to_string(height) + "\"><Skin Name=\"" +
           name + "\" LookList=\"Solid\"/>" + children + "</SubControl>\n";
}

std::string TreeSkin() {
    std::string panels;
    for (int p = 0; p < 10; ++p) {
        std::string groups;
        for (int g = 0; g < 4; ++g) {
            std::string leaves;
            for (int l = 0; l < 5; ++l)
                leaves += Box("l" + std::to_string(l), l * 30, 0, 28, 66, {});
            groups += Box("g" + std::to_string(g), 0, g * 74, 150, 70, leaves);
        }
        panels += Box("p" + std::to_string(p), (p % 5) * 160, (p / 5) * 300, 156, 296, groups);
    }
    return VX::test::DrawingSkin("<SubControl Name=\"root\" Class=\"Test.Control\">"
                                 "<Skin Name=\"root\" LookList=\"Solid\"/>" +
                                 panels +
                                 "</SubControl><SubControl Name=\"plain\" "
                                 "Class=\"Test.Control\"/>");
}

struct Pooling {
    Pooling() { VX::SetNotificationPooling(true); }
    ~Pooling() { VX::SetNotificationPooling(false); }
};

// A shown 800 x 600 OS window (client) on the harness's application and renderer, the main
// window, with the named root control (none for an empty name).
OSWindow* MakeWindow(ControlHarness& harness, const char16_t* root) {
    harness.app->RemoveRootWindow(harness.window);
    auto* window = new OSWindow;
    RECT rect{0, 0, 800, 600};
    ::AdjustWindowRectEx(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0);
    window->CreateEx(0, nullptr, u"bench", WS_OVERLAPPEDWINDOW, 10, 10, rect.right - rect.left,
                     rect.bottom - rect.top, nullptr, nullptr);
    if (*root) {
        window->AttachRenderer(RCPtr<VX::LRenderer>(harness.renderer.Get()));
        RCPtr<VX::LRootWindow>(window->GetRootWindow())->CreateRootControl(root);
    }
    window->ShowWindow(SW_SHOW);
    plat::PumpUntilIdle();
    return window;
}

void Moves(benchmark::State& state, const char16_t* root) {
    Pooling pooling;
    ControlHarness harness(TreeSkin(), u"plain");
    OSWindow* window = MakeWindow(harness, root);
    const HWND handle = window->GetWindowHandle();
    std::vector<LPARAM> points;
    for (int p = 0; p < 10; ++p)
        for (int g = 0; g < 4; ++g)
            for (int l = 0; l < 5; ++l)
                points.push_back(
                    MAKELPARAM((p % 5) * 160 + l * 30 + 14, (p / 5) * 300 + g * 74 + 33));
    size_t next = 0;
    for (int i = 0; i < 400; ++i, next = (next + 1) % points.size())
        ::SendMessageW(handle, WM_MOUSEMOVE, 0, points[next]);
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            ::SendMessageW(handle, WM_MOUSEMOVE, 0, points[next]);
            next = (next + 1) % points.size();
        }
    }
    state.counters["heap_calls_per_1000"] =
        benchmark::Counter(state.counters["heap_calls"] * 1000, benchmark::Counter::kDefaults);
    state.counters["ns_per_move"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    window->Close(0);
    plat::PumpUntilIdle();
}

void MoveOverControls(benchmark::State& state) {
    Moves(state, u"root");
}
BENCHMARK(MoveOverControls);

void MoveWithoutRootWindow(benchmark::State& state) {
    Moves(state, u"");
}
BENCHMARK(MoveWithoutRootWindow);

} // namespace
