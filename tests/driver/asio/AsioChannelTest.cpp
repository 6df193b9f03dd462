// The ASIO set of the control filter through the user-mode face, as a 64-bit and as a 32-bit
// client: buffer lists at both widths, events, START and the halves, sub-periods, OUTPUT_READY
// and the status bits, buffer sizes, restarts, POSITION, WAIT, channel names and the device items.
#include "driver/TimeHelpers.h"
#include "driver/engine/RingStreamClient.h"
#include "platform/nt/RemoveLock.h"
#include "platform/nt/Time.h"
#include "tests/driver/asio/AsioFixture.h"
#include "tests/driver/device/DeviceLayouts.h"

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace AsioTest;

constexpr NTSTATUS kFail = STATUS_UNSUCCESSFUL;

class AsioChannelTest : public AsioFixture {
protected:
    // As the fixture's, reporting half 0 after the start as the host does.
    Stream OpenStream(bool wide, ULONG frames = 512, bool start = true) {
        Stream s = AsioFixture::OpenStream(wide, frames, start);
        if (start) {
            EXPECT_EQ(Report(s, 1), ERROR_SUCCESS);
        }
        return s;
    }
};

class AsioWidthTest : public AsioChannelTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Widths, AsioWidthTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

// Null entries are skipped, an address that is not the caller's memory stays unmapped and the
// request still succeeds, and a second list while mapped is refused.
TEST_P(AsioWidthTest, BufferListsMapAtTheClientsWidth) {
    const bool wide = GetParam();
    HANDLE handle = OpenClient(wide);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    HostBuffers outputs(4, 256, !wide);
    std::vector<BYTE> list = BufferList(outputs, wide);
    ASSERT_EQ(list.size(), wide ? 328u : 164u);
    const size_t entry = wide ? 8 : 4;
    std::memset(&list[(2 * 2 + 0) * entry], 0, 2 * entry); // channel 2: no buffers
    const ULONG stranger = 0x1000;                         // nobody's memory
    std::memcpy(&list[(3 * 2 + 1) * entry], &stranger, sizeof stranger);
    if (wide)
        std::memset(&list[(3 * 2 + 1) * entry + 4], 0, 4);

    const size_t before = LockedMdls();
    ASSERT_EQ(MapList(handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS, list), ERROR_SUCCESS);
    EXPECT_EQ(LockedMdls() - before, 5u);
    EXPECT_EQ(MapOutput(handle, outputs, wide), ErrorOf(kFail));
    EXPECT_EQ(LockedMdls() - before, 5u);
    ASSERT_EQ(MapNoInput(handle, 256 * 4, wide), ERROR_SUCCESS);
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->State(),
              AsioClientChannel::StateInputMapped | AsioClientChannel::StateOutputMapped);
    EXPECT_EQ(channel->MappedFrames(), 256u);

    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR), ERROR_SUCCESS);
    EXPECT_EQ(LockedMdls(), before);
    EXPECT_EQ(channel->State(), AsioClientChannel::StateInputMapped);
    // Mapped again after the clear.
    EXPECT_EQ(MapOutput(handle, outputs, wide), ERROR_SUCCESS);
    EXPECT_EQ(LockedMdls() - before, 8u);
}

