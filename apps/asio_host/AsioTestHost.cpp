/*
 * Plays a numbered test pattern through an ASIO driver attached to a simulated machine, checks
 * what the device received, and reports latencies and the causes of glitches. Run builds a Runner,
 * which boots the machine, seeds the product's device, creates the driver, sizes the buffers,
 * streams for the requested time and then tears down. While streaming, the driver's callbacks
 * reach the shared Session through a file-level pointer, and OnSwitch writes the next pattern
 * frames and records times into storage sized before start. After the stop, Runner compares those
 * records with the log checker's findings and the late wakes, and fills a Report. The first failed
 * step sets the report's failure text, and Report decides pass or fail from that text and the
 * counts.
 */
#include "apps/asio_host/AsioTestHost.h"

#include "apps/asio_host/GlitchAttribution.h"
#include "apps/asio_host/GlitchTimeline.h"
#include "apps/asio_host/HostModules.h"
#include "apps/asio_host/HostPattern.h"
#include "apps/asio_host/OutLogChecker.h"
#include "apps/asio_host/ProductSeed.h"
#include "apps/asio_host/RoundTripMeter.h"
#include "apps/asio_host/StreamMachine.h"
#include "driver/UsbAudioProtocol.h"
#include "platform/base/MemoryLock.h"
#include "platform/base/ProcessorProbe.h"
#include "platform/base/SyncObjects.h"
#include "platform/base/ThreadScheduling.h"
#include "platform/base/WakeJournal.h"
#include "platform/com/Unknown.h"
#include "platform/nt/ObjectRef.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Modules.h"
#include "sim/machine/LoopbackVariant.h"
#include "sim/machine/Machine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace AsioHost {

namespace {

// The driver's class, which is also the interface a host asks it for.
constexpr CLSID kLumenoClass = UsbAudioCommonGuid;
// Selectors 0 to 255 each have their own counter in the session; a selector outside that range is
// added to one shared counter, so the array index stays in bounds.
constexpr size_t kMessageSelectors = 256;
// The device's fixed delay from an OUT packet to its samples in the inputs, with loopback.
constexpr ULONG kLoopbackDelayMs = 1;
// The machine's threads report wakes from this lateness on; the journal keeps those late by a bus
// frame or more (however long the run), and one that began within the window before a glitch is
// its cause.
constexpr LONGLONG kLateWakeFloorNs = 100'000;
constexpr LONGLONG kCauseFloorNs = 1'000'000;
constexpr LONGLONG kCauseWindowExtraNs = 4'000'000; // beyond two halves
// Limits only the printed timelines; the count of unexplained glitches comes from the attribution
// and is not cut.
constexpr size_t kTimelinesPrinted = 16;

// OnSwitch subtracts kernel set times from this clock and Stream compares its stop time with them,
// so both sides must stay on the same steady clock in nanoseconds.
LONGLONG MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the callbacks share with the session. Everything is sized before start; the callbacks
// neither allocate nor lock.
struct Session {
    std::int32_t bufferSize = 0;
    // Filled in ascending channel order by CreateBuffers; OnSwitch uses the position in this
    // vector as the channel number of the pattern.
    std::vector<std::array<std::int32_t*, 2>> outputs; // each output channel's two halves
    // Both pointers stay null without loopback, and that null is what makes OnSwitch skip the
    // round-trip measurement.
    std::array<std::int32_t*, 2> loopedInput = {};     // input 0's halves, with loopback
    bool timeInfo = false;
    IASIO* asio = nullptr;

    // Written only by the driver's buffer-switch thread.
    std::uint64_t switches = 0;
    // OnSwitch compares size with capacity before it appends, so a run longer than planned loses
    // further records instead of allocating on the driver's thread.
    std::vector<SwitchRecord> records; // capacity fixed before start
    // Sets of each half event that no switch served, with the event; a later switch of that event
    // that serves a set counted here takes it back (capacity fixed before start).
    std::vector<std::pair<MissedHalf, ULONG>> missed;
    // served[k] counts the switches answering event k, and missedOf[k] the entries of `missed` for
    // event k. Together they say how many sets of that event are accounted for, so missedOf must
    // change in step with the list.
    std::uint64_t served[2] = {};
    std::uint64_t missedOf[2] = {};
    // Starts at 1 so that the first switch passes the alternation test only if its index is 0.
    std::int32_t lastIndex = 1;
    bool alternated = true;
    std::uint64_t late = 0;
    std::vector<LONGLONG> latencies; // capacity fixed before start
    // How many leading entries of `latencies` are filled. That vector is resized, not merely
    // reserved, so the entries beyond this count are zeros and must be left out of statistics.
    std::uint64_t measured = 0;
    LONGLONG firstSet = 0; // when the kernel set the event of the first switch measured
    // The number of switches that ran before the first measured one. Stream adds it to the halves
    // computed from the clock, because those early switches have no known event time.
    std::uint64_t firstSetSwitch = 0;
    // With loopback: the round trip in input 0's halves.
    RoundTripMeter roundTrip;
    plat::ThreadSchedulingRecord switchThread; // as the first switch found it

