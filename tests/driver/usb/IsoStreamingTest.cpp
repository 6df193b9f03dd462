// Isochronous streaming of the transport with recording callbacks in place of the runtime:
// packet sizing from the nominal rate, explicit feedback and captured sizes, packing of
// captured data, the lateness allowance, restarts, stopping and surprise removal.
#include "platform/usb/UsbAudioDescriptors.h"
#include "sim/tavrin/SampleFormat.h"
#include "tests/driver/usb/TransportFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace TransportTest;
using TavrinSim::PacketFault;
using TavrinSim::TavrinConfig;

namespace {

// What the runtime would be told, recorded. Playback buffers are filled with a marker byte so
// that the OUT log shows which transfers carried data.
class Recorder {
public:
    struct Period {
        ULONG start;
        ULONG frames;
        ULONG subStream;
        bool capture;
        ULONG status;
        ULONG planned;
        LONG allowance;
        ULONG effectiveRate;
        std::vector<UCHAR> data;
    };
    struct Fill {
        ULONG start;
        ULONG frames;
        ULONG subStream;
        ULONG previousStart;
        ULONG previousFrames;
    };

    UsbStreamCallbacks Callbacks() {
        return {FillPlayback, PlaybackDone, this, OnPeriod, this, OnRestart, this};
    }

    std::mutex lock;
    UsbTransport* transport = nullptr;
    ULONG playbackFrameBytes = 8;
    ULONG captureFrameBytes = 6;
    std::vector<Period> periods;
    std::vector<Fill> fills;
    std::vector<std::pair<ULONG, std::thread::id>> dones;
    int restarts = 0;

private:
    static void FillPlayback(PVOID context, ULONG start, ULONG frames, ULONG subStream,
                             PVOID* buffer, ULONG, ULONG previousStart, ULONG previousFrames) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock);
        self->fills.push_back({start, frames, subStream, previousStart, previousFrames});
        std::memset(*buffer, 0x5A, frames * self->playbackFrameBytes);
    }
    static void PlaybackDone(PVOID context, ULONG start, ULONG, ULONG, PVOID) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock);
        self->dones.emplace_back(start, std::this_thread::get_id());
    }
    static void OnPeriod(PVOID context, ULONG start, ULONG frames, ULONG subStream,
                         PVOID captureBuffer, ULONG status, ULONG planned, LONG allowance) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock);
        Period p{start,  frames,  subStream, captureBuffer != nullptr,
                 status, planned, allowance, self->transport->EffectiveRate(),
                 {}};
        if (captureBuffer != nullptr) {
            const auto* bytes = static_cast<const UCHAR*>(captureBuffer);
            p.data.assign(bytes, bytes + frames * self->captureFrameBytes);
        }
        self->periods.push_back(std::move(p));
    }
    static void OnRestart(PVOID context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard guard(self->lock);
        ++self->restarts;
    }
};

// Setting 1 on the capture interface too.
constexpr UsbProductRecord kCaptureRecord = {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1};

class IsoStreamingTest : public TransportFixture {
protected:
    void Start(ULONG rate = 48000, const UsbProductRecord& record = kProductRecord,
               LONG allowance = 3) {
        recorder.transport = transport.get();
        ASSERT_EQ(transport->Configure(&record), STATUS_SUCCESS);
        ASSERT_EQ(transport->IsHighSpeed() ? transport->ApplyRate(rate, true)
                                           : transport->SetRate(rate, true),
                  STATUS_SUCCESS);
        transport->SetLatenessAllowance(allowance);
        transport->SetWantedSamplesPerTransfer(1);
        const NTSTATUS status = transport->StartWithCallbacks(recorder.Callbacks(), 0);
        ASSERT_TRUE(NT_SUCCESS(status)) << std::hex << status;
        ASSERT_TRUE(transport->IsStreaming());
    }
    void TearDown() override {
        if (transport) {
            transport->StopStreaming();
            transport->Unconfigure();
        }
        TransportFixture::TearDown();
    }
    size_t Periods() {
        std::lock_guard guard(recorder.lock);
        return recorder.periods.size();
    }
    // Advances a millisecond at a time until `count` period callbacks have come.
    void RunPeriods(size_t count) {
        for (int guard = 0; Periods() < count && guard < 1'000'000; ++guard)
            AdvanceMs(1);
    }
    // Frames of each OUT packet of the playback endpoint, in order.
    std::vector<ULONG> OutFrames() const {
        std::vector<ULONG> frames;
        for (const TavrinSim::OutPacket& p : device->Log().Packets())
            frames.push_back(static_cast<ULONG>(p.bytes.size()) / recorder.playbackFrameBytes);
        return frames;
    }

