// Configuration and control requests of the transport on the simulated bus: descriptors with
// their retries, the product's selections and the pipe records they leave, rate programming,
// time-outs, and the pacing of requests during high-speed streaming.
#include "platform/usb/UsbAudioDescriptors.h"
#include "sim/tavrin/DescriptorBuilder.h"
#include "sim/tavrin/RawDescriptorDevice.h"
#include "tests/driver/usb/TransportFixture.h"

#include <gtest/gtest.h>

using namespace TransportTest;
using TavrinSim::TavrinConfig;

namespace {

class UsbTransportConfigTest : public TransportFixture {};

TEST_F(UsbTransportConfigTest, TheProductGivesItsStreamingFeedbackAndMidiPipes) {
    Plug();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    EXPECT_FALSE(transport->IsHighSpeed());
    EXPECT_EQ(device->ActiveSetting(1), 1);
    // One streaming endpoint, its feedback endpoint, and one MIDI endpoint for each direction.
    ASSERT_EQ(transport->PipeCount(), 4u);

    const UsbPipe* out = PipeOf(0x01);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->IsAudioWithChannels());
    EXPECT_EQ(out->endpoint.channels, 4);
    EXPECT_EQ(out->endpoint.subframeSize, 2);
    EXPECT_EQ(out->endpoint.rateCount, 1);
    EXPECT_EQ(out->endpoint.rates[0], 48000u);
    EXPECT_EQ(out->channelOffset, 0u);
    EXPECT_EQ(out->info.PipeType, UsbdPipeTypeIsochronous);
    // An audio pipe with channels owns its data buffers as soon as it is configured, before any
    // streaming starts; the feedback pipe below has none.
    for (UCHAR* data : out->data)
        EXPECT_NE(data, nullptr);

    const UsbPipe* feedback = PipeOf(0x81);
    ASSERT_NE(feedback, nullptr);
    EXPECT_TRUE(feedback->IsFeedback());
    EXPECT_FALSE(feedback->IsAudio());
    EXPECT_EQ(feedback->data[0], nullptr);

    for (UCHAR address : {UCHAR{0x02}, UCHAR{0x82}}) {
        const UsbPipe* midi = PipeOf(address);
        ASSERT_NE(midi, nullptr) << int{address};
        EXPECT_TRUE(midi->endpoint.midi);
        EXPECT_EQ(midi->info.PipeType, UsbdPipeTypeBulk);
    }
    // The argument picks the direction: false counts playback channels, true capture channels.
    EXPECT_EQ(transport->ChannelTotal(false), 4u);
    EXPECT_EQ(transport->ChannelTotal(true), 0u);

    // Start values that differ from both expected results, so an output left unwritten would be
    // noticed.
    ULONG capture = 9;
    ULONG playback = 9;
    // Two logs are cleared because they watch different places: the tap sees what the transport
    // sends down, the device what arrives at it.
    tap->ClearLog();
    device->ClearRequests();
    // The record in use again: nothing is sent.
    EXPECT_EQ(transport->SelectProductSettings(&kProductRecord, &capture, &playback),
              STATUS_SUCCESS);
    EXPECT_EQ(capture, 0u);
    EXPECT_EQ(playback, 4u);
    EXPECT_TRUE(tap->Log().empty());
    EXPECT_TRUE(device->Requests().empty());

    // Unconfiguring undoes both sides: the device goes back to configuration 0, and the transport
    // drops its pipe records and the device descriptor. Pointers from PipeOf must not be used
    // after this.
    transport->Unconfigure();
    EXPECT_EQ(device->ActiveConfiguration(), 0);
    EXPECT_EQ(transport->PipeCount(), 0u);
    EXPECT_EQ(transport->DeviceDescriptor(), nullptr);
}

