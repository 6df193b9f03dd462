// The device's sync timer with an external clock selected, on a device variant that offers one
// and reads its clock back as transport mode 2 does (the vendor status block: bit 12 set while the
// clock is not locked, bits 8-9 the rate). Every 750 ms the timer reads the block: locked is sync
// state 1, unlocked 0; a change of state raises the device event, and so does a change of the
// device's rate without one; an ASIO host's OUTPUT_READY fails while unlocked and STATUS reports
// 0x80. Back on the internal clock the timer stops and the state is 1.
#include "driver/TestHooks.h"
#include "tests/driver/asio/AsioFixture.h"

namespace {

using namespace AsioTest;

const char* const kClockNames[] = {"Internal", "S/PDIF"};
const TestClockSources kClocks = {kClockNames, 2, nullptr};

class ExternalClockTest : public AsioHostLoop {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        MachineSim::MachineOptions options;
        options.transportMode = 2;
        options.clockSources = &kClocks;
        Boot(options);
    }
    // What the device's status block reports from now on.
    void Report(bool locked, ULONG rateCode) {
        std::vector<UCHAR> block(54, 0);
        const USHORT word = static_cast<USHORT>(rateCode << 8 | (locked ? 0 : 0x1000));
        block[52] = static_cast<UCHAR>(word);
        block[53] = static_cast<UCHAR>(word >> 8);
        machine->Tavrin().Script({0xA1, 0x85, 0x0100, 0x0504, block});
    }
    ULONG SyncState(HANDLE handle) {
        ULONG state = ~0u;
        EXPECT_EQ(Get(handle, KSPROPERTY_UADEVICE_SYNC_STATE, state), ERROR_SUCCESS);
        return state;
    }
    DWORD Select(HANDLE handle, ULONG source) {
        return Set(handle, KSPROPERTY_UADEVICE_CLOCK_SOURCE, UaClockSourceState{0, 1, source});
    }
    // Status-block reads since the request log was cleared.
    size_t StatusReads() const {
        size_t n = 0;
        for (const TavrinSim::ControlRecord& r : machine->Tavrin().Requests())
            n += r.setup.bmRequestType == 0xA1 && r.setup.bRequest == 0x85 ? 1 : 0;
        return n;
    }
    // One poll of the sync timer, with the event it raised or not.
    bool PollRaises(HANDLE event) {
        Signalled(event); // taken: the event is auto-reset
        machine->Settle(750);
        return Signalled(event);
    }
};

TEST_F(ExternalClockTest, TheSyncTimerReportsLockAndRateAsStateStatusAndEvents) {
    HANDLE control = OpenControl();
    EnabledEvent changed;
    ASSERT_TRUE(EnableEvent(control, KSEVENTSETID_UsbAudioDevice, changed));
    UaClockSources sources{};
    ASSERT_EQ(Asio(control, KSPROPERTY_UAASIO_CLOCK_SOURCES, kGet, &sources, sizeof sources),
              ERROR_SUCCESS);
    ASSERT_EQ(sources.Count, 2u);
    EXPECT_STREQ(sources.Entries[1].Name, "S/PDIF");
    EXPECT_EQ(SyncState(control), 1u);

    Stream s = OpenStream(true, 512, true);
    ASSERT_EQ(AsioTest::AsioFixture::Report(s, 1), ERROR_SUCCESS);
    Report(true, 1); // locked, 48000
    machine->Tavrin().ClearRequests();
    Signalled(changed.event);
    ASSERT_EQ(Select(control, 1), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(changed.event)) << "the selection";
    machine->Settle(800);
    EXPECT_GE(StatusReads(), 1u) << "the sync timer reads the clock";
    EXPECT_EQ(SyncState(control), 1u);
    // While streaming, the rate is the device's.
    ULONG rate = 0;
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 48000u);

    // Unlocked: state 0, an event, OUTPUT_READY fails and STATUS says why.
    Report(false, 1);
    EXPECT_TRUE(PollRaises(changed.event));
    EXPECT_EQ(SyncState(control), 0u);
    const int k = NextHalf(s);
    ASSERT_GE(k, 0);
    EXPECT_EQ(AsioTest::AsioFixture::Report(s, k), ErrorOf(STATUS_UNSUCCESSFUL));
    EXPECT_EQ(Status(s.handle) & 0x80, 0x80u);

    // Locked again at 44100: state 1 (the layout's one rate is still the nearest) and an event;
    // a later poll with nothing changed raises none; the rate back at 48000 raises one without a
    // change of state.
    Report(true, 0);
    EXPECT_TRUE(PollRaises(changed.event));
    EXPECT_EQ(SyncState(control), 1u);
    ASSERT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 44100u);
    EXPECT_FALSE(PollRaises(changed.event));
    Report(true, 1);
    EXPECT_TRUE(PollRaises(changed.event));
    EXPECT_EQ(SyncState(control), 1u);
    // Locked, the host's report goes through again (once the status its stall left is read).
    Status(s.handle);
    const int next = NextHalf(s);
    ASSERT_GE(next, 0);
    EXPECT_EQ(AsioTest::AsioFixture::Report(s, next), ERROR_SUCCESS);

    // Back on the internal clock: the timer stops, nothing more is read.
    ASSERT_EQ(Select(control, 0), ERROR_SUCCESS);
    Report(false, 1);
    machine->Tavrin().ClearRequests();
    machine->Settle(2000);
    EXPECT_EQ(StatusReads(), 0u);
    EXPECT_EQ(SyncState(control), 1u);
    ASSERT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
}

} // namespace
