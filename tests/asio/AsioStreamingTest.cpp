// Streaming against the real driver on the stepped clock: the order of buffer switches and the
// sample position, what the host wrote arriving bit-exact on the device (also from a switch the
// kernel overtakes in the middle of its half), a rate set while running, a buffer size changed
// through another handle, and the device removed mid-stream and the buffers released with nothing
// left behind. The clock moves a millisecond at a time; after each step the test waits for the host
// to have served every half event the kernel set (the waits only guard against a hang).
#include "apps/asio_host/HostPattern.h"
#include "apps/asio_host/OutLogChecker.h"
#include "asio/common/asio/VendorRecords.h"
#include "platform/base/SyncObjects.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "tests/asio/LumenoMachineFixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace LumenoTest {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// A host that writes the output pattern, reports each half itself (outputReady at the end of
// its switch, so that a switch counted is a switch finished) and records what it is sent.
class PatternHost {
public:
    PatternHost() { s_current = this; }
    ~PatternHost() { s_current = nullptr; }
    PatternHost(const PatternHost&) = delete;
    PatternHost& operator=(const PatternHost&) = delete;

    ASIOCallbacks callbacks{&BufferSwitch, &RateChanged, &Message, &SwitchTimeInfo};
    IASIO* driver = nullptr;
    std::int32_t size = 0;
    std::vector<std::int32_t*> outputs; // two halves per channel
    std::atomic<std::int32_t> timeInfoAnswer{0};
    std::atomic<std::int32_t> bufferSizeChangeAnswer{1};

    size_t Switches() {
        std::lock_guard guard(m_lock);
        return m_indices.size();
    }
    std::vector<std::int32_t> Indices() {
        std::lock_guard guard(m_lock);
        return m_indices;
    }
    std::vector<std::uint32_t> TimeFlags() {
        std::lock_guard guard(m_lock);
        return m_flags;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Messages() {
        std::lock_guard guard(m_lock);
        return m_messages;
    }
    std::vector<double> Rates() {
        std::lock_guard guard(m_lock);
        return m_rates;
    }
    // Waits until at least n switches are done; false after the guard time.
    bool WaitSwitches(size_t n) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, 10s, [&] { return m_indices.size() >= n; });
    }
    bool WaitMessages(size_t n) {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, 10s, [&] { return m_messages.size() >= n; });
    }
    // Switch n (from 0) stops after writing channel 0 until Release: a switch thread running
    // behind, that the clock overtakes in the middle of its half.
    void HoldAfterChannelZero(size_t n) {
        std::lock_guard guard(m_lock);
        m_holdAt = n;
    }
    // Waits until at least n switches are done or one is held; whether one is held.
    bool WaitSwitchesOrHeld(size_t n) {
        std::unique_lock guard(m_lock);
        m_changed.wait_for(guard, 10s, [&] { return m_held || m_indices.size() >= n; });
        return m_held;
    }
    void Release() {
        std::lock_guard guard(m_lock);
        m_holdAt = SIZE_MAX;
        m_changed.notify_all();
    }

private:
    static void Switch(std::int32_t index, const ASIOTime* time) {
        PatternHost& h = *s_current;
        const size_t n = h.Switches();
        const std::uint64_t first = n * static_cast<std::uint64_t>(h.size);
        for (size_t c = 0; c < h.outputs.size() / 2; ++c) {
            if (c == 1)
                h.HoldIfAsked(n);
            std::int32_t* half = h.outputs[2 * c + (index != 0 ? 1 : 0)];
            for (std::int32_t i = 0; i < h.size; ++i)
                half[i] = AsioHost::PatternSample(first + static_cast<std::uint64_t>(i),
                                                  static_cast<std::uint32_t>(c));
        }
        h.driver->outputReady();
        std::lock_guard guard(h.m_lock);
        h.m_indices.push_back(index);
        if (time)
            h.m_flags.push_back(time->timeInfo.flags);
        h.m_changed.notify_all();
    }
    static void BufferSwitch(std::int32_t index, ASIOBool) { Switch(index, nullptr); }
    static ASIOTime* SwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool) {
        Switch(index, time);
        return nullptr;
    }
    static void RateChanged(ASIOSampleRate rate) {
        std::lock_guard guard(s_current->m_lock);
        s_current->m_rates.push_back(rate);
    }
    static std::int32_t Message(std::int32_t selector, std::int32_t value, void*, double*) {
        PatternHost& h = *s_current;
        if (selector == kAsioSupportsTimeInfo)
            return h.timeInfoAnswer;
        std::lock_guard guard(h.m_lock);
        h.m_messages.emplace_back(selector, value);
        h.m_changed.notify_all();
        return selector == kAsioBufferSizeChange ? h.bufferSizeChangeAnswer.load() : 1;
    }

    void HoldIfAsked(size_t n) {
        std::unique_lock guard(m_lock);
        if (m_holdAt != n)
            return;
        m_held = true;
        m_changed.notify_all();
        m_changed.wait_for(guard, 10s, [&] { return m_holdAt != n; });
        m_held = false;
    }

    static inline PatternHost* s_current = nullptr;
    size_t m_holdAt = SIZE_MAX;
    bool m_held = false;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::int32_t> m_indices;
    std::vector<std::uint32_t> m_flags;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_messages;
    std::vector<double> m_rates;
};