// START returns in half 1 with its event set and the status clear; from then on the halves
// alternate, and each event comes one half's frames after the one before.
TEST_P(AsioWidthTest, StartReturnsInHalfOneAndTheHalvesAlternate) {
    const bool wide = GetParam();
    Stream s = OpenStream(wide, 512, false);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(s.events[1]));
    EXPECT_FALSE(Signalled(s.events[0]));
    EXPECT_EQ(Status(s.handle), 0u);
    ULONG running = 0;
    ASSERT_EQ(AsioGet(s.handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
    EXPECT_EQ(running, 1u);
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);

    ULONG64 previous = Position(s.handle).SamplePosition;
    for (int i = 0; i < 6; ++i) {
        const int half = NextHalf(s);
        ASSERT_EQ(half, i % 2) << "event " << i;
        const ULONG64 now = Position(s.handle).SamplePosition;
        EXPECT_EQ(now - previous, 512u) << "event " << i;
        previous = now;
        EXPECT_EQ(Report(s, half), ERROR_SUCCESS) << "event " << i;
    }
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    ASSERT_EQ(AsioGet(s.handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(Position(s.handle).SamplePosition, 0u);
}

// A 32-bit client's handles are the first four bytes of each pointer-sized field, and its second
// half's handle is at offset 4.
TEST_P(AsioWidthTest, EventsAreTakenOnceAndABadHandleKeepsNothing) {
    const bool wide = GetParam();
    HANDLE handle = OpenClient(wide);
    HostBuffers outputs(4, 512, !wide);
    ASSERT_EQ(MapNoInput(handle, 512 * 4, wide), ERROR_SUCCESS);
    ASSERT_EQ(MapOutput(handle, outputs, wide), ERROR_SUCCESS);
    HANDLE first[2] = {NewEvent(), NewEvent()};
    HANDLE second[2] = {NewEvent(), NewEvent()};
    const auto bogus = reinterpret_cast<HANDLE>(ULONG_PTR{0x7FF0});
    EXPECT_NE(SetEvents(handle, first[0], bogus, wide), ERROR_SUCCESS);
    EXPECT_EQ(AsioClientChannel::StateEventsSet & StreamingChannel()->State(), 0u);
    ASSERT_EQ(SetEvents(handle, first[0], first[1], wide), ERROR_SUCCESS);
    EXPECT_EQ(SetEvents(handle, second[0], second[1], wide), ERROR_SUCCESS);
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(first[1]));
    EXPECT_FALSE(Signalled(second[1]));

    // Cleared, the channel sets no event; set again, the new pair is used.
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_EVENTS_CLEAR), ERROR_SUCCESS);
    ASSERT_EQ(SetEvents(handle, second[0], second[1], wide), ERROR_SUCCESS);
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(second[1]));
    EXPECT_FALSE(Signalled(first[1]));
}

TEST_F(AsioChannelTest, StartAndStopNeedBothBufferSets) {
    HANDLE handle = OpenClient(true);
    HostBuffers outputs(4, 512);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ErrorOf(kFail));
    ASSERT_EQ(MapOutput(handle, outputs, true), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ErrorOf(kFail));
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_STOP), ErrorOf(kFail));
    ASSERT_EQ(MapNoInput(handle, 512 * 4, true), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    machine->Settle(100);
    // Unmapping removes the client: START fails again.
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_INPUT_BUFFERS_CLEAR), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ErrorOf(kFail));
}

// 4096 frames at a largest transfer of 512: eight sub-periods a half, one event a half.
TEST_F(AsioChannelTest, AFourThousandFrameBufferSetsAHalfEventOncePerEightTransfers) {
    HANDLE sizer = OpenControl();
    ASSERT_EQ(SetDeviceBufferSize(sizer, 4096), ERROR_SUCCESS);
    Stream s = OpenStream(true, 4096);
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->SubPeriodFactor(), 8u);
    EXPECT_EQ(channel->SubPeriodFrames(), 512u);

    // Each transfer adds 512 frames to the position; between two events there are eight.
    ULONG64 previous = channel->SamplePosition();
    ULONG64 transfers = 0;
    ULONG64 last = previous;
    int events = 0;
    for (int ms = 0; ms < 1000 && events < 4; ++ms) {
        machine->Settle(1);
        const ULONG64 now = channel->SamplePosition();
        transfers += (now - last) / 512;
        EXPECT_EQ((now - last) % 512, 0u);
        last = now;
        for (int k = 0; k < 2; ++k) {
            if (!Signalled(s.events[k]))
                continue;
            EXPECT_EQ(k, events % 2) << "event " << events;
            EXPECT_EQ(now - previous, 4096u) << "event " << events;
            EXPECT_EQ(transfers, 8u) << "event " << events;
            previous = now;
            transfers = 0;
            ++events;
            EXPECT_EQ(Report(s, k), ERROR_SUCCESS);
        }
    }
    EXPECT_EQ(events, 4);
}