    // The half events, published once start has returned.
    std::atomic<plat::EventObject*> events[2] = {nullptr, nullptr};

    // Atomic because the driver may send messages from a thread other than the one that switches
    // buffers.
    std::atomic<std::uint64_t> messages[kMessageSelectors] = {};
    std::atomic<std::uint64_t> otherMessages{0};
    std::atomic<std::uint64_t> rateChanges{0};
};

// The callbacks' signatures carry no context argument, so they find their session here.
// Runner::Run sets it before the driver exists and clears it after the driver is released, which
// allows one run at a time in the process.
Session* session = nullptr;

// The kernel's sets of `event` that this switch finds beyond the switches of that event so far:
// all but the latest were served by none (or, when it finds fewer, it serves one counted so).
// Returns when the earliest of those unserved sets still known was made (0: none).
LONGLONG CountMissed(Session& s, ULONG event, const plat::EventObject& set) {
    // Expects served[event] to include the current switch already. Example: 5 sets, 3 switches
    // served counting this one, none missed. Sets 1 and 2 had their switches and set 5 belongs to
    // this one, so the loops below run over n = 3 and 4, the missed sets.
    const std::uint64_t count = set.KernelSetCount();
    const std::uint64_t accounted = s.served[event] + s.missedOf[event];
    // Happens when a delayed switch catches up. Two sets made before the first switch runs give
    // count 2 against 1 accounted, so one is listed as missed. The second switch then finds 2
    // against 2 + 1, and the newest listed entry of this event is taken back.
    if (count < accounted) {
        for (auto it = s.missed.end(); it != s.missed.begin();) {
            --it;
            if (it->second == event) {
                s.missed.erase(it);
                --s.missedOf[event];
                break;
            }
        }
        return 0;
    }
    LONGLONG earliest = 0;
    // A set whose time is no longer known yields 0, so the search goes on to the next unserved set
    // until one has a time.
    for (std::uint64_t n = accounted; n < count && earliest == 0; ++n)
        earliest = set.KernelSetNanoseconds(static_cast<ULONG>(n));
    for (std::uint64_t n = accounted; n < count; ++n) {
        // With the list full, the remaining sets are not added to missedOf either, which keeps
        // that count equal to the entries that can later be taken back.
        if (s.missed.size() == s.missed.capacity())
            break;
        // Each entry holds the time of the missed set and of the next set of the same event.
        // Stream uses the second time to tell a real miss from a switch that the stop cut off.
        s.missed.push_back({{set.KernelSetNanoseconds(static_cast<ULONG>(n)),
                             set.KernelSetNanoseconds(static_cast<ULONG>(n + 1))},
                            event});
        ++s.missedOf[event];
    }
    return earliest;
}

// Shared body of both buffer-switch callbacks, run on the driver's thread. It accounts for the
// kernel events, checks the index order, measures the looped input, writes the outputs, tells the
// driver, and only then judges whether the kernel had read the half too early.
void OnSwitch(std::int32_t index) {
    // Taken before any other work, so that the wake-up latency does not include this function's
    // own bookkeeping.
    const LONGLONG entry = MonotonicNs();
    Session& s = *session;
    if (s.switches == 0)
        s.switchThread = plat::CurrentThreadScheduling(plat::SchedulingClass::Multimedia);
    // Entering half 1 means half 0 is free to be written, so a switch with index 0 answers event
    // 1, and a switch with index 1 answers event 0.
    const ULONG event = index == 0 ? 1 : 0; // the kernel set event k on entering half k
    const ULONG next = 1 - event;
    // Counted even while the events are still unpublished. The kernel's set count includes those
    // early sets, and without this they would all look missed once Stream publishes the events.
    ++s.served[event];
    // The acquire loads pair with the release stores in Stream. Both pointers are null until start
    // has returned, and switches that run before then are served but not measured.
    plat::EventObject* set = s.events[event].load(std::memory_order_acquire);
    plat::EventObject* following = s.events[next].load(std::memory_order_acquire);
    LONGLONG at = 0;
    LONGLONG unserved = 0;
    if (set && following) {
        unserved = CountMissed(s, event, *set);
        at = set->LastKernelSetNanoseconds();
        // A time of 0 means that no set is known, so it gives no latency; the size test keeps the
        // index within the preallocated array.
        if (at != 0 && s.measured < s.latencies.size()) {
            if (s.firstSet == 0) {
                s.firstSet = at;
                s.firstSetSwitch = s.switches;
            }
            s.latencies[s.measured++] = entry - at;
        }
    }
    if (index != 1 - s.lastIndex)
        s.alternated = false;
    s.lastIndex = index;

    // Numbers the frames continuously over the whole stream: with 256 frames per half, the switch
    // after three earlier ones writes frames 768 to 1023. A skipped or repeated half therefore
    // shows as a jump in the pattern.
    const std::uint64_t first = s.switches * static_cast<std::uint64_t>(s.bufferSize);
    if (const std::int32_t* input = s.loopedInput[index != 0 ? 1 : 0])
        s.roundTrip.Half(input, s.bufferSize, first);
    for (size_t c = 0; c < s.outputs.size(); ++c) {
        std::int32_t* half = s.outputs[c][index != 0 ? 1 : 0];
        for (std::int32_t i = 0; i < s.bufferSize; ++i)
            half[i] =
                PatternSample(first + static_cast<std::uint64_t>(i), static_cast<std::uint32_t>(c));
    }
    // The switch ends when the driver has been told: the kernel reads the half it wrote as it
    // moves into it, and a set of the following event since the wake means it read it first.
    s.asio->outputReady();
    SwitchRecord record{at, entry, MonotonicNs(), 0, unserved};
    if (following && at != 0) {
        // The following event's last set normally dates from the previous half. With this wake's
        // set at 10 ms, a value of 5 ms means the half was ready in time, while 15 ms means the
        // kernel moved into the half before the switch had finished.
        const LONGLONG read = following->LastKernelSetNanoseconds();
        if (read > at) {
            record.read = read;
            ++s.late;
        }
    }
    if (s.records.size() < s.records.capacity())
        s.records.push_back(record);
    ++s.switches;
}

void BufferSwitch(std::int32_t index, ASIOBool) {
    OnSwitch(index);
}

// Which of the two callbacks a driver uses depends on the answer to kAsioSupportsTimeInfo; both
// lead to the same code, so the measurements do not depend on the choice.
ASIOTime* BufferSwitchTimeInfo(ASIOTime*, std::int32_t index, ASIOBool) {
    OnSwitch(index);
    return nullptr;
}

void SampleRateDidChange(ASIOSampleRate) {
    ++session->rateChanges;
}

// The three capability queries return before the counting and so do not appear among the reported
// host messages. Every other selector is counted and answered with 1, except a buffer size change.
std::int32_t AsioMessage(std::int32_t selector, std::int32_t, void*, double*) {
    switch (selector) {
    case kAsioSupportsTimeInfo:
        return session->timeInfo ? 1 : 0;
    case kAsioSelectorSupported:
    case kAsioEngineVersion:
        return 0;
    default:
        break;
    }
    if (selector >= 0 && static_cast<size_t>(selector) < kMessageSelectors)
        ++session->messages[selector];
    else
        ++session->otherMessages;
    // This host cannot change its buffer size while it runs.
    return selector == kAsioBufferSizeChange ? 0 : 1;
}

// The buffer sizes a driver accepts, from its getBufferSize answer.
std::string AcceptedSizes(std::int32_t minimum, std::int32_t maximum, std::int32_t preferred,
                          std::int32_t granularity) {
    // Example: minimum 64, maximum 1024, preferred 256 and granularity -1 give "powers of two from
    // 64 to 1024 frames (preferred 256)". A granularity of 0 leaves out the step.
    std::string sizes;
    if (minimum == maximum)
        sizes = "only " + std::to_string(minimum) + " frames";
    else if (granularity == -1)
        sizes = "powers of two from " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                " frames";
    else
        sizes = std::to_string(minimum) + " to " + std::to_string(maximum) + " frames" +
                (granularity > 0 ? " in steps of " + std::to_string(granularity) : "");
    return sizes + " (preferred " + std::to_string(preferred) + ")";
}

double Percentile(std::vector<LONGLONG> sorted, double fraction) {
    if (sorted.empty())
        return 0;
    // Nearest-rank percentile of an ascending list, for a fraction above 0: with 5 values and 0.5,
    // ceil(2.5) - 1 = 2 picks the middle one. The result is in microseconds, from nanoseconds.
    const size_t at =
        std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(fraction * sorted.size())) - 1);
    return static_cast<double>(sorted[at]) / 1000.0;
}

