// The popup menu's rebuild on the control test kit (its renderer measures 7 pixels a character):
// - SetMenuDescriptor: a context menu given a menu of 50 items (a separator every tenth, hot-key
//   texts on every third) again and again; ns and text measurements per rebuild (each item's
//   label and hot-key text once, the row frame measured once and kept);
// - Floor: copying the same 50-item descriptor, the part of a rebuild no row work can save;
//   SetMenuDescriptor's x_floor is its time in such copies.
// Figures are read from the release build, never asserted.
#include "VXFramework/Controls/MenuDescriptor.h"
#include "VXFramework/Controls/PopupMenu.h"
#include "VXFramework/Renderer/Renderer.h"
#include "tests/VXFramework/Controls/MenuFixture.h"
#include "tests/support/ControlHarness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace {

using VX::LMenuDescriptor;
using VX::LPopupMenu;
using VX::RCPtr;
using VX::test::ControlHarness;
using Text = VX::StringT<WCHAR, char>;

constexpr int kItems = 50;

RCPtr<LMenuDescriptor> FiftyItems() {
    RCPtr<LMenuDescriptor> menu = LMenuDescriptor::Create();
    for (int i = 0; i < kItems; ++i) {
        if (i % 10 == 9) {
            menu->InsertSeparator(menu->GetItemCount());
            continue;
        }
        Text label = Text::Format(u"Menu item number %d", i);
        menu->InsertNewItem(menu->GetItemCount(), label, Text::Format(u"CMD_%d", i), true,
                            i % 4 == 0);
        if (i % 3 == 0)
            menu->items.GetAt(menu->GetItemCount() - 1)->hotKeyText = u"Ctrl+Shift+F5";
    }
    return menu;
}

// The time of one copy of the menu, in ns (best of three runs of 2,000).
double FloorNanoseconds(const RCPtr<LMenuDescriptor>& menu) {
    double best = 1e300;
    for (int run = 0; run < 3; ++run) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 2000; ++i)
            benchmark::DoNotOptimize(menu->Clone());
        std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / 2000);
    }
    return best;
}

void SetMenuDescriptor(benchmark::State& state) {
    ControlHarness harness(VX::test::ContextMenuSkin());
    RCPtr<VX::test::MenuOwner> owner = VX::test::CreateOwner(harness);
    RCPtr<LMenuDescriptor> menu = FiftyItems();
    if (!owner || owner->ShowContextMenu(menu) != S_OK) {
        state.SkipWithError("no menu owner");
        return;
    }
    RCPtr<LPopupMenu> popup = RCPtr<LPopupMenu>::DynamicCast(owner->FindChild(u"contextMenu"));
    if (!popup) {
        state.SkipWithError("no context menu");
        return;
    }
    const double floor = FloorNanoseconds(menu);
    const int measuredBefore = harness.renderer->GetMeasureStringCalls();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(popup->SetMenuDescriptor(menu));
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    const double rebuilds = static_cast<double>(state.iterations());
    state.counters["measurements_per_rebuild"] =
        (harness.renderer->GetMeasureStringCalls() - measuredBefore) / rebuilds;
    state.counters["rows"] = popup->GetRowCount();
    state.counters["floor_ns"] = floor;
    state.counters["x_floor"] = took.count() / rebuilds / floor;
}
BENCHMARK(SetMenuDescriptor)->Unit(benchmark::kMicrosecond);

} // namespace
