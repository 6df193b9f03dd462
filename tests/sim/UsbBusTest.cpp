// The simulated bus on the stepped clock, driven by hand through IRPs: Plug and Play on the PDO,
// descriptor reads, selections, class requests, the isochronous schedule and its frame numbers,
// bulk transfers, aborts, cancels, unplugging and malformed URBs.
#include "platform/usb/UsbAudioDescriptors.h"
#include "tests/sim/UsbBusFixture.h"

#include <gtest/gtest.h>

using namespace UsbTest;
using TavrinSim::TavrinConfig;

namespace {

// No client driver is registered for these tests, so they send their URBs straight to the PDO. The
// Plug and Play fixture further down registers one before plugging.
class UsbBusTest : public UsbBusFixture {};

// Builds a device descriptor read that borrows the caller's vector. The URB keeps buffer.data(),
// so the vector must not be resized or destroyed while the call is pending. UrbCall's constructor
// has already zeroed the URB and set its Length.
std::unique_ptr<UrbCall> DescriptorUrb(UCHAR type, UCHAR index, std::vector<UCHAR>& buffer) {
    auto call = std::make_unique<UrbCall>(sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    _URB_CONTROL_DESCRIPTOR_REQUEST& d = call->Urb()->UrbControlDescriptorRequest;
    d.Hdr.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    d.DescriptorType = type;
    d.Index = index;
    d.TransferBuffer = buffer.data();
    // In and out: the room offered on the way down, the bytes actually read once the URB
    // completes.
    d.TransferBufferLength = static_cast<ULONG>(buffer.size());
    return call;
}

TEST_F(UsbBusTest, PdoAnswersIdsCapabilitiesAndTheBusInterface) {
    TavrinConfig config;
    config.bcdDevice = 0x0142;
    Plug(config);
    std::u16string id;
    ASSERT_EQ(NtSim::QueryId(pdo, BusQueryHardwareIDs, &id), STATUS_SUCCESS);
    // A literal cannot carry the separators, since building a string from a char pointer stops at
    // the first NUL. The NUL is therefore a one-character string, appended once after each id and
    // once more to end the list.
    const std::u16string nul(1, u'\0');
    EXPECT_EQ(id, u"USB\\VID_7A51&PID_103B&REV_0142" + nul + u"USB\\VID_7A51&PID_103B" + nul + nul);
    ASSERT_EQ(NtSim::QueryId(pdo, BusQueryDeviceID, &id), STATUS_SUCCESS);
    EXPECT_EQ(id, u"USB\\VID_7A51&PID_103B");
    ASSERT_EQ(NtSim::QueryId(pdo, BusQueryInstanceID, &id), STATUS_SUCCESS);
    EXPECT_EQ(id, u"5&1F0E0D3C&0&3");
    EXPECT_EQ(NtSim::DeviceCapabilities(pdo).SurpriseRemovalOK, 1u);
    EXPECT_EQ(NtSim::DeviceCapabilities(pdo).Address, kPort);

    USB_BUS_INTERFACE_USBDI_V1 busInterface{};
    ASSERT_EQ(NtSim::QueryInterface(pdo, USB_BUS_INTERFACE_USBDI_GUID, sizeof busInterface,
                                    USB_BUSIF_USBDI_VERSION_1,
                                    reinterpret_cast<PINTERFACE>(&busInterface), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(busInterface.Version, 1);
    // The default configuration is not high speed; the high-speed test at the end expects the
    // opposite from the same function.
    EXPECT_FALSE(busInterface.IsDeviceHighSpeed(busInterface.BusContext));
    ULONG frame = 0;
    ASSERT_EQ(busInterface.QueryBusTime(busInterface.BusContext, &frame), STATUS_SUCCESS);
    EXPECT_EQ(frame, CurrentFrame());
    AdvanceMs(5);
    // Asked again after 5 ms so that a frame number frozen when the interface was handed out would
    // show.
    busInterface.QueryBusTime(busInterface.BusContext, &frame);
    EXPECT_EQ(frame, CurrentFrame());
    // A successful interface query hands over a reference, which the client gives back through the
    // interface itself. The failing query below gives none, so it has nothing to release.
    busInterface.InterfaceDereference(busInterface.BusContext);

    // Withdrawn: the query fails and leaves the record as it was.
    UsbSim::PortTiming timing = bus->Timing(kPort);
    // Changes one field of the port's current timing and writes the whole record back, so the
    // other settings stay as they were.
    timing.busInterface = false;
    bus->SetTiming(kPort, timing);
    USB_BUS_INTERFACE_USBDI_V1 untouched;
    // A fill that the bus would not write by itself. Size is a two-byte field, so when left alone
    // it reads 0xABAB.
    std::memset(&untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(NtSim::QueryInterface(pdo, USB_BUS_INTERFACE_USBDI_GUID, sizeof untouched,
                                    USB_BUSIF_USBDI_VERSION_1,
                                    reinterpret_cast<PINTERFACE>(&untouched), nullptr),
              STATUS_NOT_SUPPORTED);
    EXPECT_EQ(untouched.Size, 0xABAB);
}

TEST_F(UsbBusTest, TopologyAddressIsSettableOrFails) {
    Plug();
    // Sends one synchronous internal request and returns its final status. The event and the
    // status block live on this stack frame, so the lambda must not return while the request is
    // pending.
    auto query = [this](USB_TOPOLOGY_ADDRESS* address) {
        KEVENT event;
        KeInitializeEvent(&event, NotificationEvent, FALSE);
        IO_STATUS_BLOCK iosb{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_GET_TOPOLOGY_ADDRESS, pdo,
                                                 nullptr, 0, nullptr, 0, TRUE, &event, &iosb);
        // The request takes its output pointer from the stack location, not from the buffer
        // arguments, which are null. It has to be set before IoCallDriver: the I/O manager frees
        // this kind of IRP on completion, so it must not be touched afterwards.
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = address;
        NTSTATUS status = IoCallDriver(pdo, irp);
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
            // STATUS_PENDING says nothing of the outcome; the real status is in the block once the
            // event is signalled.
            status = iosb.Status;
        }
        return status;
    };
    USB_TOPOLOGY_ADDRESS address{};
    ASSERT_EQ(query(&address), STATUS_SUCCESS);
    EXPECT_EQ(address.PciDeviceNumber, 20u);
    EXPECT_EQ(address.RootHubPortNumber, kPort);
    EXPECT_EQ(address.HubPortNumber[0], 0);

    UsbSim::PortTiming timing = bus->Timing(kPort);
    // The topology is already filled in after Plug, so a single hub level can be changed in place:
    // the path becomes root port 3, then port 2 of a hub.
    timing.topology->HubPortNumber[0] = 2;
    bus->SetTiming(kPort, timing);
    ASSERT_EQ(query(&address), STATUS_SUCCESS);
    EXPECT_EQ(address.HubPortNumber[0], 2);
    // With no topology to report, the query answers with topologyStatus instead.
    timing.topology.reset();
    timing.topologyStatus = STATUS_UNSUCCESSFUL;
    bus->SetTiming(kPort, timing);
    EXPECT_EQ(query(&address), STATUS_UNSUCCESSFUL);

    // Other internal requests are not supported.
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    IO_STATUS_BLOCK iosb{};
    PIRP irp =
        IoBuildDeviceIoControlRequest(CTL_CODE(FILE_DEVICE_USB, 3, METHOD_NEITHER, FILE_ANY_ACCESS),
                                      pdo, nullptr, 0, nullptr, 0, TRUE, &event, &iosb);
    // The refusal comes back directly from the call, so there is no pending case to wait for here.
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_NOT_SUPPORTED);
}

// Covers both the timing of a control transfer and a device that returns one byte too few. The
// fault counts down per read: attempts 1 and 2 give 17 bytes, attempt 3 the full 18.
TEST_F(UsbBusTest, DescriptorReadsCompleteAtTheEndOfTheNextFrameWithTheirFaults) {
    TavrinConfig config;
    config.faults.shortDescriptorReads = 2;
    Plug(config);
    // 18 bytes is the size of a USB device descriptor, so a full read fills the vector exactly.
    std::vector<UCHAR> buffer(18);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        AdvanceMs(0); // settle
        const LONGLONG sent = NtSim::Now();
        // Taken before sending, since the expected completion is counted from the frame in which
        // the URB was sent.
        const ULONG frame = CurrentFrame();
        auto call = DescriptorUrb(USB_DEVICE_DESCRIPTOR_TYPE, 0, buffer);
        ASSERT_EQ(call->Send(pdo), STATUS_PENDING);
        ASSERT_TRUE(RunUntilDone(*call));
        // The start of frame + 2 is the end of frame + 1. Sent during frame 1000, the read
        // completes as frame 1002 begins.
        EXPECT_EQ(call->completedAt, bus->FrameStart(frame + 2));
        EXPECT_GT(call->completedAt, sent);
        EXPECT_EQ(call->irql, DISPATCH_LEVEL);
        EXPECT_EQ(call->status, STATUS_SUCCESS);
        // A short read still succeeds; the returned length is the one sign of it, so a client has
        // to check both.
        EXPECT_EQ(call->Urb()->UrbControlDescriptorRequest.TransferBufferLength,
                  attempt <= 2 ? 17u : 18u);
    }
    // Compared after the loop, because the buffer is shared by the three attempts and the last one
    // is the first to deliver the final byte.
    EXPECT_EQ(buffer, device->Descriptors().device);
}

TEST_F(UsbBusTest, SelectionsGivePipesAndARefusedSettingLeavesNone) {
    TavrinConfig config;
    // Each pair is an interface and an alternate setting: here interface 1 refuses setting 1, the
    // streaming setting.
    config.faults.refusedSettings = {{1, 1}};
    Plug(config);
    const auto pipes = SelectConfiguration();
    ASSERT_EQ(pipes.size(), 2u); // the MIDI endpoints; setting 0 of interface 1 has none
    // pipeInfo is keyed by endpoint address; bit 7 marks IN, so 0x02 and 0x82 are two endpoints
    // with handles of their own.
    const USBD_PIPE_INFORMATION& out = pipeInfo.at(0x02);
    EXPECT_EQ(out.PipeType, UsbdPipeTypeBulk);
    EXPECT_EQ(out.MaximumPacketSize, 64);
    EXPECT_NE(pipes.at(0x02), pipes.at(0x82));
    EXPECT_EQ(device->ActiveConfiguration(), 1);

    // The arguments are the interface, the setting and the number of pipes the URB has room for.
    auto refused = SelectInterface(1, 1, 2);
    EXPECT_EQ(refused->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(refused->Urb()->UrbHeader.Status, USBD_STATUS_STALL_PID);
    // A refusal must leave no trace: no pipes in the URB, no entry for 0x01 on the client's side,
    // and the device still on setting 0.
    EXPECT_EQ(refused->Urb()->UrbSelectInterface.Interface.NumberOfPipes, 0u);
    EXPECT_EQ(pipeInfo.count(0x01), 0u);
    EXPECT_EQ(device->ActiveSetting(1), 0);

    // An empty fault plan lifts the refusal, so the same request now goes through.
    device->SetFaults({});
    auto selected = SelectInterface(1, 1, 2);
    ASSERT_EQ(selected->status, STATUS_SUCCESS);
    const USBD_INTERFACE_INFORMATION& info = selected->Urb()->UrbSelectInterface.Interface;
    EXPECT_EQ(info.Class, USB_DEVICE_CLASS_AUDIO);
    EXPECT_EQ(info.SubClass, USB_AUDIO_SUBCLASS_AUDIOSTREAMING);
    ASSERT_EQ(info.NumberOfPipes, 2u);
    EXPECT_EQ(info.Pipes[0].EndpointAddress, 0x01);
    EXPECT_EQ(info.Pipes[0].PipeType, UsbdPipeTypeIsochronous);
    // 408 bytes hold 51 audio frames of 8 bytes. A nominal 48 kHz packet has 48 of them, 384
    // bytes, which leaves room for 3 more when the client has to catch up with a faster device
    // clock.
    EXPECT_EQ(info.Pipes[0].MaximumPacketSize, 408);
    EXPECT_EQ(info.Pipes[0].Interval, 1);
    EXPECT_EQ(info.Pipes[0].MaximumTransferSize, MAXULONG); // the client's, kept
    EXPECT_EQ(info.Pipes[1].EndpointAddress, 0x81);
    // Three bytes hold one full-speed feedback value in 10.14 format.
    EXPECT_EQ(info.Pipes[1].MaximumPacketSize, 3);
    EXPECT_EQ(device->ActiveSetting(1), 1);

    // The zero-bandwidth setting again: its URB has room for no pipes and needs none.
    auto zero = SelectInterface(1, 0, 0);
    EXPECT_EQ(zero->status, STATUS_SUCCESS);
    EXPECT_TRUE(zero->GuardIntact());
    EXPECT_EQ(device->ActiveSetting(1), 0);
}

TEST_F(UsbBusTest, SamplingFrequencyIsRecordedAndAnUnlistedRateStalls) {
    Plug();
    StartStreamingSetup();
    // The rate travels as three bytes, low byte first: 0x00BB80 is 48000.
    std::vector<UCHAR> rate{0x80, 0xBB, 0x00};
    // The value 0x0100 carries the sampling frequency control in its high byte, and the index is
    // the address of the endpoint whose rate is set.
    auto set = ClassUrb(URB_FUNCTION_CLASS_ENDPOINT, false, USB_AUDIO_SET_CUR, 0x0100, 0x01, rate);
    set->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*set));
    EXPECT_EQ(set->status, STATUS_SUCCESS);
    EXPECT_EQ(device->EndpointRate(0x01), 48000u);
    const TavrinSim::ControlRecord record = device->Requests().back();
    // 0x22 is a host-to-device request (bit 7 clear) of class type (0x20) addressed to an endpoint
    // (2). The bus derives it from the URB function and the direction.
    EXPECT_EQ(record.setup.bmRequestType, 0x22);
    EXPECT_EQ(record.setup.wValue, 0x0100);
    EXPECT_EQ(record.data, rate);

    // 0x00AC44 is 44100, a rate the device does not list.
    std::vector<UCHAR> unlisted{0x44, 0xAC, 0x00};
    auto stall =
        ClassUrb(URB_FUNCTION_CLASS_ENDPOINT, false, USB_AUDIO_SET_CUR, 0x0100, 0x01, unlisted);
    stall->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*stall));
    EXPECT_EQ(stall->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(stall->Urb()->UrbHeader.Status, USBD_STATUS_STALL_PID);
    // The stalled request must not disturb the rate accepted before it.
    EXPECT_EQ(device->EndpointRate(0x01), 48000u);
}