// Halves shorter than a USB frame's worth of engine cycles: the engine runs once per millisecond
// (48 frames at 48 kHz), so a half ends inside a cycle and its event comes with the first cycle
// after that end. Never two halves in one cycle, never a cycle late: after each millisecond the
// halves signalled are the halves that have ended.
TEST_F(AsioChannelTest, SmallBuffersSetEachHalfEventInTheCycleThatEndsTheHalf) {
    for (const ULONG frames : {64u, 128u}) {
        SCOPED_TRACE(frames);
        HANDLE sizer = OpenControl();
        ASSERT_EQ(SetDeviceBufferSize(sizer, frames), ERROR_SUCCESS);
        Stream s = OpenStream(true, frames);
        AsioClientChannel* channel = StreamingChannel();
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(channel->SubPeriodFactor(), 1u);

        // The start signalled half 1 at position 0; each transfer since is one half. The first
        // comes once the device's stream runs.
        const ULONG shortest = frames / 48, longest = (frames + 47) / 48; // ms between events
        ULONG64 halves = 0;
        ULONG firstMs = 0, lastMs = 0;
        for (ULONG ms = 1; ms <= 200; ++ms) {
            machine->Settle(1);
            int set = 0;
            for (int k = 0; k < 2; ++k) {
                if (!Signalled(s.events[k]))
                    continue;
                ++set;
                EXPECT_EQ(k, static_cast<int>(halves % 2)) << "at " << ms << " ms";
                EXPECT_EQ(Report(s, k), ERROR_SUCCESS);
            }
            EXPECT_LE(set, 1) << "two halves in the cycle of " << ms << " ms";
            if (set == 0)
                continue;
            if (halves > 0) {
                EXPECT_GE(ms - lastMs, shortest) << "at " << ms << " ms";
                EXPECT_LE(ms - lastMs, longest) << "at " << ms << " ms";
            }
            halves += static_cast<ULONG64>(set);
            firstMs = firstMs != 0 ? firstMs : ms;
            lastMs = ms;
            EXPECT_EQ(channel->SamplePosition(), halves * frames) << "at " << ms << " ms";
        }
        // No drift: the halves after the first are the engine's frames since, in whole halves.
        ASSERT_GT(halves, 50u);
        const ULONG64 ran = ULONG64{lastMs - firstMs} * 48 / frames;
        EXPECT_GE(halves, ran);
        EXPECT_LE(halves, ran + 2);
        EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
        CloseHandle(s.handle);
        CloseHandle(sizer);
    }
}

TEST_F(AsioChannelTest, OutputReadyNeedsARunningStreamAndAHalfBelowTwo) {
    Stream s = OpenStream(true, 512, false);
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0), ErrorOf(kFail));
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 2), ErrorOf(kFail));
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0), ERROR_SUCCESS);
    // Reported twice: the second finds the half marked already.
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0), ERROR_SUCCESS);
}

// A host that reports a half only once the channel is in it: the half goes to the client at once
// and is written before its period passes, so nothing is lost.
TEST_F(AsioChannelTest, ALateOutputReadyOfTheCurrentHalfIsQueuedAtOnce) {
    Stream s = OpenStream(true, 512, false);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    ASSERT_TRUE(Signalled(s.events[1]));
    ASSERT_EQ(NextHalf(s), 0); // half 0 was never reported
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0), ERROR_SUCCESS);
    ASSERT_EQ(NextHalf(s), 1);
    EXPECT_EQ(Status(s.handle), 0u);
    // Not reported at all: that half is skipped and the host hears of it.
    ASSERT_EQ(NextHalf(s), 0);
    ASSERT_EQ(NextHalf(s), 1);
    EXPECT_EQ(Status(s.handle), StreamClientListener::StatusDataLost);
}

