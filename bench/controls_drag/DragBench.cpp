// A dragged thumb following the pointer, one move at a time, through the window's entry points:
// - CapturedMove: the floor: the same move delivered to a plain control that holds the capture
//   and is left-dragged, with no drag behaviour;
// - SliderDragMove: a slider's thumb on a horizontal (0) or an oblique (1) track: the pointer
//   projected onto the track, the thumb placed, the value set and reported;
// - ScrollbarThumbMove: a scroll bar's thumb on its own (0) or in a scroll view whose content
//   scrolls with it (1).
// The pointer goes back and forth between two points, so that every move changes the value.
// Reported: ns per move and heap calls per move (heap_calls). Figures are read from the release
// build, never asserted.
#include "bench/HeapCalls.h"

#include "VXFramework/Notification/Notification.h"
#include "tests/support/ButtonSkin.h"
#include "tests/support/ControlHarness.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using bench::HeapCalls;
using VX::test::ControlHarness;

struct Pooling {
    Pooling() { VX::SetNotificationPooling(true); }
    ~Pooling() { VX::SetNotificationPooling(false); }
};

std::string Skin(const std::string& children) {
    return VX::test::ButtonSkin(R"(<SubControl Name="root" Class="Test.Control">
  <Skin Name="root" LookList="Narrow"/>)" +
                                children + "</SubControl>");
}

// Presses at `from`, moves a pixel along to begin the drag, then moves between `a` and `b` for
// the benchmark's iterations.
void DragBetween(benchmark::State& state, ControlHarness& harness, VX::PointT<LONG> from,
                 VX::PointT<LONG> a, VX::PointT<LONG> b) {
    harness.services.clientSize = {800, 600};
    harness.window->OnClientSizeChanged({800, 600});
    harness.Press(from.x, from.y);
    harness.Move(from.x + 1, from.y + 1);
    for (int i = 0; i < 100; ++i)
        harness.Move(i % 2 ? a.x : b.x, i % 2 ? a.y : b.y);
    bool toA = true;
    {
        HeapCalls calls(state);
        for (auto _ : state) {
            harness.Move(toA ? a.x : b.x, toA ? a.y : b.y);
            toA = !toA;
        }
    }
    harness.Release(toA ? a.x : b.x, toA ? a.y : b.y);
    state.counters["ns_per_move"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void CapturedMove(benchmark::State& state) {
    Pooling pooling;
    ControlHarness harness(Skin(R"(
  <SubControl Name="area" Class="Test.Control" XSizeAbs="400" YSizeAbs="400">
    <Skin Name="area" LookList="Narrow"/>
  </SubControl>)"));
    DragBetween(state, harness, {20, 20}, {100, 30}, {200, 30});
}
BENCHMARK(CapturedMove);

void SliderDragMove(benchmark::State& state) {
    Pooling pooling;
    bool oblique = state.range(0) != 0;
    std::string end =
        oblique ? R"(XPositionAbs="310" YPositionAbs="150")" : R"(XPositionAbs="310")";
    ControlHarness harness(Skin(R"(
  <SubControl Name="slider" Class="Framework.Slider" XSizeAbs="400" YSizeAbs="200">
    <Skin Name="slider" LookList="Narrow"/>
    <SubControl Name="thumbStart" Class="Framework.Button" XPositionAbs="10" XSizeAbs="20"
                YSizeAbs="20">
      <Skin Name="thumbStart" LookList="Button"/>
    </SubControl>
    <SubControl Name="thumbEnd" Class="Framework.Button" )" +
                                end +
                                R"( XSizeAbs="20" YSizeAbs="20">
      <Skin Name="thumbEnd" LookList="Button"/>
    </SubControl>
  </SubControl>)"));
    DragBetween(state, harness, {15, 10}, {100, 60}, {200, 110});
}
BENCHMARK(SliderDragMove)->Arg(0)->Arg(1);

// A vertical bar whose channel is 400 long at the right edge of a 200 x 432 area: a plain control,
// or a scroll view with 4,000 pixels of content.
void ScrollbarThumbMove(benchmark::State& state) {
    Pooling pooling;
    std::string bar = R"(
    <SubControl Name="vBar" Class="Framework.ScrollBar" XIsDocked="True" YIsDocked="True"
                XPositionToControl="Client" XPositionRel="1" XPlacementAnchor="1" XSizeAbs="16"
                YSizeAbs="432">
      <Skin Name="vBar" LookList="Narrow"/>
      <SubControl Name="dec" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
        <Skin Name="dec" LookList="Button"/>
      </SubControl>
      <SubControl Name="channel" Class="Framework.ScrollChannel" YPositionAbs="16" XSizeAbs="16"
                  YSizeAbs="400">
        <Skin Name="channel" LookList="Narrow"/>
        <SubControl Name="thumb" Class="Framework.Button" XSizeAbs="16" YSizeAbs="16">
          <Skin Name="thumb" LookList="Button"/>
        </SubControl>
      </SubControl>
      <SubControl Name="inc" Class="Framework.Button" YPositionAbs="416" XSizeAbs="16"
                  YSizeAbs="16">
        <Skin Name="inc" LookList="Button"/>
      </SubControl>
    </SubControl>)";
    bool inView = state.range(0) != 0;
    std::string skin = R"(
  <SubControl Name="area" Class="Test.Control" XSizeAbs="200" YSizeAbs="432">
    <Skin Name="area" LookList="Narrow"/>)" +
                       bar + "</SubControl>";
    if (inView) {
        std::string rows;
        for (int row = 0; row < 20; ++row)
            rows +=
                R"(<SubControl Name="row)" + std::to_string(row) +
                R"(" Class="Test.Control" YPositionAbs=")" + std::to_string(row * 200) +
                R"(" XSizeAbs="180" YSizeAbs="200"><Skin Name="row" LookList="Narrow"/></SubControl>)";
        skin = R"(
  <SubControl Name="view" Class="Test.ScrollView" XSizeAbs="200" YSizeAbs="432">
    <Skin Name="view" LookList="Narrow"/>
    <CreateParamList><CreateParam ID="AUTO_CLIENT_EXTENT_Y">true</CreateParam></CreateParamList>)" +
               bar + rows + "</SubControl>";
    }
    ControlHarness harness(Skin(skin));
    DragBetween(state, harness, {192, 20}, {192, 120}, {192, 320});
}
BENCHMARK(ScrollbarThumbMove)->Arg(0)->Arg(1);

} // namespace