// Walks the three ways a control URB can complete. The last one needs the cancel at the end: the
// IRP belongs to the UrbCall, which frees it when destroyed, so it must not still be pending by
// then.
TEST_F(UsbBusTest, ControlTimingInsideTheCallAfterFramesOrNever) {
    Plug();
    std::vector<UCHAR> buffer(18);
    UsbSim::PortTiming timing;
    timing.control = UsbSim::PortTiming::Completion::InsideCall;
    bus->SetTiming(kPort, timing);
    auto inside = DescriptorUrb(USB_DEVICE_DESCRIPTOR_TYPE, 0, buffer);
    // Completed before IoCallDriver returns, so Send gives the final status and not
    // STATUS_PENDING.
    EXPECT_EQ(inside->Send(pdo), STATUS_SUCCESS);
    EXPECT_TRUE(inside->insideCall);

    timing.control = UsbSim::PortTiming::Completion::AfterFrames;
    timing.controlFrames = 4;
    bus->SetTiming(kPort, timing);
    const ULONG frame = CurrentFrame();
    auto later = DescriptorUrb(USB_DEVICE_DESCRIPTOR_TYPE, 0, buffer);
    later->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*later));
    // Four whole frames after the current one: sent in frame 1000, it completes at the start of
    // 1005. The default timing behaves like a count of one.
    EXPECT_EQ(later->completedAt, bus->FrameStart(frame + 5));

    timing.control = UsbSim::PortTiming::Completion::Never;
    bus->SetTiming(kPort, timing);
    auto never = DescriptorUrb(USB_DEVICE_DESCRIPTOR_TYPE, 0, buffer);
    EXPECT_EQ(never->Send(pdo), STATUS_PENDING);
    // Five seconds of the stepped clock, far beyond the other completion times in this test.
    AdvanceMs(5000);
    EXPECT_FALSE(never->completed);
    // Cancelled: completed at once on the cancelling thread.
    EXPECT_TRUE(IoCancelIrp(never->Irp()));
    EXPECT_TRUE(never->completed);
    EXPECT_TRUE(never->onSender);
    EXPECT_EQ(never->status, STATUS_CANCELLED);
    EXPECT_EQ(never->Urb()->UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
}

