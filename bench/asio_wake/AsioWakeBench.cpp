// The ASIO wake-up chain on the real-time simulated machine (the product, four outputs), at 64,
// 128 and 512 frames, against a bare event-and-thread pair measured in the same run.
//
//  BareWake      the floor: a thread of the kernel's scheduling class wakes at each half's end
//                and signals one waiting thread of the multimedia class (futex), nothing else.
//  DriverWake    the ASIO driver as a host runs it: from the kernel setting a half event to the
//                host's bufferSwitch entry ("wake"), and from there to the return of its
//                outputReady ("host").
//  ChainStages   the buffer-switch thread's steps taken one by one with the driver's own requests
//                (its buffers, events and kernel handle): the kernel's set to the wait's return
//                ("wait"), the POSITION request ("position"), the host's work of writing four
//                outputs ("callback"), the OUTPUT_READY request ("ready"), and the whole.
//  Alternating   the bare pair, the same pair ticking at the bus's frame rate and DriverWake's
//                chain in turn, half a second each, so that all three meet the same moments of
//                the machine.
//
// Each iteration is one half; its time is the half's length, so --benchmark_min_time=S streams
// about S seconds per case. The counters give median, 99th percentile and maximum in
// microseconds, the halves that were late (the kernel had moved into the next half before the
// switch ended) or missed (no wake at all), and beside the bare pair of the same size the ratio of
// each whole's median to the bare pair's ("ratio_to_bare") and of the late halves to the bare
// pair's ("late_ratio_to_bare", over at least one). A wake that finds several halves set counts
// each half it did not serve in time, as the chain's switches do. The machine's bus frame clock
// keeps time as hardware does (it waits actively for the last moments before each frame). Every
// case runs with the process's memory locked where the system allows it ("memory_locked" 1, else
// 0).
//
// Where a late half comes from: BareWake reports its setter's own lateness ("setter", from the
// half's due time to its set; "setter_late_1ms" counts those of 1 ms or more), the floor of a
// timed wake of the kernel's class on this machine;
// DriverWake reports, from the machine's wake journal, the wakes of the bus's frame clock and of
// the kernel's threads that were 1 ms or more late ("late_1ms_clock", "late_1ms_dpcs_done",
// "late_1ms_timers", "late_1ms_work_items"; the largest of them "clock_max_us" and
// "dpcs_done_max_us", 0 with none) and the frame clock's wakes per half ("clock_wakes_per_half":
// it wakes once per bus frame that has work, the bare setter once per half).
// "late_read_within_half": the chain's late halves that the kernel read less than a half's length
// after their set (the engine moves on once per bus frame, so at 64 frames its sets come 1 or 2 ms
// apart, where the bare setter's come every 1.33 ms).
//
// Each case runs twice: "probe:0" as the machine is, "probe:1" beside the processor probe that
// asio_host runs (one thread per processor waking every millisecond at the highest real-time
// priority), which keeps idle processors from halting, so that both sides are measured with their
// processors awake; the ratios compare cases of the same size and probe. "late_1ms_processors"
// counts the probe's wakes late by 1 ms or more (processors that stalled all the same), and
// "late_in_stalls" the late halves of BareWake and DriverWake whose time (from the half's set to
// the end of its switch, or to the bare waiter's wake) overlaps such a stall: what the platform did
// to both sides. "late_outside_stalls_ratio_to_bare" compares the late halves outside the stalls.
#include "apps/asio_host/HostPattern.h"
#include "apps/asio_host/ProductSeed.h"
#include "apps/asio_host/StreamMachine.h"
#include "asio/common/asio/LumenoDriver.h"
#include "platform/base/MemoryLock.h"
#include "platform/base/ProcessorProbe.h"
#include "platform/base/SyncObjects.h"
#include "platform/base/ThreadScheduling.h"
#include "platform/base/WakeJournal.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Waits.h"
#include "sim/machine/Machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr std::uint32_t kChannels = 4;

