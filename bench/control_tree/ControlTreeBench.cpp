// A window of 250 controls, three deep under the root, each with two looks (the one drawn and a
// second for cross-fades), two of them drop-downs that do not clip to their parents, on an
// 800 x 600 window host with a counting renderer:
// - FullPaint: the whole window dirty, one paint; SmallPaint: a 32 x 32 rectangle dirty (moving
//   over the window from paint to paint), one paint. ns per paint, with controls_visited (Draw
//   calls) and draw_calls (renderer drawing calls) per paint;
// - HitTest: ControlAtPoint at 1,000 fixed points spread over the window, ns per point;
// - Relayout: the root laid out for a new client size (alternating 800 and 801 wide), ns per
//   layout, the dirty rectangles it leaves taken away with it; mean_root_width shows that each
//   layout took the new size.
#include "tests/support/DrawingSkin.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

using VX::LControl;
using VX::PointT;
using VX::RCPtr;
using VX::test::ControlHarness;

unsigned long long g_visits = 0;

// The plain base control, counting its Draw calls.
class CountingControl : public LControl {
public:
    CountingControl(const RCPtr<LControl>& parent, const Text& name) : LControl(parent, name) {}
    HRESULT Draw(const VX::ConstRCPtr<VX::LRenderer>& renderer, const VX::LRectList& dirty,
                 VX::RCPtrArray<LControl>& unclipped, bool unclippedPass) override {
        ++g_visits;
        return LControl::Draw(renderer, dirty, unclipped, unclippedPass);
    }
};

std::string Control(const std::string& name, int x, int y, int width, int height,
                    const std::string& children, bool clips = true) {
    return "<SubControl Name=\"" + name + "\" Class=\"Bench.Counting\" XPositionAbs=\"" +
           std::to_string(x) + "\" YPositionAbs=\"" + std::to_string(y) + "\" XSizeAbs=\"" +
           std::to_string(width) + "\" YSizeAbs=\"" + std::to_string(height) + "\"" +
           (clips ? "" : " ClipToParent=\"false\" Z_Order=\"1\"") + "><Skin Name=\"" + name +
           "\" LookList=\"Fade\"/>" + children + "</SubControl>\n";
}

// Ten panels of four groups of five leaves; leaf 0 of panel 0's group 0 and leaf 3 of panel 7's
// group 2 are drop-downs hanging 120 pixels down.
std::string TreeSkin() {
    std::string panels;
    for (int p = 0; p < 10; ++p) {
        std::string groups;
        for (int g = 0; g < 4; ++g) {
            std::string leaves;
            for (int l = 0; l < 5; ++l) {
                const bool drop = (p == 0 && g == 0 && l == 0) || (p == 7 && g == 2 && l == 3);
                leaves += Control("l" + std::to_string(l), l * 30, drop ? 20 : 0, 28,
                                  drop ? 120 : 66, {}, !drop);
            }
            groups += Control("g" + std::to_string(g), 0, g * 74, 150, 70, leaves);
        }
        panels += Control("p" + std::to_string(p), (p % 5) * 160, (p / 5) * 300, 156, 296, groups);
    }
    return VX::test::DrawingSkin("<SubControl Name=\"root\" Class=\"Bench.Counting\">"
                                 "<Skin Name=\"root\" LookList=\"Fade\"/>" +
                                 panels + "</SubControl>");
}

// The harness with the counting control registered before the root is made.
struct Window {
    Window() : harness(TreeSkin(), u"") {
        harness.factory->RegisterControlCreateFunction(u"Bench.Counting",
                                                       VX::ControlCreator<CountingControl>);
        harness.services.clientSize = {800, 600};
        harness.context = VX::test::RecordingContext::Create({0, 0, 800, 600});
        harness.window->CreateRootControl(u"root");
        harness.renderer->SetCountOnly(true);
        harness.Paint();
    }
    ControlHarness harness;
};

void Paint(benchmark::State& state, bool small) {
    Window window;
    ControlHarness& harness = window.harness;
    const unsigned long long visitsBefore = g_visits;
    const unsigned long long callsBefore = harness.renderer->GetCallCount();
    LONG step = 0;
    for (auto _ : state) {
        if (small) {
            step = (step + 37) % 700;
            harness.window->InvalidateRect({step, (step * 7) % 560, 32, 32});
        } else {
            harness.window->InvalidateRect({0, 0, 800, 600});
        }
        harness.Paint();
    }
    const double paints = static_cast<double>(state.iterations());
    state.counters["controls_visited"] = static_cast<double>(g_visits - visitsBefore) / paints;
    state.counters["draw_calls"] =
        static_cast<double>(harness.renderer->GetCallCount() - callsBefore) / paints;
}

void FullPaint(benchmark::State& state) {
    Paint(state, false);
}
BENCHMARK(FullPaint);

void SmallPaint(benchmark::State& state) {
    Paint(state, true);
}
BENCHMARK(SmallPaint);

void HitTest(benchmark::State& state) {
    Window window;
    std::mt19937 random(40);
    std::vector<PointT<LONG>> points;
    for (int i = 0; i < 1000; ++i)
        points.push_back({static_cast<LONG>(random() % 800), static_cast<LONG>(random() % 600)});
    LONG found = 0;
    for (auto _ : state)
        for (const PointT<LONG>& point : points) {
            PointT<LONG> local{0, 0};
            found += window.harness.window->ControlAtPoint(point, local, false) ? 1 : 0;
        }
    state.counters["found_per_1000"] = static_cast<double>(found) / state.iterations();
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(HitTest);

void Relayout(benchmark::State& state) {
    Window window;
    ControlHarness& harness = window.harness;
    VX::LRectList taken;
    LONG width = 800;
    double widths = 0;
    for (auto _ : state) {
        width = width == 800 ? 801 : 800;
        harness.services.clientSize = {width, 600};
        harness.window->OnClientSizeChanged({width, 600});
        harness.window->TakeDirtyRects(taken);
        widths += harness.Root()->GetRect().width;
    }
    // 800.5 when every layout took the new width.
    state.counters["mean_root_width"] = widths / static_cast<double>(state.iterations());
}
BENCHMARK(Relayout);

} // namespace