// Shows that the bus reads an OUT packet's bytes when its frame starts, not when the URB is sent.
// A client may thus rewrite the buffer until then, and must keep it alive until completion.
TEST_F(UsbBusTest, IsoOutReadsItsBytesAtItsFrameAndCompletesAfterItPlusLatency) {
    Plug();
    StartStreamingSetup();
    UsbSim::PortTiming timing;
    timing.isoLatency = 3000; // 0.3 ms
    bus->SetTiming(kPort, timing);
    std::vector<UCHAR> buffer;
    auto call = IsoUrb(0x01, 1, buffer, 48 * 8);
    // Three frames ahead, so that after the 2 ms step below the packet has still not gone out and
    // the buffer can be rewritten.
    const ULONG start = CurrentFrame() + 3;
    call->Iso().StartFrame = start;
    std::fill(buffer.begin(), buffer.end(), 0x11);
    ASSERT_EQ(call->Send(pdo), STATUS_PENDING);
    AdvanceMs(2);
    // Written after submission, before its frame: that is what goes out.
    std::fill(buffer.begin(), buffer.end(), 0x22);
    // Steps exactly to the start of the frame. The simulated time counts units of 100 ns, hence
    // the factor: 10,000 units are 1,000,000 ns, one frame.
    NtSim::Advance(std::chrono::nanoseconds((bus->FrameStart(start) - NtSim::Now()) * 100));
    const std::vector<TavrinSim::OutPacket> log = device->Log().Packets();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].frame, start);
    EXPECT_EQ(log[0].setting, 1);
    EXPECT_EQ(log[0].bytes, std::vector<UCHAR>(48 * 8, 0x22));
    // The packet is logged already, but the URB is held until its frame has ended and the latency
    // has passed.
    EXPECT_FALSE(call->completed);
    AdvanceMs(1); // the end of its frame, without the latency
    EXPECT_FALSE(call->completed);
    ASSERT_TRUE(RunUntilDone(*call));
    // With a start frame of 1003, completion falls 0.3 ms after frame 1004 begins.
    EXPECT_EQ(call->completedAt, bus->FrameStart(start + 1) + 3000);
    EXPECT_EQ(call->status, STATUS_SUCCESS);
    EXPECT_EQ(call->irql, DISPATCH_LEVEL);
    EXPECT_FALSE(call->insideCall);
    EXPECT_EQ(call->Iso().IsoPacket[0].Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(call->Iso().ErrorCount, 0u);
}