LONGLONG NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LockMemory(benchmark::State& state) {
    state.counters["memory_locked"] = plat::LockProcessMemory().locked ? 1 : 0;
}

// The processor probe, while the case asks for it.
class ProbeScope {
public:
    explicit ProbeScope(benchmark::State& state) {
        if (state.range(1) != 0)
            m_probe.emplace();
    }

private:
    std::optional<plat::ProcessorProbe> m_probe;
};

// The probe's wakes 1 ms late or more, from the wake journal.
void ReportProcessors(benchmark::State& state) {
    const auto totals = plat::WakeJournal::Totals();
    state.counters["late_1ms_processors"] =
        static_cast<double>(totals[static_cast<size_t>(plat::WakeSource::Processors)].late);
}

double HalfSeconds(benchmark::State& state) {
    return static_cast<double>(state.range(0)) / kRate;
}

// The samples of one stage, in nanoseconds; sized before the stream starts.
class Samples {
public:
    explicit Samples(size_t capacity) { m_values.reserve(capacity); }
    void Add(LONGLONG ns) {
        if (m_values.size() < m_values.capacity())
            m_values.push_back(ns);
    }
    double Median() { return At(0.5); }
    // Puts median, p99 and max (microseconds) into the counters under `name`.
    void Report(benchmark::State& state, const std::string& name) {
        state.counters[name + "_min_us"] = At(0.0);
        state.counters[name + "_med_us"] = At(0.5);
        state.counters[name + "_p99_us"] = At(0.99);
        state.counters[name + "_max_us"] = At(1.0);
    }

private:
    double At(double fraction) {
        if (m_values.empty())
            return 0;
        std::sort(m_values.begin(), m_values.end());
        const auto at = std::min(m_values.size() - 1,
                                 static_cast<size_t>(fraction * (m_values.size() - 1) + 0.5));
        return static_cast<double>(m_values[at]) / 1000.0;
    }
    std::vector<LONGLONG> m_values;
};

// Room for the samples of `perIteration` halves (or frames) an iteration.
size_t Capacity(benchmark::State& state, size_t perIteration = 1) {
    return std::min<size_t>(static_cast<size_t>(state.max_iterations) * perIteration,
                            size_t{1} << 22) +
           64;
}

// The floor of this run at each buffer size: the bare pair's median wake and late halves.
struct Bare {
    double medianUs = 0;
    std::uint64_t late = 0;
    std::uint64_t lateOutsideStalls = 0;
};
std::map<std::pair<std::int64_t, std::int64_t>, Bare> bare; // by size and probe

std::pair<std::int64_t, std::int64_t> CaseOf(benchmark::State& state) {
    return {state.range(0), state.range(1)};
}

// The late halves of a run, each with the time from its half's set to the end of its switch (the
// bare waiter's wake), as many halves late as `halves`; sized before the stream starts.
class LateWindows {
public:
    struct Window {
        LONGLONG from = 0;
        LONGLONG to = 0;
        std::uint32_t halves = 0;
    };
    explicit LateWindows(size_t capacity) { m_windows.reserve(capacity); }
    void Add(LONGLONG from, LONGLONG to, std::uint32_t halves) {
        if (m_windows.size() < m_windows.capacity())
            m_windows.push_back({from, to, halves});
    }
    // The late halves whose time overlaps a stall of the processors the probe saw (a probe wake 1
    // ms late or more, kept by the wake journal); reported as the counter `name`.
    std::uint64_t ReportInStalls(benchmark::State& state, const std::string& name) const {
        std::vector<std::pair<LONGLONG, LONGLONG>> stalls;
        for (const plat::LateWake& wake : plat::WakeJournal::Kept())
            if (wake.source == plat::WakeSource::Processors && wake.late >= kStallNs)
                stalls.emplace_back(wake.at - wake.late, wake.at);
        std::uint64_t inStalls = 0;
        for (const Window& w : m_windows)
            if (std::any_of(stalls.begin(), stalls.end(),
                            [&](const auto& s) { return s.first < w.to && w.from < s.second; }))
                inStalls += w.halves;
        state.counters[name] = static_cast<double>(inStalls);
        return inStalls;
    }

private:
    static constexpr LONGLONG kStallNs = 1'000'000;
    std::vector<Window> m_windows;
};