// A handle without buffers changes the global size and flags every channel: the streaming
// handle's next OUTPUT_READY fails until STATUS has returned the bit. A handle with buffers
// changes only its own size.
TEST_F(AsioChannelTest, ABufferSizeChangeElsewhereFailsOutputReadyUntilTheStatusIsRead) {
    Stream s = OpenStream(true);
    HANDLE other = OpenClient(true);
    ASSERT_EQ(SetDeviceBufferSize(other, 1024), ERROR_SUCCESS);
    ASSERT_EQ(NextHalf(s), 0);
    EXPECT_EQ(Report(s, 0), ErrorOf(kFail));
    EXPECT_EQ(Report(s, 0), ErrorOf(kFail));
    EXPECT_EQ(Status(s.handle), AsioClientChannel::StatusBufferSizeChanged);
    EXPECT_EQ(Report(s, 0), ERROR_SUCCESS);
    EXPECT_EQ(Status(other), AsioClientChannel::StatusBufferSizeChanged);

    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    ASSERT_EQ(SetDeviceBufferSize(s.handle, 256), ERROR_SUCCESS);
    ULONG size = 0;
    ASSERT_EQ(Get(s.handle, KSPROPERTY_UADEVICE_BUFFER_SIZE, size), ERROR_SUCCESS);
    EXPECT_EQ(size, 256u);
    ASSERT_EQ(Get(other, KSPROPERTY_UADEVICE_BUFFER_SIZE, size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1024u);
    EXPECT_EQ(Status(other), 0u);
    EXPECT_EQ(AsioClientChannel::GlobalBufferSize(), 1024u);
}

// The engine's restart bit (as after a power cycle) is not a status the host sees: the stream is
// stopped and started at the next OUTPUT_READY of half 1, not of half 0.
TEST_F(AsioChannelTest, AnEngineRestartIsCarriedOutAtTheNextOutputReadyOfHalfOne) {
    Stream s = OpenStream(true);
    for (int i = 0; i < 4; ++i) {
        const int half = NextHalf(s);
        ASSERT_GE(half, 0);
        ASSERT_EQ(Report(s, half), ERROR_SUCCESS);
    }
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_GE(channel->SamplePosition(), 4 * 512u);
    channel->StatusChanged(nullptr, StreamClientListener::StatusRestart);
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0), ERROR_SUCCESS);
    EXPECT_GE(channel->SamplePosition(), 4 * 512u);
    EXPECT_FALSE(Signalled(s.events[1]));
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 1), ERROR_SUCCESS);
    // Started over at position 0; back in half 1, with its event set, once the engine has taken
    // the stream up again.
    EXPECT_EQ(channel->SamplePosition(), 0u);
    ASSERT_EQ(NextHalf(s), 1);
    EXPECT_EQ(channel->CurrentHalf(), 1u);
    EXPECT_EQ(Status(s.handle), 0u);
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    EXPECT_EQ(NextHalf(s), 0);
}

struct NearestCase {
    ULONG frames, minimum, maximum, granularity, expected;
};

TEST(AsioBufferSizes, NearestLegalSizeWalksTheCandidates) {
    const NearestCase cases[] = {
        {96, 64, 4096, 0, 128},     // a tie goes to the larger
        {95, 64, 4096, 0, 64},      //
        {3000, 64, 4096, 0, 2048},  //
        {5000, 64, 4096, 0, 4096},  // at or above the maximum
        {10, 64, 4096, 0, 64},      // at or below the minimum
        {100, 64, 4096, 32, 96},    //
        {112, 64, 4096, 32, 128},   //
        {4000, 64, 4096, 32, 4000}, // 64 + 123 x 32
        {2500, 64, 3000, 0, 0},     // the doublings end before passing it
        {100, 128, 64, 0, 0},       // minimum above maximum
    };
    for (const NearestCase& c : cases)
        EXPECT_EQ(
            AsioClientChannel::NearestLegalSize(c.frames, c.minimum, c.maximum, c.granularity),
            c.expected)
            << c.frames << " in " << c.minimum << ".." << c.maximum << " step " << c.granularity;
}

// The product steps by 32 from 64; mapped buffers lower the maximum for their handle.
TEST_F(AsioChannelTest, BufferSizeSetAcceptsOnlyLegalSizes) {
    HANDLE handle = OpenClient(true);
    EXPECT_EQ(SetDeviceBufferSize(handle, 96), ERROR_SUCCESS);
    EXPECT_EQ(SetDeviceBufferSize(handle, 100), ErrorOf(kFail));
    EXPECT_EQ(SetDeviceBufferSize(handle, 4096), ERROR_SUCCESS);
    EXPECT_EQ(AsioClientChannel::GlobalBufferSize(), 4096u);
    Stream s = OpenStream(true, 256, false);
    EXPECT_EQ(SetDeviceBufferSize(s.handle, 512), ErrorOf(kFail));
    EXPECT_EQ(SetDeviceBufferSize(s.handle, 256), ERROR_SUCCESS);
    EXPECT_EQ(StreamingChannel()->OwnBufferSize(), 256u);
}

