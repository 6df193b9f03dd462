// The KS device through the PnP manager: dispatch order and arguments, static and created
// factories, their interfaces, freed create items, fresh factories after a stop, close order and
// bags.
#include "tests/platform/ks/KsFixture.h"

#include <gmock/gmock.h>

namespace {

using KsTestSupport::KsTest;
using KsTestSupport::PathOf;
using KsTestSupport::PcmConnect;
using testing::ElementsAre;

// Drives the root device through PnP and power requests and through opens by path, then compares
// what the test driver recorded in `state` with the expected calls. A test saves `callCount`
// before a step, so that `Calls(from)` lists only what the step caused. Factories are looked up
// among the device's children, while pool tag counts also show the blocks that no child list
// reaches. The work queue runs in `RunUntilIdle`, so tests drain it before they judge deferred
// calls.
class KsDeviceTest : public KsTest {
protected:
    // The top of the stack above `pdo` is taken as the functional device, which holds as long as
    // nothing is attached above the driver. The result is borrowed and goes with the device.
    PKSDEVICE Device() const {
        PDEVICE_OBJECT fdo = IoGetAttachedDevice(pdo);
        return KsGetDeviceForDeviceObject(fdo);
    }
    // The device's live factory of the descriptor with that reference GUID (null: the streamer).
    PKSFILTERFACTORY Factory(const GUID* referenceGuid) const {
        PKSDEVICE device = Device();
        // The child list may only be walked with the device mutex held. The factory found carries
        // no reference, so after the release the pointer is good only while that factory lives.
        KsAcquireDevice(device);
        PKSFILTERFACTORY found = nullptr;
        for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f && !found;
             f = KsFilterFactoryGetNextSiblingFilterFactory(f)) {
            const GUID* guid = f->FilterDescriptor->ReferenceGuid;
            // A factory without a GUID is never compared with one: `guid &&` skips it before the
            // dereference. With a null argument only a descriptor without a GUID matches.
            if (referenceGuid ? guid && *guid == *referenceGuid : !guid)
                found = f;
        }
        KsReleaseDevice(device);
        return found;
    }
    // Counts by pool tag, so it includes a factory that has left the device's children but is
    // still held by an open filter.
    static ULONG64 LiveFactories() { return NtSim::PoolStats(PoolTag("KsFf")).liveBlocks; }
    // An ASSERT here ends only this helper, not the calling test. The final drain lets the work
    // queued by the start run before the caller looks at the factories.
    void StopAndStart() const {
        ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
        ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
        ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_START_DEVICE), STATUS_SUCCESS);
        NtSim::RunUntilIdle();
    }
};

