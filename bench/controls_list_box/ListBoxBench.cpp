// A template-mode list box of 10,000 items, 120 x 336 with rows of 16 pixels (21 rows), on the
// control test kit's window host:
// - ScrollOneRow: the list scrolled one row further (back to the top at the end), ns per scroll;
//   rows_before and rows_after show that scrolling re-fills the same rows and adds none; x_fill:
//   the floor, setting the 21 rows' texts to the same items directly, divided by the time per
//   scroll;
// - SetItemCount10000: an empty list grown to 10,000 items without data (size and extent updates
//   batched), ns per call; x_records: the floor, inserting 10,000 default records through the
//   record seam alone, divided by the time per call;
// - SortItems10000: 10,000 texts of eight letters in a fixed random order sorted, ns per sort;
//   x_sort: the floor, sorting a copy of the same texts with the same comparison, divided by the
//   time per sort.
// - RemoveAllItems/<n>: a list of n items without data (all of one width, so every item ties
//   for the widest) cleared, ns per call and per item; x_records: the floor, erasing n records
//   through the record seam alone, divided by the time per call;
// - Reload/<n>: a list of n items of one text filled again from a string table of n such
//   "ITEM.<i>" entries, ns per call and per item; x_records: the floor, erasing and inserting n
//   records through the seam, divided by the time per call.
// ns_per_item staying flat from 2,500 to 10,000 items shows the clear and the reload linear.
// Timings are thread CPU time.
#include "bench/RandomWords.h"

#include "VXFramework/Controls/ListBox.h"
#include "VXFramework/Utilities/Storage/StringTable.h"
#include "platform/win32/RuntimeText.h"
#include "tests/VXFramework/Controls/ListBoxFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using bench::Nanoseconds;
using Text = VX::StringT<WCHAR, char>;
using VX::LListBox;
using VX::RCPtr;
using VX::test::ControlHarness;

constexpr LONG kItems = 10000;

struct Window {
    Window() : harness(VX::test::TemplateListSkin(336)) {
        list = VX::test::ListBox(harness.Find("list"));
        harness.renderer->SetCountOnly(true);
    }
    void Fill(const std::vector<Text>& texts) {
        list->SetItemCount(static_cast<LONG>(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i)
            list->SetItemData(
                static_cast<LONG>(i),
                RCPtr<VX::LRefCountedObject>(VX::LControlFactory::MakeStringable(texts[i]).Get()));
        harness.Idle();
    }
    ControlHarness harness;
    LListBox* list;
};

void ScrollOneRow(benchmark::State& state) {
    Window window;
    LListBox& list = *window.list;
    std::vector<Text> texts;
    for (LONG i = 0; i < kItems; ++i)
        texts.push_back(Text::Format(u"Item %d", i));
    window.Fill(texts);
    const ULONG rows = list.GetRowCount();
    const LONG lastTop = kItems - static_cast<LONG>(rows);
    LONG top = 0;
    const auto start = ThreadCpuClock::now();
    for (auto _ : state) {
        top = top == lastTop ? 0 : top + 1;
        list.SetScrollOffset({0, 16.0 * top});
    }
    const double perScroll = Nanoseconds(start) / static_cast<double>(state.iterations());
    if (list.GetTopIndex() != top)
        state.SkipWithError("the list did not scroll");
    top = 0;
    const auto floorStart = ThreadCpuClock::now();
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        top = top == lastTop ? 0 : top + 1;
        for (ULONG p = 0; p < rows; ++p)
            list.GetRow(p)->SetText(texts[top + p]);
    }
    const double floor = Nanoseconds(floorStart) / static_cast<double>(state.iterations());
    state.counters["ns_per_scroll"] = perScroll;
    state.counters["rows_before"] = rows;
    state.counters["rows_after"] = list.GetRowCount();
    state.counters["x_fill"] = floor / perScroll;
}
BENCHMARK(ScrollOneRow);

// Inserts records through the seam only: the storage a list cannot do without.
class RecordList : public LListBox {
public:
    using LListBox::LListBox;
    void InsertRecords(LONG count) {
        for (LONG i = 0; i < count; ++i)
            InsertItemRecord(GetItemCount());
    }
    void DropRecords() {
        while (GetItemCount() > 0)
            RemoveItemRecord(GetItemCount() - 1);
    }
};