TEST_F(UsbTransportConfigTest, CaptureInterfacesGetRunningChannelOffsetsAndSubStreams) {
    Plug(TavrinConfig::WithCapture(3, 2, 2));
    const UsbProductRecord record = {0, 16, {0, 1, 1, 1, 1, 0, 0, 0}, 1, 1};
    ASSERT_EQ(transport->Configure(&record), STATUS_SUCCESS);
    const UsbPipe* first = PipeOf(0x83);
    const UsbPipe* second = PipeOf(0x84);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // An offset is the sum of the channels of the interfaces before it in the same direction. Each
    // capture interface has two channels: the first starts at 0, the second at 2, and the total is
    // 4. The playback channels are counted on their own.
    EXPECT_EQ(first->channelOffset, 0u);
    EXPECT_EQ(second->channelOffset, 2u);
    EXPECT_EQ(second->endpoint.subframeSize, 3);
    EXPECT_EQ(transport->ChannelTotal(true), 4u);
    EXPECT_EQ(transport->ChannelTotal(false), 4u);
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, ARejectedSelectionLeavesThatInterfaceWithoutPipes) {
    TavrinConfig config = TavrinConfig::WithCapture(3);
    // The faults are part of the configuration the device is built from, so they have to be set
    // before Plug.
    config.faults.refusedSettings = {{3, 1}};
    Plug(config);
    const UsbProductRecord record = {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1};
    // One refused setting does not fail the whole configuration: the call succeeds and the other
    // interfaces keep their pipes. A caller that needs capture has to look at the pipes or the
    // channel total, not just at the status.
    EXPECT_EQ(transport->Configure(&record), STATUS_SUCCESS);
    EXPECT_EQ(PipeOf(0x83), nullptr);
    EXPECT_NE(PipeOf(0x01), nullptr);
    EXPECT_NE(PipeOf(0x81), nullptr);
    EXPECT_NE(PipeOf(0x02), nullptr);
    EXPECT_NE(PipeOf(0x82), nullptr);
    EXPECT_EQ(transport->ChannelTotal(true), 0u);
    EXPECT_EQ(transport->ChannelTotal(false), 4u);
    const PUSBD_INTERFACE_INFORMATION* interfaces = transport->InterfaceInformation();
    bool found = false;
    // The array has no count; it ends with a null pointer.
    for (ULONG i = 0; interfaces[i] != nullptr; ++i) {
        if (interfaces[i]->InterfaceNumber == 3) {
            found = true;
            // The refused interface keeps its entry, but with no pipes and with the length that
            // fits none, so a reader that goes by either field finds no leftover pipe.
            EXPECT_EQ(interfaces[i]->NumberOfPipes, 0u);
            EXPECT_EQ(interfaces[i]->Length, GET_USBD_INTERFACE_SIZE(0));
        }
    }
    // Without this flag the test would also pass if the entry were missing altogether.
    EXPECT_TRUE(found);
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, DescriptorReadsRetryTenTimes) {
    struct Case {
        const char* name;
        ULONG shortReads;
        ULONG mistypedReads;
        NTSTATUS expected;
        ULONG reads;
    };
    // One try and ten retries make eleven reads at most for a descriptor. Short and mistyped
    // answers use up the same retries: 5 + 5 leaves the eleventh read to succeed, 5 + 6 does not.
    // On success two more reads follow for the rest of the configuration, which gives 13.
    const Case cases[] = {
        {"ten short answers", 10, 0, STATUS_SUCCESS, 11 + 2},
        {"eleven short answers", 11, 0, STATUS_DEVICE_DATA_ERROR, 11},
        {"five short, five mistyped", 5, 5, STATUS_SUCCESS, 11 + 2},
        {"five short, six mistyped", 5, 6, STATUS_DEVICE_DATA_ERROR, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TavrinConfig config;
        config.faults.shortDescriptorReads = c.shortReads;
        config.faults.mistypedDescriptorReads = c.mistypedReads;
        Plug(config);
        EXPECT_EQ(transport->Configure(&kProductRecord), c.expected);
        EXPECT_EQ(device->DescriptorReads(), c.reads);
        if (c.expected == STATUS_SUCCESS) {
            EXPECT_NE(transport->DeviceDescriptor(), nullptr);
            transport->Unconfigure();
        } else {
            // A failed Configure leaves no half-read descriptor behind.
            EXPECT_EQ(transport->DeviceDescriptor(), nullptr);
        }
        // Taken down from the top, since the transport sends to the tap and the tap to the bus. It
        // must happen before the next Plug, which replaces the bus first and would otherwise pull
        // it away from under the old tap and transport.
        transport.reset();
        tap.reset();
        bus.reset();
    }
}

TEST_F(UsbTransportConfigTest, MalformedConfigurationsFailOrStayWithinTheirLimits) {
    struct Case {
        TavrinSim::Malformation kind;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {TavrinSim::Malformation::TotalLengthBelow9, STATUS_DEVICE_DATA_ERROR},
        // The device returns fewer bytes than wTotalLength claims: every try is short.
        {TavrinSim::Malformation::TotalLengthAboveBytes, STATUS_DEVICE_DATA_ERROR},
        {TavrinSim::Malformation::TooManyConfigurations, STATUS_SUCCESS},
        {TavrinSim::Malformation::TooManyEndpoints, STATUS_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        Plug(TavrinConfig::Malformed(c.kind));
        EXPECT_EQ(transport->Configure(&kProductRecord), c.expected);
        // Checked for the failing kinds too: however the configuration ends, the number of records
        // stays within the limit.
        EXPECT_LE(transport->PipeCount(), UsbTransport::MaxPipes);
        if (c.kind == TavrinSim::Malformation::TooManyEndpoints) {
            // The vendor interface's bulk endpoints are neither audio, MIDI nor HID.
            EXPECT_EQ(transport->PipeCount(), 4u);
        }
        // Also runs after a Configure that failed, so stopping and unconfiguring must cope with a
        // transport that was never fully set up.
        Unplug();
    }
}

TEST_F(UsbTransportConfigTest, AtMostThirtyPipeRecordsAreKept) {
    // One MIDI-streaming interface with 31 bulk endpoints: its first selection makes records.
    TavrinSim::DescriptorBuilder b;
    const size_t header = b.Open(USB_CONFIGURATION_DESCRIPTOR_TYPE);
    b.U16(0).U8(1).U8(1).U8(0).U8(0x80).U8(50);
    b.Close(header);
    const size_t iface = b.Open(USB_INTERFACE_DESCRIPTOR_TYPE);
    b.U8(0)
        .U8(0)
        .U8(31)
        .U8(USB_DEVICE_CLASS_AUDIO)
        .U8(USB_AUDIO_SUBCLASS_MIDISTREAMING)
        .U8(0)
        .U8(0);
    b.Close(iface);
    for (UCHAR e = 0; e < 31; ++e) {
        const size_t at = b.Open(USB_ENDPOINT_DESCRIPTOR_TYPE);
        // Each endpoint number is used twice, first for OUT and then for IN: e = 0 gives 0x01, e =
        // 1 gives 0x81, e = 2 gives 0x02 and e = 3 gives 0x82.
        b.U8(static_cast<UCHAR>((e % 2 ? 0x80 : 0x00) | (1 + e / 2))).U8(USB_ENDPOINT_TYPE_BULK);
        b.U16(64).U8(0);
        b.Close(at);
    }
    // Patched once all endpoints are in: 9 + 9 + 31 * 7 = 235 bytes.
    b.PatchU16(header + 2, static_cast<USHORT>(b.Size()));
    // PlugDevice does not set the fixture's device member, which stays null here; this test can
    // look only at the transport, the tap and the bus.
    PlugDevice(std::make_shared<TavrinSim::RawDescriptorDevice>(b.Take(), false));
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    // The interface has one endpoint more than there are records. The surplus one is left out and
    // the configuration still succeeds.
    EXPECT_EQ(transport->PipeCount(), UsbTransport::MaxPipes);
    for (ULONG i = 0; i < transport->PipeCount(); ++i)
        EXPECT_TRUE(transport->Pipe(i)->endpoint.midi);
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, SetRateProgramsOnlyEndpointsThatListMoreThanOneRate) {
    Plug();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    device->ClearRequests();
    // Even a forced call sends nothing here, as the product's only listed rate leaves nothing to
    // choose. The rate is recorded all the same.
    EXPECT_EQ(transport->SetRate(48000, true), STATUS_SUCCESS);
    EXPECT_TRUE(device->Requests().empty());
    EXPECT_EQ(transport->SampleRate(), 48000u);
    EXPECT_EQ(transport->EffectiveRate(), 48000u);
    Unplug();

    TavrinConfig config = TavrinConfig::WithCapture(3);
    config.rates = {44100, 48000};
    Plug(config);
    const UsbProductRecord record = {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1};
    ASSERT_EQ(transport->Configure(&record), STATUS_SUCCESS);
    device->ClearRequests();
    ASSERT_EQ(transport->SetRate(44100, false), STATUS_SUCCESS);
    const std::vector<TavrinSim::ControlRecord> requests = device->Requests();
    // Only the two streaming endpoints get a request; the feedback and MIDI endpoints have no rate
    // to set.
    ASSERT_EQ(requests.size(), 2u);
    const UCHAR endpoints[] = {0x01, 0x83};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // An Audio 1.0 rate request: a class request to an endpoint, SET_CUR on the sampling
        // frequency control, with the endpoint address in wIndex.
        EXPECT_EQ(requests[i].setup.bmRequestType, 0x22);
        EXPECT_EQ(requests[i].setup.bRequest, 0x01);
        EXPECT_EQ(requests[i].setup.wValue, 0x0100);
        EXPECT_EQ(requests[i].setup.wIndex, endpoints[i]);
        // The rate goes out in three bytes, low byte first: 44100 is 0xAC44, hence 44 AC 00.
        EXPECT_EQ(requests[i].data, (std::vector<UCHAR>{0x44, 0xAC, 0x00}));
    }
    EXPECT_EQ(transport->SampleRate(), 44100u);
    EXPECT_EQ(device->EndpointRate(0x01), 44100u);
    // The same rate again sends nothing unless forced.
    device->ClearRequests();
    EXPECT_EQ(transport->SetRate(44100, false), STATUS_SUCCESS);
    EXPECT_TRUE(device->Requests().empty());
    EXPECT_EQ(transport->SetRate(44100, true), STATUS_SUCCESS);
    EXPECT_EQ(device->Requests().size(), 2u);
    // A rate the device refuses is not recorded.
    EXPECT_NE(transport->SetRate(96000, false), STATUS_SUCCESS);
    EXPECT_EQ(transport->SampleRate(), 44100u);
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, AnUnansweredRequestTimesOutAfterFiveSecondsAndIsReclaimed) {
    TavrinConfig config;
    // The first four values have to match the setup packet that the ClassCurRequest call below
    // produces, or the request would be answered normally. Requests made by Configure do not match
    // and get through.
    config.faults.controlFaults = {
        {0xA1, 0x01, 0x0200, 0x0005, TavrinSim::ControlFault::Answer::NoAnswer}};
    Plug(config);
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    UCHAR buffer[4] = {};
    const LONGLONG start = NtSim::Now();
    EXPECT_EQ(transport->ClassCurRequest(0x0200, 0x0005, buffer, sizeof(buffer), false),
              STATUS_IO_TIMEOUT);
    const LONGLONG waited = NtSim::Now() - start;
    // Simulated time runs in units of 100 ns, 10,000 to the millisecond, so five seconds are
    // 50,000,000 units. The upper bound leaves 10 ms of slack.
    EXPECT_GE(waited, 5'000 * 10'000LL);
    EXPECT_LT(waited, 5'010 * 10'000LL);
    // The request must be gone from the port before the call returns: buffer is on this stack, and
    // a URB still pending could write to it later. The remove lock taken for it has to be released
    // as well.
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    EXPECT_EQ(context.Holders(), 0);
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, ClassRequestsCarryTheirBlockAndRefuseNullArguments) {
    Plug();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    UCHAR buffer[54] = {};
    EXPECT_EQ(transport->ClassRequest(3, nullptr, buffer), STATUS_INVALID_PARAMETER);
    const UsbClassRequestBlock block = {0x85, 0, 0x0100, 0x0504, 0, sizeof(buffer)};
    EXPECT_EQ(transport->ClassRequest(3, &block, nullptr), STATUS_INVALID_PARAMETER);
    // Cleared after the two refused calls, so the single request counted below belongs to the
    // valid one.
    device->ClearRequests();
    EXPECT_EQ(transport->ClassRequest(3, &block, buffer), STATUS_SUCCESS);
    const std::vector<TavrinSim::ControlRecord> requests = device->Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A class request to an interface that reads from the device; the other setup fields are taken
    // from the block unchanged.
    EXPECT_EQ(requests[0].setup.bmRequestType, 0xA1);
    EXPECT_EQ(requests[0].setup.bRequest, 0x85);
    EXPECT_EQ(requests[0].setup.wValue, 0x0100);
    EXPECT_EQ(requests[0].setup.wIndex, 0x0504);
    EXPECT_EQ(requests[0].setup.wLength, sizeof(buffer));
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, WithoutTheBusInterfaceTheTimingStaysFullSpeed) {
    Plug(TavrinConfig::HighSpeed());
    UsbSim::PortTiming timing = bus->Timing(kPort);
    // Changed before Configure, so that the transport never gets to see the bus interface. Timing
    // hands out a copy, which takes effect only through SetTiming.
    timing.busInterface = false;
    bus->SetTiming(kPort, timing);
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    // The device itself is a high-speed one, but without the bus interface the transport cannot
    // find that out and keeps to full speed.
    EXPECT_FALSE(transport->IsHighSpeed());
    ULONG frame = 0;
    // Above PASSIVE_LEVEL the frame comes from the bus interface, which is missing.
    KIRQL old;
    // At DISPATCH_LEVEL a thread must not wait, so asking with a request is ruled out. Back at
    // PASSIVE_LEVEL the same call can send one and gets the frame.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    EXPECT_EQ(transport->QueryCurrentFrame(&frame), STATUS_UNSUCCESSFUL);
    KeLowerIrql(old);
    EXPECT_EQ(transport->QueryCurrentFrame(&frame), STATUS_SUCCESS);
    EXPECT_EQ(frame, bus->CurrentFrame());
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, HighSpeedFindsTheClockEntities) {
    Plug(TavrinConfig::HighSpeed());
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    EXPECT_TRUE(transport->IsHighSpeed());
    EXPECT_EQ(transport->ClockEntities().sourceId, device->Layout().clockSourceId);
    EXPECT_FALSE(transport->ClockEntities().sourceInternalFixed);
    EXPECT_EQ(transport->ClockEntities().selectorId, device->Layout().clockSelectorId);
    device->ClearRequests();
    ASSERT_EQ(transport->ApplyRate(48000, true), STATUS_SUCCESS);
    // The device receives a single byte, 0x01, for this 0x101.
    ASSERT_EQ(transport->SetClockSelector(0x101), STATUS_SUCCESS);
    const std::vector<TavrinSim::ControlRecord> requests = device->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].setup.bmRequestType, 0x21);
    // For an entity, wIndex holds its ID in the high byte and the interface number, here 0, in the
    // low byte: an ID of 41 gives 0x2900.
    EXPECT_EQ(requests[0].setup.wIndex, device->Layout().clockSourceId << 8);
    // Audio 2.0 sends the rate in four bytes, low byte first: 48000 is 0xBB80.
    EXPECT_EQ(requests[0].data, (std::vector<UCHAR>{0x80, 0xBB, 0x00, 0x00}));
    EXPECT_EQ(requests[1].setup.wIndex, device->Layout().clockSelectorId << 8);
    EXPECT_EQ(requests[1].data, (std::vector<UCHAR>{0x01}));
    transport->Unconfigure();
}

