// The runtime on the simulated bus: requests and their deferral, rate programming, the per-device
// setting, latencies, identity and pass-through requests.
#include "tests/driver/runtime/RuntimeFixture.h"

#include <gtest/gtest.h>

using namespace RuntimeTest;
using TavrinSim::TavrinConfig;

namespace {

class UsbDeviceRuntimeTest : public RuntimeFixture {
protected:
    // Raises to DISPATCH_LEVEL for one call.
    template <class F>
    static auto AtDispatch(F f) {
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        auto result = f();
        KeLowerIrql(old);
        return result;
    }
    // The first start after Configure programs the rate and starts from a work item.
    void StartStream() {
        ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStart), UsbDeviceRuntime::RequestDone);
        AdvanceMs(5);
        ASSERT_TRUE(runtime->StreamingRequested());
        ASSERT_TRUE(runtime->Transport().IsStreaming());
    }
};

TEST_F(UsbDeviceRuntimeTest, RequestsOnAnUnconfiguredRuntimeFail) {
    PlugRuntime();
    for (ULONG kind : {UsbDeviceRuntime::RequestStop, UsbDeviceRuntime::RequestStart,
                       UsbDeviceRuntime::RequestRestart})
        EXPECT_EQ(runtime->Request(kind), UsbDeviceRuntime::RequestFailed);
    EXPECT_EQ(runtime->StartTransport(&kProductRecord, 48000, false), E_FAIL);
    EXPECT_EQ(runtime->StartMidiTimer(), E_FAIL);
}

// The minimum run time counts in system ticks (15.6 ms): a stream started now has run it between
// 86 and 117 ms from now.
TEST_F(UsbDeviceRuntimeTest,
       AStopWithinTheMinimumRunTimeIsRefusedAndADeferredOneDroppedAfter100Ms) {
    PlugRuntime();
    StartDevice();
    StartStream();
    listener.running = false; // the last client has stopped
    EXPECT_EQ(runtime->Request(UsbDeviceRuntime::RequestStop), UsbDeviceRuntime::RequestTooEarly);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    EXPECT_TRUE(runtime->StreamingRequested());
    EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestStop); }),
              UsbDeviceRuntime::RequestDeferred);
    EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestStop); }),
              UsbDeviceRuntime::RequestAlreadyPending);
    AdvanceMs(1);            // its work item finds it too early and holds it
    listener.running = true; // a client again: no period asks for a stop now
    AdvanceMs(60);
    EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestStop); }),
              UsbDeviceRuntime::RequestAlreadyPending);
    // Dropped after its 100 ms, although the minimum run time has passed: the stream runs on until
    // the next stop.
    AdvanceMs(60);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    EXPECT_TRUE(runtime->StreamingRequested());
    listener.running = false;
    EXPECT_EQ(runtime->Request(UsbDeviceRuntime::RequestStop), UsbDeviceRuntime::RequestDone);
    EXPECT_FALSE(runtime->Transport().IsStreaming());
    EXPECT_FALSE(runtime->StreamingRequested());
}

// With no client left, every period's engine cycle asks for the stop again: a stop refused before
// the device stops is asked for again once the next Configure has resumed the stream.
TEST_F(UsbDeviceRuntimeTest, AStopRefusedBeforeADeviceStopIsAskedForAgainAfterTheNextConfigure) {
    PlugRuntime();
    StartDevice();
    StartStream();
    listener.running = false;
    ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStop), UsbDeviceRuntime::RequestTooEarly);
    runtime->Stop(5);
    Drain();
    EXPECT_TRUE(runtime->StreamingRequested());
    ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
    AdvanceMs(5);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    // Refused and held once more (the restart began a new minimum run time), then carried out.
    ULONG ms = 0;
    for (; ms < 1000 && runtime->Transport().IsStreaming(); ++ms)
        AdvanceMs(1);
    EXPECT_LE(ms, 250u) << "the stop was lost";
    EXPECT_FALSE(runtime->StreamingRequested());
}

