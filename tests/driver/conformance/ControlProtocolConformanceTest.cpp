// The control filter's protocol as the ASIO driver uses it, walked in that driver's order against
// the booted machine at both pointer widths: open by device-interface path, notification and
// device events, the device's identity, rates and clocks, buffer sizes and latencies, channel
// names, buffers and events, streaming with the data found on the device, a buffer-size change
// from another handle, the stop and the clears; then a surprise removal mid-stream.
#include "tests/driver/asio/AsioFixture.h"

namespace {

using namespace AsioTest;

// The driver's general failure as the client sees it.
const DWORD kFailed = KsNtStatusToWin32Error(STATUS_UNSUCCESSFUL);

class ControlProtocolConformance : public AsioHostLoop, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        AsioHostLoop::SetUp();
        wide = GetParam();
    }
    DWORD RegisterNotify(HANDLE handle, HANDLE event) {
        UaNotifyEvent record{};
        if (wide)
            record.Handle64 = reinterpret_cast<ULONG_PTR>(event);
        else
            record.Handle32 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event));
        return Set(handle, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record);
    }
    // A get whose returned size is checked too.
    template <class T>
    DWORD GetSized(HANDLE handle, ULONG id, T& value, ULONG index = 0,
                   ULONG requestLength = sizeof(KSPROPERTY)) {
        DWORD bytes = 0;
        const DWORD error = Property(handle, id, KSPROPERTY_TYPE_GET, &value, sizeof value, index,
                                     requestLength, &bytes);
        if (error == ERROR_SUCCESS) {
            EXPECT_EQ(bytes, sizeof value) << "item " << id;
        }
        return error;
    }

    bool wide = true;
};

INSTANTIATE_TEST_SUITE_P(Widths, ControlProtocolConformance, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Wide" : "Narrow"; });

TEST_P(ControlProtocolConformance, TheAsioDriversSessionFromOpenToClose) {
    // Open, notification event, device event.
    HANDLE handle = OpenClient(wide);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    HANDLE notify = NewEvent();
    ASSERT_EQ(RegisterNotify(handle, notify), ERROR_SUCCESS);
    // The device event, raised on every open handle; a 32-bit client's event record is enabled
    // through a 64-bit observer.
    HANDLE observer = wide ? handle : OpenClient(true);
    EnabledEvent deviceEvent;
    ASSERT_TRUE(EnableEvent(observer, KSEVENTSETID_UsbAudioDevice, deviceEvent));

    // Identity.
    UaDeviceInfo info{};
    ASSERT_EQ(GetSized(handle, KSPROPERTY_UADEVICE_INFO, info), ERROR_SUCCESS);
    EXPECT_EQ(info.InputChannels, 0u);
    EXPECT_EQ(info.OutputChannels, 4u);
    EXPECT_EQ(info.ProductId, 0x103Bu);
    EXPECT_EQ(info.One, 1u);
    EXPECT_EQ(info.ProductValueA, 0x217u);
    EXPECT_EQ(info.ProductValueB, 0x60u);
    EXPECT_NE(info.ProductName[0], 0);
    for (ULONG c = 0; c < 4; ++c)
        EXPECT_EQ(info.OutputJackCodes[c], UaJackLine) << c;
    UaDeviceVersion version{};
    ASSERT_EQ(GetSized(handle, KSPROPERTY_UADEVICE_VERSION, version), ERROR_SUCCESS);
    EXPECT_EQ(std::vector<ULONG>(version.Driver, version.Driver + 5),
              (std::vector<ULONG>{7, 0, 0, 3503, 0}));

    // Rates: a consistent state and entry, the rate, what the device can run.
    UaSampleRateState state{};
    ASSERT_EQ(GetSized(handle, KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE, state), ERROR_SUCCESS);
    EXPECT_EQ(state.RateCount, 1u);
    EXPECT_EQ(state.SelectedIndex, 0u);
    EXPECT_EQ(state.LockedIndex, 0xFFFFFFFFu);
    UaSampleRateEntry entry{};
    ASSERT_EQ(
        GetSized(handle, KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY, entry, 0, sizeof(UaIndexRequest)),
        ERROR_SUCCESS);
    EXPECT_EQ(entry.Generation, state.Generation);
    EXPECT_EQ(entry.Index, 0u);
    EXPECT_EQ(entry.Rate, 48000u);
    EXPECT_EQ(
        GetSized(handle, KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY, entry, 1, sizeof(UaIndexRequest)),
        kFailed);
    ULONG rate = 0;
    ASSERT_EQ(GetSized(handle, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 48000u);
    ASSERT_EQ(Set(handle, KSPROPERTY_UADEVICE_SAMPLE_RATE, 48000u), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(deviceEvent.event));
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_CAN_SAMPLE_RATE, 48000), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_CAN_SAMPLE_RATE, 44100), kFailed);

    // Clocks.
    UaClockSources sources{};
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_CLOCK_SOURCES, sources), ERROR_SUCCESS);
    ASSERT_EQ(sources.Count, 1u);
    EXPECT_STREQ(sources.Entries[0].Name, "Internal");
    EXPECT_EQ(sources.Entries[0].IsCurrent, 1u);

    // Buffer sizes and latencies.
    UaAsioBufferSizeRange range{};
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE, range), ERROR_SUCCESS);
    EXPECT_EQ(range.Minimum, 64u);
    EXPECT_EQ(range.Maximum, 4096u);
    EXPECT_EQ(range.Preferred, 512u);
    EXPECT_EQ(range.Granularity, 32u);
    ASSERT_EQ(SetDeviceBufferSize(handle, 256), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(deviceEvent.event));
    ULONG size = 0;
    ASSERT_EQ(GetSized(handle, KSPROPERTY_UADEVICE_BUFFER_SIZE, size), ERROR_SUCCESS);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(Status(handle), AsioClientChannel::StatusBufferSizeChanged); // its own flag too
    UaAsioLatencies latencies{};
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_LATENCIES, latencies), ERROR_SUCCESS);
    EXPECT_GE(latencies.Output, 256u + 9u);
    EXPECT_GE(latencies.Input, 256u + 9u);

    // Channel names.
    for (ULONG c = 0; c < 4; ++c) {
        UaAsioChannelName name{};
        ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME, name, c), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name.Name), u"Out " + std::u16string(1, char16_t(u'1' + c)));
        EXPECT_EQ(name.Group, 0u);
    }
    UaAsioChannelName name{};
    EXPECT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME, name, 0), kFailed);

    // Buffers, events, start.
    Stream s;
    s.handle = handle;
    s.outputs = std::make_unique<HostBuffers>(4, 256, !wide);
    s.events[0] = NewEvent();
    s.events[1] = NewEvent();
    ASSERT_EQ(MapNoInput(handle, 256 * 4, wide), ERROR_SUCCESS);
    ASSERT_EQ(MapOutput(handle, *s.outputs, wide), ERROR_SUCCESS);
    ASSERT_EQ(SetEvents(handle, s.events[0], s.events[1], wide), ERROR_SUCCESS);
    Fill(s, 1, 0);
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_START), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(s.events[1]));
    EXPECT_TRUE(Signalled(deviceEvent.event));
    EXPECT_EQ(Status(handle), 0u);
    ULONG running = 0;
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
    EXPECT_EQ(running, 1u);
    ULONG64 next = 256;
    Fill(s, 0, next);
    next += 256;
    ASSERT_EQ(Report(s, 1), ERROR_SUCCESS);
    Serve(s, 16, next);
    const UaAsioPosition position = Position(handle);
    EXPECT_EQ(position.SamplePosition, 16 * 256u);
    EXPECT_GT(position.SystemTimeNs, 0u);

    // The halves reached the device.
    const ULONG64 played = next - 2 * 256 - 1024;
    const UCHAR endpoint = PlaybackEndpoint();
    const LONG64 at = machine->Tavrin().Log().FindSequence(endpoint, 0, Expected(played, 0));
    ASSERT_GE(at, 0);
    const std::vector<std::vector<LONG>> decoded = machine->Tavrin().Log().Decode(endpoint);
    for (ULONG c = 1; c < 4; ++c) {
        ASSERT_GE(decoded[c].size(), static_cast<size_t>(at + played));
        EXPECT_EQ(std::vector<LONG>(decoded[c].begin() + at, decoded[c].begin() + at + played),
                  Expected(played, c))
            << "channel " << c;
    }

    // A buffer size set through another handle: the 0x10 path.
    HANDLE panel = OpenClient(true);
    ASSERT_EQ(SetDeviceBufferSize(panel, 1024), ERROR_SUCCESS);
    const int k = NextHalf(s);
    ASSERT_GE(k, 0);
    Fill(s, 1 - k, next);
    EXPECT_EQ(Report(s, k), kFailed);
    EXPECT_EQ(Status(handle), AsioClientChannel::StatusBufferSizeChanged);
    EXPECT_EQ(Report(s, k), ERROR_SUCCESS);

    // Stop and the clears.
    ASSERT_EQ(Command(handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    EXPECT_TRUE(Signalled(deviceEvent.event));
    ASSERT_EQ(AsioGet(handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_EVENTS_CLEAR), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_INPUT_BUFFERS_CLEAR), ERROR_SUCCESS);
    EXPECT_EQ(Command(handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR), ERROR_SUCCESS);
    EXPECT_EQ(LockedMdls(), 0u);
    EXPECT_EQ(Set(handle, KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR, 0u), ERROR_SUCCESS);
    CloseControl(handle);
    CloseHandle(deviceEvent.event);
}