// N threads that spin at normal priority beside the stream, as other work on the machine would.
class BusyLoad {
public:
    explicit BusyLoad(int threads) {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this] {
                // Volatile keeps the compiler from removing the counting, which has no other
                // visible effect.
                volatile std::uint64_t spins = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spins = spins + 1;
            });
    }
    // Joins the threads when Stream returns early because the driver would not start; destroying a
    // joinable std::thread would end the process.
    ~BusyLoad() { Stop(); }
    // Can be called again, as the destructor does after an explicit stop: the list is empty by
    // then, so nothing is joined twice.
    void Stop() {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

// Each step of the session; a failed step records the reason and ends the run.
class Runner {
public:
    Runner(const Options& options, Report& report) : m_options(options), m_report(report) {}

    void Run();

private:
    // Keeps only the first failure, so errors that follow from it, including those during
    // teardown, do not hide the cause. Returns the condition itself, which lets steps be chained
    // with &&.
    bool Expect(bool done, const std::string& what) {
        if (!done && m_report.failure.empty())
            m_report.failure = what;
        return done;
    }
    bool ExpectOk(ASIOError result, const char* call) {
        return Expect(result == ASE_OK, std::string(call) + " returned " + std::to_string(result));
    }
    bool SeedClientLibrary(const std::u16string& path);
    bool CreateDriver();
    bool Query();
    bool CreateBuffers();
    void Stream();
    void Attribute();
    void Finish();

    const Options& m_options;
    Report& m_report;
    Session m_session;
    // Outlives the machine booted with it.
    std::optional<MachineSim::LoopbackVariant> m_loopback;
    std::unique_ptr<MachineSim::Machine> m_machine;
    // Filled in while the device is seeded and freed in Finish if it was loaded.
    HMODULE m_clientLibrary = nullptr;
    HMODULE m_module = nullptr;
    IASIO* m_asio = nullptr;
    ASIOCallbacks m_callbacks{&BufferSwitch, &SampleRateDidChange, &AsioMessage,
                              &BufferSwitchTimeInfo};
    std::vector<ASIOBufferInfo> m_infos;
    OutLogChecker m_checker;
    std::vector<MissedHalf> m_missed;
    // The driver's getBufferSize answer.
    std::int32_t m_minimum = 0, m_maximum = 0, m_preferred = 0, m_granularity = 0;
};

// The && chain stops at the first failed step, and streaming starts only when all of them
// succeeded. Finish runs in either case, so it must cope with a missing driver, module or buffers.
void Runner::Run() {
    session = &m_session;
    m_session.timeInfo = m_options.timeInfo;
    m_report.seconds = m_options.seconds;
    m_report.load = m_options.load;
    MachineSim::MachineOptions machineOptions;
    if (m_options.loopback) {
        m_loopback.emplace(kLoopbackDelayMs);
        machineOptions = m_loopback->Options();
        m_report.loopback = true;
        m_report.deviceDelay = m_loopback->DelayFrames();
    }
    // Everything the machine and the stream will touch stays resident, as non-paged memory does.
    m_report.memory = plat::LockProcessMemory().description;
    // Created after the memory is locked and after the loopback variant has supplied its options;
    // the variant is declared earlier in the class and is therefore destroyed later.
    m_machine = std::make_unique<MachineSim::Machine>(StreamMachineOptions(machineOptions));
    if (Expect(m_machine->Boot(), "the simulated machine did not boot") &&
        SeedClientLibrary(m_machine->ControlPath()) && CreateDriver() && Query() && CreateBuffers())
        Stream();
    Finish();
    session = nullptr;
}

// Needs a booted machine, because the path comes from it, and must come before the driver is
// created and looks for its device.
bool Runner::SeedClientLibrary(const std::u16string& path) {
    return Expect(SeedProductDevice(path, m_clientLibrary),
                  "the client library's stand-in or the registry refused the device");
}

bool Runner::CreateDriver() {
    m_module = LoadLibraryA("Lumeno.dll");
    if (!Expect(m_module != nullptr, GetLastError() == ERROR_MOD_NOT_FOUND
                                         ? ModuleNotFound("Lumeno.dll")
                                         : "Lumeno.dll did not load"))
        return false;
    char file[MAX_PATH] = {};
    GetModuleFileNameA(m_module, file, sizeof(file));
    m_report.module = file;
    // The class factory is taken straight from the module's export, without COM activation, so the
    // driver needs no class registration for this host to create it.
    auto getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(m_module, "DllGetClassObject"));
    if (!Expect(getClassObject != nullptr, "Lumeno.dll exports no DllGetClassObject"))
        return false;
    IClassFactory* factory = nullptr;
    if (!Expect(getClassObject(kLumenoClass, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)) == S_OK,
                "DllGetClassObject failed"))
        return false;
    // The driver's class identifier is also the interface identifier a host asks for.
    const HRESULT created =
        factory->CreateInstance(nullptr, kLumenoClass, reinterpret_cast<void**>(&m_asio));
    // The factory is needed for one instance only; the created driver object keeps its own
    // reference, which Finish releases.
    factory->Release();
    return Expect(created == S_OK && m_asio, "CreateInstance failed") &&
           Expect(m_asio->init(nullptr) == ASIOTrue, "init returned ASIOFalse");
}