void SetItemCount10000(benchmark::State& state) {
    Window window;
    LListBox& list = *window.list;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.SetItemCount(0);
        state.ResumeTiming();
        const auto start = ThreadCpuClock::now();
        list.SetItemCount(kItems);
        total += Nanoseconds(start);
    }
    if (list.GetItemCount() != static_cast<ULONG>(kItems))
        state.SkipWithError("the list did not grow");
    const double perCall = total / static_cast<double>(state.iterations());
    RCPtr<RecordList> records(new RecordList(nullptr, u"records"));
    double floor = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        records->DropRecords();
        const auto start = ThreadCpuClock::now();
        records->InsertRecords(kItems);
        floor += Nanoseconds(start);
    }
    state.counters["ns_per_call"] = perCall;
    state.counters["x_records"] = floor / static_cast<double>(state.iterations()) / perCall;
}
BENCHMARK(SetItemCount10000)->Unit(benchmark::kMillisecond);

void SortItems10000(benchmark::State& state) {
    Window window;
    LListBox& list = *window.list;
    const std::vector<Text> texts = bench::RandomWords(kItems);
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.Fill(texts);
        state.ResumeTiming();
        const auto start = ThreadCpuClock::now();
        list.SortItems();
        total += Nanoseconds(start);
    }
    for (LONG i = 1; i < kItems; ++i)
        if (_wcsicmp(list.GetItemText(i - 1), list.GetItemText(i)) > 0) {
            state.SkipWithError("the list is not sorted");
            break;
        }
    const double perSort = total / static_cast<double>(state.iterations());
    double floor = 0;
    for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
        std::vector<Text> copy = texts;
        const auto start = ThreadCpuClock::now();
        std::sort(copy.begin(), copy.end(),
                  [](const Text& a, const Text& b) { return _wcsicmp(a, b) < 0; });
        floor += Nanoseconds(start);
    }
    state.counters["ns_per_sort"] = perSort;
    state.counters["x_sort"] = floor / static_cast<double>(state.iterations()) / perSort;
}
BENCHMARK(SortItems10000)->Unit(benchmark::kMillisecond);

// The floor of a clear or a reload of n items: erasing (and inserting) n records via the seam.
double RecordFloor(LONG count, bool insert, benchmark::IterationCount iterations) {
    RCPtr<RecordList> records(new RecordList(nullptr, u"records"));
    double floor = 0;
    for (benchmark::IterationCount i = 0; i < iterations; ++i) {
        records->InsertRecords(count);
        const auto start = ThreadCpuClock::now();
        records->DropRecords();
        if (insert)
            records->InsertRecords(count);
        floor += Nanoseconds(start);
        records->DropRecords();
    }
    return floor / static_cast<double>(iterations);
}

void RemoveAllItems(benchmark::State& state) {
    const LONG count = static_cast<LONG>(state.range(0));
    Window window;
    LListBox& list = *window.list;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        list.SetItemCount(count);
        state.ResumeTiming();
        const auto start = ThreadCpuClock::now();
        list.RemoveAllItems();
        total += Nanoseconds(start);
    }
    if (list.GetItemCount() != 0 || list.GetClientExtent().y != 0)
        state.SkipWithError("the list was not cleared");
    const double perCall = total / static_cast<double>(state.iterations());
    state.counters["ns_per_call"] = perCall;
    state.counters["ns_per_item"] = perCall / count;
    state.counters["x_records"] = RecordFloor(count, false, state.iterations()) / perCall;
}
BENCHMARK(RemoveAllItems)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

void Reload(benchmark::State& state) {
    const LONG count = static_cast<LONG>(state.range(0));
    Window window;
    LListBox& list = *window.list;
    VX::LStringTable::Entries entries;
    for (LONG i = 0; i < count; ++i)
        entries[Text::Format(u"ITEM.%d", i)] = Text(u"Same");
    RCPtr<VX::LStringTable> table = VX::LStringTable::Create(entries);
    list.LoadItemsFromStringTable(table);
    double total = 0;
    for (auto _ : state) {
        const auto start = ThreadCpuClock::now();
        list.LoadItemsFromStringTable(table);
        total += Nanoseconds(start);
    }
    if (list.GetItemCount() != static_cast<ULONG>(count) ||
        list.GetClientExtent().y != 16.0 * count)
        state.SkipWithError("the list was not reloaded");
    const double perCall = total / static_cast<double>(state.iterations());
    state.counters["ns_per_call"] = perCall;
    state.counters["ns_per_item"] = perCall / count;
    state.counters["x_records"] = RecordFloor(count, true, state.iterations()) / perCall;
}
BENCHMARK(Reload)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
