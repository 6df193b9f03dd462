// The PnP manager end to end: a test driver shared object loaded for fake root devices.
#include "tests/platform/nt/PnpFixture.h"

#include <utility>

namespace {

using NtSim::DeviceState;

class PnpTest : public PnpFixture {};

// Plug returns with AddDevice and START already done, so the counters can be read at once. The
// second half checks the way back: unplugging the driver's one device also unloads the driver, and
// the counters stay readable because the fixture holds the module open.
TEST_F(PnpTest, ADriverLoadsForItsHardwareIdAndStarts) {
    PDEVICE_OBJECT pdo = Plug();
    EXPECT_EQ(stats_->entries, 1);
    EXPECT_EQ(stats_->adds, 1);
    EXPECT_EQ(stats_->starts, 1);
    EXPECT_TRUE(NtSim::DriverLoaded(u"PnpTest"));
    EXPECT_EQ(NtSim::GetDeviceState(pdo), DeviceState::Started);
    EXPECT_EQ(NtSim::DeviceInstancePath(pdo), u"ROOT\\PNPTEST\\0000");
    DEVICE_CAPABILITIES caps = NtSim::DeviceCapabilities(pdo);
    EXPECT_EQ(caps.SurpriseRemovalOK, 1u);
    EXPECT_EQ(caps.Removable, 1u);
    ULONG flags;
    // The flags are bit fields, so they are read as one raw word. Size and Version, two bytes
    // each, come first, which puts the word at offset 4.
    std::memcpy(&flags, reinterpret_cast<BYTE*>(&caps) + 4, sizeof flags);
    // Removable (0x10) comes from the fixture's root device and SurpriseRemovalOK (0x200) from the
    // driver's QUERY_CAPABILITIES handler. The sum 0x210 shows that neither side overwrote the
    // other.
    EXPECT_EQ(flags, 0x210u) << "SurpriseRemovalOK is bit 0x200 of the flags word";
    std::u16string ids(stats_->hardwareIds, stats_->hardwareIdBytes / 2);
    // The length must be given, since a string built from the pointer alone would end at the first
    // NUL. It is 21 + 1 characters for the first id, 12 + 1 for the second and 1 for the NUL that
    // ends the list, 36 in all.
    EXPECT_EQ(ids, std::u16string(u"ROOT\\PNPTEST&REV_0001\0ROOT\\PNPTEST\0", 36))
        << "REG_MULTI_SZ by the two-call protocol";
    EXPECT_EQ(NtSim::EnabledDeviceInterfaces(kPnpTestInterface),
              std::vector<std::u16string>{Link()});

    NtSim::UnplugRootDevice(pdo);
    EXPECT_EQ(stats_->unloads, 1);
    EXPECT_FALSE(NtSim::DriverLoaded(u"PnpTest"));
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(PnpTest, StopSurpriseRemovalAndRemoveAfterTheLastCloseLeaveNothingHeld) {
    PDEVICE_OBJECT pdo = Plug();
    AdvanceMs(10);
    // The timer first fires after 1 ms and then each millisecond, so 10 ms give 10 expiries. The
    // work items they queue also run within AdvanceMs.
    EXPECT_EQ(stats_->expiries, 10);
    EXPECT_EQ(stats_->workRuns, 10);

    EXPECT_EQ(NtSim::SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE), STATUS_SUCCESS);
    EXPECT_EQ(NtSim::SendPnp(pdo, IRP_MN_STOP_DEVICE), STATUS_SUCCESS);
    AdvanceMs(10);
    EXPECT_EQ(stats_->expiries, 10) << "stopped";
    // STOP cleared the driver's armed flag, so this START arms the timer again. The count goes on
    // from 10 and reaches 15 after 5 ms.
    EXPECT_EQ(NtSim::SendPnp(pdo, IRP_MN_START_DEVICE), STATUS_SUCCESS);
    AdvanceMs(5);
    EXPECT_EQ(stats_->expiries, 15);

    NTSTATUS status;
    // The open file is what splits the unplug in two: surprise removal is sent at once, while
    // REMOVE has to wait for the close.
    PFILE_OBJECT file = NtSim::OpenDevice(pdo, u"\\Wave", &status);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(status, STATUS_SUCCESS);
    NtSim::UnplugRootDevice(pdo);
    EXPECT_EQ(NtSim::GetDeviceState(pdo), DeviceState::SurpriseRemoved);
    EXPECT_EQ(stats_->lastMinor, IRP_MN_SURPRISE_REMOVAL);
    EXPECT_TRUE(NtSim::EnabledDeviceInterfaces(kPnpTestInterface).empty());
    AdvanceMs(10);
    EXPECT_EQ(stats_->expiries, 15);
    EXPECT_TRUE(NtSim::DriverLoaded(u"PnpTest")) << "REMOVE waits for the open file";

    NtSim::CloseDevice(file);
    // Closing the last file lets REMOVE go ahead, and this runs it to its end before the counters
    // are read.
    NtSim::RunUntilIdle();
    EXPECT_EQ(stats_->lastMinor, IRP_MN_REMOVE_DEVICE);
    EXPECT_EQ(stats_->unloads, 1);
    // REMOVE waits on the remove lock that each queued work item holds, so no item may be left
    // unrun: 15 expiries, 15 runs.
    EXPECT_EQ(stats_->workRuns, stats_->expiries);
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(PnpTest, ExpiriesWithoutAWorkItemAreSkippedAndLeakNothing) {
    PDEVICE_OBJECT pdo = Plug();
    {
        // The tag is the one the driver uses for its work contexts, so TimerDpc fails at its first
        // step, before it takes the remove lock. Allocations under other tags go on working.
        NtSim::ScopedPoolFault fault(PoolTag("PTwk"), NtSim::FaultPlan::Always());
        AdvanceMs(10);
    }
    EXPECT_EQ(stats_->expiries, 10);
    EXPECT_EQ(stats_->skipped, 10);
    EXPECT_EQ(stats_->workRuns, 0);
    {
        // Here the context is allocated and the remove lock taken before the failure, so the
        // driver has both to undo. Of three expiries the second fails, giving 10 + 1 skipped and 2
        // work runs.
        NtSim::ScopedFault fault(NtSim::FaultSite::IoAllocateWorkItem, NtSim::FaultPlan::Nth(2));
        AdvanceMs(3);
    }
    EXPECT_EQ(stats_->skipped, 11);
    EXPECT_EQ(stats_->workRuns, 2);
    // REMOVE waits until the remove lock is free, so a reference kept by a skipped expiry would
    // show here as a wait that does not end.
    EXPECT_EQ(NtSim::RemoveDevice(pdo), STATUS_SUCCESS);
    NtSim::UnplugRootDevice(pdo);
    EXPECT_EQ(NtSim::Report(), "");
}

// Both devices share one driver object. Removing the first must therefore leave the driver loaded,
// and only the removal of the second may call its unload routine.
TEST_F(PnpTest, DriverEntryRunsOnceAndTheDriverUnloadsAfterItsLastDevice) {
    PDEVICE_OBJECT first = Plug(u"0000");
    PDEVICE_OBJECT second = Plug(u"0001");
    EXPECT_EQ(stats_->entries, 1);
    EXPECT_EQ(stats_->adds, 2);
    EXPECT_EQ(NtSim::FunctionDriver(first), NtSim::FunctionDriver(second));
    EXPECT_EQ(NtSim::EnabledDeviceInterfaces(kPnpTestInterface),
              (std::vector<std::u16string>{Link(u"0000"), Link(u"0001")}));
    NtSim::UnplugRootDevice(first);
    EXPECT_EQ(stats_->unloads, 0);
    NtSim::UnplugRootDevice(second);
    EXPECT_EQ(stats_->unloads, 1);
    EXPECT_EQ(NtSim::Report(), "");
}

// The driver's only device is removed while the driver adds a second: the driver stays loaded for
// the device being added, which then starts, and unloads after that device goes.
TEST_F(PnpTest, ARemovalDuringAnAddLeavesTheDriverLoaded) {
    // The hook is a plain function pointer, so its lambda cannot capture. A static lets it reach
    // the device.
    static PDEVICE_OBJECT first;
    first = Plug(u"0000");
    // The hook is set after the first Plug, so it runs for the second device only. AddDevice calls
    // it before creating a device object, at a moment when the first device's removal leaves the
    // driver with none.
    stats_->onAdd = [](PDEVICE_OBJECT) {
        // The exchange clears the pointer before the unplug, so the removal happens once. The null
        // pointer also proves afterwards that the hook ran.
        if (PDEVICE_OBJECT gone = std::exchange(first, nullptr))
            NtSim::UnplugRootDevice(gone);
    };
    PDEVICE_OBJECT second = Plug(u"0001");
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(stats_->unloads, 0);
    EXPECT_EQ(NtSim::GetDeviceState(second), DeviceState::Started);
    EXPECT_EQ(NtSim::EnabledDeviceInterfaces(kPnpTestInterface),
              std::vector<std::u16string>{Link(u"0001")});
    NtSim::UnplugRootDevice(second);
    EXPECT_EQ(stats_->unloads, 1);
    EXPECT_FALSE(NtSim::DriverLoaded(u"PnpTest"));
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(PnpTest, ScriptedRequestsReachTheDriverAtTheLevelAsked) {
    PDEVICE_OBJECT pdo = Plug();
    struct Step {
        const char* name;
        std::function<NTSTATUS()> send;
        UCHAR minor;
        KIRQL irql;
    };
    // The order matters: each query is followed by its cancel, and surprise removal comes last
    // because only REMOVE may follow it.
    const Step steps[] = {
        {"query stop", [&] { return NtSim::SendPnp(pdo, IRP_MN_QUERY_STOP_DEVICE); },
         IRP_MN_QUERY_STOP_DEVICE, PASSIVE_LEVEL},
        {"cancel stop at dispatch",
         [&] { return NtSim::SendPnp(pdo, IRP_MN_CANCEL_STOP_DEVICE, NtSim::Irql::Dispatch); },
         IRP_MN_CANCEL_STOP_DEVICE, DISPATCH_LEVEL},
        {"query power D3", [&] { return NtSim::QueryDevicePower(pdo, PowerDeviceD3); },
         IRP_MN_QUERY_POWER, PASSIVE_LEVEL},
        {"set power D3 at dispatch",
         [&] { return NtSim::SetDevicePower(pdo, PowerDeviceD3, NtSim::Irql::Dispatch); },
         IRP_MN_SET_POWER, DISPATCH_LEVEL},
        {"set power D0", [&] { return NtSim::SetDevicePower(pdo, PowerDeviceD0); },
         IRP_MN_SET_POWER, PASSIVE_LEVEL},
        {"query remove", [&] { return NtSim::SendPnp(pdo, IRP_MN_QUERY_REMOVE_DEVICE); },
         IRP_MN_QUERY_REMOVE_DEVICE, PASSIVE_LEVEL},
        {"cancel remove", [&] { return NtSim::SendPnp(pdo, IRP_MN_CANCEL_REMOVE_DEVICE); },
         IRP_MN_CANCEL_REMOVE_DEVICE, PASSIVE_LEVEL},
        {"surprise removal at dispatch",
         [&] { return NtSim::SendPnp(pdo, IRP_MN_SURPRISE_REMOVAL, NtSim::Irql::Dispatch); },
         IRP_MN_SURPRISE_REMOVAL, DISPATCH_LEVEL},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.send(), STATUS_SUCCESS);
        EXPECT_EQ(stats_->lastMinor, s.minor);
        EXPECT_EQ(stats_->lastIrql, s.irql);
    }
    // The PnP requests sent after the D0 request do not touch this field, so it still holds D0.
    EXPECT_EQ(stats_->lastPowerState, static_cast<ULONG>(PowerDeviceD0))
        << "the last power request";
    // The steps sent at DISPATCH_LEVEL must give the caller its old level back.
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    std::u16string id;
    EXPECT_EQ(NtSim::QueryId(pdo, BusQueryInstanceID, &id), STATUS_SUCCESS);
    EXPECT_EQ(id, u"0000");
    // The surprise removal above came at DISPATCH_LEVEL, where the driver leaves its timer armed
    // and its interface enabled. This REMOVE has to clean up both.
    EXPECT_EQ(NtSim::SendPnp(pdo, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    NtSim::UnplugRootDevice(pdo);
    EXPECT_EQ(NtSim::Report(), "");
}

TEST_F(PnpTest, ADeviceWithoutARegisteredDriverStaysEnumerated) {
    NtSim::RootDevice device;
    device.deviceId = u"ROOT\\NODRIVER";
    device.hardwareIds = {u"ROOT\\NODRIVER"};
    PDEVICE_OBJECT pdo = NtSim::CreateRootDevice(device);
    EXPECT_EQ(NtSim::GetDeviceState(pdo), DeviceState::Enumerated);
    EXPECT_EQ(NtSim::FunctionDriver(pdo), nullptr);
    ULONG length = 0;
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyHardwareID, 0, nullptr, &length),
              STATUS_BUFFER_TOO_SMALL);
    // The literal's size covers 13 characters and one NUL, 28 bytes. The NUL that ends the list
    // adds 2, so the property needs 30.
    EXPECT_EQ(length, sizeof(u"ROOT\\NODRIVER") + 2);
    EXPECT_EQ(IoGetDeviceProperty(pdo, DevicePropertyDriverKeyName, 0, nullptr, &length),
              STATUS_INVALID_PARAMETER_2);
    NtSim::UnplugRootDevice(pdo);
    EXPECT_EQ(NtSim::Report(), "");
}

} // namespace