    // Capture (the master), playback (its slave) and feedback, broken by a transfer that fails
    // with a bad start frame: the streaming flag is down, the broken stream's transfers still out.
    void StartAndBreak() {
        Plug(TavrinConfig::WithCapture(3));
        Start(48000, kCaptureRecord);
        RunPeriods(50);
        tap->FailIsoStartFrames(1);
        for (int i = 0; i < 50 && transport->IsStreaming(); ++i)
            AdvanceMs(1);
        ASSERT_FALSE(transport->IsStreaming());
        ASSERT_GT(bus->PendingUrbs(kPort), 0u) << "the broken stream's transfers are out";
    }

    Recorder recorder;
};

TEST_F(IsoStreamingTest, At44100WithoutFeedbackEveryTenthPacketCarries45Frames) {
    TavrinConfig config;
    config.rates = {44100};
    config.feedbackEndpoint = false;
    Plug(config);
    Start(44100);
    EXPECT_EQ(transport->TransfersInFlight(), 10u); // 7 + the allowance of 3
    RunPeriods(1000);
    EXPECT_EQ(transport->GetSamplePosition(), 44100u);

    const std::vector<ULONG> frames = OutFrames();
    ASSERT_GE(frames.size(), 1000u);
    for (size_t i = 0; i + 10 <= frames.size(); ++i) {
        const auto longer = std::count(frames.begin() + i, frames.begin() + i + 10, 45u);
        ASSERT_EQ(longer, 1) << "packets " << i << " .. " << i + 9;
    }
    for (ULONG f : frames)
        ASSERT_TRUE(f == 44 || f == 45) << f;
    // The periods report what each transfer carried.
    std::lock_guard guard(recorder.lock);
    for (const Recorder::Period& p : recorder.periods) {
        EXPECT_FALSE(p.capture);
        EXPECT_EQ(p.frames, p.planned);
        EXPECT_EQ(p.allowance, 3); // as set: nothing came late
    }
}

TEST_F(IsoStreamingTest, ThePlaybackMastersStartUpIsSilentWithoutFillsOrSlave) {
    TavrinConfig config;
    config.feedbackEndpoint = false;
    Plug(config);
    Start();
    const ULONG transfers = transport->TransfersInFlight();
    // Before the first completion every transfer in flight is a silent start-up transfer.
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_TRUE(recorder.fills.empty());
        EXPECT_TRUE(recorder.dones.empty());
    }
    RunPeriods(50);
    const std::vector<TavrinSim::OutPacket> packets = device->Log().Packets();
    ASSERT_GT(packets.size(), transfers + 10);
    for (size_t i = 0; i < packets.size(); ++i) {
        const bool silent = std::all_of(packets[i].bytes.begin(), packets[i].bytes.end(),
                                        [](UCHAR b) { return b == 0; });
        EXPECT_EQ(silent, i < transfers) << "packet " << i;
    }
    // Only the master's pipe carried isochronous URBs: one per transfer, no slave.
    std::lock_guard guard(recorder.lock);
    ASSERT_FALSE(recorder.fills.empty());
    for (size_t i = 1; i < recorder.fills.size(); ++i) {
        EXPECT_EQ(recorder.fills[i].start, recorder.fills[i - 1].start + 1);
        EXPECT_EQ(recorder.fills[i].previousStart, recorder.fills[i].start - 1);
        EXPECT_EQ(recorder.fills[i].previousFrames, recorder.fills[i - 1].frames);
    }
    EXPECT_EQ(Sent(URB_FUNCTION_ISOCH_TRANSFER), recorder.fills.size() + transfers);
}