// `lateOutsideStalls`: where the case tells its late halves in stalls from the others.
void ReportRatio(benchmark::State& state, Samples& whole, std::uint64_t late,
                 std::optional<std::uint64_t> lateOutsideStalls = std::nullopt) {
    const auto found = bare.find(CaseOf(state));
    if (found == bare.end())
        return;
    if (found->second.medianUs > 0)
        state.counters["ratio_to_bare"] = whole.Median() / found->second.medianUs;
    state.counters["bare_late"] = static_cast<double>(found->second.late);
    state.counters["late_ratio_to_bare"] =
        static_cast<double>(late) /
        static_cast<double>(std::max<std::uint64_t>(found->second.late, 1));
    if (lateOutsideStalls)
        state.counters["late_outside_stalls_ratio_to_bare"] =
            static_cast<double>(*lateOutsideStalls) /
            static_cast<double>(std::max<std::uint64_t>(found->second.lateOutsideStalls, 1));
}

// The calling thread in a scheduling class for the lifetime of the object.
class ClassScope {
public:
    explicit ClassScope(plat::SchedulingClass c) { plat::SetCurrentThreadClass(c); }
    ~ClassScope() { plat::SetCurrentThreadClass(plat::SchedulingClass::Normal); }
};

// Wakes from this lateness on are counted: the bare setter's, and the machine's threads' in the
// wake journal.
constexpr LONGLONG kJournalFloorNs = 1'000'000;

// The bare pair between Begin and End: a setter thread of the kernel's class sets each half at its
// due time, and the calling thread waits for the sets in Wait. With a tick shorter than the half
// the setter wakes every tick and sets a half at the first tick past its end, as an engine that
// moves on once per bus frame does.
class BarePair {
public:
    BarePair(LONGLONG halfNs, size_t capacity, LONGLONG tickNs = 0)
        : wake(capacity), setterLate(capacity), windows(capacity), m_halfNs(halfNs),
          m_tickNs(tickNs > 0 ? tickNs : halfNs) {}
    ~BarePair() { End(); }

    void Begin() {
        m_stop = false;
        m_seen = m_sequence.load();
        m_setter = std::thread([this] {
            ClassScope kernel(plat::SchedulingClass::Kernel);
            const auto tick = std::chrono::nanoseconds(m_tickNs);
            const auto start = std::chrono::steady_clock::now();
            auto next = start;
            LONGLONG halvesSet = 0;
            while (!m_stop.load(std::memory_order_relaxed)) {
                next += tick;
                std::this_thread::sleep_until(next);
                const LONGLONG at = NowNs();
                const LONGLONG lateNs = at - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                 next.time_since_epoch())
                                                 .count();
                setterLate.Add(lateNs);
                if (lateNs >= kJournalFloorNs)
                    ++setterLate1ms;
                const LONGLONG halves =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(next - start).count() /
                    m_halfNs;
                if (halves == halvesSet)
                    continue;
                halvesSet = halves;
                m_setAt.store(at, std::memory_order_relaxed);
                m_sequence.fetch_add(1, std::memory_order_release);
                m_sequence.notify_one();
            }
        });
    }

    // Waits for the next set; every half set before the one served now was read before its
    // switch could end, and counts as late.
    void Wait() {
        m_sequence.wait(m_seen, std::memory_order_acquire);
        const LONGLONG woke = NowNs();
        const std::uint32_t now = m_sequence.load(std::memory_order_acquire);
        if (now - m_seen > 1)
            windows.Add(woke - (now - m_seen) * m_halfNs, woke, now - m_seen - 1);
        late += now - m_seen - 1;
        m_seen = now;
        wake.Add(woke - m_setAt.load(std::memory_order_relaxed));
    }

    void End() {
        m_stop = true;
        if (m_setter.joinable())
            m_setter.join();
    }

    Samples wake;
    Samples setterLate;
    LateWindows windows;
    std::uint64_t late = 0;
    std::uint64_t setterLate1ms = 0; // written by the setter; read once it has ended