TEST_F(KsDeviceTest, DispatchSeesTheScriptedOrderWithResourcesPowerAndCapabilities) {
    // PostStart comes from the work queue, so without this drain the list could end before it.
    NtSim::RunUntilIdle();
    // Add, then Start with both (empty) resource lists, the bus's capabilities, and PostStart
    // from the work queue once the start has finished.
    EXPECT_THAT(Calls(), ElementsAre("Add", "Start", "QueryCapabilities", "PostStart"));
    const KsTestCall& start = state->calls[1];
    EXPECT_EQ(start.a, 1u) << "translated list (present, 0 entries)";
    EXPECT_EQ(start.b, 1u) << "untranslated list (present, 0 entries)";
    EXPECT_EQ(start.c, 0u) << "not yet started";
    // Of the two masked bits, 0x10 must be set and 0x200 clear when the driver's routine sees the
    // capabilities.
    EXPECT_EQ(state->calls[2].a & 0x210, 0x10u) << "the bus answered before the driver";
    EXPECT_EQ(state->calls[3].irql, PASSIVE_LEVEL);
    EXPECT_TRUE(NtSim::DeviceCapabilities(pdo).SurpriseRemovalOK);

    LONG from = state->callCount;
    // Each query is followed by its cancel, so the device is still started when the power requests
    // begin.
    for (UCHAR minor : {IRP_MN_QUERY_STOP_DEVICE, IRP_MN_CANCEL_STOP_DEVICE,
                        IRP_MN_QUERY_REMOVE_DEVICE, IRP_MN_CANCEL_REMOVE_DEVICE})
        EXPECT_EQ(NtSim::SendPnp(pdo, minor), STATUS_SUCCESS);
    EXPECT_EQ(NtSim::SetDevicePower(pdo, PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(NtSim::SetDevicePower(pdo, PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(NtSim::QueryDevicePower(pdo, PowerDeviceD2), STATUS_SUCCESS);
    EXPECT_EQ(NtSim::SetDevicePower(pdo, PowerDeviceD1, NtSim::Irql::Dispatch), STATUS_SUCCESS);
    EXPECT_THAT(Calls(from), ElementsAre("QueryStop", "CancelStop", "QueryRemove", "CancelRemove",
                                         "SetPower", "SetPower", "QueryPower", "SetPower"));
    // Gives the new state, the old state and the IRQL of the call `i` places after `from`. The
    // four PnP calls take 0 to 3, so the first power call is `power(4)`.
    auto power = [&](int i) {
        const KsTestCall& c = state->calls[from + i];
        return std::vector<ULONG>{c.a, c.b, c.irql};
    };
    EXPECT_EQ(power(4), (std::vector<ULONG>{PowerDeviceD3, PowerDeviceD0, PASSIVE_LEVEL}));
    EXPECT_EQ(power(5), (std::vector<ULONG>{PowerDeviceD0, PowerDeviceD3, PASSIVE_LEVEL}));
    // A query does not change the state: the device stays in D0, and that is why the next call,
    // the set to D1, also reports D0 as its old state.
    EXPECT_EQ(power(6), (std::vector<ULONG>{PowerDeviceD2, PowerDeviceD0, PASSIVE_LEVEL}));
    EXPECT_EQ(power(7), (std::vector<ULONG>{PowerDeviceD1, PowerDeviceD0, DISPATCH_LEVEL}));

    from = state->callCount;
    NtSim::UnplugRootDevice(pdo);
    // TearDown unplugs whatever `pdo` names, so it must be null once the device is gone.
    pdo = nullptr;
    NtSim::RunUntilIdle();
    // Unlike an orderly removal, a surprise removal shows no Stop between its notice and Remove.
    EXPECT_THAT(Calls(from), ElementsAre("SurpriseRemoval", "Remove", "DeviceBagFreed", "Unload"));
    EXPECT_FALSE(NtSim::DriverLoaded(u"KsTest"));
}

// An orderly removal of a started device stops it before the Remove routine; a stopped device is
// not stopped again.
TEST_F(KsDeviceTest, ARemovedDeviceThatStillRunsIsStoppedFirst) {
    // PostStart has to be recorded before `from` is taken, or it would head the list below.
    NtSim::RunUntilIdle();
    LONG from = state->callCount;
    ASSERT_EQ(NtSim::RemoveDevice(pdo), STATUS_SUCCESS);
    NtSim::RunUntilIdle();
    EXPECT_THAT(Calls(from),
                ElementsAre("QueryRemove", "Stop", "Remove", "DeviceBagFreed", "Unload"));
}

TEST_F(KsDeviceTest, AStoppedDeviceIsNotStoppedAgainOnRemoval) {
    NtSim::RunUntilIdle();
    ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    // Taken after the stop, so a "Stop" in the list could only be a second one.
    LONG from = state->callCount;
    ASSERT_EQ(NtSim::RemoveDevice(pdo), STATUS_SUCCESS);
    NtSim::RunUntilIdle();
    EXPECT_THAT(Calls(from), ElementsAre("QueryRemove", "Remove", "DeviceBagFreed", "Unload"));
}

TEST_F(KsDeviceTest, TheStaticFactoryOpensOnceStarted) {
    HANDLE filter = Open(ControlPath());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(state->filterContextNull, 1) << "a filter's Context starts null";
    EXPECT_TRUE(CloseHandle(filter));

    // The path is read while the device runs, so the same string is tried both stopped and
    // restarted.
    std::u16string path = ControlPath();
    ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(NtSim::SendPnp(pdo, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    filter = Open(path);
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_TRUE(CloseHandle(filter));
}

TEST_F(KsDeviceTest, ACreatedFactoryHasALinkPerCategoryAndStopsOpeningOnceItsItemsAreFreed) {
    PKSFILTERFACTORY factory = Factory(nullptr);
    ASSERT_NE(factory, nullptr);
    for (const GUID& category : {kKsTestStreamCategoryA, kKsTestStreamCategoryB}) {
        std::vector<std::u16string> links = NtSim::EnabledDeviceInterfaces(category);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_TRUE(links[0].ends_with(u"\\Streamer"));
    }
    // A factory with several categories reports a single link, here that of category A.
    PUNICODE_STRING link = KsFilterFactoryGetSymbolicLink(factory);
    ASSERT_NE(link, nullptr);
    // `Length` counts bytes without a terminator, so it is divided by the character size.
    EXPECT_EQ(std::u16string(link->Buffer, link->Length / sizeof(WCHAR)),
              NtSim::EnabledDeviceInterfaces(kKsTestStreamCategoryA)[0]);
    HANDLE key;
    ASSERT_EQ(IoOpenDeviceInterfaceRegistryKey(link, KEY_READ, &key), STATUS_SUCCESS);
    UNICODE_STRING name = RTL_CONSTANT_STRING(u"TestValue");
    // Must hold the fixed part of KEY_VALUE_PARTIAL_INFORMATION as well as the data, or the query
    // fails.
    BYTE buffer[64];
    ULONG length = 0;
    ASSERT_EQ(
        ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length),
        STATUS_SUCCESS);
    ZwClose(key);
    EXPECT_EQ(reinterpret_cast<KEY_VALUE_PARTIAL_INFORMATION*>(buffer)->Data[0], 42);

    // Both links open the factory's filter, in any letter case.
    for (const GUID& category : {kKsTestStreamCategoryA, kKsTestStreamCategoryB}) {
        std::u16string path = PathOf(category);
        for (char16_t& c : path)
            c = c >= u'a' && c <= u'z' ? c - 32 : c;
        HANDLE filter = Open(path);
        ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
        EXPECT_TRUE(CloseHandle(filter));
    }

    PKSDEVICE device = Device();
    // A KS device extension begins with a pointer to the device header, hence the extra
    // dereference.
    auto header = *static_cast<KSDEVICE_HEADER*>(device->FunctionalDeviceObject->DeviceExtension);
    KsAcquireDevice(device);
    // The factory is the context of its own create items, so this one call frees the items behind
    // both links. Do not dereference `factory` afterwards.
    EXPECT_EQ(KsFreeObjectCreateItemsByContext(header, factory), STATUS_SUCCESS);
    KsReleaseDevice(device);
    EXPECT_EQ(Factory(nullptr), nullptr) << "no longer among the device's children";
    EXPECT_EQ(Open(StreamPath()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KsDeviceTest, StopAndStartGiveFreshFactoriesWithAndWithoutAFilterOpen) {
    PKSFILTERFACTORY control = Factory(&kKsTestControlGuid);
    PKSFILTERFACTORY streamer = Factory(nullptr);
    EXPECT_EQ(LiveFactories(), 2u);
    StopAndStart();
    EXPECT_NE(Factory(&kKsTestControlGuid), nullptr);
    EXPECT_NE(Factory(nullptr), nullptr);
    // The count is the proof here, as a new factory may be given the address of a freed one.
    EXPECT_EQ(LiveFactories(), 2u) << "the old factories are gone";

    // A filter open across the stop keeps its factory until it closes; the start makes another.
    HANDLE old = Open(StreamPath());
    ASSERT_NE(old, INVALID_HANDLE_VALUE) << GetLastError();
    streamer = Factory(nullptr);
    control = Factory(&kKsTestControlGuid);
    StopAndStart();
    // The open filter keeps the old block allocated, so the new factory cannot share its address
    // and the comparison is sound.
    EXPECT_NE(Factory(nullptr), streamer);
    EXPECT_EQ(Factory(&kKsTestControlGuid), control) << "kept: a filter was open at the stop";
    // Three are the kept control factory, the old streamer held by `old`, and the new streamer.
    EXPECT_EQ(LiveFactories(), 3u);
    HANDLE fresh = Open(StreamPath());
    ASSERT_NE(fresh, INVALID_HANDLE_VALUE) << GetLastError();
    KsTestSupport::Request request =
        KsTestSupport::MakeRequest(KSPROPSETID_Pin, KSPROPERTY_PIN_CTYPES, KSPROPERTY_TYPE_GET);
    ULONG pins = 0;
    EXPECT_EQ(Property(old, request, sizeof(KSPROPERTY), &pins, sizeof pins), ERROR_SUCCESS);
    EXPECT_EQ(pins, 4u) << "the old filter still answers";
    EXPECT_TRUE(CloseHandle(old));
    EXPECT_EQ(LiveFactories(), 2u) << "the old factory went with its last filter";
    EXPECT_TRUE(CloseHandle(fresh));
}

TEST_F(KsDeviceTest, AFilterClosedWhileItsPinIsOpenClosesAfterThePin) {
    HANDLE filter = Open(StreamPath());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    auto connect = PcmConnect(0);
    HANDLE pin = nullptr;
    ASSERT_EQ(KsCreatePin(filter, &connect.connect, GENERIC_WRITE, &pin), ERROR_SUCCESS);
    LONG from = state->callCount;
    EXPECT_TRUE(CloseHandle(filter));
    // The open pin keeps its filter alive, so closing the filter's handle reaches no driver
    // routine yet.
    EXPECT_THAT(Calls(from), ElementsAre());
    EXPECT_TRUE(CloseHandle(pin));
    EXPECT_THAT(Calls(from), ElementsAre("PinClose", "PinContextFreed", "StreamFilterClose"));
    EXPECT_EQ(state->openFilters, 0);
}

TEST_F(KsDeviceTest, BagsAreFreedInTheOrderAddedWhenTheObjectGoesOrItsCreateFails) {
    HANDLE filter = Open(ControlPath());
    ASSERT_NE(filter, INVALID_HANDLE_VALUE) << GetLastError();
    LONG from = state->callCount;
    EXPECT_TRUE(CloseHandle(filter));
    EXPECT_THAT(Calls(from), ElementsAre("ControlClose", "ControlContextFreed", "BagItem2"));

    // The create routine now fails after filling the bag. No ControlClose follows, yet the bag is
    // emptied in the same order as on a close.
    state->failFilterCreate = 1;
    from = state->callCount;
    EXPECT_EQ(Open(ControlPath()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_THAT(Calls(from), ElementsAre("ControlCreateFailed", "ControlContextFreed", "BagItem2"));
    EXPECT_EQ(NtSim::PoolStats(PoolTag("KsFl")).liveBlocks, 0u);
}

TEST_F(KsDeviceTest, AnAddThatCannotAllocateTheDeviceFailsCleanly) {
    NtSim::UnplugRootDevice(pdo);
    NtSim::RunUntilIdle();
    LONG from = state->callCount;
    {
        // The fault covers only the plug inside this block; the first allocation with the device's
        // tag fails. Clean-up after the brace allocates normally.
        NtSim::ScopedPoolFault fault(PoolTag("KsDv"), NtSim::FaultPlan::Nth(1));
        // Kept in `pdo` so that TearDown unplugs this device too.
        pdo = Plug();
    }
    EXPECT_EQ(NtSim::GetDeviceState(pdo), NtSim::DeviceState::Enumerated);
    // The device object is allocated before the driver's Add routine would be called, so Add is
    // not recorded.
    EXPECT_EQ(FindCall("Add", from), nullptr);
    EXPECT_EQ(NtSim::PoolStats(PoolTag("KsFf")).liveBlocks, 0u);
}

} // namespace