// A session pulled out mid-stream: the notification event is set and the requests that need a
// started device fail; the others still answer.
TEST_P(ControlProtocolConformance, ASurpriseRemovalMidStream) {
    UaDeviceVersion version{};
    ULONG rate = 0;
    Stream second = OpenStream(wide, 512, true);
    HANDLE removed = NewEvent();
    ASSERT_EQ(RegisterNotify(second.handle, removed), ERROR_SUCCESS);
    ULONG64 more = 512;
    ASSERT_EQ(Report(second, 1), ERROR_SUCCESS);
    Serve(second, 2, more);
    machine->Unplug();
    EXPECT_TRUE(Signalled(removed));
    EXPECT_EQ(Report(second, 0), kFailed);
    EXPECT_EQ(Command(second.handle, KSPROPERTY_UAASIO_STOP), kFailed);
    UaAsioPosition stale{};
    EXPECT_EQ(AsioGet(second.handle, KSPROPERTY_UAASIO_POSITION, stale), kFailed);
    EXPECT_EQ(GetSized(second.handle, KSPROPERTY_UADEVICE_VERSION, version), kFailed);
    ASSERT_EQ(GetSized(second.handle, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    EXPECT_EQ(rate, 48000u);
    ULONG flag = 7;
    ASSERT_EQ(GetSized(second.handle, KSPROPERTY_UADEVICE_HIGH_SPEED, flag), ERROR_SUCCESS);
    EXPECT_EQ(flag, 0u);
    EXPECT_EQ(NextHalf(second, 50), -1);
    CloseControl(second.handle);
    machine->Settle();
    EXPECT_EQ(LockedMdls(), 0u);
}

} // namespace