private:
    const LONGLONG m_halfNs;
    const LONGLONG m_tickNs;
    std::atomic<std::uint32_t> m_sequence{0};
    std::atomic<LONGLONG> m_setAt{0};
    std::atomic<bool> m_stop{false};
    std::uint32_t m_seen = 0;
    std::thread m_setter;
};

LONGLONG HalfNs(benchmark::State& state) {
    return static_cast<LONGLONG>(HalfSeconds(state) * 1e9);
}

void BareWake(benchmark::State& state) {
    LockMemory(state);
    plat::WakeJournal::Start(kJournalFloorNs, kJournalFloorNs);
    std::optional<ProbeScope> probe(std::in_place, state);
    BarePair pair(HalfNs(state), Capacity(state));
    pair.Begin();
    {
        ClassScope multimedia(plat::SchedulingClass::Multimedia);
        for (auto _ : state) {
            pair.Wait();
            state.SetIterationTime(HalfSeconds(state));
        }
    }
    pair.End();
    probe.reset();
    plat::WakeJournal::Stop();
    ReportProcessors(state);
    const std::uint64_t inStalls = pair.windows.ReportInStalls(state, "late_in_stalls");
    bare[CaseOf(state)] = {pair.wake.Median(), pair.late, pair.late - inStalls};
    pair.wake.Report(state, "wake");
    pair.setterLate.Report(state, "setter");
    state.counters["setter_late_1ms"] = static_cast<double>(pair.setterLate1ms);
    state.counters["late"] = static_cast<double>(pair.late);
}

// The product on the real-time machine with the driver created, its buffers made for every
// output and the host's callbacks in place.
class Stream {
public:
    bool Open(benchmark::State& state, ASIOCallbacks* callbacks) {
        LockMemory(state);
        m_machine = std::make_unique<MachineSim::Machine>(AsioHost::StreamMachineOptions());
        if (!m_machine->Boot() ||
            !AsioHost::SeedProductDevice(m_machine->ControlPath(), m_clientLibrary)) {
            state.SkipWithError("the machine or the client library's stand-in did not start");
            return false;
        }
        HRESULT result = S_OK;
        m_object = CreateLumenoDriver(nullptr, &result);
        m_object->AddRef();
        driver = LumenoDriver::FromUnknown(m_object);
        std::int32_t inputs = 0, outputs = 0;
        std::vector<ASIOBufferInfo> infos;
        if (driver->init(nullptr) == ASIOTrue && driver->getChannels(&inputs, &outputs) == ASE_OK)
            for (std::int32_t c = 0; c < outputs; ++c)
                infos.push_back({ASIOFalse, c, {}});
        frames = static_cast<std::int32_t>(state.range(0));
        if (infos.empty() ||
            driver->createBuffers(infos.data(), outputs, frames, callbacks) != ASE_OK) {
            state.SkipWithError("the driver made no buffers");
            return false;
        }
        for (std::uint32_t c = 0; c < std::min<std::uint32_t>(kChannels, infos.size()); ++c)
            for (int h = 0; h < 2; ++h)
                halves[h].push_back(static_cast<std::int32_t*>(infos[c].buffers[h]));
        return true;
    }
    ~Stream() {
        if (m_object) {
            driver->disposeBuffers();
            m_object->Release();
        }
        if (m_clientLibrary)
            FreeLibrary(m_clientLibrary);
        if (m_machine)
            m_machine->Shutdown();
    }
    // The host's work for one switch: the output pattern into the half's buffers.
    void Write(std::int32_t index) {
        for (std::uint32_t c = 0; c < halves[index].size(); ++c)
            for (std::int32_t i = 0; i < frames; ++i)
                halves[index][c][i] =
                    AsioHost::PatternSample(written + static_cast<std::uint64_t>(i), c);
        written += static_cast<std::uint64_t>(frames);
    }

