// The multi-column list box with 1,000 rows in 3 columns (the second of eight random letters,
// the others numbered), 20 rows shown, every other row alternate, on the control test kit's
// window host:
// - PerformSort1000x3: the table sorted by its second column, ascending and descending in turn
//   (every sort reorders every row), ns per sort; x_sort_items: the floor, one list box of the
//   same 1,000 texts sorting itself (LListBox::SortItems, from the same unsorted order), divided
//   by the time per sort;
// - LinkedSelectionChange: a row selected in the second column, two rows in turn, and linked
//   into the other two columns, with the table's own NID_SELECTION_CHANGE, ns per change;
//   x_unlinked: the floor, the same selection change in a list box that is not linked, divided by
//   the time per change.
// Timings are thread CPU time.
#include "bench/RandomWords.h"

#include "VXFramework/Controls/MultiColumnListBox.h"
#include "platform/win32/RuntimeText.h"
#include "tests/VXFramework/Controls/MultiColumnFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using bench::Nanoseconds;
using Text = VX::StringT<WCHAR, char>;
using VX::LListBox;
using VX::RCPtr;
using VX::test::ControlHarness;

constexpr LONG kRows = 1000;

RCPtr<VX::LRefCountedObject> Item(const Text& text) {
    return RCPtr<VX::LRefCountedObject>(VX::LControlFactory::MakeStringable(text).Get());
}

void Fill(LListBox& list, const std::vector<Text>& texts) {
    list.SetItemCount(static_cast<LONG>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        list.SetItemData(static_cast<LONG>(i), Item(texts[i]));
}

// Three columns of 320 pixels (20 rows) in a table of 320 x 356, and beside it "single", a
// list box like a column, made by the test.
const std::string kSingle = R"(<SubControl Name="single" Class="Framework.listboxNoScroll"
    XPositionAbs="330" XSizeAbs="100" YSizeAbs="320"><Skin Name="single" LookList="Box"/>)" +
                            VX::test::TemplateRow() + "</SubControl>";

struct Window {
    Window() : harness(VX::test::TableSkin(3, 3, 320, 320, 356, kSingle)) {
        table = dynamic_cast<VX::LMultiColumnListBox*>(harness.Find("table").Get());
        singleControl = VX::test::CreateLater(harness, u"single");
        single = VX::test::ListBox(singleControl);
        harness.renderer->SetCountOnly(true);
        if (!Ready())
            return;
        std::vector<Text> numbers;
        std::vector<Text> values;
        for (LONG i = 0; i < kRows; ++i) {
            numbers.push_back(Text::Format(u"Row %d", i));
            values.push_back(Text::Format(u"%d", i * 7));
        }
        Fill(*table->GetColumn(0), numbers);
        Fill(*table->GetColumn(1), texts);
        Fill(*table->GetColumn(2), values);
        for (LONG i = 0; i < kRows; i += 2)
            table->GetColumn(0)->SetItemAlternate(i, true);
        table->GetColumn(1)->SelectItems(kRows / 2, -1, true);
        harness.Idle();
    }
    ~Window() {
        if (singleControl)
            singleControl->Close();
    }
    bool Ready() const { return table && table->GetColumnCount() == 3 && single; }

    const std::vector<Text> texts = bench::RandomWords(kRows);
    ControlHarness harness;
    VX::LMultiColumnListBox* table = nullptr;
    RCPtr<VX::LControl> singleControl;
    LListBox* single = nullptr;
};

void PerformSort1000x3(benchmark::State& state) {
    Window window;
    if (!window.Ready()) {
        state.SkipWithError("the table was not created");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = ThreadCpuClock::now();
        window.table->PerformSort(1);
        total += Nanoseconds(start);
    }
    LListBox& sorted = *window.table->GetColumn(1);
    const int direction = window.table->IsNextSortAscending(1) ? 1 : -1;
    for (LONG i = 1; i < kRows; ++i)
        if (direction * _wcsicmp(sorted.GetItemText(i - 1), sorted.GetItemText(i)) < 0) {
            state.SkipWithError("the table is not sorted");
            break;
        }
    const double perSort = total / static_cast<double>(state.iterations());
    double floor = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        Fill(*window.single, window.texts);
        const auto start = ThreadCpuClock::now();
        window.single->SortItems();
        floor += Nanoseconds(start);
    }
    state.counters["ns_per_sort"] = perSort;
    state.counters["x_sort_items"] = floor / static_cast<double>(state.iterations()) / perSort;
}
BENCHMARK(PerformSort1000x3)->Unit(benchmark::kMillisecond);

void LinkedSelectionChange(benchmark::State& state) {
    Window window;
    if (!window.Ready()) {
        state.SkipWithError("the table was not created");
        return;
    }
    LListBox& second = *window.table->GetColumn(1);
    LListBox& third = *window.table->GetColumn(2);
    LONG row = 0;
    const auto start = ThreadCpuClock::now();
    for (auto _ : state) {
        row = row == 3 ? 4 : 3;
        second.SelectItems(row, -1, true);
    }
    const double perChange = Nanoseconds(start) / static_cast<double>(state.iterations());
    if (third.GetItemSelectionValue(row) < 0.5 || third.GetSelectedCount() != 1)
        state.SkipWithError("the selection was not linked");
    Fill(*window.single, window.texts);
    row = 0;
    const auto floorStart = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        row = row == 3 ? 4 : 3;
        window.single->SelectItems(row, -1, true);
    }
    const double floor = Nanoseconds(floorStart) / static_cast<double>(state.iterations());
    state.counters["ns_per_change"] = perChange;
    state.counters["x_unlinked"] = floor / perChange;
}
BENCHMARK(LinkedSelectionChange)->Unit(benchmark::kNanosecond);

} // namespace