bool Runner::Query() {
    char name[32] = {};
    m_asio->getDriverName(name);
    m_report.driverName = name;
    m_report.driverVersion = m_asio->getDriverVersion();
    if (!ExpectOk(m_asio->getChannels(&m_report.inputs, &m_report.outputs), "getChannels") ||
        !ExpectOk(m_asio->getBufferSize(&m_minimum, &m_maximum, &m_preferred, &m_granularity),
                  "getBufferSize") ||
        !ExpectOk(m_asio->getSampleRate(&m_report.sampleRate), "getSampleRate"))
        return false;
    // A requested size of 0 or less means the driver's preferred size.
    m_report.bufferSize = m_options.bufferSize > 0 ? m_options.bufferSize : m_preferred;
    return Expect(m_report.outputs > 0, "the driver has no outputs");
}

bool Runner::CreateBuffers() {
    for (std::int32_t c = 0; c < m_report.inputs; ++c)
        m_infos.push_back({ASIOTrue, c, {}});
    for (std::int32_t c = 0; c < m_report.outputs; ++c)
        m_infos.push_back({ASIOFalse, c, {}});
    // Set before createBuffers receives the callbacks, since OnSwitch uses it for frame numbers
    // and loop bounds.
    m_session.bufferSize = m_report.bufferSize;
    const ASIOError created =
        m_asio->createBuffers(m_infos.data(), static_cast<std::int32_t>(m_infos.size()),
                              m_report.bufferSize, &m_callbacks);
    // Only a size chosen by the user gets the detailed message with the accepted sizes; any other
    // error, or a refusal of the driver's own preferred size, is reported as a plain failed call.
    if (created == ASE_InvalidParameter && m_options.bufferSize > 0)
        return Expect(false, "the driver refuses a buffer size of " +
                                 std::to_string(m_report.bufferSize) + " frames: it accepts " +
                                 AcceptedSizes(m_minimum, m_maximum, m_preferred, m_granularity));
    if (!ExpectOk(created, "createBuffers"))
        return false;
    // createBuffers has filled in the two half pointers of each channel. The outputs are kept in
    // list order, and only input 0 is kept, for the loopback measurement.
    for (const ASIOBufferInfo& info : m_infos) {
        const std::array<std::int32_t*, 2> halves = {static_cast<std::int32_t*>(info.buffers[0]),
                                                     static_cast<std::int32_t*>(info.buffers[1])};
        if (!info.isInput)
            m_session.outputs.push_back(halves);
        else if (m_options.loopback && info.channelNum == 0)
            m_session.loopedInput = halves;
    }
    if (m_options.loopback && !Expect(m_session.loopedInput[0] != nullptr,
                                      "the driver has no input to carry the outputs back"))
        return false;
    return ExpectOk(m_asio->getLatencies(&m_report.inputLatency, &m_report.outputLatency),
                    "getLatencies");
}