    LumenoDriver* driver = nullptr;
    std::int32_t frames = 0;
    std::vector<std::int32_t*> halves[2];
    std::uint64_t written = 0;

private:
    std::unique_ptr<MachineSim::Machine> m_machine;
    HMODULE m_clientLibrary = nullptr;
    IUnknown* m_object = nullptr;
};

// What the host's callbacks of DriverWake record; written by the buffer-switch thread alone.
struct DriverHost {
    Stream* stream = nullptr;
    std::atomic<plat::EventObject*> events[2] = {nullptr, nullptr};
    std::uint64_t late = 0;
    // Late halves that the kernel read less than a half's length after their set: the engine
    // moves on once per bus frame, so the halves it sets are whole frames apart, not a half.
    std::uint64_t lateShort = 0;
    LONGLONG halfNs = 0;
    Samples* wake = nullptr;
    Samples* host = nullptr;
    Samples* gap = nullptr; // between the kernel's sets of consecutive halves
    LateWindows* windows = nullptr;
    // The kernel's set of the half the last switch served; read by Stop on another thread.
    std::atomic<LONGLONG> lastServedSet{0};
    std::atomic<std::uint32_t> switches{0};
};

DriverHost* driverHost = nullptr;

void DriverSwitch(std::int32_t index, ASIOBool) {
    const LONGLONG entry = NowNs();
    DriverHost& h = *driverHost;
    const int event = index == 0 ? 1 : 0;
    plat::EventObject* set = h.events[event].load(std::memory_order_acquire);
    plat::EventObject* following = h.events[1 - event].load(std::memory_order_acquire);
    const LONGLONG at = set ? set->LastKernelSetNanoseconds() : 0;
    h.stream->Write(index);
    h.stream->driver->outputReady();
    // Late when the kernel read the half before the switch ended.
    if (const LONGLONG read = following ? following->LastKernelSetNanoseconds() : 0; read > at) {
        ++h.late;
        if (at != 0 && read - at < h.halfNs)
            ++h.lateShort;
        h.windows->Add(at, NowNs(), 1);
    }
    if (at != 0) {
        h.wake->Add(entry - at);
        h.host->Add(NowNs() - entry);
        if (const LONGLONG last = h.lastServedSet.load(std::memory_order_relaxed); last != 0)
            h.gap->Add(at - last);
        h.lastServedSet.store(at, std::memory_order_relaxed);
    }
    h.switches.fetch_add(1, std::memory_order_release);
    h.switches.notify_one();
}

// The journal's counts of the wakes of `halves` halves, as counters.
void ReportJournal(benchmark::State& state, std::uint32_t halves) {
    using plat::WakeSource;
    const auto totals = plat::WakeJournal::Totals();
    auto of = [&](WakeSource source) { return totals[static_cast<size_t>(source)]; };
    state.counters["late_1ms_clock"] = static_cast<double>(of(WakeSource::BusFrameClock).late);
    state.counters["late_1ms_dpcs_done"] = static_cast<double>(of(WakeSource::KernelDpcsDone).late);
    state.counters["late_1ms_timers"] = static_cast<double>(of(WakeSource::KernelTimers).late);
    state.counters["late_1ms_work_items"] =
        static_cast<double>(of(WakeSource::KernelWorkItems).late);
    ReportProcessors(state);
    state.counters["clock_max_us"] =
        static_cast<double>(of(WakeSource::BusFrameClock).maxLate) / 1000.0;
    state.counters["dpcs_done_max_us"] =
        static_cast<double>(of(WakeSource::KernelDpcsDone).maxLate) / 1000.0;
    if (halves != 0)
        state.counters["clock_wakes_per_half"] =
            static_cast<double>(of(WakeSource::BusFrameClock).wakes) / halves;
}

