// The audio client manager on the real engine, driven by the transport stand-in once per virtual
// millisecond: render data reaching the device bit-exact, the render credit, restarts, capture
// buffers and their ring, ASIO halves, the stream's start and stop, rates, stale clients, bad
// input, failing allocations and the allocation-free cycle.
#include "tests/driver/engine/ClientStandIns.h"
#include "tests/driver/engine/TransportStandIn.h"

#include <cstring>
#include <functional>
#include <memory>

using namespace EngineTest;

namespace {

constexpr ULONG ProductExtraLead = 150; // lateness allowance 3 x the per-rate value 50

class AudioClientManagerTest : public NtTest::KernelTest {
protected:
    void SetUp() override {
        NtTest::KernelTest::SetUp();
        manager.SetOwner(&owner);
    }

    void Configure(const DeviceLayout& device, LONG generation) {
        layout = device;
        StreamConfig config = layout.Config(generation);
        ASSERT_EQ(engine.SetStreamConfig(&config), S_OK);
    }
    void StartTransport(TransportStandIn::Options options = {}) {
        StreamConfig config;
        engine.GetStreamConfig(&config);
        transport = std::make_unique<TransportStandIn>(engine, config, options);
        transport->Start();
    }
    static void RunMs(LONGLONG ms) { NtSim::Advance(std::chrono::milliseconds(ms)); }

    // Channel c of absolute frame f of what the device received on a 4-channel 16-bit stream.
    USHORT Sent(ULONG64 f, ULONG c) const {
        const std::vector<BYTE>& sent = transport->Sent(0);
        const size_t at = (f * 4 + c) * 2;
        return static_cast<USHORT>(sent.at(at) | sent.at(at + 1) << 8);
    }
    // The first frame from `from` on, among `count`, where the device did not receive
    // expected(n, c) for frame from + n; -1 when all match.
    LONG64 FirstMismatch(ULONG64 from, ULONG64 count,
                         const std::function<USHORT(ULONG64, ULONG)>& expected) const {
        for (ULONG64 n = 0; n < count; ++n)
            for (ULONG c = 0; c < 4; ++c)
                if (Sent(from + n, c) != expected(n, c))
                    return static_cast<LONG64>(n);
        return -1;
    }