void Runner::Stream() {
    const double halves = m_options.seconds * m_report.sampleRate / m_report.bufferSize;
    // Twice the expected number of halves plus a reserve, so that the callbacks do not run out of
    // room: 10 s at 48000 Hz with 480 frames is 1000 halves, giving 3024 entries.
    const size_t capacity = static_cast<size_t>(halves) * 2 + 1024;
    m_session.latencies.resize(capacity);
    m_session.records.reserve(capacity);
    m_session.missed.reserve(capacity);
    m_session.asio = m_asio;
    TavrinSim::OutLog& log = m_machine->Tavrin().Log();
    m_checker.Begin(static_cast<std::uint32_t>(m_report.outputs), capacity);
    log.SetObserver([this](const TavrinSim::OutPacketView& packet) { m_checker.Check(packet); });

    BusyLoad load(m_options.load);
    plat::WakeJournal::Start(kLateWakeFloorNs, kCauseFloorNs);
    // Tells the processors' own stalls from the late wakes of the machine's threads.
    std::optional<plat::ProcessorProbe> probe(std::in_place);
    // The half events are not handed to the host, so they are found by comparison: event objects
    // referenced after start but absent from this list were taken by the driver during start.
    const auto before = NtSim::ReferencedObjects(plat::EventObject::kType);
    const LONGLONG started = MonotonicNs();
    if (!ExpectOk(m_asio->start(), "start"))
        return;
    // Held until the counts are read: the driver's stop closes its handles of them.
    std::vector<plat::Ref<plat::EventObject>> halfEvents;
    for (const auto& object : NtSim::ReferencedObjects(plat::EventObject::kType))
        if (std::none_of(before.begin(), before.end(),
                         [&](const auto& old) { return old.Get() == object.Get(); }))
            halfEvents.emplace_back(static_cast<plat::EventObject*>(object.Get()));
    // Set in the order the kernel driver was handed them: half 0's, then half 1's.
    if (Expect(halfEvents.size() == 2, "the kernel driver did not take two half events")) {
        // From here on OnSwitch measures. The release stores make the event objects fully visible
        // to the driver's thread before it can see the pointers.
        m_session.events[0].store(halfEvents[0].Get(), std::memory_order_release);
        m_session.events[1].store(halfEvents[1].Get(), std::memory_order_release);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(m_options.seconds));

    m_checker.End();
    // Read before the driver is asked to stop, so that the time spent in stop does not count as
    // streamed halves.
    const LONGLONG stopping = MonotonicNs();
    ExpectOk(m_asio->stop(), "stop");
    probe.reset();
    plat::WakeJournal::Stop();
    load.Stop();
    // A set counted as missed because the next set came while its switch was on its way, and
    // the stop then ended the stream before that switch, was not missed.
    for (const auto& [half, event] : m_session.missed)
        if (half.next == 0 || half.next < stopping)
            m_missed.push_back(half);
    m_report.missedHalves = m_missed.size();
    // The halves the device clock ran from the first kernel event measured (or the start) to the
    // stop, and the switches before that one.
    const LONGLONG from = m_session.firstSet != 0 ? m_session.firstSet : started;
    // Example: 3 switches ran before the first measured one, and 2 s pass from its event to the
    // stop at 48000 Hz with 480 frames. That gives 3 + 1 + 200 = 204 switches. FailureReason
    // allows one more or less for rounding at the ends.
    m_report.expectedSwitches =
        m_session.firstSetSwitch + 1 +
        static_cast<std::uint64_t>(static_cast<double>(stopping - from) * 1e-9 *
                                   m_report.sampleRate / m_report.bufferSize);
    ExpectOk(m_asio->disposeBuffers(), "disposeBuffers");
    log.SetObserver(nullptr);
    // The session holds plain pointers, while the references that keep the events alive end with
    // this method.
    m_session.events[0] = nullptr;
    m_session.events[1] = nullptr;
}