std::int32_t Message(std::int32_t, std::int32_t, void*, double*) {
    return 0;
}

// The driver's chain as a host runs it, between Start and Stop (which a host may repeat): the
// switches are counted by DriverSwitch into `h`.
class DriverChain {
public:
    explicit DriverChain(benchmark::State& state, size_t capacity)
        : wake(capacity), host(capacity), gap(capacity), windows(capacity) {
        h.wake = &wake;
        h.host = &host;
        h.gap = &gap;
        h.windows = &windows;
        h.halfNs = HalfNs(state);
        h.stream = &m_stream;
        driverHost = &h;
    }
    ~DriverChain() { driverHost = nullptr; }

    bool Open(benchmark::State& state) { return m_stream.Open(state, &m_callbacks); }

    // Each start makes new half events: the kernel's sets are counted from zero.
    bool Start() {
        m_switchesAtStart = h.switches.load();
        if (m_stream.driver->start() != ASE_OK)
            return false;
        for (int e = 0; e < 2; ++e) {
            m_events[e] = plat::ReferenceHandle<plat::EventObject>(m_stream.driver->halfEvents[e]);
            h.events[e] = m_events[e].Get();
        }
        m_seen = h.switches.load();
        return true;
    }

    // Returns once the next switch has ended.
    void WaitSwitch() {
        h.switches.wait(m_seen, std::memory_order_acquire);
        m_seen = h.switches.load(std::memory_order_acquire);
    }

    // Stops the stream. The halves the kernel set since Start that no switch served are missed,
    // counted before the stop (the kernel may set a few more while the stream stops), but for
    // the newest when its switch has not begun.
    void Stop() {
        const std::uint64_t sets =
            std::uint64_t{m_events[0]->KernelSetCount()} + m_events[1]->KernelSetCount();
        const std::uint64_t served = h.switches.load(std::memory_order_acquire) - m_switchesAtStart;
        const LONGLONG newest = std::max(m_events[0]->LastKernelSetNanoseconds(),
                                         m_events[1]->LastKernelSetNanoseconds());
        std::uint64_t unserved = sets > served ? sets - served : 0;
        if (unserved > 0 && newest > h.lastServedSet.load(std::memory_order_relaxed))
            --unserved;
        missed += unserved;
        m_stream.driver->stop();
        for (int e = 0; e < 2; ++e) {
            h.events[e] = nullptr;
            m_events[e] = {};
        }
    }

    std::uint32_t Switches() const { return m_seen; }

    Samples wake, host, gap;
    LateWindows windows;
    DriverHost h;
    std::uint64_t missed = 0;

private:
    ASIOCallbacks m_callbacks{&DriverSwitch, nullptr, &Message, nullptr};
    Stream m_stream;
    plat::Ref<plat::EventObject> m_events[2];
    std::uint32_t m_switchesAtStart = 0;
    std::uint32_t m_seen = 0;
};

bool StartChain(benchmark::State& state, DriverChain& chain) {
    if (chain.Open(state) && chain.Start())
        return true;
    if (!state.error_occurred())
        state.SkipWithError("the driver did not start");
    return false;
}

void DriverWake(benchmark::State& state) {
    const ProbeScope probe(state);
    DriverChain chain(state, Capacity(state));
    if (!StartChain(state, chain))
        return;
    plat::WakeJournal::Start(kJournalFloorNs, kJournalFloorNs);
    for (auto _ : state) {
        chain.WaitSwitch();
        state.SetIterationTime(HalfSeconds(state));
    }
    plat::WakeJournal::Stop();
    ReportJournal(state, chain.Switches());
    chain.Stop();
    chain.wake.Report(state, "wake");
    chain.host.Report(state, "host");
    chain.gap.Report(state, "gap");
    const std::uint64_t late = chain.h.late;
    ReportRatio(state, chain.wake, late,
                late - chain.windows.ReportInStalls(state, "late_in_stalls"));
    state.counters["late"] = static_cast<double>(late);
    state.counters["missed"] = static_cast<double>(chain.missed);
    state.counters["late_read_within_half"] = static_cast<double>(chain.h.lateShort);
}