    FakeRuntime runtime;
    IsoStreamEngine engine{&runtime};
    AudioClientManager manager{&engine};
    RecordingOwner owner;
    DeviceLayout layout;
    std::unique_ptr<TransportStandIn> transport;
};

TEST_F(AudioClientManagerTest, RenderSamplesReachTheDeviceBitExactFromTheDevicePosition) {
    Configure(ProductLayout(), 0);
    engine.SetStartDelayMs(15);
    RenderPinStandIn pin(manager, 64);
    ASSERT_EQ(pin.Open(), S_OK);
    StartTransport();
    pin.feeding = true;
    pin.Feed();
    RunMs(200);

    // Clients are first served in the 15th cycle: the read position is then 15 x 48 frames.
    const ULONG64 start = 15 * 48 + 50 + ProductExtraLead;
    EXPECT_EQ(FirstMismatch(0, start, [](ULONG64, ULONG) { return USHORT{0}; }), -1);
    EXPECT_EQ(FirstMismatch(start, 8000, RenderSample), -1);
    EXPECT_EQ(pin.status, 0u);
    EXPECT_GT(pin.periods, 100);
}

// The first buffer is written in the first period, at the device position, and with the credit
// of one period the next goes in at once; after that each buffer waits until a period has drained.
TEST_F(AudioClientManagerTest, RenderBuffersWaitUntilAPeriodHasDrained) {
    Configure(ProductLayout(), 0);
    RenderPinStandIn pin(manager, 64);
    ASSERT_EQ(pin.Open(), S_OK);
    StartTransport();

    EXPECT_EQ(pin.QueueNext(), E_PENDING); // not placed yet
    EXPECT_EQ(runtime.Requests(), (std::vector<ULONG>{1, 2}));
    EXPECT_TRUE(pin.client->IsBusy());
    struct Step {
        HRESULT queued; // QueueRenderBuffer of the next buffer after the period
        int periods;    // written buffers reported so far
        LONG position;  // the client's next frame
    };
    const LONG device = 48 + 50 + ProductExtraLead;
    RunMs(1);
    EXPECT_EQ(pin.periods, 1);
    EXPECT_FALSE(pin.client->IsBusy());
    EXPECT_EQ(pin.client->GetPosition(), device + 64);
    EXPECT_EQ(pin.QueueNext(), S_OK);
    EXPECT_EQ(pin.client->GetPosition(), device + 128);
    const Step steps[] = {
        {E_PENDING, 1, device + 128},
        {E_PENDING, 2, device + 192},
        {E_PENDING, 3, device + 256},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(pin.QueueNext(), step.queued);
        EXPECT_EQ(pin.periods, step.periods);
        EXPECT_EQ(pin.client->GetPosition(), step.position);
        RunMs(1);
    }
    RunMs(20);
    EXPECT_EQ(FirstMismatch(device, 5 * 64, RenderSample), -1);
}

// A render pin whose buffers stopped coming for longer than its lead finds itself behind the
// device when they come again: the buffers it is owed for the periods it missed are written at
// once, each skipping its frames, until it is ahead of the device again, and from then on its
// buffers play one after another (a writer that stayed behind would leave the device silent).
TEST_F(AudioClientManagerTest, ARenderPinBehindTheDeviceCatchesUpWithTheBuffersItIsOwed) {
    Configure(ProductLayout(), 0);
    RenderPinStandIn pin(manager, 64);
    ASSERT_EQ(pin.Open(), S_OK);
    StartTransport();
    pin.feeding = true;
    pin.Feed();
    RunMs(10);
    pin.feeding = false;
    RunMs(12);
    const ULONG64 resumedAt = pin.queuedFrames;
    pin.feeding = true;
    pin.Feed();
    RunMs(40);
    EXPECT_EQ(pin.status & StreamClientListener::StatusDataLost,
              StreamClientListener::StatusDataLost);

    // From some buffer of the resumed feed on, the buffers reach the device whole, one after
    // another.
    const ULONG64 frames = transport->Sent(0).size() / 8;
    ULONG64 first = frames, resumed = resumedAt;
    for (; resumed < resumedAt + 4 * 64 && first == frames; resumed += 64)
        for (ULONG64 f = 18 * 48; f < frames && first == frames; ++f)
            if (Sent(f, 0) == RenderSample(resumed, 0))
                first = f;
    ASSERT_LT(first, frames) << "no buffer of the resumed feed reached the device";
    resumed -= 64;
    EXPECT_EQ(FirstMismatch(first, 8 * 64,
                            [&](ULONG64 n, ULONG c) { return RenderSample(resumed + n, c); }),
              -1);
}

TEST_F(AudioClientManagerTest, RestartFlagMarksRenderClientsWithoutARefill) {
    Configure(ProductLayout(), 0);
    RenderPinStandIn pin(manager, 64);
    ASSERT_EQ(pin.Open(), S_OK);
    StartTransport();
    pin.QueueNext();
    RunMs(1);
    pin.QueueNext();
    ASSERT_EQ(pin.QueueNext(), E_PENDING);
    const int periods = pin.periods;
    const LONG position = pin.client->GetPosition();

    transport->nextFlags = IsoStreamEngine::RestartFlag;
    RunMs(1);
    EXPECT_TRUE(pin.client->IsRestartPending());
    EXPECT_EQ(pin.periods, periods);
    EXPECT_TRUE(pin.client->IsBusy());
    EXPECT_EQ(pin.client->GetPosition(), position);
}

// Host sample c of capture frame n in a 32-bit buffer: the 24-bit device sample, left-aligned.
void ExpectCaptured(const std::vector<BYTE>& buffer, ULONG firstFrame, ULONG64 captureFrame,
                    ULONG count) {
    for (ULONG i = 0; i < count; ++i)
        for (ULONG c = 0; c < 2; ++c) {
            const BYTE* sample = &buffer[((firstFrame + i) * 2 + c) * 4];
            const BYTE expected[4] = {
                0, TransportStandIn::CaptureByte(0, captureFrame + i, 3 * c),
                TransportStandIn::CaptureByte(0, captureFrame + i, 3 * c + 1),
                TransportStandIn::CaptureByte(0, captureFrame + i, 3 * c + 2)};
            ASSERT_EQ(std::memcmp(sample, expected, 4), 0)
                << "host frame " << firstFrame + i << " channel " << c;
        }
}

TEST_F(AudioClientManagerTest, CaptureFramesBeyondAFullBufferStartTheNextOne) {
    Configure(DuplexLayout(), 0);
    CapturePinStandIn pin(manager, 100);
    ASSERT_EQ(pin.Open(), S_OK);
    StartTransport();
    ASSERT_EQ(pin.Start(), S_OK);
    RunMs(5); // 240 frames: two full buffers, 40 frames into the third
    ASSERT_EQ(pin.filled.size(), 3u);
    ExpectCaptured(pin.filled[0], 0, 0, 100);
    ExpectCaptured(pin.filled[1], 0, 100, 100); // 44 of them waited in the ring
    ExpectCaptured(pin.filled[2], 0, 200, 40);
    EXPECT_EQ(pin.filled[2][40 * 8], 0xEE);
    EXPECT_EQ(pin.status, 0u);
}

TEST_F(AudioClientManagerTest, AFullCaptureRingReportsOverflowAndDropsOnlyTheExcess) {
    Configure(DuplexLayout(), 0);
    CapturePinStandIn pin(manager, 100);
    ASSERT_EQ(pin.Open(), S_OK);
    StartTransport();
    ASSERT_EQ(pin.Start(), S_OK);
    pin.takeBuffers = false;
    RunMs(5); // buffer full after 100 frames; the ring holds 99 of the 140 after them
    EXPECT_EQ(pin.status, StreamClientListener::StatusOverflow);
    EXPECT_EQ(pin.client->RingFill(), 99u);
    ASSERT_EQ(pin.HandOver(), S_OK);
    RunMs(1); // its last frame is the first of cycle 6
    ExpectCaptured(pin.filled[0], 0, 0, 100);
    ExpectCaptured(pin.filled[1], 0, 100, 99);
    ExpectCaptured(pin.filled[1], 99, 5 * 48, 1);
}

// An ASIO client on the product (no capture) counts its capture halves; each output half is
// written in the period that completes the capture half it was handed over with.
TEST_F(AudioClientManagerTest, AsioHalvesGoInWithTheirCaptureHalfAndAMissingOneIsSkipped) {
    Configure(ProductLayout(), 0);
    AsioChannelStandIn channel(manager, 96, 4);
    ASSERT_EQ(channel.Open(), S_OK);
    channel.skip = {false, false, true};
    StartTransport();
    ASSERT_EQ(channel.Start(), S_OK);
    struct Step {
        ULONG pendingState; // after the cycle
        ULONG status;
    };
    // A half handed over when its capture half completes goes in within the same period.
    const Step steps[] = {
        {AsioStreamClient::PendingWritten, 0}, // 1: placed, half 0 written at once
        {AsioStreamClient::PendingWritten, 0}, // 2
        {AsioStreamClient::PendingWritten, 0}, // 3: capture half done, half 1 handed over
        {AsioStreamClient::PendingWritten, 0}, // 4
        {AsioStreamClient::PendingNone, 0},    // 5: half 2 missing
        {AsioStreamClient::PendingNone, 0},    // 6
        {AsioStreamClient::PendingWritten, StreamClientListener::StatusDataLost}, // 7: skipped,
                                                                                  // half 3 in
        {AsioStreamClient::PendingWritten, StreamClientListener::StatusDataLost}, // 8
        {AsioStreamClient::PendingWritten, StreamClientListener::StatusDataLost}, // 9: half 4
    };
    ULONG cycle = 1;
    for (const Step& step : steps) {
        RunMs(1);
        EXPECT_EQ(channel.client->PendingState(), step.pendingState) << "cycle " << cycle;
        EXPECT_EQ(channel.status, step.status) << "cycle " << cycle;
        ++cycle;
    }
    RunMs(10);
    const ULONG64 start = 48 + 50 + ProductExtraLead;
    EXPECT_EQ(FirstMismatch(start, 192, RenderSample), -1);
    EXPECT_EQ(FirstMismatch(start + 192, 96, [](ULONG64, ULONG) { return USHORT{0}; }), -1);
    EXPECT_EQ(
        FirstMismatch(start + 288, 96, [](ULONG64 n, ULONG c) { return RenderSample(288 + n, c); }),
        -1);
}

// Halves that do not divide into cycles: the frames beyond a completed half count towards the
// next, so the halves keep time with the device without any capture data.
TEST_F(AudioClientManagerTest, AsioHalvesKeepTimeWhenCyclesSpillOverThem) {
    Configure(ProductLayout(), 0);
    AsioChannelStandIn channel(manager, 64, 4);
    ASSERT_EQ(channel.Open(), S_OK);
    StartTransport();
    ASSERT_EQ(channel.Start(), S_OK);
    RunMs(40);
    EXPECT_EQ(channel.periods, 40 * 48 / 64 - 1); // the first cycle only places the client
    EXPECT_EQ(channel.status, 0u);
    EXPECT_EQ(FirstMismatch(48 + 50 + ProductExtraLead, 24 * 64, RenderSample), -1);
}

// An ASIO writer that finds itself behind the device (its position passed by the device's read,
// by less than the engine's minimum lead) goes back to the device position with the half it
// writes: left where it was, it would advance by a half as the device does and fall behind again
// with every half, so that the device played silence for good while every half was on time.
TEST_F(AudioClientManagerTest, AnAsioWriterBehindTheDeviceIsPlacedAgainAndItsHalvesPlay) {
    Configure(ProductLayout(), 0);
    AsioChannelStandIn channel(manager, 96, 4);
    ASSERT_EQ(channel.Open(), S_OK);
    StartTransport();
    ASSERT_EQ(channel.Start(), S_OK);
    RunMs(10);
    // The device has read 480 frames: the writer goes 100 behind.
    channel.client->SetPosition(10 * 48 - 100);
    const ULONG fallenAt = channel.halves;
    RunMs(40);
    EXPECT_EQ(channel.status, StreamClientListener::StatusDataLost);

    // The halves from the fall on reach the device whole, one after another.
    const ULONG64 frames = transport->Sent(0).size() / 8;
    ULONG64 first = frames;
    for (ULONG64 f = 10 * 48; f < frames && first == frames; ++f)
        if (Sent(f, 0) == RenderSample(ULONG64{fallenAt} * 96, 0))
            first = f;
    ASSERT_LT(first, frames) << "no half written after the fall reached the device";
    EXPECT_EQ(FirstMismatch(
                  first, 4 * 96,
                  [&](ULONG64 n, ULONG c) { return RenderSample(ULONG64{fallenAt} * 96 + n, c); }),
              -1);
}

// An ASIO start over while the stream runs (the channel's stop and start, as after a device
// restart): the new first half is placed at the device position, where the halves written ahead
// before the stop must not still lie, or the device plays the sum of both.
TEST_F(AudioClientManagerTest, AnAsioStartOverPlaysNoFramesOfTheHalvesWrittenBefore) {
    Configure(ProductLayout(), 0);
    AsioChannelStandIn channel(manager, 96, 4);
    ASSERT_EQ(channel.Open(), S_OK);
    StartTransport();
    ASSERT_EQ(channel.Start(), S_OK);
    RunMs(5); // the client wrote its halves up to two ahead of the device
    ASSERT_EQ(manager.SetClientRunning(channel.client, false), S_OK);
    const ULONG restartHalf = channel.halves;
    ASSERT_EQ(channel.Start(), S_OK);
    RunMs(20);
    ASSERT_EQ(channel.status, 0u);

    // Every frame the device received is silence or one frame of one half, never a sum.
    const ULONG64 frames = transport->Sent(0).size() / 8;
    ULONG64 firstRestarted = frames;
    for (ULONG64 f = 0; f < frames; ++f) {
        const USHORT first = Sent(f, 0);
        if (first == 0 && Sent(f, 1) == 0 && Sent(f, 2) == 0 && Sent(f, 3) == 0)
            continue;
        ASSERT_EQ((first - 1) % 4, 0) << "frame " << f;
        for (ULONG c = 1; c < 4; ++c)
            ASSERT_EQ(Sent(f, c), first + c) << "frame " << f << " channel " << c;
        if (first == RenderSample(ULONG64{restartHalf} * 96, 0) && firstRestarted == frames)
            firstRestarted = f;
    }
    // The halves after the start over reach the device whole.
    ASSERT_LT(firstRestarted, frames);
    EXPECT_EQ(FirstMismatch(firstRestarted, 4 * 96,
                            [&](ULONG64 n, ULONG c) {
                                return RenderSample(ULONG64{restartHalf} * 96 + n, c);
                            }),
              -1);
}

TEST_F(AudioClientManagerTest, RunningClientsStartRestartAndStopTheStream) {
    Configure(DuplexLayout(), 0);
    CapturePinStandIn first(manager, 100);
    CapturePinStandIn second(manager, 100);
    RenderPinStandIn render(manager, 64);
    ASSERT_EQ(first.Open(), S_OK);
    ASSERT_EQ(second.Open(), S_OK);
    ASSERT_EQ(render.Open(), S_OK);
    struct Step {
        const char* name;
        std::function<HRESULT()> action;
        HRESULT result;
        std::vector<ULONG> requests;
        bool streaming;
    };
    const Step steps[] = {
        {"first start",
         [&] { return manager.SetClientRunning(first.client, true); },
         S_OK,
         {1},
         true},
        {"again", [&] { return manager.SetClientRunning(first.client, true); }, S_FALSE, {}, true},
        {"second ring client",
         [&] { return manager.SetClientRunning(second.client, true); },
         S_OK,
         {2},
         true},
        {"render client", [&] { return render.QueueNext(); }, E_PENDING, {2}, true},
        {"one of three stops",
         [&] { return manager.SetClientRunning(first.client, false); },
         S_OK,
         {},
         true},
        {"render stops", [&] { return manager.StopPinClient(render.client); }, S_OK, {}, true},
        {"render again", [&] { return manager.StopPinClient(render.client); }, S_FALSE, {}, true},
        {"the last stops",
         [&] { return manager.SetClientRunning(second.client, false); },
         S_OK,
         {0},
         false},
    };
    for (const Step& step : steps) {
        runtime.ClearRequests();
        EXPECT_EQ(step.action(), step.result) << step.name;
        EXPECT_EQ(runtime.Requests(), step.requests) << step.name;
        EXPECT_EQ(manager.IsStreaming(), step.streaming) << step.name;
    }
}

TEST_F(AudioClientManagerTest, SelectRateChangesTheRateOnlyWhileNoClientRuns) {
    Configure(DuplexLayout(), 3); // 44100 at index 0
    CapturePinStandIn pin(manager, 100);
    ASSERT_EQ(pin.Open(), S_OK);
    ASSERT_EQ(manager.SetClientRunning(pin.client, true), S_OK);
    LONG generation = 2;
    EXPECT_EQ(manager.SelectRate(&generation, 1), 44100u);
    EXPECT_EQ(generation, 3);
    EXPECT_TRUE(runtime.rateCalls.empty());
    ULONG index = 9;
    engine.GetRateIndex(nullptr, &index);
    EXPECT_EQ(index, 0u);

    ASSERT_EQ(manager.SetClientRunning(pin.client, false), S_OK);
    owner.restarts.clear();
    EXPECT_EQ(manager.SelectRate(&generation, 1), 48000u);
    ASSERT_EQ(runtime.rateCalls.size(), 1u);
    EXPECT_EQ(owner.restarts, (std::vector<std::pair<LONG, ULONG>>{{3, 48000}}));
    EXPECT_EQ(manager.CurrentPeriodFrames(), 64u);
}

TEST_F(AudioClientManagerTest, StaleClientsAreToldAndTheirNextWriteRestartsTheStream) {
    Configure(ProductLayout(), 1);
    RenderPinStandIn pin(manager, 64);
    AsioChannelStandIn asio(manager, 96, 4);
    ASSERT_EQ(pin.Open(), S_OK);
    ASSERT_EQ(asio.Open(), S_OK);
    StartTransport();
    pin.QueueNext();
    ASSERT_EQ(asio.Start(), S_OK);
    RunMs(1); // the pin's buffer is written
    transport->Stop();

    owner.changes.clear();
    Configure(ProductLayout(), 2);
    EXPECT_EQ(pin.formatChanges, std::vector<LONG>{2});
    EXPECT_EQ(asio.formatChanges, std::vector<LONG>{2});
    EXPECT_EQ(pin.client->GetPosition(), -1);
    EXPECT_EQ(asio.client->GetPosition(), -1);
    EXPECT_EQ(owner.changes, std::vector<ULONG>{IsoStreamEngineListener::RingsCleared});
    StreamConfig copy;
    manager.GetStreamConfig(&copy);
    EXPECT_EQ(copy.generation, 2);

    runtime.ClearRequests();
    EXPECT_EQ(pin.QueueNext(), E_PENDING);
    EXPECT_EQ(runtime.Requests(), std::vector<ULONG>{2});
}

TEST_F(AudioClientManagerTest, ClientsWithoutMemoryAreNullAndTheListsUnchanged) {
    Configure(ProductLayout(), 0);
    RenderPinStandIn pin(manager, 64);
    ASSERT_EQ(pin.Open(), S_OK);
    {
        NtSim::ScopedPoolFault fault(KernelHeapTag, NtSim::FaultPlan::Always());
        EXPECT_EQ(manager.CreatePinClient(&pin), nullptr);
        EXPECT_EQ(manager.CreateRingClient(&pin), nullptr);
        EXPECT_EQ(manager.CreateAsioClient(&pin), nullptr);
    }
    StartTransport();
    pin.feeding = true;
    pin.Feed();
    RunMs(20);
    EXPECT_GT(pin.periods, 10);
    EXPECT_EQ(FirstMismatch(48 + 50 + ProductExtraLead, 512, RenderSample), -1);
}

TEST_F(AudioClientManagerTest, BadInputGetsItsCodeAndChangesNothing) {
    Configure(DuplexLayout(), 0);
    StreamConfig config;
    manager.GetStreamConfig(&config);
    RenderPinStandIn render(manager, 64);
    CapturePinStandIn capture(manager, 100);
    CapturePinStandIn shortPeriod(manager, 32);
    ASSERT_EQ(render.Open(), S_OK);
    ASSERT_EQ(capture.Open(), S_OK);
    ASSERT_EQ(shortPeriod.Open(), S_OK);
    void* buffers[1] = {};
    struct Case {
        const char* name;
        std::function<HRESULT()> call;
        HRESULT status;
    };
    const Case before[] = {
        {"render period above the largest",
         [&] { return render.client->Configure(config, MaxPeriod + 1, 2, 4, 0); }, E_FAIL},
        {"capture period above the largest",
         [&] { return capture.client->ConfigureChecked(config, MaxPeriod + 1, 4, 2, 0, 0, 0); },
         E_FAIL},
        {"capture period below the render period",
         [&] { return manager.SetClientRunning(shortPeriod.client, true); }, E_FAIL},
    };
    for (const Case& c : before) {
        runtime.ClearRequests();
        EXPECT_EQ(c.call(), c.status) << c.name;
        EXPECT_TRUE(runtime.Requests().empty()) << c.name;
    }
    EXPECT_FALSE(manager.IsStreaming());
    EXPECT_EQ(render.client->GetBufferFrames(), 64u);
    EXPECT_EQ(capture.client->GetBufferFrames(), 100u);

    ASSERT_EQ(render.QueueNext(), E_PENDING);
    ASSERT_EQ(capture.Start(), S_OK);
    const Case running[] = {
        {"render buffer while one waits", [&] { return render.client->SetBuffer(buffers, 64); },
         E_FAIL},
        {"render buffer queued while one waits",
         [&] { return manager.QueueRenderBuffer(render.client); }, E_FAIL},
        {"render configuration while running",
         [&] { return render.client->Configure(config, 64, 2, 4, 0); }, E_FAIL},
        {"capture configuration while running",
         [&] { return capture.client->Configure(config, 100, 4, 2, 0, 0, 0); }, E_FAIL},
        {"capture buffer before the current one is full",
         [&] { return capture.client->SetTransferBuffer(buffers, 0); }, E_FAIL},
    };
    for (const Case& c : running)
        EXPECT_EQ(c.call(), c.status) << c.name;
    EXPECT_TRUE(render.client->IsBusy());
}

TEST_F(AudioClientManagerTest, ARingClientWithoutRingMemoryFailsToConfigure) {
    Configure(DuplexLayout(), 0);
    CapturePinStandIn pin(manager, 100);
    NtSim::ScopedPoolFault fault(ClientRingTag, NtSim::FaultPlan::Always());
    EXPECT_EQ(pin.Open(), E_OUTOFMEMORY);
}

// Two render pins, a capture pin and an ASIO client over 1000 cycles: the pool sees no
// allocation once they run.
TEST_F(AudioClientManagerTest, CyclesDoNotAllocate) {
    Configure(DuplexLayout(), 0);
    RenderPinStandIn front(manager, 64, 2, 0);
    RenderPinStandIn back(manager, 64, 2, 2);
    CapturePinStandIn capture(manager, 240);
    AsioChannelStandIn asio(manager, 128, 4);
    ASSERT_EQ(front.Open(), S_OK);
    ASSERT_EQ(back.Open(), S_OK);
    ASSERT_EQ(capture.Open(), S_OK);
    ASSERT_EQ(asio.Open(), S_OK);
    const ULONG peaksWanted[] = {8, 4};
    ULONG peaks[8];
    ULONG count = peaksWanted[0];
    engine.GetInputPeaks(peaks, &count); // metering on
    const Gain monitor[] = {UnityGain / 4, 0, 0, 0};
    ASSERT_EQ(engine.SetMatrixRow(4, 0, 4, monitor), S_OK); // monitoring on
    StartTransport({.offerBuffers = true, .forceCopy = true});
    front.feeding = back.feeding = true;
    front.Feed();
    back.Feed();
    ASSERT_EQ(capture.Start(), S_OK);
    ASSERT_EQ(asio.Start(), S_OK);
    RunMs(50);

    const ULONG tags[] = {KernelHeapTag, EngineRingTag, ClientRingTag};
    ULONG64 before[3];
    for (int i = 0; i < 3; ++i)
        before[i] = NtSim::PoolStats(tags[i]).allocations;
    const int periods[] = {front.periods, back.periods, capture.periods, asio.periods};
    RunMs(1000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(NtSim::PoolStats(tags[i]).allocations, before[i]) << NtSim::TagName(tags[i]);
    EXPECT_GT(front.periods - periods[0], 500);
    EXPECT_GT(back.periods - periods[1], 500);
    EXPECT_GT(capture.periods - periods[2], 150);
    EXPECT_GT(asio.periods - periods[3], 300);
    EXPECT_EQ(front.status | back.status | capture.status | asio.status, 0u);
    count = peaksWanted[1];
    engine.GetOutputPeaks(peaks, &count);
    EXPECT_EQ(count, 4u);
}

} // namespace