// Called for failed runs too, when the rate may still be 0 and the buffer size unset; hence the
// guarded division and the minimum of 1 frame.
void Runner::Attribute() {
    const std::vector<Discontinuity> discontinuities = m_checker.Discontinuities();
    const std::vector<Discontinuity> dropouts = m_checker.Dropouts();
    const std::vector<Discontinuity> torn = m_checker.TornRuns();
    const std::vector<plat::LateWake> wakes = plat::WakeJournal::Kept();
    const LONGLONG halfNs =
        m_report.sampleRate > 0
            ? static_cast<LONGLONG>(m_report.bufferSize * 1e9 / m_report.sampleRate)
            : 0;
    // Holds pointers to the local vectors above and to members, so it must not be used after this
    // method returns; the timelines below still read through it.
    AttributionInput input;
    input.bufferSize = static_cast<std::uint32_t>(std::max(m_report.bufferSize, 1));
    input.halfNs = halfNs;
    input.switches = &m_session.records;
    input.discontinuities = &discontinuities;
    input.dropouts = &dropouts;
    input.torn = &torn;
    input.missed = &m_missed;
    input.lateWakes = &wakes;
    input.causeFloorNs = kCauseFloorNs;
    // For 480 frames at 48000 Hz a half lasts 10 ms, so a late wake counts as a cause if it began
    // within 24 ms before the glitch.
    input.windowNs = 2 * halfNs + kCauseWindowExtraNs;
    input.probePeriodNs = plat::ProcessorProbe::kPeriodNs;
    // The qualified name is needed because the member function of the same name hides the free one
    // here.
    const Attribution found = AsioHost::Attribute(input);
    m_report.glitchCauses = found.counts;
    m_report.glitchLargest = found.largest;
    for (const UnexplainedGlitch& glitch : found.unexplained)
        if (m_report.unexplainedTimelines.size() < kTimelinesPrinted)
            m_report.unexplainedTimelines.push_back(GlitchTimeline(input, glitch));
    const auto totals = plat::WakeJournal::Totals();
    for (size_t source = 0; source < plat::kWakeSources; ++source)
        m_report.lateWakes.push_back(
            {plat::WakeSourceName(static_cast<plat::WakeSource>(source)), totals[source]});
}