// An explicit start frame must lie from 1 to 1023 frames ahead of the current one. The loop tries
// both sides of that range, the lines after it the two edges.
TEST_F(UsbBusTest, StartFramesOutsideTheWindowAreRefusedAndNothingIsScheduled) {
    Plug();
    StartStreamingSetup();
    std::vector<UCHAR> buffer;
    // Read once: refusals complete inside the call and the clock does not move in the loop, so the
    // four offsets stay true. now - 1 is unsigned and shows in the trace as 4294967295.
    const ULONG now = CurrentFrame();
    for (ULONG start : {now - 1, now, now + 1024, now + 5000}) {
        SCOPED_TRACE(start - now);
        auto call = IsoUrb(0x01, 1, buffer, 384);
        call->Iso().StartFrame = start;
        EXPECT_EQ(call->Send(pdo), STATUS_UNSUCCESSFUL);
        EXPECT_TRUE(call->insideCall);
        EXPECT_EQ(call->Urb()->UrbHeader.Status, USBD_STATUS_BAD_START_FRAME);
    }
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    // Runs past now + 1024, so a packet wrongly queued for that frame would have reached the log.
    AdvanceMs(1100);
    EXPECT_EQ(device->Log().PacketCount(), 0u);
    // The window's edges.
    auto last = IsoUrb(0x01, 1, buffer, 384);
    last->Iso().StartFrame = CurrentFrame() + 1023;
    EXPECT_EQ(last->Send(pdo), STATUS_PENDING);
    auto next = IsoUrb(0x01, 1, buffer, 384);
    // Sent after the far URB but due long before it: explicit start frames need not come in the
    // order of sending.
    next->Iso().StartFrame = CurrentFrame() + 1;
    EXPECT_EQ(next->Send(pdo), STATUS_PENDING);
    ASSERT_TRUE(RunUntilDone(*next, 3));
    bus->Unplug(kPort); // ends the far one
    EXPECT_EQ(last->Urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
}

// Starts the bus 16 frames before the 32-bit frame number wraps and queues 40 one-packet URBs, so
// the schedule has to run through zero without a gap or a repeat.
TEST_F(UsbBusTest, AsapContinuesThePipesScheduleAcrossTheFrameNumberWrap) {
    Plug(TavrinConfig::Product(), 0xFFFFFFF0);
    StartStreamingSetup();
    // Sized before the loop, so that the vectors the pending URBs point into do not move.
    std::vector<std::vector<UCHAR>> buffers(40);
    std::vector<std::unique_ptr<UrbCall>> calls;
    for (int i = 0; i < 40; ++i) {
        calls.push_back(IsoUrb(0x01, 1, buffers[i], 384));
        // With this flag the bus picks the start frame and writes it back into the URB, where the
        // checks below read it. The first URB gets a frame soon after the current one, each later
        // one the frame after its predecessor.
        calls.back()->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        ASSERT_EQ(calls.back()->Send(pdo), STATUS_PENDING);
    }
    const ULONG first = calls[0]->Iso().StartFrame;
    EXPECT_GE(first, 0xFFFFFFF0u);
    for (int i = 0; i < 40; ++i) {
        // Unsigned addition wraps just as the frame number does: 0xFFFFFFF0 + 16 is 0.
        EXPECT_EQ(calls[i]->Iso().StartFrame, first + static_cast<ULONG>(i));
    }
    // Enough for 40 frames of data plus the lead before the first packet.
    AdvanceMs(45);
    const std::vector<TavrinSim::OutPacket> log = device->Log().Packets();
    ASSERT_EQ(log.size(), 40u);
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].frame, first + static_cast<ULONG>(i)); // wraps through 0
    }
    // 0xFFFFFFF0 plus 45 frames is 0x1D, and the few frames spent on setup do not bring it near
    // 0x100.
    EXPECT_LT(CurrentFrame(), 0x100u);
    for (const auto& call : calls) {
        EXPECT_TRUE(call->completed);
    }
    // An explicit start frame past the wrap.
    std::vector<UCHAR> buffer;
    auto explicitStart = IsoUrb(0x01, 1, buffer, 384);
    // Numerically small, yet valid: the window is measured from the current frame, which has
    // wrapped too.
    explicitStart->Iso().StartFrame = CurrentFrame() + 2;
    EXPECT_EQ(explicitStart->Send(pdo), STATUS_PENDING);
    ASSERT_TRUE(RunUntilDone(*explicitStart, 4));
}