TEST_F(AsioChannelTest, PositionWhenStoppedIsZeroWithTheCountersTime) {
    HANDLE handle = OpenClient(true);
    machine->Settle(5);
    LARGE_INTEGER frequency;
    const LARGE_INTEGER start = KeQueryPerformanceCounter(&frequency);
    const UaAsioPosition position = Position(handle);
    const LARGE_INTEGER end = KeQueryPerformanceCounter(nullptr);
    EXPECT_EQ(position.SamplePosition, 0u);
    EXPECT_GE(position.SystemTimeNs, PerfCounterToNs(frequency.QuadPart, start.QuadPart));
    EXPECT_LE(position.SystemTimeNs, PerfCounterToNs(frequency.QuadPart, end.QuadPart));
    EXPECT_GT(position.SystemTimeNs, 0u);
}

TEST(AsioTime, PerfCounterToNsKeepsEveryBitOfLargeCounters) {
    EXPECT_EQ(PerfCounterToNs(10'000'000, 1), 100u);
    EXPECT_EQ(PerfCounterToNs(3, 1), 333'333'333u);
    // 2^62 ticks of a 1 GHz counter; the product overflows 64 bits.
    EXPECT_EQ(PerfCounterToNs(1'000'000'000, LONGLONG{1} << 62), ULONG64{1} << 62);
    EXPECT_EQ(PerfCounterToNs(24'000'000, LONGLONG{1} << 40), 45'812'984'490'666ull);
    EXPECT_EQ(PerfCounterToNs(0, 5), 0u);
}

// WAIT parks until WAIT_RELEASE (one at a time) or the handle closes.
TEST_F(AsioChannelTest, ParkedWaitsCompleteOnReleaseAndOnClose) {
    HANDLE handle = OpenClient(true, FILE_FLAG_OVERLAPPED);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    HANDLE plain = OpenClient(true);
    struct Parked {
        OVERLAPPED overlapped{};
        BYTE data[24]{};
    } parked[3];
    for (Parked& p : parked) {
        p.overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        EXPECT_EQ(Asio(handle, KSPROPERTY_UAASIO_WAIT, kGet, p.data, sizeof p.data, 0, nullptr,
                       &p.overlapped),
                  ERROR_IO_PENDING);
    }
    DWORD bytes = 99;
    EXPECT_FALSE(GetOverlappedResult(handle, &parked[0].overlapped, &bytes, FALSE));
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_WAIT_RELEASE), ERROR_SUCCESS);
    EXPECT_TRUE(GetOverlappedResult(handle, &parked[0].overlapped, &bytes, TRUE));
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(GetOverlappedResult(handle, &parked[1].overlapped, &bytes, FALSE));
    // Another handle's release completes nothing of this one.
    EXPECT_EQ(Command(plain, KSPROPERTY_UAASIO_WAIT_RELEASE), ERROR_SUCCESS);
    EXPECT_FALSE(GetOverlappedResult(handle, &parked[1].overlapped, &bytes, FALSE));

    CloseControl(handle);
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(WaitForSingleObject(parked[i].overlapped.hEvent, 0), WAIT_OBJECT_0) << i;
        EXPECT_EQ(parked[i].overlapped.Internal, static_cast<ULONG_PTR>(STATUS_SUCCESS)) << i;
    }
    for (Parked& p : parked)
        CloseHandle(p.overlapped.hEvent);
}