TEST_F(UsbTransportConfigTest, TheTopologyAddressComesFromTheBus) {
    Plug();
    USB_TOPOLOGY_ADDRESS address = {};
    // Works on a transport that has not been configured.
    ASSERT_EQ(transport->GetTopologyAddress(&address), STATUS_SUCCESS);
    EXPECT_EQ(address.PciDeviceNumber, 20u);
    EXPECT_EQ(address.RootHubPortNumber, kPort);
    UsbSim::PortTiming timing = bus->Timing(kPort);
    // With no topology set, the bus cannot answer and the transport reports that as not supported.
    timing.topology.reset();
    bus->SetTiming(kPort, timing);
    EXPECT_EQ(transport->GetTopologyAddress(&address), STATUS_NOT_SUPPORTED);
}

TEST_F(UsbTransportConfigTest, ASubmissionWithoutTheRemoveLockIsNotSent) {
    Plug();
    // Once removal has begun the remove lock can no longer be acquired, so the first submission of
    // Configure already fails and nothing reaches the tap.
    context.BeginRemoval();
    EXPECT_EQ(transport->Configure(&kProductRecord), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(tap->Log().empty());
}

TEST(IsNtDdiVersionAvailableTest, FallsBackToTheMajorAndMinorVersion) {
    struct Case {
        ULONG major, minor, servicePack;
        bool routine;
        ULONG asked;
        bool expected;
    };
    // With the routine present its answer counts. Without it, only major and minor are compared:
    // 6.0 with service pack 1 is not taken for Vista SP1. The major number decides first, so 10.0
    // passes for Windows 8 (6.2) although its minor number is smaller.
    const Case cases[] = {
        {6, 1, 0, true, NTDDI_VISTA, true},   {6, 0, 0, true, NTDDI_WIN7, false},
        {6, 1, 0, false, NTDDI_VISTA, true},  {6, 0, 0, false, NTDDI_VISTA, true},
        {5, 1, 0, false, NTDDI_VISTA, false}, {6, 0, 1, false, NTDDI_VISTASP1, false},
        {10, 0, 0, false, NTDDI_WIN8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " routine " << c.routine
                                        << " asked " << std::hex << c.asked);
        NtSim::OsVersion version;
        version.major = c.major;
        version.minor = c.minor;
        version.servicePack = c.servicePack;
        NtSim::SetOsVersion(version);
        NtSim::SetSystemRoutineAbsent(u"RtlIsNtDdiVersionAvailable", !c.routine);
        EXPECT_EQ(IsNtDdiVersionAvailable(c.asked), c.expected);
    }
    // The simulated version is shared by the whole process and would carry over into later tests.
    NtSim::ResetOsVersion();
}

} // namespace