// The order matters: the driver object is released while its module is still loaded, since Release
// runs that module's code, and the machine is shut down last, after its users are gone.
void Runner::Finish() {
    if (m_asio)
        m_asio->Release();
    m_asio = nullptr;
    if (m_module)
        FreeLibrary(m_module);
    if (m_clientLibrary)
        FreeLibrary(m_clientLibrary);
    std::string pool;
    if (m_machine)
        pool = m_machine->Shutdown();
    // Shutdown returns a description of what is left in the kernel's pool, so an empty text means
    // nothing was left. This becomes the failure only if no earlier step failed.
    Expect(pool.empty(), "the kernel's pool was not released: " + pool);

    m_report.switches = m_session.switches;
    for (const plat::ThreadSchedulingRecord& thread : plat::ThreadSchedulingRecords())
        m_report.threads.emplace_back(thread.role, plat::Describe(thread));
    if (m_session.switches > 0)
        m_report.threads.emplace_back("buffer switch", plat::Describe(m_session.switchThread));
    m_report.alternated = m_session.switches > 0 && m_session.alternated;
    m_report.lateHalves = m_session.late;
    // Copies only the filled part; the zeros that pad the preallocated vector would pull the
    // median down.
    std::vector<LONGLONG> latencies(m_session.latencies.begin(),
                                    m_session.latencies.begin() +
                                        static_cast<std::ptrdiff_t>(m_session.measured));
    std::sort(latencies.begin(), latencies.end());
    m_report.measured = latencies.size();
    m_report.latencyMedian = Percentile(latencies, 0.5);
    m_report.latencyP99 = Percentile(latencies, 0.99);
    m_report.latencyMax = latencies.empty() ? 0 : static_cast<double>(latencies.back()) / 1000.0;
    for (size_t s = 0; s < kMessageSelectors; ++s)
        if (const std::uint64_t count = m_session.messages[s])
            m_report.messages[static_cast<std::int32_t>(s)] = count;
    // Key -1 stands for all selectors outside the counted range together, negative ones included.
    if (const std::uint64_t other = m_session.otherMessages)
        m_report.messages[-1] = other;
    const OutLogChecker::Totals totals = m_checker.Result();
    m_report.framesVerified = totals.verified;
    m_report.channelsVerified = totals.channels;
    m_report.mismatchedFrames = totals.mismatched;
    m_report.tornRuns = totals.tornRuns;
    m_report.discontinuities = totals.discontinuities;
    m_report.silentFramesAfterStart = totals.silentAfterStart;
    m_report.dropouts = totals.dropouts;
    Attribute();
    if (m_report.loopback)
        m_report.roundTrip = m_session.roundTrip.Finish();
}

} // namespace

bool Report::Passed() const {
    return FailureReason().empty();
}

// Returns the first reason that applies, or an empty text for a pass. Failed steps come first,
// then wrong content, then gaps, then the switch counts. Late halves are reported but do not fail
// a run by themselves.
std::string Report::FailureReason() const {
    if (!failure.empty())
        return failure;
    if (mismatchedFrames > 0)
        return std::to_string(mismatchedFrames) + " played frames were not what the host wrote";
    // The size is tested for being positive before the cast, because a negative value would turn
    // into a huge unsigned number.
    if (bufferSize <= 0 || framesVerified < static_cast<std::uint64_t>(bufferSize))
        return "not one full half was verified";
    if (discontinuities > 0)
        return std::to_string(discontinuities) + " discontinuities in what the device played";
    if (dropouts > 0)
        return std::to_string(dropouts) + " dropouts (silence) in what the device played";
    if (missedHalves > 0)
        return std::to_string(missedHalves) + " halves the kernel completed had no buffer switch";
    if (!alternated)
        return "the buffer indices did not alternate from 0";
    // Tolerates a difference of one: with 1000 expected, 999 to 1001 pass. Adding 1 to the left
    // side, instead of subtracting it from the expected count, avoids unsigned wrap-around at 0.
    if (switches + 1 < expectedSwitches || switches > expectedSwitches + 1)
        return std::to_string(switches) + " buffer switches where the device clock ran " +
               std::to_string(expectedSwitches) + " halves";
    return "";
}

void Report::PrintAttribution(std::ostream& out) const {
    const auto count = [this](GlitchCause c) { return glitchCauses[static_cast<size_t>(c)]; };
    const auto largestUs = [this](GlitchCause c) {
        return static_cast<double>(glitchLargest[static_cast<size_t>(c)]) / 1000.0;
    };
    // The two host causes are printed as one sum with its parts: the switch thread either woke
    // after the kernel's read or woke in time and took too long.
    const std::uint64_t woke = count(GlitchCause::HostWokeLate);
    const std::uint64_t ranLong = count(GlitchCause::HostRanLong);
    out << "glitches: " << discontinuities + dropouts + tornRuns + missedHalves << " ("
        << discontinuities << " discontinuities, " << dropouts << " dropouts, " << tornRuns
        << " torn runs, " << missedHalves << " missed halves)\n"
        << "glitch cause host switch ended after the kernel read the half: " << woke + ranLong
        << " (switch thread woke after the read: " << woke << ", switch ran long: " << ranLong
        << ")\n"
        << "glitch cause kernel thread woke late: " << count(GlitchCause::KernelLate)
        << " (largest " << largestUs(GlitchCause::KernelLate) << " us)\n"
        << "glitch cause bus frame clock woke late: " << count(GlitchCause::HardwareLate)
        << " (largest " << largestUs(GlitchCause::HardwareLate) << " us)\n"
        << "glitch cause processors stalled: " << count(GlitchCause::ProcessorsStalled)
        << " (largest " << largestUs(GlitchCause::ProcessorsStalled) << " us)\n"
        << "glitch cause unexplained: " << count(GlitchCause::Unexplained) << "\n";
    for (const std::string& timeline : unexplainedTimelines)
        out << timeline;
    for (const auto& [source, totals] : lateWakes)
        out << "late wakes " << source << ": " << totals.late << " of " << totals.wakes << " (max "
            << static_cast<double>(totals.maxLate) / 1000.0 << " us)\n";
}

