// The capture pin on a layout with inputs and the capture variant of the device: its position,
// extrapolated while the device is gone, stops at the write offset; frames still held complete
// as not connected.
#include "tests/driver/audio/PinFixture.h"

namespace {

using AudioTest::EndpointLayout;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

class CapturePinTest : public PinFixture {
protected:
    void BootWithInputs() {
        MachineSim::MachineOptions options;
        options.streamLayout = &layout.config;
        options.device = TavrinSim::TavrinConfig::WithCapture(3, 2, 2);
        options.device.capturePattern = TavrinSim::CapturePattern::Counter;
        Boot(options);
    }
    void Open(KsStreamClient& client) {
        OpenFilter(client, u"HARLEXTAVRINAUDIOIN12");
        WaveSpec spec;
        spec.bits = 32;
        ASSERT_EQ(Connect(client, 0, WaveFormat(spec)), ERROR_SUCCESS);
        ASSERT_EQ(client.UseOwnClock(), ERROR_SUCCESS);
    }
    void Submit(KsStreamClient& client, const std::vector<ULONG>& frames) {
        for (ULONG count : frames) {
            std::vector<BYTE>& b = buffers.emplace_back(size_t{count} * kBlock, 0xEE);
            ULONG tag = 0;
            ASSERT_EQ(client.Submit(b.data(), static_cast<ULONG>(b.size()), 0, &tag),
                      ERROR_SUCCESS);
        }
    }

    static constexpr ULONG kBlock = 8; // two 32-bit samples
    EndpointLayout layout{9, 4, 4};
    std::vector<std::vector<BYTE>> buffers;
};

TEST_F(CapturePinTest, PositionExtrapolationStopsAtTheWriteOffset) {
    BootWithInputs();
    KsStreamClient client;
    Open(client);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    Submit(client, {4800, 4800});
    machine->Settle(30);
    KSAUDIO_POSITION before{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &before), ERROR_SUCCESS);
    EXPECT_EQ(before.WriteOffset, 2u * 4800 * kBlock);
    EXPECT_LT(before.PlayOffset, before.WriteOffset);

    // The device is gone: the play offset runs on with the clock, up to the write offset.
    ASSERT_EQ(machine->SurpriseRemoval(NtSim::Irql::Passive), STATUS_SUCCESS);
    KSAUDIO_POSITION set{0, before.WriteOffset};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_SET, &set), ERROR_SUCCESS);
    machine->Settle(50);
    KSAUDIO_POSITION mid{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &mid), ERROR_SUCCESS);
    EXPECT_GT(mid.PlayOffset, 0u);
    EXPECT_LT(mid.PlayOffset, mid.WriteOffset);
    EXPECT_NEAR(static_cast<double>(mid.PlayOffset), 50.0 * 48 * kBlock, 2.0 * 48 * kBlock);
    machine->Settle(1000);
    KSAUDIO_POSITION late{};
    ASSERT_EQ(Position(client.Pin(), KSPROPERTY_TYPE_GET, &late), ERROR_SUCCESS);
    EXPECT_EQ(late.PlayOffset, late.WriteOffset);

    client.SetState(KSSTATE_STOP);
    std::vector<KsStreamClient::Completion> done;
    ASSERT_TRUE(SettleUntilDone(client, &done, 200));
    for (const KsStreamClient::Completion& c : done)
        EXPECT_EQ(c.status, STATUS_DEVICE_NOT_CONNECTED);
    client.Close();
}

} // namespace