// The bare pair, the framed pair and the driver's chain in turn, in slices of about half a second
// each, so that all three meet the same moments of the machine: a processor that stalls or a load
// that comes and goes reaches every side within two seconds, where BareWake and DriverWake run one
// after the other. The framed pair is the bare pair whose setter wakes once per bus frame (1 ms)
// and sets a half at the first frame past its end, as the chain's engine moves on once per bus
// frame: the floor of a chain driven by a frame clock. The chain's stream starts and stops with
// each slice (as a host may start and stop it); its late halves are counted with its missed ones
// ("chain_late", "chain_missed"), as a pair counts a half it never served as late. "late_ratio"
// is the chain's late and missed halves over the bare pair's ("bare_late", counted as at least
// one), "late_ratio_to_framed" over the framed pair's ("framed_late"), "median_ratio" the chain's
// median wake over the bare pair's; with the probe, "late_outside_stalls_ratio" compares the late
// halves of the chain and the bare pair whose time overlaps no stall of the processors.
void Alternating(benchmark::State& state) {
    constexpr double kSliceSeconds = 0.5;
    constexpr LONGLONG kBusFrameNs = 1'000'000;
    const auto sliceHalves =
        std::max<std::uint32_t>(8, static_cast<std::uint32_t>(kSliceSeconds / HalfSeconds(state)));
    const size_t capacity = Capacity(state, sliceHalves);
    const ProbeScope probe(state);
    DriverChain chain(state, capacity);
    if (!StartChain(state, chain))
        return;
    chain.Stop();
    BarePair pair(HalfNs(state), capacity);
    // The framed setter's wakes: one a bus frame.
    BarePair framed(HalfNs(state), Capacity(state, sliceHalves * (HalfNs(state) / kBusFrameNs + 1)),
                    kBusFrameNs);
    const double sliceSeconds = sliceHalves * HalfSeconds(state);
    auto slice = [&](BarePair& p) {
        ClassScope multimedia(plat::SchedulingClass::Multimedia);
        p.Begin();
        for (std::uint32_t i = 0; i < sliceHalves; ++i)
            p.Wait();
        p.End();
    };
    plat::WakeJournal::Start(kJournalFloorNs, kJournalFloorNs);
    std::uint64_t slices = 0;
    for (auto _ : state) {
        slice(pair);
        slice(framed);
        if (!chain.Start()) {
            state.SkipWithError("the driver did not start again");
            break;
        }
        const std::uint32_t until = chain.Switches() + sliceHalves;
        while (chain.Switches() < until)
            chain.WaitSwitch();
        chain.Stop();
        ++slices;
        state.SetIterationTime(3 * sliceSeconds);
    }
    plat::WakeJournal::Stop();
    ReportJournal(state, chain.Switches());
    const std::uint64_t chainLate = chain.h.late + chain.missed;
    const std::uint64_t bareInStalls = pair.windows.ReportInStalls(state, "bare_late_in_stalls");
    framed.windows.ReportInStalls(state, "framed_late_in_stalls");
    const std::uint64_t chainInStalls = chain.windows.ReportInStalls(state, "chain_late_in_stalls");
    auto ratio = [](std::uint64_t chainCount, std::uint64_t bareCount) {
        return static_cast<double>(chainCount) /
               static_cast<double>(std::max<std::uint64_t>(bareCount, 1));
    };
    state.counters["slices"] = static_cast<double>(slices);
    state.counters["bare_late"] = static_cast<double>(pair.late);
    state.counters["framed_late"] = static_cast<double>(framed.late);
    state.counters["bare_setter_late_1ms"] = static_cast<double>(pair.setterLate1ms);
    state.counters["framed_setter_late_1ms"] = static_cast<double>(framed.setterLate1ms);
    state.counters["chain_late"] = static_cast<double>(chain.h.late);
    state.counters["chain_missed"] = static_cast<double>(chain.missed);
    state.counters["chain_late_read_within_half"] = static_cast<double>(chain.h.lateShort);
    state.counters["late_ratio"] = ratio(chainLate, pair.late);
    state.counters["late_ratio_to_framed"] = ratio(chainLate, framed.late);
    state.counters["late_outside_stalls_ratio"] =
        ratio(chainLate - std::min(chainLate, chainInStalls), pair.late - bareInStalls);
    state.counters["bare_wake_med_us"] = pair.wake.Median();
    state.counters["framed_wake_med_us"] = framed.wake.Median();
    state.counters["chain_wake_med_us"] = chain.wake.Median();
    if (pair.wake.Median() > 0)
        state.counters["median_ratio"] = chain.wake.Median() / pair.wake.Median();
}