// The global rate at load (44100) is not the product's: the latencies are those of the rate the
// device runs, 48 kHz, table entry included.
TEST_F(AsioChannelTest, LatenciesUseTheDevicesRateWhenTheGlobalOneIsNotInItsList) {
    HANDLE handle = OpenClient(true);
    ASSERT_EQ(AsioClientChannel::GlobalSampleRate(), 44100u);
    UaAsioLatencies latencies{};
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_LATENCIES, latencies), ERROR_SUCCESS);
    ULONG input = 0, output = 0, bareInput = 0, bareOutput = 0;
    ASSERT_EQ(Device()->GetLatencies(48000, 512, &input, &output), STATUS_SUCCESS);
    ASSERT_EQ(Device()->GetLatencies(44100, 512, &bareInput, &bareOutput), STATUS_SUCCESS);
    EXPECT_EQ(latencies.Input, input);
    EXPECT_EQ(latencies.Output, output);
    EXPECT_EQ(output - bareOutput, 9u);
    EXPECT_GE(latencies.Output, 512u + 9u);
}

// Output names and groups of the product; input names of a layout whose jacks change twice.
TEST_F(AsioChannelTest, ChannelNamesAndGroups) {
    HANDLE handle = OpenClient(true);
    for (ULONG c = 0; c < 4; ++c) {
        UaAsioChannelName name;
        std::memset(&name, 0xA5, sizeof name);
        ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME, name, c), ERROR_SUCCESS);
        const std::u16string expected = u"Out " + std::u16string(1, char16_t(u'1' + c));
        EXPECT_EQ(std::u16string(name.Name), expected);
        EXPECT_EQ(name.Name[63], 0);
        EXPECT_EQ(name.Group, 0u);
    }
    UaAsioChannelName name{};
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME, name, 4), ErrorOf(kFail));
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME, name, 0), ErrorOf(kFail));
}

class AsioInputLayoutTest : public AsioFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        config = layout.config;
        config.inputJackCodes = jacks;
        MachineSim::MachineOptions options;
        options.streamLayout = &config;
        Boot(options);
    }
    MachineTest::DeviceLayout layout{3, 5};
    const ULONG jacks[5] = {UaJackLine, UaJackLine, UaJackSpdif, UaJackSpdif, UaJackLine};
    StreamConfig config;
};

TEST_F(AsioInputLayoutTest, AGroupCountsTheJackChangesUpToTheChannel) {
    HANDLE handle = OpenClient(true);
    const ULONG groups[5] = {0, 0, 1, 1, 2};
    for (ULONG c = 0; c < 5; ++c) {
        UaAsioChannelName name{};
        ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME, name, c), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name.Name), u"In " + std::u16string(1, char16_t(u'0' + c)));
        EXPECT_EQ(name.Group, groups[c]) << c;
    }
}

// A START whose client cannot take the transfer size (its capture ring cannot grow) fails before
// it touches the halves: no half event is set and nothing runs; once memory is there it starts.
TEST_F(AsioInputLayoutTest, AStartWhoseClientCannotBeConfiguredFailsWithoutSettingAHalf) {
    HANDLE handle = OpenClient(true);
    ASSERT_EQ(SetDeviceBufferSize(handle, 256), ERROR_SUCCESS);
    HostBuffers inputs(5, 1024);
    HostBuffers outputs(4, 1024);
    ASSERT_EQ(MapList(handle, KSPROPERTY_UAASIO_INPUT_BUFFERS, BufferList(inputs, true)),
              ERROR_SUCCESS);
    ASSERT_EQ(MapOutput(handle, outputs, true), ERROR_SUCCESS);
    HANDLE events[2] = {NewEvent(), NewEvent()};
    ASSERT_EQ(SetEvents(handle, events[0], events[1], true), ERROR_SUCCESS);
    // Two halves of 512 frames in place of 256: the ring must grow.
    ASSERT_EQ(SetDeviceBufferSize(handle, 1024), ERROR_SUCCESS);
    {
        NtSim::ScopedPoolFault fault(ClientRingTag, NtSim::FaultPlan::Nth(1));
        EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ErrorOf(kFail));
    }
    EXPECT_FALSE(Signalled(events[0]));
    EXPECT_FALSE(Signalled(events[1]));
    ULONG running = 7;
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
    EXPECT_EQ(running, 0u);
    EXPECT_FALSE(Context()->AudioClients()->IsStreaming());

    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(events[1]));
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
}