namespace {

// A MIDI OUT write that the bus driver takes only after StopMidi has waited its two seconds (one,
// the abort, one more): the pipe it completes on is still there when it completes, and StopMidi
// returns once it has. Nothing of it is left behind.
TEST_F(UsbTransportConfigTest, StopMidiKeepsThePipeUntilALateWriteHasCompleted) {
    Plug();
    ASSERT_EQ(transport->Configure(&kProductRecord), STATUS_SUCCESS);
    // Only the output side is examined, so the callback drops whatever comes in.
    ASSERT_EQ(transport->StartMidiIn([](PVOID, ULONG, const UCHAR*, ULONG) {}, nullptr),
              STATUS_SUCCESS);
    // Three seconds, one longer than StopMidi's own waits, so the write is still held when they
    // have run out.
    tap->HoldBulkOut(3'000 * 10'000LL);
    {
        // As the MIDI cycle sends: at DISPATCH_LEVEL, without waiting.
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        const UCHAR noteOn[4] = {0x09, 0x90, 60, 100};
        // Queueing only stores the packet; the flush after it sends the write down.
        EXPECT_EQ(transport->QueueMidiPacket(noteOn, 0), STATUS_SUCCESS);
        transport->FlushMidiOut();
        KeLowerIrql(old);
    }
    // Makes sure the write really is held before StopMidi runs; otherwise the checks below would
    // pass without having tested anything.
    ASSERT_EQ(tap->HeldUrbs(), 1u);
    ASSERT_EQ(transport->PendingMidiPackets(), 1u);
    const LONGLONG start = NtSim::Now();
    transport->StopMidi();
    // StopMidi returns only after the tap has let the write go at three seconds. Returning after
    // two would free a pipe that the completion still uses.
    EXPECT_GE(NtSim::Now() - start, 3'000 * 10'000LL);
    EXPECT_EQ(tap->HeldUrbs(), 0u);
    EXPECT_EQ(transport->PendingMidiPackets(), 0u);
    transport->Unconfigure();
    // Past the time the tap would have let a write still held go down.
    AdvanceMs(3'000);
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    // Counts the pool blocks still allocated for transfers, URBs, data and pipes. It has to come
    // after Unconfigure, which frees the pipe records.
    for (ULONG tag : {UsbTransferTag, UsbUrbTag, UsbDataTag, UsbPipeTag})
        EXPECT_EQ(NtSim::PoolStats(tag).liveBlocks, 0u) << NtSim::TagName(tag);
}

} // namespace