TEST_F(IsoStreamingTest, FeedbackIsTakenOnlyNearTheNominalRate) {
    struct Case {
        const char* name;
        ULONG value; // 10.14 samples per frame
        ULONG expectedRate;
        ULONG frames; // of every packet once it is taken
    };
    const Case cases[] = {
        {"49 samples a frame", 49u << 14, 49000, 49},
        {"51 samples a frame is ignored", 51u << 14, 48000, 48},
        {"45 samples a frame is ignored", 45u << 14, 48000, 48},
        {"46 samples a frame", 46u << 14, 46000, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavrinConfig config;
        config.faults.feedbackValue = c.value;
        Plug(config);
        Start();
        RunPeriods(100);
        EXPECT_EQ(transport->EffectiveRate(), c.expectedRate);
        const std::vector<ULONG> frames = OutFrames();
        ASSERT_GT(frames.size(), 60u);
        for (size_t i = frames.size() - 20; i < frames.size(); ++i)
            EXPECT_EQ(frames[i], c.frames);
        Unplug();
        recorder.periods.clear();
    }
}

TEST_F(IsoStreamingTest, ADeviceClockAt48100MovesTheEffectiveRate) {
    const double ppm = (48100.0 / 48000.0 - 1) * 1e6;
    struct Case {
        const char* name;
        bool highSpeed;
        bool explicitFeedback;
    };
    const Case cases[] = {
        {"explicit feedback", false, true},
        {"captured packet sizes", false, false},
        // Microframes: the ring must have seen 32 packets before it is believed.
        {"captured packet sizes at high speed, no feedback endpoint", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavrinConfig config = c.explicitFeedback ? TavrinConfig() : TavrinConfig::WithCapture(3);
        if (c.highSpeed) {
            const std::vector<TavrinSim::CaptureStream> captures = config.captures;
            config = TavrinConfig::HighSpeed();
            config.captures = captures;
            config.feedbackEndpoint = false;
        }
        config.driftPpm = ppm;
        Plug(config);
        const UsbProductRecord record = {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1};
        Start(48000, record);
        ASSERT_EQ(transport->IsHighSpeed(), c.highSpeed);
        const ULONG packetsPerSecond = c.highSpeed ? 8000 : 1000;
        RunPeriods(2000);
        EXPECT_NEAR(transport->EffectiveRate(), 48100.0, 5.0);
        // The playback packets follow: 48100 frames over the last second of packets.
        const std::vector<ULONG> frames = OutFrames();
        ASSERT_GT(frames.size(), packetsPerSecond * 3 / 2);
        ULONG64 sum = 0;
        for (size_t i = frames.size() - packetsPerSecond; i < frames.size(); ++i)
            sum += frames[i];
        EXPECT_NEAR(static_cast<double>(sum), 48100.0, 10.0);
        Unplug();
        recorder.periods.clear();
    }
}

// Capture master with two 2-channel streams (3-byte samples) and the playback slave.
class CaptureStreamingTest : public IsoStreamingTest {
protected:
    void StartCapture(TavrinConfig config) {
        config.capturePattern = TavrinSim::CapturePattern::Ramp;
        Plug(config);
        const UsbProductRecord record = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
        Start(48000, record);
    }
    // Checks every captured frame of a sub-stream against the device's ramp: each frame holds
    // consecutive values on all channels in order; silent transfers hold zeros.
    void CheckRamp(ULONG subStream, const std::vector<ULONG>& silentStarts) {
        const TavrinSim::SampleFormat format{2, 3, 24};
        std::lock_guard guard(recorder.lock);
        std::optional<LONG> next;
        size_t checked = 0;
        for (const Recorder::Period& p : recorder.periods) {
            if (!p.capture || p.subStream != subStream)
                continue;
            const bool silent =
                std::find(silentStarts.begin(), silentStarts.end(), p.start) != silentStarts.end();
            for (ULONG f = 0; f < p.frames; ++f) {
                const UCHAR* frame = p.data.data() + f * format.FrameBytes();
                const LONG left = TavrinSim::DecodeSample(frame, format);
                const LONG right = TavrinSim::DecodeSample(frame + 3, format);
                if (silent) {
                    // A failed packet loses its frames on the device: the count goes on after.
                    ASSERT_EQ(left, 0);
                    ASSERT_EQ(right, 0);
                    next.reset();
                    continue;
                }
                if (next) {
                    ASSERT_EQ(left, *next) << "start " << p.start << " frame " << f;
                }
                ASSERT_EQ(right - left, 1 << 8) << "start " << p.start << " frame " << f;
                next = left + 1;
                ++checked;
            }
        }
        EXPECT_GT(checked, 1000u);
    }
};

TEST_F(CaptureStreamingTest, MissingPacketsBecomeSilenceWithStatusBit8AndNoRateEstimate) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2, 2);
    config.driftPpm = 2000;
    StartCapture(config);
    ASSERT_EQ(transport->TransfersInFlight(), 10u);
    const ULONG first = bus->CurrentFrame() + 60;
    TavrinSim::TavrinFaults faults;
    faults.packetFaults = {{0x83, first, first, PacketFault::Kind::Empty},
                           {0x83, first + 2, first + 2, PacketFault::Kind::Failed}};
    device->SetFaults(faults);
    RunPeriods(2 * 400);
    CheckRamp(0, {first, first + 2});
    CheckRamp(1, {});

    std::lock_guard guard(recorder.lock);
    std::vector<const Recorder::Period*> main;
    for (const Recorder::Period& p : recorder.periods) {
        if (p.capture && p.subStream == 0)
            main.push_back(&p);
    }
    int silent = 0;
    for (size_t i = 1; i < main.size(); ++i) {
        const Recorder::Period& p = *main[i];
        if (p.start != first && p.start != first + 2)
            continue;
        ++silent;
        EXPECT_TRUE(p.frames == 48 || p.frames == 49) << p.frames;
        EXPECT_NE(p.status & UsbTransport::CaptureFailed, 0u);
        EXPECT_EQ(p.effectiveRate, main[i - 1]->effectiveRate) << "no estimate from it";
    }
    EXPECT_EQ(silent, 2);
    // The playback slave follows the captured sizes: its transfers end and are released.
    EXPECT_GT(recorder.dones.size(), 350u);
    EXPECT_GT(recorder.fills.size(), 350u);
}