// Cancelling ends one IRP, aborting ends what is left on the pipe. Both give the same pair of
// statuses, and both finish their URBs before returning, so the results are checked without moving
// the clock.
TEST_F(UsbBusTest, AbortAndCancelEndPendingUrbsAsCanceled) {
    Plug();
    StartStreamingSetup();
    std::vector<std::vector<UCHAR>> buffers(3);
    std::vector<std::unique_ptr<UrbCall>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(IsoUrb(0x01, 1, buffers[i], 384));
        // Ten to twelve frames ahead, so none of the three has begun when it is ended.
        calls.back()->Iso().StartFrame = CurrentFrame() + 10 + i;
        ASSERT_EQ(calls.back()->Send(pdo), STATUS_PENDING);
    }
    EXPECT_TRUE(IoCancelIrp(calls[0]->Irp()));
    EXPECT_EQ(calls[0]->status, STATUS_CANCELLED);
    EXPECT_EQ(calls[0]->Urb()->UrbHeader.Status, USBD_STATUS_CANCELED);

    auto abort = PipeUrb(URB_FUNCTION_ABORT_PIPE, 0x01);
    EXPECT_EQ(abort->Send(pdo), STATUS_SUCCESS);
    for (int i = 1; i < 3; ++i) {
        EXPECT_TRUE(calls[i]->completed);
        EXPECT_EQ(calls[i]->status, STATUS_CANCELLED);
        EXPECT_EQ(calls[i]->Urb()->UrbHeader.Status, USBD_STATUS_CANCELED);
    }
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    // Passes the three frames the URBs were meant for; an ended URB must not send its packet after
    // all.
    AdvanceMs(20);
    EXPECT_EQ(device->Log().PacketCount(), 0u);
    auto reset = PipeUrb(URB_FUNCTION_SYNC_RESET_PIPE_AND_CLEAR_STALL, 0x81);
    EXPECT_EQ(reset->Send(pdo), STATUS_SUCCESS);
}

// The URB's status sums up its packets: it fails when every packet failed, and succeeds with an
// error count when some got through. A client must therefore look at each packet's own status.
TEST_F(UsbBusTest, IsoPacketStatusPairsAndFeedback) {
    TavrinConfig config;
    config.driftPpm = 200;
    // The fields are endpoint, first frame, last frame and kind; this range covers every frame
    // number.
    config.faults.packetFaults = {{0x81, 0, 0xFFFFFFFF, TavrinSim::PacketFault::Kind::Failed}};
    Plug(config);
    StartStreamingSetup();
    // Every feedback packet failing: the URB fails as a whole.
    std::vector<UCHAR> buffer;
    // Two packets with four bytes of room each, so the second packet's data starts at offset 4
    // even though a feedback value fills just three.
    auto failed = IsoUrb(0x81, 2, buffer, 4);
    failed->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    failed->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*failed));
    EXPECT_EQ(failed->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failed->Urb()->UrbHeader.Status, USBD_STATUS_ISOCH_REQUEST_FAILED);
    EXPECT_EQ(failed->Iso().ErrorCount, 2u);

    // One of two failing: success with the error counted; the good packet holds 10.14 feedback.
    const ULONG next = CurrentFrame() + 2;
    TavrinSim::TavrinFaults faults;
    // Replaces the plan above with a fault in a single frame. Packet 0 falls in that frame and
    // fails; packet 1 belongs to next + 1 and arrives.
    faults.packetFaults = {{0x81, next, next, TavrinSim::PacketFault::Kind::Failed}};
    device->SetFaults(faults);
    auto half = IsoUrb(0x81, 2, buffer, 4);
    half->Iso().StartFrame = next;
    half->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*half));
    EXPECT_EQ(half->status, STATUS_SUCCESS);
    EXPECT_EQ(half->Urb()->UrbHeader.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(half->Iso().ErrorCount, 1u);
    EXPECT_EQ(half->Iso().IsoPacket[0].Status, USBD_STATUS_ISO_TD_ERROR);
    EXPECT_EQ(half->Iso().IsoPacket[1].Length, 3u);
    // The device runs 200 ppm fast: 48 × 1.0002 = 48.0096 samples a frame, times 16384 is
    // 786589.29, cut to 786589.
    EXPECT_EQ(UsbReadLe24(&buffer[4]), 786589u); // 48.0096 × 2^14
    // Counts the bytes that arrived, 0 + 3, and not the 8 bytes of room.
    EXPECT_EQ(half->Iso().TransferBufferLength, 3u);
}

