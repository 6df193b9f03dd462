// The runtime through a client's short life on the booted machine: a stream stopped soon after it
// started, and a removal right after the last MIDI pin closed, both end in an orderly shutdown
// that leaves nothing behind.
#include "tests/driver/audio/PinFixture.h"
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gtest/gtest.h>

namespace {

class RuntimeShutdownTest : public AudioTest::PinFixture {};

// The last client stops at various times after the stream's start. One inside the minimum run time
// is refused, and so is the stop of the engine's cycle that finds no client, which is then held
// 100 ms and dropped; the next cycle's stop ends the stream: late (up to about 220 ms after the
// start, as the minimum run time counts in 15.6-ms ticks), never lost. Later ones stop at once.
TEST_F(RuntimeShutdownTest, TheLastClientsStopEndsTheStreamAlsoWithinTheMinimumRunTime) {
    Boot();
    UsbDeviceRuntime* runtime = Device()->GetRuntime();
    for (ULONG stopAfterMs : {0u, 40u, 95u, 101u, 130u}) {
        SCOPED_TRACE(stopAfterMs);
        KsStreamClient client;
        OpenFilter(client, u"HARLEXTAVRINAUDIOOUT12");
        ASSERT_EQ(Connect(client, 0, AudioTest::WaveFormat({})), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
        // The first buffer starts the stream.
        std::vector<BYTE> frame(4 * 480);
        ULONG tag = 0;
        ASSERT_EQ(client.Submit(frame.data(), static_cast<ULONG>(frame.size()),
                                static_cast<ULONG>(frame.size()), &tag),
                  ERROR_SUCCESS);
        ASSERT_TRUE(machine->SettleUntil([&] { return runtime->Transport().IsStreaming(); }, 20));
        machine->Settle(stopAfterMs);
        ASSERT_EQ(client.SetState(KSSTATE_STOP), ERROR_SUCCESS);
        client.Close();
        if (stopAfterMs < 86) {
            machine->Settle(2);
            EXPECT_TRUE(runtime->Transport().IsStreaming()) << "the stream runs its minimum time";
        }
        // Past 117 ms the minimum run time has surely passed.
        const ULONG boundMs = stopAfterMs >= 117 ? 2 : 240 - stopAfterMs;
        EXPECT_TRUE(
            machine->SettleUntil([&] { return !runtime->Transport().IsStreaming(); }, boundMs))
            << "the last client's stop was lost";
        EXPECT_FALSE(runtime->StreamingRequested());
    }
    EXPECT_EQ(ShutDown(), "");
}

} // namespace

namespace {

class MidiRemovalTest : public MidiPinTest::MidiPinFixture {};

// The last pin's close leaves the MIDI cycle to stop itself from a work item; the removal comes
// while that work item waits and must neither block nor leave the timer or the work item behind.
TEST_F(MidiRemovalTest, ARemovalWhileTheMidiStopWaitsForItsWorkItemReturns) {
    Boot();
    KsStreamClient client;
    ASSERT_EQ(client.Open(FactoryPath(MidiPinTest::kProductReference)), ERROR_SUCCESS);
    KSDATAFORMAT format = MidiPinTest::MusicFormat(KSDATAFORMAT_SUBTYPE_MIDI);
    ASSERT_EQ(client.Connect(MidiPinTest::kMusicRenderPin, &format, sizeof format), ERROR_SUCCESS);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    std::vector<BYTE> frame = {0, 0, 0, 0, 3, 0, 0, 0, 0x90, 0x3C, 0x40};
    ULONG tag = 0;
    ASSERT_EQ(client.Submit(frame.data(), 11, 11, &tag), ERROR_SUCCESS);
    machine->Settle(5);
    ASSERT_TRUE(Device()->GetRuntime()->IsMidiActive());
    client.Close();
    machine->Settle(1);
    ASSERT_EQ(Device()->GetRuntime()->MidiStateNow(), UsbDeviceRuntime::MidiStopping);
    EXPECT_EQ(ShutDown(), "");
}

} // namespace