TEST_F(UsbDeviceRuntimeTest, StartsAndRestartsAtRaisedIrqlRunFromWorkItems) {
    PlugRuntime();
    StartDevice();
    EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestStart); }),
              UsbDeviceRuntime::RequestDeferred);
    // Every request fails while a start is pending.
    for (ULONG kind : {UsbDeviceRuntime::RequestStop, UsbDeviceRuntime::RequestRestart})
        EXPECT_EQ(runtime->Request(kind), UsbDeviceRuntime::RequestFailed);
    AdvanceMs(10);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestRestart); }),
              UsbDeviceRuntime::RequestDeferred);
    EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestRestart); }),
              UsbDeviceRuntime::RequestAlreadyPending);
    AdvanceMs(10);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    EXPECT_EQ(runtime->Request(UsbDeviceRuntime::RequestStart),
              UsbDeviceRuntime::RequestNothingToDo);
    // RequestStreaming from the engine's side, at raised IRQL too: its last client has stopped.
    AdvanceMs(120);
    listener.running = false;
    EXPECT_EQ(AtDispatch([&] { return runtime->RequestStreaming(0); }), STATUS_SUCCESS);
    AdvanceMs(5);
    EXPECT_FALSE(runtime->Transport().IsStreaming());
}

// A stop deferred from raised IRQL is dropped when a client has started before its work item
// runs: the stream goes on under that client.
TEST_F(UsbDeviceRuntimeTest, ADeferredStopIsDroppedOnceAClientRunsAgain) {
    PlugRuntime();
    StartDevice();
    ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStart), UsbDeviceRuntime::RequestDone);
    AdvanceMs(120);
    listener.running = false;
    EXPECT_EQ(AtDispatch([&] { return runtime->RequestStreaming(0); }), STATUS_SUCCESS);
    listener.running = true; // a client starts before the work item runs
    AdvanceMs(5);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
}

// A cycle that found no client asks for the stop from raised IRQL only after the client has
// started again and its start has gone by: the stop, whether it waits for the minimum run time or
// is due at once, finds the client running and is dropped. Once the client is gone, it stops.
TEST_F(UsbDeviceRuntimeTest, AStopAskedForAfterAClientsStartIsDroppedWhileTheClientRuns) {
    PlugRuntime();
    StartDevice();
    bool first = true;
    for (ULONG sinceStartMs : {0u, 120u}) {
        SCOPED_TRACE(sinceStartMs);
        listener.running = true;
        if (first)
            StartStream();
        else
            ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStart),
                      UsbDeviceRuntime::RequestDone);
        first = false;
        AdvanceMs(sinceStartMs);
        // The client's start: the stream runs already.
        ASSERT_EQ(runtime->RequestStreaming(1), STATUS_SUCCESS);
        // The stop of the cycle that ran while the client was stopped.
        EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestStop); }),
                  UsbDeviceRuntime::RequestDeferred);
        AdvanceMs(150);
        EXPECT_TRUE(runtime->Transport().IsStreaming());
        EXPECT_TRUE(runtime->StreamingRequested());
        listener.running = false;
        EXPECT_EQ(AtDispatch([&] { return runtime->Request(UsbDeviceRuntime::RequestStop); }),
                  UsbDeviceRuntime::RequestDeferred);
        AdvanceMs(5);
        EXPECT_FALSE(runtime->Transport().IsStreaming());
        EXPECT_FALSE(runtime->StreamingRequested());
    }
}

// The last client stops while another starts: the stop's request can come after the start's,
// once the new client counts as running, and must not stop the stream under it.
TEST_F(UsbDeviceRuntimeTest, AStopRequestedWhileAClientRunsLeavesTheStream) {
    PlugRuntime();
    StartDevice();
    listener.running = true;
    StartStream();
    AdvanceMs(120); // past the minimum run time: a stop would be carried out at once
    EXPECT_EQ(runtime->RequestStreaming(0), STATUS_SUCCESS);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    EXPECT_TRUE(runtime->StreamingRequested());
    listener.running = false;
    EXPECT_EQ(runtime->RequestStreaming(0), STATUS_SUCCESS);
    EXPECT_FALSE(runtime->Transport().IsStreaming());
}

TEST_F(UsbDeviceRuntimeTest, ANewRateStartsFromAWorkItemAndTheSameRateAtOnce) {
    PlugRuntime(TavrinConfig::Product());
    StartDevice(false, 2);
    // The first programming after Configure is forced: deferred start.
    EXPECT_EQ(runtime->StartTransport(&kProductRecord, 48000, false),
              UsbDeviceRuntime::StartDeferred);
    EXPECT_FALSE(runtime->Transport().IsStreaming());
    AdvanceMs(5);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    AdvanceMs(120);
    ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStop), UsbDeviceRuntime::RequestDone);
    const NTSTATUS same = runtime->StartTransport(&kProductRecord, 48000, false);
    EXPECT_TRUE(NT_SUCCESS(same));
    EXPECT_NE(same, UsbDeviceRuntime::StartDeferred);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
    runtime->StopTransport(false);
    // Another rate: the engine switches it (the runtime programs it from a work item).
    LONG generation = 0;
    EXPECT_EQ(runtime->Engine().SetRateIndex(&generation, 1), 96000u);
    Drain();
    EXPECT_EQ(runtime->SetRateIndex(generation + 1, 0), STATUS_UNSUCCESSFUL);
}