TEST_F(CaptureStreamingTest, APacketWithAPartialFrameIsPackedAsWholeFrames) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2, 2);
    StartCapture(config);
    const ULONG first = bus->CurrentFrame() + 40;
    TavrinSim::TavrinFaults faults;
    faults.packetFaults = {{0x83, first, first + 20, PacketFault::Kind::PartialFrame}};
    device->SetFaults(faults);
    RunPeriods(2 * 300);
    // Channel order and the count hold through every frame of and after the partial packets.
    CheckRamp(0, {});
    CheckRamp(1, {});
}

TEST_F(IsoStreamingTest, LatenessRaisesTheAllowanceAtOnceAndItFallsAfter300000Frames) {
    TavrinConfig config;
    config.outLogWindow = 16;
    Plug(config);
    Start();
    ASSERT_EQ(transport->LatenessAllowance(), 3);
    // Past the first 5000 frames the window counts; one transfer 4 ms late.
    RunPeriods(6000);
    const ULONG spike = bus->CurrentFrame() + 20;
    UsbSim::PortTiming timing = bus->Timing(kPort);
    timing.latencySpikes = {{spike, spike, 4 * 10'000}};
    bus->SetTiming(kPort, timing);
    AdvanceMs(40);
    EXPECT_EQ(transport->LatenessAllowance(), 5);
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_EQ(recorder.restarts, 0);
        EXPECT_EQ(recorder.periods.back().allowance, 5);
    }
    const size_t raisedAt = Periods();
    RunPeriods(raisedAt + 299'900);
    EXPECT_EQ(transport->LatenessAllowance(), 5);
    RunPeriods(raisedAt + 300'100);
    EXPECT_EQ(transport->LatenessAllowance(), 1);
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.restarts, 0);
}

// However late the completions, the allowance stays within the bound that the engine's products
// of it can hold: a first start-up completion 1.5 s late does not make it 1500 frames.
TEST_F(IsoStreamingTest, TheAllowanceStaysWithinItsBoundHoweverLateTheCompletions) {
    Plug();
    UsbSim::PortTiming timing = bus->Timing(kPort);
    timing.isoLatency = 1'500 * 10'000;
    bus->SetTiming(kPort, timing);
    Start(48000, kProductRecord, 0);
    AdvanceMs(1'600);
    EXPECT_GT(transport->LatenessAllowance(), 3);
    EXPECT_LE(transport->LatenessAllowance(), UsbTransport::MaxLatenessAllowance);
}

TEST_F(IsoStreamingTest, UnderrunBadStartFrameAndSynchronousCompletionEachRestartOnce) {
    enum class Fault { Underrun, BadStartFrame, Synchronous };
    for (Fault fault : {Fault::Underrun, Fault::BadStartFrame, Fault::Synchronous}) {
        SCOPED_TRACE(static_cast<int>(fault));
        Plug();
        Start();
        RunPeriods(100);
        UsbSim::PortTiming timing = bus->Timing(kPort);
        switch (fault) {
        case Fault::Underrun:
            timing.latencySpikes = {
                {bus->CurrentFrame() + 5, bus->CurrentFrame() + 5, 12 * 10'000}};
            bus->SetTiming(kPort, timing);
            break;
        case Fault::BadStartFrame:
            tap->FailIsoStartFrames(1);
            break;
        case Fault::Synchronous:
            timing.synchronousIsoCompletions = 1;
            bus->SetTiming(kPort, timing);
            break;
        }
        AdvanceMs(100);
        EXPECT_FALSE(transport->IsStreaming());
        {
            std::lock_guard guard(recorder.lock);
            EXPECT_EQ(recorder.restarts, 1);
        }
        EXPECT_EQ(transport->TakeStatus(), 0u);
        transport->StopStreaming();
        EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
        Unplug();
        recorder.restarts = 0;
        recorder.periods.clear();
    }
}

// The runtime answers a broken stream with a start, without a stop first. The broken stream's
// transfers are still out then: the start ends them before it sets up the new stream, whose
// periods then follow frame by frame, and nothing of the broken one is left behind.
TEST_F(IsoStreamingTest, AStartAfterACompletionBrokeTheStreamEndsTheBrokenOneFirst) {
    ASSERT_NO_FATAL_FAILURE(StartAndBreak());
    {
        std::lock_guard guard(recorder.lock);
        ASSERT_EQ(recorder.restarts, 1);
        recorder.periods.clear();
    }
    ASSERT_TRUE(NT_SUCCESS(transport->StartWithCallbacks(recorder.Callbacks(), 0)));
    // The new master's transfers and the two feedback transfers, nothing else.
    EXPECT_EQ(bus->PendingUrbs(kPort), transport->TransfersInFlight() + 2);
    RunPeriods(200);
    EXPECT_TRUE(transport->IsStreaming());
    std::lock_guard guard(recorder.lock);
    EXPECT_EQ(recorder.restarts, 1);
    ASSERT_GE(recorder.periods.size(), 200u);
    for (size_t i = 1; i < recorder.periods.size(); ++i)
        ASSERT_EQ(recorder.periods[i].start, recorder.periods[i - 1].start + 1) << i;
}

TEST_F(IsoStreamingTest, AStopWhoseCancelCompletesOnTheStoppingThreadReturns) {
    TavrinConfig config;
    config.feedbackEndpoint = false;
    Plug(config);
    Start();
    RunPeriods(20);
    // Every master transfer ends inside the cancel, on this thread: no virtual time passes.
    const LONGLONG before = NtSim::Now();
    transport->StopStreaming();
    EXPECT_EQ(NtSim::Now(), before);
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    EXPECT_EQ(context.Holders(), 0);
}

TEST_F(IsoStreamingTest, SurpriseRemovalEndsEveryTransferAndReleasesTheRemoveLock) {
    Plug(TavrinConfig::WithCapture(3));
    Start(48000, kCaptureRecord);
    RunPeriods(50);
    EXPECT_GT(context.Holders(), 10);
    bus->Unplug(kPort);
    AdvanceMs(20);
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(context.Holders(), 0);
    transport->StopStreaming();
}

TEST_F(IsoStreamingTest, TransfersWithoutTheRemoveLockEndUnsent) {
    Plug();
    Start();
    RunPeriods(20);
    context.BeginRemoval();
    AdvanceMs(30);
    EXPECT_EQ(context.Holders(), 0);
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
}

TEST_F(IsoStreamingTest, AStartThatCannotAllocateATransferSendsNothingOfTheMaster) {
    TavrinConfig config;
    config.feedbackEndpoint = false;
    Plug(config);
    recorder.transport = transport.get();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    transport->SetLatenessAllowance(3);
    tap->ClearLog();
    {
        NtSim::ScopedPoolFault fault(UsbTransferTag, NtSim::FaultPlan::Nth(5));
        EXPECT_EQ(transport->StartWithCallbacks(recorder.Callbacks(), 0),
                  STATUS_INSUFFICIENT_RESOURCES);
    }
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(Sent(URB_FUNCTION_ISOCH_TRANSFER), 0u);
    EXPECT_EQ(context.Holders(), 0);
    // The next start has everything.
    EXPECT_TRUE(NT_SUCCESS(transport->StartWithCallbacks(recorder.Callbacks(), 0)));
    RunPeriods(10);
}

// A start that fails after it has sent its feedback transfers (here the frame query's IRP cannot
// be allocated) reports the failure with nothing left running: the runtime takes it as not
// started and will neither stop it nor start it again while it seems to stream.
TEST_F(IsoStreamingTest, AStartThatFailsAfterSendingFeedbackLeavesNothingRunning) {
    Plug();
    recorder.transport = transport.get();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    transport->SetLatenessAllowance(3);
    tap->ClearLog();
    {
        // Two pipe resets and the two feedback transfers come first.
        NtSim::ScopedPoolFault fault(PoolTag("Irp "), NtSim::FaultPlan::Nth(5));
        EXPECT_EQ(transport->StartWithCallbacks(recorder.Callbacks(), 0),
                  STATUS_INSUFFICIENT_RESOURCES);
    }
    EXPECT_EQ(Sent(URB_FUNCTION_ISOCH_TRANSFER), 2u);
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    EXPECT_EQ(context.Holders(), 0);
    EXPECT_TRUE(NT_SUCCESS(transport->StartWithCallbacks(recorder.Callbacks(), 0)));
    RunPeriods(10);
}

// A start broken by its own first transfer while the others are still to be sent (it completes
// inside its submission with a bad start frame and its slave cannot be allocated, as a removal
// breaks a start) reports failure and leaves nothing behind: the runtime does not stop a start
// that failed, and the device's stop only unconfigures the transport.
TEST_F(IsoStreamingTest, AStartBrokenByItsOwnFirstTransferLeavesNothingBehind) {
    TavrinConfig config = TavrinConfig::WithCapture(3);
    config.feedbackEndpoint = false;
    Plug(config);
    recorder.transport = transport.get();
    ASSERT_EQ(transport->Configure(&kCaptureRecord), STATUS_SUCCESS);
    ASSERT_EQ(transport->SetRate(48000, true), STATUS_SUCCESS);
    transport->SetLatenessAllowance(3);
    tap->FailIsoStartFrames(1);
    {
        // The ten master transfers come first, then the slave of the first.
        NtSim::ScopedPoolFault fault(UsbTransferTag, NtSim::FaultPlan::Nth(11));
        EXPECT_FALSE(NT_SUCCESS(transport->StartWithCallbacks(recorder.Callbacks(), 0)));
    }
    EXPECT_EQ(recorder.restarts, 1);
    EXPECT_FALSE(transport->IsStreaming());
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    EXPECT_EQ(context.Holders(), 0);
    transport->Unconfigure();
    for (ULONG tag : {UsbTransferTag, UsbUrbTag, UsbDataTag, UsbPipeTag})
        EXPECT_EQ(NtSim::PoolStats(tag).liveBlocks, 0u) << NtSim::TagName(tag);
}

// The runtime unconfigures the transport when the device stops, also when a completion has
// broken the stream and no stop came since: the broken stream's transfers end first and nothing
// of them stays allocated.
TEST_F(IsoStreamingTest, UnconfigureEndsAStreamThatACompletionBroke) {
    ASSERT_NO_FATAL_FAILURE(StartAndBreak());
    transport->Unconfigure();
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    EXPECT_EQ(context.Holders(), 0);
    for (ULONG tag : {UsbTransferTag, UsbUrbTag, UsbDataTag, UsbPipeTag})
        EXPECT_EQ(NtSim::PoolStats(tag).liveBlocks, 0u) << NtSim::TagName(tag);
}

TEST_F(IsoStreamingTest, AtHighSpeedRequestsGoOutRightAfterAMasterCompletion) {
    Plug(TavrinConfig::HighSpeed());
    Start();
    RunPeriods(20);
    tap->ClearLog();
    UCHAR rate[4] = {};
    const LONGLONG called = NtSim::Now();
    ASSERT_EQ(transport->ClassCurRequest(USB_AUDIO2_CS_SAM_FREQ_CONTROL << 8,
                                         static_cast<USHORT>(device->Layout().clockSourceId << 8),
                                         rate, sizeof(rate), false),
              STATUS_SUCCESS);
    EXPECT_EQ(UsbReadLe32(rate), 48000u);
    const std::vector<UsbSim::UrbTap::Entry> log = tap->Log();
    auto request = std::find_if(log.begin(), log.end(), [](const auto& e) {
        return e.function == URB_FUNCTION_CLASS_INTERFACE;
    });
    ASSERT_NE(request, log.end());
    EXPECT_GT(request->time, called);
    // A master transfer was sent again at that very time, just before.
    EXPECT_TRUE(std::any_of(log.begin(), request, [&](const auto& e) {
        return e.function == URB_FUNCTION_ISOCH_TRANSFER && e.time == request->time;
    }));
}

} // namespace