TEST_F(UsbBusTest, SynchronousCompletionAndLatencySpikesOnPlan) {
    Plug();
    StartStreamingSetup();
    UsbSim::PortTiming timing;
    // Applies to one URB: the next isochronous one sent completes inside its call, and the one
    // after it takes the normal path.
    timing.synchronousIsoCompletions = 1;
    const ULONG spiked = CurrentFrame() + 4;
    // The fields are first frame, last frame and added latency in units of 100 ns; 25,000 makes
    // 2.5 ms.
    timing.latencySpikes = {{spiked, spiked, 25'000}};
    bus->SetTiming(kPort, timing);
    std::vector<UCHAR> a;
    std::vector<UCHAR> b;
    auto sync = IsoUrb(0x01, 1, a, 384);
    sync->Iso().StartFrame = spiked - 1;
    EXPECT_EQ(sync->Send(pdo), STATUS_SUCCESS);
    EXPECT_TRUE(sync->insideCall);
    auto late = IsoUrb(0x01, 1, b, 384);
    late->Iso().StartFrame = spiked;
    EXPECT_EQ(late->Send(pdo), STATUS_PENDING);
    ASSERT_TRUE(RunUntilDone(*late, 10));
    // The URB for frame 1004, say, would normally complete as 1005 begins; the spike moves that
    // 2.5 ms later.
    EXPECT_EQ(late->completedAt, bus->FrameStart(spiked + 1) + 25'000);
    EXPECT_EQ(device->Log().PacketCount(), 1u); // the synchronous one sent nothing
}

TEST_F(UsbBusTest, BulkTransfersLoopbackNeverEndingOutAndInjectedErrors) {
    TavrinConfig config;
    config.midiLoopbackCable = 0;
    Plug(config);
    SelectConfiguration();
    std::vector<UCHAR> in(64);
    // Sent before there is anything to read. It stays pending until the loopback below hands it
    // the bytes written to the OUT endpoint.
    auto reader = BulkUrb(0x82, in);
    ASSERT_EQ(reader->Send(pdo), STATUS_PENDING);
    AdvanceMs(10);
    EXPECT_FALSE(reader->completed); // no data: pending

    // Two four-byte USB-MIDI event packets. The high nibble of each first byte is the cable
    // number, 0 in both, which matches the loopback cable set above, so they come back on the IN
    // endpoint.
    std::vector<UCHAR> out{0x09, 0x90, 0x3C, 0x40, 0x08, 0x80, 0x3C, 0x00};
    auto writer = BulkUrb(0x02, out);
    const ULONG frame = CurrentFrame();
    ASSERT_EQ(writer->Send(pdo), STATUS_PENDING);
    ASSERT_TRUE(RunUntilDone(*writer));
    // A bulk write completes at the next frame boundary, one frame earlier than a control transfer
    // sent at the same moment.
    EXPECT_EQ(writer->completedAt, bus->FrameStart(frame + 1));
    EXPECT_EQ(writer->Urb()->UrbBulkOrInterruptTransfer.TransferBufferLength, 8u);
    ASSERT_TRUE(RunUntilDone(*reader));
    EXPECT_EQ(reader->status, STATUS_SUCCESS);
    ASSERT_EQ(reader->Urb()->UrbBulkOrInterruptTransfer.TransferBufferLength, 8u);
    // Just the first 8 of the 64 bytes are compared, as the transfer length says that no more were
    // written.
    EXPECT_EQ(std::vector<UCHAR>(in.begin(), in.begin() + 8), out);

    // An injected error ends one read; a short tail arrives as it was.
    device->InjectMidiInError(USBD_STATUS_DEV_NOT_RESPONDING);
    auto failing = BulkUrb(0x82, in);
    failing->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*failing));
    EXPECT_EQ(failing->status, STATUS_UNSUCCESSFUL);
    EXPECT_EQ(failing->Urb()->UrbHeader.Status, USBD_STATUS_DEV_NOT_RESPONDING);
    // Two bytes are less than one event packet. The bus neither pads them nor waits for the rest,
    // so a reader has to cope with lengths that are not a multiple of four.
    device->InjectMidiIn({0x0F, 0xF8});
    auto tail = BulkUrb(0x82, in);
    tail->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*tail));
    EXPECT_EQ(tail->Urb()->UrbBulkOrInterruptTransfer.TransferBufferLength, 2u);

    // A bulk OUT the device never takes, cancelled.
    TavrinSim::TavrinFaults faults;
    faults.bulkOutNeverCompletes = true;
    device->SetFaults(faults);
    auto stuck = BulkUrb(0x02, out);
    stuck->Send(pdo);
    AdvanceMs(200);
    EXPECT_FALSE(stuck->completed);
    // The cancel is needed for cleanup as well: without it the IRP would still be pending when the
    // UrbCall frees it.
    EXPECT_TRUE(IoCancelIrp(stuck->Irp()));
    EXPECT_EQ(stuck->status, STATUS_CANCELLED);
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
}

// A client driver that passes everything down and records its Plug and Play requests.
std::vector<UCHAR> g_minors;
// Set by ClientAdd and cleared when the remove request has been handled, so a non-null value means
// the client sits on the device stack. There is room for one device at a time.
PDEVICE_OBJECT g_fdo = nullptr;

// Hands the IRP to the device below, whose pointer is the sole content of the device extension.
// Skipping the stack location lets the lower driver see this driver's own parameters, so no
// completion routine may be set here.
NTSTATUS PassDown(PDEVICE_OBJECT fdo, PIRP irp) {
    PDEVICE_OBJECT lower = *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension);
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(lower, irp);
}

NTSTATUS ClientPnp(PDEVICE_OBJECT fdo, PIRP irp) {
    // Read before the IRP goes down, because it may be completed and gone by the time PassDown
    // returns.
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    g_minors.push_back(minor);
    // Kept in a local because the removal branch still needs it once the request has come back.
    PDEVICE_OBJECT lower = *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension);
    const NTSTATUS status = PassDown(fdo, irp);
    // Removal runs from the bottom up: the lower drivers finish first, then this device detaches
    // from the one below and is deleted. Deleting it also frees the extension that held the lower
    // pointer.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
        g_fdo = nullptr;
    }
    return status;
}

// Creates the client's device and puts it on top of the PDO, recording what lies below for
// PassDown.
NTSTATUS ClientAdd(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    PDEVICE_OBJECT fdo = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN,
                                     0, FALSE, &fdo);
    if (!NT_SUCCESS(status)) {
        return status;
    }
    *static_cast<PDEVICE_OBJECT*>(fdo->DeviceExtension) = IoAttachDeviceToDeviceStack(fdo, pdo);
    // A driver that creates its device in AddDevice has to clear this flag itself, once the device
    // is ready to take requests.
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    g_fdo = fdo;
    return STATUS_SUCCESS;
}

// Internal device control is passed down too, so a URB sent to the client's device reaches the bus
// like one sent to the PDO.
NTSTATUS ClientEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->DriverExtension->AddDevice = ClientAdd;
    driver->MajorFunction[IRP_MJ_PNP] = ClientPnp;
    driver->MajorFunction[IRP_MJ_POWER] = PassDown;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = PassDown;
    return STATUS_SUCCESS;
}

// Registers the client before a test calls Plug, so that the new device finds its driver by the
// hardware id without a revision, the second one in the PDO's list.
class UsbBusPnpTest : public UsbBusFixture {
protected:
    void SetUp() override {
        UsbBusFixture::SetUp();
        // The list is global and would otherwise carry over requests from an earlier test.
        g_minors.clear();
        NtSim::RegisterDriverEntry(u"USB\\VID_7A51&PID_103B", u"UsbBusClient", ClientEntry);
    }
    void TearDown() override {
        // The bus and the device go first, while the client is still registered; the registration
        // is dropped after that.
        UsbBusFixture::TearDown();
        NtSim::ClearDriverRegistrations();
    }
};

