// The input paths of a window driven through its entry points, on the control test kit:
// - MouseMove: the pointer moving over a tree of 250 controls (ten panels of four groups of five
//   leaves), every move onto another leaf, so that each changes the hover control; ns per move
//   and heap calls per 1,000 moves once warm (heap_calls_per_1000);
// - DragStep: one mode-2 drag step of a control inside its parent, the pointer going back and
//   forth; ns per step;
// - Tab: Tab in a panel three panels deep whose leaves have their own hot keys: after the first
//   moves the focus to the last leaf, each Tab is offered to the leaf's own keys, climbs the three
//   panels (none wraps) and ends at the root, where there is nothing further; ns per key;
// - FlingIdle: one idle pass with ten views flinging at once; ns per pass.
// Figures are read from the release build, never asserted.
#include "bench/HeapCalls.h"

#include "VXFramework/Controls/ScrollView.h"
#include "VXFramework/Notification/Notification.h"
#include "tests/support/ControlHarness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench::HeapCalls;
using VX::LControl;
using VX::RCPtr;
using VX::test::ControlHarness;

std::string Control(const std::string& name, const std::string& className, int x, int y, int width,
                    int height, const std::string& children, const std::string& extra = {}) {
    return "<SubControl Name=\"" + name + "\" Class=\"" + className + "\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) + "\" XSizeAbs=\"" +
           std::to_string(width) + "\" YSizeAbs=\"" + std::to_string(height) + "\"" + extra +
           "><Skin Name=\"" + name + "\" LookList=\"Narrow\"/>" + children + "</SubControl>\n";
}

std::string Root(const std::string& children) {
    return VX::test::SkinDocument("<SubControl Name=\"root\" Class=\"Test.Control\">"
                                  "<Skin Name=\"root\" LookList=\"Narrow\"/>" +
                                  children + "</SubControl>");
}

std::string TreeSkin() {
    std::string panels;
    for (int p = 0; p < 10; ++p) {
        std::string groups;
        for (int g = 0; g < 4; ++g) {
            std::string leaves;
            for (int l = 0; l < 5; ++l)
                leaves += Control("l" + std::to_string(l), "Test.Control", l * 30, 0, 28, 66, {});
            groups += Control("g" + std::to_string(g), "Test.Control", 0, g * 74, 150, 70, leaves);
        }
        panels += Control("p" + std::to_string(p), "Test.Control", (p % 5) * 160, (p / 5) * 300,
                          156, 296, groups);
    }
    return Root(panels);
}

struct Pooling {
    Pooling() { VX::SetNotificationPooling(true); }
    ~Pooling() { VX::SetNotificationPooling(false); }
};

void MouseMove(benchmark::State& state) {
    Pooling pooling;
    ControlHarness harness(TreeSkin());
    harness.services.clientSize = {800, 600};
    harness.window->OnClientSizeChanged({800, 600});
    // Leaf centres, each move to the next leaf along.
    std::vector<VX::PointT<LONG>> points;
    for (int p = 0; p < 10; ++p)
        for (int g = 0; g < 4; ++g)
            for (int l = 0; l < 5; ++l)
                points.push_back({(p % 5) * 160 + l * 30 + 14, (p / 5) * 300 + g * 74 + 33});
    size_t next = 0;
    for (int i = 0; i < 400; ++i, next = (next + 1) % points.size())
        harness.Move(points[next].x, points[next].y);
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            harness.Move(points[next].x, points[next].y);
            next = (next + 1) % points.size();
        }
    }
    state.counters["heap_calls_per_1000"] =
        benchmark::Counter(state.counters["heap_calls"] * 1000, benchmark::Counter::kDefaults);
    state.counters["ns_per_move"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(MouseMove)->Unit(benchmark::kNanosecond);

void DragStep(benchmark::State& state) {
    Pooling pooling;
    ControlHarness harness(Root(Control("area", "Test.Control", 0, 0, 400, 300,
                                        Control("mover", "Test.Control", 100, 100, 40, 40, {}))));
    RCPtr<LControl> mover = harness.Find("area/mover");
    harness.Press(120, 120);
    mover->SetDragMode(2, 3);
    harness.Move(121, 120);
    LONG x = 121;
    for (auto _ : state) {
        x = x == 121 ? 180 : 121;
        harness.Move(x, 130);
    }
    harness.Release(x, 130);
    state.counters["ns_per_step"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(DragStep);

void Tab(benchmark::State& state) {
    Pooling pooling;
    std::string leaves;
    for (int l = 0; l < 6; ++l)
        leaves += Control("k" + std::to_string(l), "Test.Control", l * 20, 0, 18, 18, {},
                          " TabStop=\"" + std::to_string(l) + "\"");
    std::string inner = Control("c", "Framework.Panel", 0, 0, 150, 40, leaves);
    std::string middle = Control("b", "Framework.Panel", 0, 0, 200, 80, inner);
    std::string outer = Control("a", "Framework.Panel", 0, 0, 300, 120, middle);
    std::vector<VX::test::TableText> tables;
    for (int l = 0; l < 6; ++l)
        tables.push_back(
            {"Framework.Panel|k" + std::to_string(l),
             {{"LHK.Key" + std::to_string(l), "Ctrl+VKEY_F" + std::to_string(l + 1)}}});
    ControlHarness harness(Root(outer), u"root", VX::test::StringDocument(tables));
    harness.Find("a/b/c/k2")->SetFocus(true);
    for (auto _ : state)
        harness.KeyDown(9);
    state.counters["ns_per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(Tab);

void FlingIdle(benchmark::State& state) {
    Pooling pooling;
    std::string views;
    for (int v = 0; v < 10; ++v)
        views += Control("v" + std::to_string(v), "Test.ScrollView", (v % 5) * 80, (v / 5) * 150,
                         78, 148, {});
    ControlHarness harness(Root(views));
    for (int v = 0; v < 10; ++v) {
        RCPtr<LControl> view = harness.Find("v" + std::to_string(v));
        dynamic_cast<VX::LScrollView*>(view.Get())->NotifyClientExtentChange({78, 1e12});
        view->StartKineticScroll(1, 2000, 1e12, 0, nullptr);
    }
    for (auto _ : state)
        harness.Step(10);
    state.counters["ns_per_pass"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(FlingIdle);

} // namespace
