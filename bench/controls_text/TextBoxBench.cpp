// The text box's hit test on the control test kit (its renderer measures 7 pixels a character):
// - HitTestIndex: the caret index under a point on a line of 1,000 characters, the points
//   walking along the whole line; ns per hit and text measurements per hit (the binary search
//   measures about log2 n characters, two measurements each: the text before the character and
//   the character);
// - Floor: one measurement of a 500-character text, the unit of work of one search step;
//   HitTestIndex's x_floor is its time in such measurements.
// Figures are read from the release build, never asserted.
#include "VXFramework/Controls/TextBox.h"
#include "VXFramework/Renderer/Renderer.h"
#include "tests/support/ControlHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using VX::LTextBox;
using VX::RCPtr;
using VX::test::ControlHarness;
using Text = VX::StringT<WCHAR, char>;

constexpr int kLength = 1000;

std::string Skin() {
    return VX::test::SkinDocument(
        R"(<SubControl Name="root" Class="Test.Control"><Skin Name="root" LookList="Narrow"/>
        <SubControl Name="box" Class="Framework.TextBox" XSizeAbs="8000" YSizeAbs="20">
        <Skin Name="box" LookList="Plain"/></SubControl></SubControl>)");
}

Text Line(int length) {
    std::u16string units;
    for (int i = 0; i < length; ++i)
        units.push_back(static_cast<char16_t>(i % 7 == 6 ? u' ' : u'a' + i % 26));
    return Text(units.c_str());
}

// The time of one measurement of a 500-character text, in ns (best of three runs of 20,000).
double FloorNanoseconds(ControlHarness& harness) {
    const Text half = Line(kLength / 2);
    const VX::ConstRCPtr<VX::LFont>& font = harness.Root()->GetFontSpecRef();
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        float sink = 0;
        for (int i = 0; i < 20000; ++i)
            sink += harness.renderer->MeasureString(half, font).width;
        benchmark::DoNotOptimize(sink);
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / 20000);
    }
    return best;
}

void HitTestIndex(benchmark::State& state) {
    ControlHarness harness(Skin());
    RCPtr<LTextBox> box(dynamic_cast<LTextBox*>(harness.Find("box").Get()));
    if (!box) {
        state.SkipWithError("no text box");
        return;
    }
    box->SetText(Line(kLength));
    const double floor = FloorNanoseconds(harness);
    const int measuredBefore = harness.renderer->GetMeasureStringCalls();
    LONG x = 0;
    LONG sum = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        sum += box->HitTestIndex({x, 8});
        x = (x + 37) % (kLength * 7);
    }
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(sum);
    const double hits = static_cast<double>(state.iterations());
    state.counters["measurements_per_hit"] =
        (harness.renderer->GetMeasureStringCalls() - measuredBefore) / hits;
    state.counters["floor_ns"] = floor;
    state.counters["x_floor"] = took.count() / hits / floor;
}
BENCHMARK(HitTestIndex)->Unit(benchmark::kNanosecond);

} // namespace
