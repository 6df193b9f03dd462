// A removal right after the last MIDI pin closed, while the runtime's MIDI cycle waits for its
// work item to stop it, returns and leaves nothing behind.
#include "tests/driver/midipins/MidiPinFixture.h"

#include <gtest/gtest.h>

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