class AsioStreamingTest : public LumenoMachineTest {
protected:
    void TearDown() override {
        if (driver && started)
            (*driver)->Asio()->disposeBuffers();
        LumenoMachineTest::TearDown();
    }

    // Boots the product, creates the driver and every output's buffers.
    void Prepare(std::int32_t size) {
        BootWith();
        AddDevice(1, Path());
        d = &Create();
        ASSERT_EQ(d->Asio()->init(nullptr), ASIOTrue);
        std::int32_t inputs = 0;
        std::int32_t outputs = 0;
        ASSERT_EQ(d->Asio()->getChannels(&inputs, &outputs), ASE_OK);
        ASSERT_GT(outputs, 0);
        std::vector<ASIOBufferInfo> infos;
        for (std::int32_t c = 0; c < outputs; ++c)
            infos.push_back({ASIOFalse, c, {}});
        host.driver = d->Asio();
        host.size = size;
        ASSERT_EQ(d->Asio()->createBuffers(infos.data(), outputs, size, &host.callbacks), ASE_OK);
        for (const ASIOBufferInfo& info : infos)
            for (void* half : info.buffers)
                host.outputs.push_back(static_cast<std::int32_t*>(half));
        started = true;
    }
    void Start() {
        machine->Tavrin().Log().Clear();
        ASSERT_EQ(d->Asio()->start(), ASE_OK);
        for (int k = 0; k < 2; ++k)
            events[k] = plat::ReferenceHandle<plat::EventObject>(d->halfEvents[k]);
        ASSERT_TRUE(events[0] && events[1]);
    }
    ULONG EventsSet() const { return events[0]->SetCount() + events[1]->SetCount(); }
    size_t KernelSets() const { return events[0]->KernelSetCount() + events[1]->KernelSetCount(); }
    // Moves the clock until `halves` switches are done, the host keeping up with every event.
    bool RunHalves(size_t halves, ULONG maxMs = 2000) {
        for (ULONG ms = 0; ms < maxMs && host.Switches() < halves; ++ms) {
            machine->Settle(1);
            if (!host.WaitSwitches(EventsSet()))
                return false;
        }
        return host.Switches() >= halves;
    }
    AsioHost::OutLogChecker::Totals CheckOutLog() {
        AsioHost::OutLogChecker checker;
        checker.Begin(static_cast<std::uint32_t>(host.outputs.size() / 2));
        for (const TavrinSim::OutPacket& p : machine->Tavrin().Log().Packets())
            checker.Check({p.frame, p.microframe, p.endpoint, p.setting, p.time, p.format,
                           p.bytes.data(), static_cast<ULONG>(p.bytes.size())});
        return checker.Result();
    }

    PatternHost host;
    LumenoDriver* d = nullptr;
    plat::Ref<plat::EventObject> events[2];
    bool started = false;
};