TEST_F(UsbBusPnpTest, UnplugEndsEverythingAsGoneAndIsASurpriseRemoval) {
    Plug();
    ASSERT_NE(g_fdo, nullptr);
    EXPECT_EQ(NtSim::GetDeviceState(pdo), NtSim::DeviceState::Started);
    // A copy, since g_fdo becomes null on removal. Sending here first also sizes the reader's IRP
    // for the taller stack, so the same IRP has enough locations when it is later sent to the PDO.
    PDEVICE_OBJECT top = g_fdo;
    SelectConfiguration();
    std::vector<UCHAR> in(64);
    auto reader = BulkUrb(0x82, in);
    ASSERT_EQ(reader->Send(top), STATUS_PENDING);
    // Resubmitted from its completion, as a reader does: refused as not connected.
    NTSTATUS resubmitted = 0;
    reader->onComplete = [&](UrbCall& call) {
        call.onComplete = nullptr;
        resubmitted = call.Send(pdo);
    };
    std::vector<UCHAR> descriptor(18);
    UsbSim::PortTiming timing;
    // Keeps the descriptor read pending, so the unplug finds both a control and a bulk URB to end.
    timing.control = UsbSim::PortTiming::Completion::Never;
    bus->SetTiming(kPort, timing);
    auto request = DescriptorUrb(USB_DEVICE_DESCRIPTOR_TYPE, 0, descriptor);
    ASSERT_EQ(request->Send(top), STATUS_PENDING);

    // 20,000 units of 100 ns are 2 ms: after the first step of 1 ms the port is still connected,
    // after the next 2 ms it is not.
    bus->UnplugAt(kPort, NtSim::Now() + 20'000);
    AdvanceMs(1);
    EXPECT_FALSE(request->completed);
    AdvanceMs(2);
    EXPECT_EQ(request->status, STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(request->Urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    // Once when the unplug ended it, and once more when the URB sent again from that completion
    // was refused.
    EXPECT_EQ(reader->completions, 2);
    // The IRP status tells the two cases apart: a URB caught by the unplug ends as
    // STATUS_NO_SUCH_DEVICE, one sent afterwards as not connected. The URB status is the same in
    // both.
    EXPECT_EQ(resubmitted, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(reader->Urb()->UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    // Lets the remaining Plug and Play work run; the checks on the client's removal depend on it.
    NtSim::RunUntilIdle();
    EXPECT_FALSE(device->Attached());
    EXPECT_EQ(g_fdo, nullptr);
    // Guards the index below. The requests from starting the device are in the list as well, so
    // the order is checked from its end.
    ASSERT_GE(g_minors.size(), 2u);
    EXPECT_EQ(g_minors[g_minors.size() - 2], IRP_MN_SURPRISE_REMOVAL);
    EXPECT_EQ(g_minors.back(), IRP_MN_REMOVE_DEVICE);
    EXPECT_EQ(bus->Pdo(kPort), nullptr);
}

// URBs the bus must refuse: each gets its error at once and nothing is scheduled or logged.
TEST_F(UsbBusTest, MalformedUrbsGetTheirErrorAndNothingIsScheduled) {
    Plug();
    // Leaves interface 1 on its streaming setting with valid pipes, so that each case fails for
    // its own defect and not for want of a pipe.
    StartStreamingSetup();
    std::vector<UCHAR> buffer(2048);
    // One bad URB and the two statuses expected for it. make is a factory, so each URB is built
    // just before it is sent, after the case before it is finished.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<UrbCall>()> make;
        USBD_STATUS urbStatus;
        NTSTATUS irpStatus;
    };
    // A well-formed OUT URB for the cases to spoil in one respect each; a few cases spoil it
    // through the arguments alone.
    auto iso = [&](ULONG packets, ULONG packetBytes) {
        auto call = IsoUrb(0x01, packets, buffer, packetBytes);
        call->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        return call;
    };
    const Case cases[] = {
        {"unknown function",
         [] {
             // Long enough to hold a full header, so the function code is what gets refused and
             // not the Length.
             auto c = std::make_unique<UrbCall>(sizeof(_URB_HEADER) + 16);
             c->Urb()->UrbHeader.Function = 0x0077;
             return c;
         },
         USBD_STATUS_INVALID_URB_FUNCTION, STATUS_INVALID_PARAMETER},
        {"Length below the header",
         [] {
             // Eight bytes take in Length, Function and Status, so the bus can still report its
             // error inside the URB. The function itself is a known one.
             auto c = std::make_unique<UrbCall>(8);
             c->Urb()->UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"iso Length short of its packets",
         [&] {
             auto c = iso(4, 384);
             // The URB still says four packets while its Length covers three; trusting the count
             // would read a packet entry beyond the stated end.
             c->Urb()->UrbHeader.Length = static_cast<USHORT>(GET_ISO_URB_SIZE(3));
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"unknown pipe",
         [&] {
             auto c = iso(1, 384);
             c->Iso().PipeHandle = reinterpret_cast<USBD_PIPE_HANDLE>(0x1234);
             return c;
         },
         USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER},
        {"packet offset outside the buffer",
         [&] {
             auto c = iso(2, 384);
             // For two packets of 384 bytes the buffer has 768, and the offset becomes 769.
             c->Iso().IsoPacket[1].Offset = c->Iso().TransferBufferLength + 1;
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"OUT packet above the endpoint's size", [&] { return iso(1, 409); },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"no packets", [&] { return iso(0, 384); }, USBD_STATUS_INVALID_PARAMETER,
         STATUS_INVALID_PARAMETER},
        {"direction against the endpoint",
         [&] {
             auto c = iso(1, 384);
             // Endpoint 0x01 has bit 7 clear and is therefore OUT, which the flag now contradicts.
             c->Iso().TransferFlags |= USBD_TRANSFER_DIRECTION_IN;
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"bulk transfer on an iso pipe",
         [&] {
             auto c = BulkUrb(0x02, buffer);
             // A handle that does exist, but for an isochronous endpoint: the bus must check the
             // pipe's type too.
             c->Urb()->UrbBulkOrInterruptTransfer.PipeHandle = pipeInfo.at(0x01).PipeHandle;
             return c;
         },
         USBD_STATUS_INVALID_PIPE_HANDLE, STATUS_INVALID_PARAMETER},
        {"bulk Length short",
         [&] {
             auto c = BulkUrb(0x02, buffer);
             c->Urb()->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"select interface sized for no pipes, setting with two",
         [&] {
             auto c = std::make_unique<UrbCall>(GET_SELECT_INTERFACE_REQUEST_SIZE(0));
             _URB_SELECT_INTERFACE& s = c->Urb()->UrbSelectInterface;
             s.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
             s.ConfigurationHandle = configurationHandle;
             // The inner length claims two pipes while the URB has room for none. Filling in the
             // setting's two pipes would write beyond the URB, which the guard check in the loop
             // would catch.
             s.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(2));
             s.Interface.InterfaceNumber = 1;
             s.Interface.AlternateSetting = 1;
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"select interface of another configuration handle",
         [&] {
             auto c = std::make_unique<UrbCall>(GET_SELECT_INTERFACE_REQUEST_SIZE(2));
             _URB_SELECT_INTERFACE& s = c->Urb()->UrbSelectInterface;
             s.Hdr.Function = URB_FUNCTION_SELECT_INTERFACE;
             // The sizes are right here, so the foreign handle is the sole reason for the refusal.
             s.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(0x99);
             s.Interface.Length = static_cast<USHORT>(GET_USBD_INTERFACE_SIZE(2));
             s.Interface.InterfaceNumber = 1;
             s.Interface.AlternateSetting = 1;
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
        {"class request without its buffer",
         [&] {
             auto c = ClassUrb(URB_FUNCTION_CLASS_INTERFACE, true, 0x85, 0x0100, 0x0504, buffer);
             c->Urb()->UrbControlVendorClassRequest.TransferBuffer = nullptr;
             return c;
         },
         USBD_STATUS_INVALID_PARAMETER, STATUS_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<UrbCall> call = c.make();
        EXPECT_EQ(call->Send(pdo), c.irpStatus);
        EXPECT_TRUE(call->insideCall);
        EXPECT_EQ(call->Urb()->UrbHeader.Status, c.urbStatus);
        // The guard starts after the bytes the URB was created with, also in the cases that lower
        // Length afterwards.
        EXPECT_TRUE(call->GuardIntact());
        EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    }
    // A null URB.
    UrbCall empty(sizeof(_URB_HEADER));
    // Built by hand because UrbCall puts its own URB into the stack location. There is no extra
    // location for the sender, as the completion routine ignores its device argument.
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(pdo->StackSize), FALSE);
    PIO_STACK_LOCATION stack = IoGetNextIrpStackLocation(irp);
    stack->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    stack->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    stack->Parameters.Others.Argument1 = nullptr;
    // Stops completion from going further, so the IRP stays with the test, which frees it below.
    IoSetCompletionRoutine(
        irp, [](PDEVICE_OBJECT, PIRP, PVOID) { return STATUS_MORE_PROCESSING_REQUIRED; }, nullptr,
        TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_INVALID_PARAMETER);
    IoFreeIrp(irp);

    // Time for a packet that was queued in spite of its error to go out and show up in the log.
    AdvanceMs(50);
    EXPECT_EQ(device->Log().PacketCount(), 0u);
    // Still the setting chosen at setup: neither refused selection reached the device.
    EXPECT_EQ(device->ActiveSetting(1), 1);
}

// On a high-speed bus a frame has eight microframes and each OUT packet takes one of them, so URBs
// come in multiples of eight packets. Completion is still counted in whole frames.
TEST_F(UsbBusTest, HighSpeedSendsEightPacketsAFrameAtTheirMicroframes) {
    Plug(TavrinConfig::HighSpeed());
    StartStreamingSetup();
    USB_BUS_INTERFACE_USBDI_V1 busInterface{};
    ASSERT_EQ(NtSim::QueryInterface(pdo, USB_BUS_INTERFACE_USBDI_GUID, sizeof busInterface,
                                    USB_BUSIF_USBDI_VERSION_1,
                                    reinterpret_cast<PINTERFACE>(&busInterface), nullptr),
              STATUS_SUCCESS);
    EXPECT_TRUE(busInterface.IsDeviceHighSpeed(busInterface.BusContext));
    busInterface.InterfaceDereference(busInterface.BusContext);

    std::vector<UCHAR> buffer;
    // 6 samples of 8 bytes in each of 8 microframes make 48 samples a millisecond, the same 48 kHz
    // as at full speed.
    auto call = IsoUrb(0x01, 8, buffer, 6 * 8);
    call->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    ASSERT_EQ(call->Send(pdo), STATUS_PENDING);
    ASSERT_TRUE(RunUntilDone(*call));
    const std::vector<TavrinSim::OutPacket> log = device->Log().Packets();
    ASSERT_EQ(log.size(), 8u);
    for (UCHAR m = 0; m < 8; ++m) {
        EXPECT_EQ(log[m].frame, call->Iso().StartFrame);
        EXPECT_EQ(log[m].microframe, m);
    }
    // Eight packets fill a single frame, so the URB ends where the next one starts.
    EXPECT_EQ(call->completedAt, bus->FrameStart(call->Iso().StartFrame + 1));
    // Feedback in 16.16, one packet a frame; a URB not of whole frames is refused.
    std::vector<UCHAR> feedback;
    auto fb = IsoUrb(0x81, 1, feedback, 4);
    fb->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    fb->Send(pdo);
    ASSERT_TRUE(RunUntilDone(*fb));
    EXPECT_EQ(fb->Iso().IsoPacket[0].Length, 4u);
    // The value counts samples per microframe, not per frame: 6.0 in 16.16 is 6 × 65536 = 393216.
    EXPECT_EQ(UsbReadLe32(feedback.data()), 6u << 16);
    // Four packets are half a frame, which the bus refuses at once rather than rounding up.
    auto partial = IsoUrb(0x01, 4, buffer, 48);
    partial->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
    EXPECT_EQ(partial->Send(pdo), STATUS_INVALID_PARAMETER);
}

} // namespace