void ChainStages(benchmark::State& state) {
    const ProbeScope probe(state);
    ASIOCallbacks callbacks{&DriverSwitch, nullptr, &Message, nullptr};
    Stream stream;
    if (!stream.Open(state, &callbacks))
        return;
    LumenoDriver& d = *stream.driver;
    const ULONG slot = d.currentInterface;
    HANDLE events[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr),
                        CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    plat::Ref<plat::EventObject> objects[2] = {plat::ReferenceHandle<plat::EventObject>(events[0]),
                                               plat::ReferenceHandle<plat::EventObject>(events[1])};
    Samples wait(Capacity(state)), position(Capacity(state)), callback(Capacity(state)),
        ready(Capacity(state)), whole(Capacity(state));
    std::uint64_t late = 0;
    if (!d.KsSetAsioEvents(slot, events[0], events[1])) {
        state.SkipWithError("the kernel driver refused the events");
    } else if (!d.KsStartAsio(slot)) {
        state.SkipWithError("the kernel driver did not start");
        d.KsClearAsioEvents(slot);
    } else {
        ClassScope multimedia(plat::SchedulingClass::Multimedia);
        ULONG expected = 1;
        for (auto _ : state) {
            // As the buffer-switch thread: the expected half first when both are pending.
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            const LONGLONG t1 = NowNs();
            ULONG k = woke - WAIT_OBJECT_0;
            if (k != expected && WaitForSingleObject(events[expected], 0) == WAIT_OBJECT_0) {
                SetEvent(events[k]);
                k = expected;
            }
            expected = 1 - k;
            const LONGLONG t0 = objects[k]->LastKernelSetNanoseconds();
            UaAsioPosition at{};
            d.KsGetAsioPosition(slot, &at);
            const LONGLONG t2 = NowNs();
            const std::int32_t index = k == 0 ? 1 : 0;
            stream.Write(index);
            const LONGLONG t3 = NowNs();
            d.KsSetAsioOutputReady(slot, static_cast<ULONG>(index));
            const LONGLONG t4 = NowNs();
            if (objects[1 - k]->LastKernelSetNanoseconds() > t0)
                ++late;
            if (t0 != 0) {
                wait.Add(t1 - t0);
                position.Add(t2 - t1);
                callback.Add(t3 - t2);
                ready.Add(t4 - t3);
                whole.Add(t4 - t0);
            }
            state.SetIterationTime(HalfSeconds(state));
        }
        d.KsStopAsio(slot);
        d.KsClearAsioEvents(slot);
    }
    for (HANDLE event : events)
        CloseHandle(event);
    wait.Report(state, "wait");
    position.Report(state, "position");
    callback.Report(state, "callback");
    ready.Report(state, "ready");
    whole.Report(state, "whole");
    ReportRatio(state, whole, late);
    state.counters["late"] = static_cast<double>(late);
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgNames({"frames", "probe"})
        ->ArgsProduct({{64, 128, 512}, {0, 1}})
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BareWake)->Apply(Sizes);
BENCHMARK(DriverWake)->Apply(Sizes);
BENCHMARK(ChainStages)->Apply(Sizes);
BENCHMARK(Alternating)->Apply(Sizes);

} // namespace