TEST_F(UsbDeviceRuntimeTest, TheSameStreamConfigurationTwiceChangesNothing) {
    PlugRuntime(TavrinConfig::WithCapture(3, 2, 2));
    ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
    const StreamConfig config = layout.Config(4, true);
    const ULONG64 before = NtSim::PoolStats(PoolTag("PcNw")).allocations;
    ASSERT_EQ(runtime->SetStreamConfig(config), STATUS_SUCCESS);
    const ULONG64 first = NtSim::PoolStats(PoolTag("PcNw")).allocations;
    EXPECT_EQ(first - before, 4u); // the four gather arrays
    ASSERT_EQ(runtime->SetStreamConfig(config), STATUS_SUCCESS);
    EXPECT_EQ(NtSim::PoolStats(PoolTag("PcNw")).allocations, first);
}

TEST_F(UsbDeviceRuntimeTest, EngineLatencyFollowsTheLeadAndTheAllowance) {
    PlugRuntime();
    StartDevice();
    struct Case {
        ULONG rate;
        LONG nearestGeneration;
        ULONG allowance;
        ULONG input;
        ULONG output;
    };
    const Case cases[] = {
        {48000, 0, 3, 175, 75}, // P = 50
        {48000, 0, 1, 75, 75},  // no extra transfers
        {48000, 0, 0, 75, 75},  // an allowance below 1 counts as 1
        {44100, 9, 3, 161, 69}, // another generation: P = 44 + 2
        // 50 x 0x7FFFFFFE does not fit 32 bits: the input latency saturates, it does not wrap.
        {48000, 0, 0x7FFFFFFF, 0xFFFFFFFF, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        device_->nearestGeneration = c.nearestGeneration;
        runtime->SetTransferDelay(c.allowance);
        ULONG input = 0;
        ULONG output = 0;
        runtime->GetEngineLatency(c.rate, &input, &output);
        EXPECT_EQ(input, c.input);
        EXPECT_EQ(output, c.output);
    }
}

TEST_F(UsbDeviceRuntimeTest, TheValueNameIsTheHardwareIdAndTheTopologyAddress) {
    PlugRuntime();
    EXPECT_EQ(std::u16string(runtime->DeviceKeyName()),
              u"USB\\VID_7A51&PID_103B.0.20.0.3.0.0.0.0.0");
    runtime.reset();
    UsbSim::PortTiming timing = bus->Timing(kPort);
    timing.topology.reset();
    bus->SetTiming(kPort, timing);
    runtime = std::make_unique<UsbDeviceRuntime>(device_.get(), 1, 0);
    device_->runtime = runtime.get();
    EXPECT_EQ(std::u16string(runtime->DeviceKeyName()), u"USB\\VID_7A51&PID_103B");
}

TEST_F(UsbDeviceRuntimeTest, TheAllowanceSurvivesStopAndStartThroughTheRegistry) {
    PlugRuntime();
    // Before Start has read the setting, the default stands in (no bug check).
    EXPECT_EQ(runtime->GetTransferDelay(), 3u);
    StartDevice();
    EXPECT_EQ(runtime->GetTransferDelay(), 3u);
    runtime->SetTransferDelay(7);
    runtime->Stop(5);
    runtime = std::make_unique<UsbDeviceRuntime>(device_.get(), 1, 0);
    device_->runtime = runtime.get();
    ASSERT_EQ(runtime->Start(), STATUS_SUCCESS);
    EXPECT_EQ(runtime->GetTransferDelay(), 7u);
}

TEST_F(UsbDeviceRuntimeTest, AValueOfAnotherTypeSizeOrRangeReadsAsTheDefault) {
    PlugRuntime();
    const std::u16string name = runtime->DeviceKeyName();
    plat::RegistryStore& store = plat::ProcessRegistry();
    plat::RegKey key;
    ASSERT_EQ(store.OpenKey(nullptr, kKeyPath, plat::RegistryView::Native, key),
              plat::RegResult::Ok);
    struct Case {
        const char* name;
        DWORD type;
        std::vector<UCHAR> data;
        ULONG expected;
    };
    const Case cases[] = {
        {"a DWORD of 5", REG_DWORD, {5, 0, 0, 0}, 5},
        {"the largest allowance", REG_DWORD, {0xE8, 0x03, 0, 0}, 1000},
        {"an allowance too large", REG_DWORD, {0xE9, 0x03, 0, 0}, 3},
        {"a string", REG_SZ, {'7', 0, 0, 0}, 3},
        {"two bytes of binary", REG_BINARY, {7, 0}, 3},
        {"eight bytes of QWORD", REG_QWORD, {7, 0, 0, 0, 0, 0, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(store.SetValue(key, name, c.type, c.data.data(), c.data.size()),
                  plat::RegResult::Ok);
        EXPECT_EQ(runtime->ReadSettings(), c.expected);
    }
    ASSERT_EQ(store.DeleteValue(key, name), plat::RegResult::Ok);
    EXPECT_EQ(runtime->ReadSettings(), 3u);
}

TEST_F(UsbDeviceRuntimeTest, FirmwareVersionDecodesBcdDeviceInBothFormats) {
    TavrinConfig config;
    config.bcdDevice = 0x1234;
    PlugRuntime(config);
    struct Case {
        ULONG format, major, minor, build;
    };
    for (const Case& c : {Case{1, 12, 3, 4}, Case{0, 1, 23, 4}}) {
        SCOPED_TRACE(c.format);
        ULONG major = 0, minor = 0, build = 0, fourth = 9;
        ASSERT_EQ(runtime->GetFirmwareVersion(c.format, &major, &minor, &build, &fourth),
                  STATUS_SUCCESS);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(build, c.build);
        EXPECT_EQ(fourth, 0u);
    }
    EXPECT_EQ(runtime->GetVendorId(), 0x7A51);
    EXPECT_EQ(runtime->GetProductId(), 0x103B);
}

TEST_F(UsbDeviceRuntimeTest, ClassRequestsNeedTheirMarker) {
    PlugRuntime();
    StartDevice();
    UsbClassRequestProperty request = {};
    request.marker = UsbDeviceRuntime::ClassRequestMarker;
    request.block = {0x85, 0, 0x0100, 0x0504, 0, 54};
    UCHAR buffer[54] = {};
    EXPECT_EQ(runtime->ClassRequestIn(nullptr, buffer), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(runtime->ClassRequestIn(&request, nullptr), STATUS_INVALID_PARAMETER);
    request.marker = 4095;
    EXPECT_EQ(runtime->ClassRequestIn(&request, buffer), STATUS_UNSUCCESSFUL);
    request.marker = UsbDeviceRuntime::ClassRequestMarker;
    device->ClearRequests();
    EXPECT_EQ(runtime->ClassRequestIn(&request, buffer), STATUS_SUCCESS);
    const std::vector<TavrinSim::ControlRecord> requests = device->Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].setup.bmRequestType, 0xA1);
    EXPECT_EQ(requests[0].setup.bRequest, 0x85);
}

TEST_F(UsbDeviceRuntimeTest, StopAndConfigureResumeTheStreamWithTheRestartFlag) {
    PlugRuntime();
    StartDevice();
    StartStream();
    AdvanceMs(30);
    runtime->Stop(8);
    EXPECT_FALSE(runtime->IsConfigured());
    EXPECT_TRUE(runtime->StreamingRequested()); // kept for the next Configure
    EXPECT_FALSE(runtime->Transport().IsStreaming());
    ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
    AdvanceMs(30);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
}

// A start that waits behind the rate programming when the device stops is kept as a running
// stream is: the next Configure starts it.
TEST_F(UsbDeviceRuntimeTest, AStartStillPendingAtTheDevicesStopRunsAfterTheNextConfigure) {
    PlugRuntime();
    StartDevice();
    ASSERT_EQ(runtime->Request(UsbDeviceRuntime::RequestStart), UsbDeviceRuntime::RequestDone);
    ASSERT_FALSE(runtime->Transport().IsStreaming());
    runtime->Stop(8);
    Drain();
    EXPECT_TRUE(runtime->StreamingRequested());
    EXPECT_FALSE(runtime->Transport().IsStreaming());
    ASSERT_EQ(runtime->Configure(), STATUS_SUCCESS);
    AdvanceMs(30);
    EXPECT_TRUE(runtime->Transport().IsStreaming());
}

} // namespace
