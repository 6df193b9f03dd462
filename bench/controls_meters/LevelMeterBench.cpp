// LLevelMeter::SetLevels as a meter's owner calls it on every idle pass: a horizontal meter 200
// pixels wide with its bar, peak marker and clip light, levels and peaks going up and down, the
// clip count unchanged (the light goes dark once and stays so). Thread CPU nanoseconds per call
// (ns_per_call), heap calls per call once warm (heap_calls; notification pooling on), and
// x_set_value: the floor, LControl::SetValue of a plain control to the same values with its
// NID_VALUE_CHANGE, in the same run, divided by the time per call.
#include "bench/HeapCalls.h"
#include "bench/MemcpyNanoseconds.h"

#include "VXFramework/Controls/LevelMeter.h"
#include "VXFramework/Notification/Notification.h"
#include "tests/support/ControlHarness.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using bench::HeapCalls;

const std::string kSkin = VX::test::SkinDocument(R"(
<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>
  <SubControl Name="meter" Class="Framework.LevelMeter" XSizeAbs="200" YSizeAbs="12">
    <Skin Name="meter" LookList="Narrow"/>
    <SubControl Name="activeOverlay" Class="Test.Control" XSizeAbs="200" YSizeAbs="12">
      <Skin Name="activeOverlay" LookList="Narrow"/>
    </SubControl>
    <SubControl Name="peakLo" Class="Test.Control" XSizeAbs="2" YSizeAbs="12">
      <Skin Name="peakLo" LookList="Narrow"/>
    </SubControl>
    <SubControl Name="peakHi" Class="Test.Control" XPositionAbs="198" XSizeAbs="2"
                YSizeAbs="12"/>
    <SubControl Name="clipButton" Class="Test.Control" XPositionAbs="190" XSizeAbs="10"
                YSizeAbs="12"><Skin Name="clipButton" LookList="Narrow"/></SubControl>
  </SubControl>
  <SubControl Name="plain" Class="Test.Control" YPositionAbs="20" XSizeAbs="200"
              YSizeAbs="12"/>
</SubControl>)");

struct Pooling {
    Pooling() { VX::SetNotificationPooling(true); }
    ~Pooling() { VX::SetNotificationPooling(false); }
};

// A level sweep of 64 steps up and down, so each call moves the bar.
double Level(long long i) {
    long long step = i % 128;
    return (step < 64 ? step : 127 - step) / 64.0 + 1 / 128.0;
}

double SetValueNanoseconds(const VX::RCPtr<VX::LControl>& plain,
                           benchmark::IterationCount iterations) {
    const auto start = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i)
        plain->SetValue(Level(static_cast<long long>(i)));
    return std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
           static_cast<double>(iterations);
}

void SetLevels(benchmark::State& state) {
    Pooling pooling;
    VX::test::ControlHarness harness(kSkin);
    auto* meter = dynamic_cast<VX::LLevelMeter*>(harness.Find("meter").Get());
    VX::RCPtr<VX::LControl> plain = harness.Find("plain");
    if (!meter || !plain) {
        state.SkipWithError("the meter was not created");
        return;
    }
    for (long long i = 0; i < 256; ++i)
        meter->SetLevels(Level(i), Level(i + 7), 1);
    long long i = 0;
    const auto start = ThreadCpuClock::now();
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            meter->SetLevels(Level(i), Level(i + 7), 1);
            ++i;
        }
    }
    const double perCall =
        std::chrono::duration<double, std::nano>(ThreadCpuClock::now() - start).count() /
        static_cast<double>(state.iterations());
    state.counters["ns_per_call"] = perCall;
    state.counters["x_set_value"] = SetValueNanoseconds(plain, state.iterations()) / perCall;
}
BENCHMARK(SetLevels)->Unit(benchmark::kNanosecond);

} // namespace
