// The device communication over the stand-in library: built-in answers without the library,
// refused sets, delivery order and threads, dropped lists while delivery is off, sync tokens, the
// remote poll on a virtual clock, and where the library is found.
#include "DeviceControl/GeneratedCode/Engine/Inc/DeviceCommunicationInterface.h"
#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorLocation.h"
#include "VXFramework/Utilities/Storage/Array.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/RegistrySeed.h"
#include "tests/DeviceControl/EngineTestSupport.h"
#include "tests/outside/PellicorTestSupport.h"

namespace engine::test {
namespace {

using pellicor::test::Bool;
using pellicor::test::Int;
using pellicor::test::StandIn;
using pellicor::test::Text;
using VX::ParamDescriptor;
using VX::RCPtr;
using VX::Variant;

constexpr std::int32_t F = 0;

class DeviceCommunicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ResetProcessRegistry();
        ASSERT_TRUE(sim.IsLoaded());
        ASSERT_EQ(sim->AddDevice("dev-1", F), 0);
    }
    void TearDown() override { plat::SetModuleAbsent(u"Pellicor.dll", false); }

    // Binds the library, sets the receiver and connects dev-1; waits for [-2].
    void Connect(RecordingReceiver& receiver) {
        ASSERT_GE(comm->Initialize(), 0);
        comm->SetReceiver(&receiver);
        comm->EnableReceiver(true);
        ASSERT_EQ(comm->ConnectDevice(Text("dev-1")), 0);
        ASSERT_TRUE(receiver.WaitFor(1));
        ASSERT_EQ(receiver.FirstId(0), -2);
    }

    // The device changes a value by itself and tells its connections.
    void DeviceChanges(std::int32_t id, const Variant& value) {
        ASSERT_EQ(sim->SetValue("dev-1", id, &value, 1), 0);
    }

    StandIn sim;
    // Receivers outlive the device communication that delivers to them.
    RecordingReceiver receiver;
    RecordingReceiver holding{true}; // holds its first delivery until released
    RCPtr<LDeviceCommunicationInterface> comm = LDeviceCommunicationInterface::Create();
};