// A configuration change reported by the engine is carried out by a work item that holds the
// device's remove lock from queueing until it has run.
TEST_F(AsioChannelTest, TheFormatChangeWorkItemHoldsTheRemoveLock) {
    Stream s = OpenStream(true, 512, true);
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_NE(channel, nullptr);
    // The channel's own hold on the device's remove lock, from the kernel's report.
    auto held = [channel] {
        char tag[32];
        std::snprintf(tag, sizeof tag, "tag %p x", static_cast<void*>(channel));
        return NtSim::RemoveLockReport().find(tag) != std::string::npos;
    };
    StreamConfig config;
    Context()->AudioClients()->GetStreamConfig(&config);
    ASSERT_FALSE(held());
    channel->FormatChanged(nullptr, config.generation + 1);
    EXPECT_TRUE(held());
    machine->Settle();
    EXPECT_FALSE(held());
    EXPECT_FALSE(channel->IsRunning());
}

// The device items of the set: clock sources, rates, the range, RUNNING and the reserved item.
TEST_F(AsioChannelTest, DeviceItems) {
    HANDLE handle = OpenClient(true);
    UaClockSources sources;
    std::memset(&sources, 0xA5, sizeof sources);
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_CLOCK_SOURCES, sources), ERROR_SUCCESS);
    EXPECT_EQ(sources.Count, 1u);
    EXPECT_EQ(sources.Entries[0].IsCurrent, 1u);
    EXPECT_STREQ(sources.Entries[0].Name, "Internal");
    // The entries beyond the count stay as the caller gave them.
    for (ULONG i = 1; i < UaMaxClockSources; ++i) {
        UaClockSourceEntry untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        EXPECT_EQ(std::memcmp(&sources.Entries[i], &untouched, sizeof untouched), 0) << i;
    }
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_CAN_SAMPLE_RATE, 48000), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_CAN_SAMPLE_RATE, 44100), ErrorOf(kFail));
    UaAsioBufferSizeRange range{};
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE, range), ERROR_SUCCESS);
    EXPECT_EQ(range.Minimum, 64u);
    EXPECT_EQ(range.Maximum, 4096u);
    EXPECT_EQ(range.Preferred, 512u);
    EXPECT_EQ(range.Granularity, 32u);
    ULONG value = 7;
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_RUNNING, value), ERROR_SUCCESS);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_RESERVED2, value), ErrorOf(kFail));
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_RESERVED2), ErrorOf(kFail));
    // A list shorter than a 32-bit one is refused before any handler runs.
    BYTE shortList[160] = {};
    EXPECT_EQ(Asio(handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS, kSet, shortList, sizeof shortList),
              ErrorOf(STATUS_BUFFER_TOO_SMALL));
}

// Items that need a started device fail on a stopped one; the others still answer.
TEST_F(AsioChannelTest, AStoppedDeviceRefusesTheStreamingItems) {
    HANDLE handle = OpenClient(true);
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    HostBuffers outputs(4, 512);
    EXPECT_EQ(MapOutput(handle, outputs, true), ErrorOf(kFail));
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ErrorOf(kFail));
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_WAIT_RELEASE), ErrorOf(kFail));
    ULONG value = 0;
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_STATUS, value), ErrorOf(kFail));
    UaAsioPosition position{};
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_POSITION, position), ErrorOf(kFail));
    UaAsioBufferSizeRange range{};
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE, range), ErrorOf(kFail));
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_RUNNING, value), ERROR_SUCCESS);
    UaAsioChannelName name{};
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME, name, 0), ERROR_SUCCESS);
    EXPECT_EQ(machine->Start(), STATUS_SUCCESS);
}

} // namespace

namespace {

// A stream stopped for good (long after its start, so the device stream stops too) starts again.
TEST_F(AsioChannelTest, AStreamStoppedAfterItsStartRunsAgainOnTheNextStart) {
    Stream s = OpenStream(true);
    for (int i = 0; i < 30; ++i) {
        const int half = NextHalf(s);
        ASSERT_GE(half, 0);
        ASSERT_EQ(Report(s, half), ERROR_SUCCESS);
    }
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    ASSERT_TRUE(Signalled(s.events[1]));
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    EXPECT_EQ(NextHalf(s, 2000), 0);
}

} // namespace