TEST_F(AsioStreamingTest, SwitchesAlternateFromEventOneAndTheSamplePositionCounts) {
    Prepare(512);
    Start();
    ASIOSamples position{9, 9};
    ASIOTimeStamp stamp{};
    // The simulated engine may already have entered half 1 while it started the stream.
    ASSERT_TRUE(host.WaitSwitches(EventsSet()));
    ASSERT_EQ(d->Asio()->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    EXPECT_EQ(position.lo, 512u * host.Switches());
    ASSERT_TRUE(RunHalves(1));
    EXPECT_EQ(events[1]->SetCount(), 1u); // the first wake is event 1's
    EXPECT_EQ(events[0]->SetCount(), 0u);
    ASSERT_TRUE(RunHalves(5));
    EXPECT_THAT(host.Indices(), ElementsAre(0, 1, 0, 1, 0));
    ASSERT_EQ(d->Asio()->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.lo, 5u * 512);
    EXPECT_EQ(d->Asio()->stop(), ASE_OK);
}

class AsioStreamingSizeTest : public AsioStreamingTest,
                              public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(AsioStreamingSizeTest, WhatTheHostWroteArrivesBitExact) {
    const std::int32_t size = GetParam();
    Prepare(size);
    Start();
    ASSERT_TRUE(RunHalves(8, 8 * 4096 / 48 + 500));
    ASSERT_EQ(d->Asio()->stop(), ASE_OK);
    // Every channel of every frame the device played is what the host wrote for that frame,
    // narrowed to the device's format; no frame skipped or repeated.
    const AsioHost::OutLogChecker::Totals totals = CheckOutLog();
    EXPECT_EQ(totals.mismatched, 0u);
    EXPECT_EQ(totals.discontinuities, 0u);
    EXPECT_GE(totals.verified, static_cast<std::uint64_t>(4 * size));
    EXPECT_EQ(totals.channels, 4u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, AsioStreamingSizeTest, ::testing::Values(64, 512, 4096));

// A switch thread that the kernel overtakes in the middle of a half: it has written channel 0
// when the clock runs on for the parameter's milliseconds, then it writes the other channels.
class AsioLateSwitchTest : public AsioStreamingTest, public ::testing::WithParamInterface<ULONG> {};

TEST_P(AsioLateSwitchTest, AHalfTheKernelReachesWhileTheHostWritesItIsNotPlayedTorn) {
    Prepare(64);
    Start();
    ASSERT_TRUE(RunHalves(8));
    const size_t held = host.Switches() + 1;
    host.HoldAfterChannelZero(held);
    bool isHeld = false;
    for (ULONG ms = 0; ms < 100 && !isHeld; ++ms) {
        machine->Settle(1);
        isHeld = host.WaitSwitchesOrHeld(EventsSet());
    }
    ASSERT_TRUE(isHeld);
    machine->Settle(GetParam());
    // The held switch and one for each event the kernel left signalled; the kernel's sets of an
    // event already signalled woke nobody.
    const size_t owed = held + 1 + events[0]->State() + events[1]->State();
    const size_t coalesced = KernelSets() - owed;
    host.Release();
    ASSERT_TRUE(host.WaitSwitches(owed));
    for (ULONG ms = 0; ms < 200 && host.Switches() < held + 12; ++ms) {
        machine->Settle(1);
        ASSERT_TRUE(host.WaitSwitches(KernelSets() - coalesced));
    }
    ASSERT_EQ(d->Asio()->stop(), ASE_OK);
    const AsioHost::OutLogChecker::Totals totals = CheckOutLog();
    // The kernel takes a half only once the host has reported it: the late half is played
    // whole or not at all (a gap), never with channel 0 from this switch and the others from the
    // switch two halves before.
    EXPECT_EQ(totals.mismatched, 0u);
    EXPECT_GE(totals.verified, 12 * 64u);
}

INSTANTIATE_TEST_SUITE_P(Lateness, AsioLateSwitchTest, ::testing::Values(1u, 2u, 3u, 6u));

// The bus completes one frame's transfers late (the parameters: frames from now, ms late): the
// stream plays a gap, and beyond the transfers in flight the transport finds its stream broken
// and starts it again, and the driver restarts the host's stream at its next report of half 1.
// The device plays every frame whole, or silence, and the host's frames again afterwards.
class AsioTransportLateTest : public AsioStreamingTest,
                              public ::testing::WithParamInterface<std::tuple<ULONG, ULONG>> {};

TEST_P(AsioTransportLateTest, AStreamWhoseTransfersCompleteLatePlaysNoFrameTorn) {
    const auto [offset, lateMs] = GetParam();
    Prepare(64);
    Start();
    ASSERT_TRUE(RunHalves(8));
    UsbSim::PortTiming timing = machine->Bus().Timing(3);
    const ULONG frame = machine->Bus().CurrentFrame();
    timing.latencySpikes = {{frame + offset, frame + offset, LONGLONG{lateMs} * 10'000}};
    machine->Bus().SetTiming(3, timing);
    ASSERT_TRUE(RunHalves(160, 4000));
    ASSERT_EQ(d->Asio()->stop(), ASE_OK);
    const AsioHost::OutLogChecker::Totals totals = CheckOutLog();
    EXPECT_EQ(totals.mismatched, 0u);
    EXPECT_GE(totals.dropouts, 1u);
    EXPECT_GE(totals.verified, 100 * 64u);
}

INSTANTIATE_TEST_SUITE_P(Spikes, AsioTransportLateTest,
                         ::testing::Combine(::testing::Values(1u, 3u), ::testing::Values(2u, 12u)));

TEST_F(AsioStreamingTest, SetSampleRateWhileRunningRestartsTheStreamAndReachesOneSwitch) {
    host.timeInfoAnswer = 1;
    Prepare(512);
    Start();
    ASSERT_TRUE(RunHalves(2));
    // The product runs at 48 kHz only: setting it again still stops and restarts the stream.
    // The restart's first half may be switched before setSampleRate returns, so the change is
    // looked for in every switch from the call on: exactly one of them reports it.
    const size_t before = host.Switches();
    ASSERT_EQ(d->Asio()->setSampleRate(48000.0), ASE_OK);
    EXPECT_THAT(host.Rates(), ElementsAre(48000.0));
    ASSERT_TRUE(RunHalves(host.Switches() + 3));
    const std::vector<std::uint32_t> flags = host.TimeFlags();
    ASSERT_GE(flags.size(), before + 3);
    for (size_t i = 0; i < before; ++i)
        EXPECT_EQ(flags[i] & kSampleRateChanged, 0u) << "switch " << i;
    const auto reported =
        std::count_if(flags.begin() + static_cast<std::ptrdiff_t>(before), flags.end(),
                      [](std::uint32_t f) { return (f & kSampleRateChanged) != 0; });
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(d->Asio()->setSampleRate(44100.0), ASE_NoClock);
    EXPECT_EQ(d->Asio()->stop(), ASE_OK);
}

TEST_F(AsioStreamingTest, ABufferSizeSetThroughAnotherHandleAsksTheHostToChange) {
    host.bufferSizeChangeAnswer = 0;
    Prepare(512);
    Start();
    ASSERT_TRUE(RunHalves(2));
    // A handle without an owner sets a new global size: the driver's channel gets status 0x10.
    HANDLE other = OpenControl();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    ULONG frames = 256;
    ASSERT_EQ(Property(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, KSPROPERTY_TYPE_SET, &frames,
                       sizeof(frames)),
              ERROR_SUCCESS);
    for (ULONG ms = 0; ms < 200 && host.Messages().size() < 2; ++ms) {
        machine->Settle(1);
        ASSERT_TRUE(host.WaitSwitches(EventsSet()));
    }
    EXPECT_THAT(host.Messages(), ElementsAre(std::pair{kAsioBufferSizeChange, 256},
                                             std::pair{kAsioResetRequest, 0}));
    EXPECT_EQ(d->Asio()->stop(), ASE_OK);
}

TEST_F(AsioStreamingTest, SurpriseRemovalMidStreamAsksAResetAndLaterCallsFail) {
    Prepare(512);
    ASSERT_EQ(d->Asio()->future(FourCharSelector("PT02"), nullptr), ASE_SUCCESS); // vendor mode
    Start();
    ASSERT_TRUE(RunHalves(3));
    machine->Unplug();
    ASSERT_TRUE(host.WaitMessages(2));
    EXPECT_THAT(host.Messages(), ElementsAre(std::pair{kAsioResetRequest, 0},
                                             std::pair{kVendorMessageDeviceEvent, 0}));
    // The device-event thread stopped the stream: its thread is gone and its events closed.
    ASSERT_NE(d->deviceEventThread, nullptr);
    ASSERT_EQ(WaitForSingleObject(d->deviceEventThread, 10'000), WAIT_OBJECT_0);
    machine->Settle();
    EXPECT_FALSE(d->initialized);
    EXPECT_EQ(d->bufferSwitchThread, nullptr);
    EXPECT_EQ(d->halfEvents[0], nullptr);
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(d->Asio()->getLatencies(&a, &b), ASE_HWMalfunction);
    EXPECT_EQ(d->Asio()->start(), ASE_HWMalfunction);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(d->Asio()->getSampleRate(&rate), ASE_HWMalfunction);
}

} // namespace
} // namespace LumenoTest