TEST_F(DeviceCommunicationTest, WithoutTheLibrarySpecialValuesComeFromBuiltIns) {
    sim.Release();
    plat::SetModuleAbsent(u"Pellicor.dll", true);
    ASSERT_EQ(comm->Initialize(), 0);
    EXPECT_EQ(comm->Initialize(), 1);
    struct Case {
        std::int32_t id;
        int result;
        Variant value;
    };
    const Case cases[] = {
        {-2, 0, Bool(true)},  {-9, 0, Text("Harlex")}, {-10, 0, Text("Tavrin Audio")},
        {-8, -1, Int(77)}, // the out value is left alone
        {4, E_FAIL, Int(77)}, {-244, E_FAIL, Int(77)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Variant out = Int(77);
        EXPECT_EQ(comm->GetParamValue(Descriptor(c.id), out), c.result);
        EXPECT_EQ(out, c.value);
    }
    VX::Array<Variant> devices;
    devices.AppendItem(Int(1));
    VX::Array<GUID> filter;
    EXPECT_EQ(comm->FindDevices(filter, devices), -1);
    EXPECT_EQ(devices.GetCount(), 0u);
    EXPECT_FALSE(comm->IsDeviceConnected());
    EXPECT_EQ(comm->ConnectDevice(Text("dev-1")), -1);
}

// Sets are refused before a receiver exists and for the ASIO driver's monitoring parameters,
// without reaching the library.
TEST_F(DeviceCommunicationTest, RefusedSetsNeverReachTheLibrary) {
    ASSERT_EQ(comm->Initialize(), 0);
    for (std::int32_t id : {-4, -8, F + 2, -241}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(comm->SetParamValue(Descriptor(id), Int(1)), E_FAIL);
    }
    Connect(receiver);
    for (std::int32_t id : {-240, -241, -242}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(comm->SetParamValue(Descriptor(id), Bool(true)), E_FAIL);
    }
    EXPECT_EQ(sim.log.Count("XCTL_SetParamValue"), 0u);
    EXPECT_EQ(comm->SetParamValue(Descriptor(F + 2), Int(256)), 0);
    EXPECT_EQ(sim.log.Count("XCTL_SetParamValue(dev-1, 2, int32 256) -> 0"), 1u);
}

// Lists that arrive while the receiver is busy with another wait in the queue and follow in
// order, on the worker thread, which is neither the library's nor the caller's.
TEST_F(DeviceCommunicationTest, ListsArrivingDuringADeliveryFollowInOrder) {
    Connect(holding);
    DeviceChanges(F + 9, Bool(true));
    DeviceChanges(F + 9, Bool(false));
    sim.Settle(); // both callbacks have returned: the lists are queued
    EXPECT_EQ(holding.Deliveries().size(), 1u);
    holding.Release();
    ASSERT_TRUE(holding.WaitFor(3));
    auto deliveries = holding.Deliveries();
    ASSERT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(holding.FirstValue(1), Bool(true));
    EXPECT_EQ(holding.FirstValue(2), Bool(false));
    for (const auto& delivery : deliveries) {
        EXPECT_EQ(delivery.thread, deliveries[0].thread);
        EXPECT_NE(delivery.thread, std::this_thread::get_id());
    }
}

// A wait for the deliveries returns only once the lists queued behind a delivery in progress
// have been delivered too.
TEST_F(DeviceCommunicationTest, WaitingForDeliveriesReturnsOnceTheQueuedListsAreDelivered) {
    Connect(holding);
    DeviceChanges(F + 9, Bool(true));
    DeviceChanges(F + 10, Bool(true));
    sim.Settle();
    holding.Release();
    comm->WaitForDeliveries();
    ASSERT_EQ(holding.Deliveries().size(), 3u);
    EXPECT_EQ(holding.FirstId(2), F + 10);
    comm->WaitForDeliveries(); // nothing queued
    EXPECT_EQ(holding.Deliveries().size(), 3u);
}

TEST_F(DeviceCommunicationTest, ListsArrivingWhileDeliveryIsOffAreDropped) {
    // Delivery goes off from inside the first delivery, so a list queued meanwhile is drained
    // while it is off.
    holding.onFirst = [this] { comm->EnableReceiver(false); };
    Connect(holding);
    DeviceChanges(F + 9, Bool(true));
    sim.Settle();
    holding.Release();
    comm->EnableReceiver(false); // returns once that drain has ended
    comm->EnableReceiver(true);
    DeviceChanges(F + 10, Bool(true));
    ASSERT_TRUE(holding.WaitFor(2));
    sim.Settle();
    EXPECT_EQ(holding.FirstId(1), F + 10);
    EXPECT_EQ(holding.Deliveries().size(), 2u);
}

// A sync token goes to the receiver at once, on the caller's thread, even while the worker is
// inside a delivery and more lists wait.
TEST_F(DeviceCommunicationTest, SyncTokenOvertakesQueuedLists) {
    Connect(holding);
    DeviceChanges(F + 9, Bool(true));
    sim.Settle();
    Variant token;
    std::int64_t value = 0x123456789A;
    token.Set(VX::VariantType::Int64, &value, sizeof(value));
    EXPECT_EQ(comm->SetParamValue(Descriptor(-4), token), 0);
    ASSERT_EQ(holding.Deliveries().size(), 2u);
    EXPECT_EQ(holding.FirstId(1), -4);
    EXPECT_EQ(holding.Deliveries()[1].thread, std::this_thread::get_id());
    Variant parts = holding.FirstValue(1), part;
    ASSERT_EQ(parts.GetElement(0, part), 0);
    EXPECT_EQ(part.GetInt64(), value);
    ASSERT_EQ(parts.GetElement(1, part), 0);
    EXPECT_EQ(part, Bool(true));
    holding.Release();
    ASSERT_TRUE(holding.WaitFor(3));
    EXPECT_EQ(holding.FirstId(2), F + 9);
}

TEST_F(DeviceCommunicationTest, RemotePollRequeriesEveryQuarterSecondWithinItsBudget) {
    ASSERT_EQ(comm->Initialize(), 0);
    const char* one[] = {"remote-1"};
    struct Case {
        const char* what;
        DWORD budget;
        int failingQuery; // 0: none
        bool firstDiffers;
        int result;
        std::size_t queries;
        DWORD slept;
    };
    const Case cases[] = {
        {"unchanged, budget 1500", 1500, 0, false, 1, 7, 1500},
        {"unchanged, budget 0", 0, 0, false, 1, 1, 0},
        {"first answer differs", 1500, 0, true, 0, 1, 0},
        {"third query fails", 1500, 3, false, E_FAIL, 3, 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualSleep clock;
        sim->Reset();
        sim->SetRemoteDefault(0, one, 1);
        for (int i = 1; i < c.failingQuery; ++i)
            sim->ScriptRemote(0, one, 1);
        if (c.failingQuery)
            sim->ScriptRemote(-6, nullptr, 0);
        sim.log.Clear();
        VX::Array<GUID> filter;
        VX::Array<Variant> devices;
        if (!c.firstDiffers)
            devices.AppendItem(Text("remote-1"));
        EXPECT_EQ(comm->FindRemoteDevicesPolled(filter, devices, c.budget), c.result);
        EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=0)"), c.queries);
        EXPECT_EQ(VirtualSleep::Slept(), c.slept);
        if (c.result >= 0) {
            ASSERT_EQ(devices.GetCount(), 1u);
            EXPECT_EQ(devices.GetAt(0), Text("remote-1"));
        }
    }
}

TEST_F(DeviceCommunicationTest, SingleRemoteQueryPassesItsResultOn) {
    ASSERT_EQ(comm->Initialize(), 0);
    const char* two[] = {"remote-1", "remote-2"};
    sim->ScriptRemote(1, two, 2);
    sim->ScriptRemote(-3, nullptr, 0);
    VX::Array<GUID> filter;
    VX::Array<Variant> devices;
    EXPECT_EQ(comm->FindRemoteDevices(filter, devices), 1);
    EXPECT_EQ(devices.GetCount(), 2u);
    EXPECT_EQ(comm->FindRemoteDevices(filter, devices), -3);
    EXPECT_EQ(devices.GetCount(), 2u);
    EXPECT_EQ(sim.log.Count("XCTL_FindRemoteDevices(count=0, mode=1)"), 2u);
}

// The identity stays after a disconnect; releasing the object disconnects it and releases the
// library, in that order.
TEST_F(DeviceCommunicationTest, ReleaseDisconnectsThenReleasesTheLibrary) {
    Connect(receiver);
    EXPECT_TRUE(comm->IsDeviceConnected());
    Variant device;
    EXPECT_EQ(comm->GetConnectedDevice(device), 0);
    EXPECT_EQ(device, Text("dev-1"));
    sim->SetPlugged("dev-1", 0);
    EXPECT_EQ(comm->GetConnectedDevice(device), -3);
    EXPECT_EQ(device, Text("dev-1"));
    sim->SetPlugged("dev-1", 1);
    sim.Settle();
    sim.Release();
    sim.log.Clear();
    comm = nullptr;
    std::vector<std::string> expected = {"XCTL_DisconnectDevice(dev-1) -> 0",
                                         "XCTL_ReleaseAll() -> 0", "unload Pellicor"};
    EXPECT_EQ(sim.log.Lines(), expected);
}

// The library's path: SoftwarePath + "\" + DeviceInterfaceLib when both are there, else nothing
// (and the binding then loads the default file).
TEST_F(DeviceCommunicationTest, LibraryIsLocatedThroughTheCommonKey) {
    const std::u16string key =
        u"HKLM\\SOFTWARE\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
    struct Case {
        const char* what;
        const char16_t* softwarePath;
        const char16_t* library;
        const char16_t* expected;
        bool copyLoaded; // else the default file
    };
    const Case cases[] = {
        {"no key", nullptr, nullptr, u"", false},
        {"only SoftwarePath", u"C:\\Program Files\\Ostrum", nullptr, u"", false},
        {"only DeviceInterfaceLib", nullptr, u"PellicorCopy.dll", u"", false},
        {"both", u"C:\\Program Files\\Ostrum", u"PellicorCopy.dll",
         u"C:\\Program Files\\Ostrum\\PellicorCopy.dll", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::ResetProcessRegistry();
        if (c.softwarePath || c.library) {
            plat::RegistrySeed seed(plat::ProcessRegistry());
            seed.Key(key);
            if (c.softwarePath)
                seed.String(u"SoftwarePath", c.softwarePath);
            if (c.library)
                seed.String(u"DeviceInterfaceLib", c.library);
        }
        EXPECT_TRUE(LocatePellicorLibrary() == c.expected);
        RCPtr<LDeviceCommunicationInterface> located = LDeviceCommunicationInterface::Create();
        ASSERT_EQ(located->Initialize(), 0);
        // The call reaches the file that was loaded: the copy, or the default one that logs here.
        sim.log.Clear();
        Variant out;
        located->GetParamValue(Descriptor(-9), out);
        EXPECT_EQ(GetModuleHandleW(u"PellicorCopy.dll") != nullptr, c.copyLoaded);
        EXPECT_EQ(sim.log.Count("XCTL_GetParamValue"), c.copyLoaded ? 0u : 1u);
    }
}

} // namespace
} // namespace engine::test