void Report::Print(std::ostream& out) const {
    // Guards against a run that failed before the sample rate was known.
    const double ms = sampleRate > 0 ? bufferSize * 1000.0 / sampleRate : 0;
    out << "lumeno: " << module << "\n"
        << "seconds: " << seconds << "\n"
        << "load threads: " << load << "\n"
        << "memory: " << memory << "\n"
        << "buffer size: " << bufferSize << " frames\n"
        << "buffer size ms: " << ms << "\n"
        << "sample rate: " << sampleRate << "\n"
        << "driver name: " << driverName << "\n"
        << "driver version: " << driverVersion << "\n"
        << "inputs: " << inputs << "\n"
        << "outputs: " << outputs << "\n"
        << "input latency: " << inputLatency << "\n"
        << "output latency: " << outputLatency << "\n"
        << "switches: " << switches << "\n"
        << "switches expected: " << expectedSwitches << "\n"
        << "indices alternated from 0: " << (alternated ? "yes" : "no") << "\n"
        << "wake-up latency median us: " << latencyMedian << "\n"
        << "wake-up latency p99 us: " << latencyP99 << "\n"
        << "wake-up latency max us: " << latencyMax << "\n"
        << "late halves: " << lateHalves << "\n"
        << "missed halves: " << missedHalves << "\n";
    for (const auto& [role, scheduling] : threads)
        out << "thread " << role << ": " << scheduling << "\n";
    out << "host messages:";
    if (messages.empty())
        out << " none";
    for (const auto& [selector, count] : messages)
        out << " " << selector << "=" << count;
    out << "\n"
        << "frames verified: " << framesVerified << "\n"
        << "channels verified: " << channelsVerified << "\n"
        << "mismatched frames: " << mismatchedFrames << " (" << tornRuns << " torn runs)\n"
        << "discontinuities: " << discontinuities << "\n"
        << "silent frames after start: " << silentFramesAfterStart << " (" << dropouts
        << " dropouts)\n";
    PrintAttribution(out);
    if (loopback) {
        // Widened to 64 bits before adding, so that two large 32-bit latencies reported by a
        // driver cannot overflow.
        const std::int64_t reported = std::int64_t{inputLatency} + outputLatency;
        out << "device loopback delay: " << deviceDelay << " frames\n"
            << "round trip switches: " << roundTrip.withPattern << "\n"
            << "round trip clean switches: " << roundTrip.clean << "\n";
        if (roundTrip.measured)
            out << "round trip frames: " << roundTrip.frames << "\n";
        else
            out << "round trip frames: not measured (" << RoundTripMeter::kCleanHalvesNeeded
                << " clean switches needed)\n";
        out << "round trip clean switches after a glitch: " << roundTrip.cleanAfterBreak;
        if (roundTrip.cleanAfterBreak > 0)
            out << " (from " << roundTrip.leastAfterBreak << " to " << roundTrip.largestAfterBreak
                << " frames)";
        out << "\n";
        // Example: with a reported sum of 960 frames and a device delay of 48, a measured round
        // trip of 1000 differs by 40 and prints "yes"; 1010 differs by 50 and prints "no".
        out << "reported input + output latency: " << reported << " frames\n"
            << "round trip within the device's delay of the reported: "
            << (!roundTrip.measured ? "not measured"
                : std::llabs(std::int64_t{roundTrip.frames} - reported) <= deviceDelay ? "yes"
                                                                                       : "no")
            << "\n";
    }
    const std::string reason = FailureReason();
    out << (reason.empty() ? "result: PASS" : "result: FAIL: " + reason) << "\n";
}

Report Run(const Options& options) {
    Report report;
    // The temporary Runner is destroyed at the end of this statement, and the simulated machine
    // with it, so only the filled report outlives the run.
    Runner(options, report).Run();
    return report;
}

} // namespace AsioHost
