/*
 * Counts wakes per source and keeps the late ones in a fixed table, using atomics alone so that
 * reporting threads never wait for one another. Start clears everything and sets two floors;
 * Record then updates the totals and passes a late wake on to Keep, while KeepShares goes to Keep
 * directly. Stop only ends the recording: Kept and Totals still read what was gathered until the
 * next Start.
 */
#include "platform/base/WakeJournal.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace plat {

namespace {

constexpr size_t kKept = size_t{1} << 16;

struct Counters {
    std::atomic<std::uint64_t> wakes{0};
    std::atomic<std::uint64_t> late{0};
    std::atomic<LONGLONG> maxLate{0};
};

// The entries in kept are plain data; the written flag of the same slot publishes each one to
// readers.
struct Journal {
    std::atomic<bool> started{false};
    std::atomic<LONGLONG> floor{0};
    std::atomic<LONGLONG> keepFloor{0};
    std::atomic<size_t> next{0};
    std::array<LateWake, kKept> kept{};
    std::array<std::atomic<bool>, kKept> written{};
    std::array<Counters, kWakeSources> counters;
};

Journal& TheJournal() {
    // Never destroyed: kernel threads may report while the process exits.
    static Journal& journal = *new Journal;
    return journal;
}

// A lateness equal to the keep floor is kept. Each caller claims its own slot from next, which
// goes on counting past the table's end, so the first 65,536 wakes stay and later ones are
// dropped.
void Keep(Journal& j, WakeSource source, LONGLONG lateNs) {
    if (lateNs < j.keepFloor.load(std::memory_order_relaxed))
        return;
    const size_t slot = j.next.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kKept)
        return;
    j.kept[slot] = {WakeJournal::Now(), lateNs, source};
    // Set after the entry is filled, with release order, so a reader that sees the flag also sees
    // the whole entry.
    j.written[slot].store(true, std::memory_order_release);
}

} // namespace

const char* WakeSourceName(WakeSource source) {
    switch (source) {
    case WakeSource::KernelTimers:
        return "kernel timers";
    case WakeSource::KernelDpcs:
        return "kernel DPCs";
    case WakeSource::KernelWorkItems:
        return "kernel work items";
    case WakeSource::BusFrameClock:
        return "bus frame clock";
    case WakeSource::KernelDpcsDone:
        return "kernel DPCs done";
    case WakeSource::Processors:
        return "processors";
    }
    return "?";
}

namespace WakeJournal {

LONGLONG Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Start(LONGLONG floorNs, LONGLONG keepFloorNs) {
    Journal& j = TheJournal();
    // Recording is off while the fields are reset, and the release store at the end makes the new
    // floors visible to a thread that reads it.
    j.started.store(false, std::memory_order_release);
    for (auto& written : j.written)
        written.store(false, std::memory_order_relaxed);
    for (Counters& c : j.counters) {
        c.wakes = 0;
        c.late = 0;
        c.maxLate = 0;
    }
    j.next.store(0, std::memory_order_relaxed);
    j.floor.store(floorNs, std::memory_order_relaxed);
    // The keep floor is never below the counting floor: with 50,000 and the default 0, both are
    // 50,000.
    j.keepFloor.store(std::max(floorNs, keepFloorNs), std::memory_order_relaxed);
    j.started.store(true, std::memory_order_release);
}

void Stop() {
    TheJournal().started.store(false, std::memory_order_release);
}

bool Started() {
    return TheJournal().started.load(std::memory_order_acquire);
}

void Record(WakeSource source, LONGLONG lateNs) {
    Journal& j = TheJournal();
    if (!j.started.load(std::memory_order_acquire))
        return;
    Counters& c = j.counters[static_cast<size_t>(source)];
    c.wakes.fetch_add(1, std::memory_order_relaxed);
    // An early or punctual wake ends here under a positive floor, counted in wakes but not in
    // late.
    if (lateNs < j.floor.load(std::memory_order_relaxed))
        return;
    c.late.fetch_add(1, std::memory_order_relaxed);
    LONGLONG max = c.maxLate.load(std::memory_order_relaxed);
    // A failed exchange reloads max, so the loop ends once this value is stored or another
    // thread's is at least as large.
    while (lateNs > max && !c.maxLate.compare_exchange_weak(max, lateNs)) {
    }
    Keep(j, source, lateNs);
}

void KeepShares(WakeSource first, LONGLONG firstNs, WakeSource second, LONGLONG secondNs) {
    Journal& j = TheJournal();
    // Shares of 30,000 and 50,000 are kept as 80,000 under the second source; equal shares go to
    // the first.
    if (j.started.load(std::memory_order_acquire))
        Keep(j, firstNs >= secondNs ? first : second, firstNs + secondNs);
}

std::vector<LateWake> Kept() {
    Journal& j = TheJournal();
    std::vector<LateWake> out;
    // next may have run past the table, so it is capped. A slot claimed but not yet filled is
    // skipped below.
    const size_t n = std::min(j.next.load(std::memory_order_acquire), kKept);
    for (size_t i = 0; i < n; ++i)
        if (j.written[i].load(std::memory_order_acquire))
            out.push_back(j.kept[i]);
    return out;
}

// Each counter is loaded on its own, so during recording the figures may come from slightly
// different moments.
std::array<WakeTotals, kWakeSources> Totals() {
    std::array<WakeTotals, kWakeSources> out;
    Journal& j = TheJournal();
    for (size_t s = 0; s < kWakeSources; ++s) {
        out[s].wakes = j.counters[s].wakes.load(std::memory_order_relaxed);
        out[s].late = j.counters[s].late.load(std::memory_order_relaxed);
        out[s].maxLate = j.counters[s].maxLate.load(std::memory_order_relaxed);
    }
    return out;
}

} // namespace WakeJournal

} // namespace plat
