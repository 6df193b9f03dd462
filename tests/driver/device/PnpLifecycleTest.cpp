// The device context through Plug and Play and power: scripted sequences with the states they
// pass through and the product-device calls they give; stops with and without open handles;
// surprise removal at either IRQL; deferred power transitions; removal waiting for a queued work
// item; the OS version; the hardware ID.
#include "driver/TestHooks.h"
#include "tests/driver/MachineFixture.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using MachineTest::MachineFixture;
using NtSim::Irql;

// The product-device calls the device context makes, in order.
std::mutex callsLock;
std::vector<std::string> calls;

void RecordCall(UsbAudioDevice*, const char* call, ULONG argument) {
    std::lock_guard guard(callsLock);
    calls.push_back(std::string(call) +
                    (std::string(call) == "SetState" ? "(" + std::to_string(argument) + ")" : ""));
}

class PnpLifecycleTest : public MachineFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        SetDeviceCallHook(RecordCall);
    }
    void TearDown() override {
        MachineFixture::TearDown();
        SetDeviceCallHook(nullptr);
        Calls();
    }
    // The calls so far, forgotten.
    static std::vector<std::string> Calls() {
        std::lock_guard guard(callsLock);
        return std::exchange(calls, {});
    }
};

enum class Step {
    QueryStop,
    CancelStop,
    Stop,
    Start,
    QueryRemove,
    CancelRemove,
    SurpriseRemoval,
    SurpriseRemovalRaised, // at DISPATCH_LEVEL
    PowerD0,
    PowerD1,
    PowerD3,
};

NTSTATUS Perform(MachineSim::Machine& machine, Step step) {
    switch (step) {
    case Step::QueryStop:
        return machine.QueryStop();
    case Step::CancelStop:
        return machine.CancelStop();
    case Step::Stop:
        return machine.Stop();
    case Step::Start:
        return machine.Start();
    case Step::QueryRemove:
        return machine.QueryRemove();
    case Step::CancelRemove:
        return machine.CancelRemove();
    case Step::SurpriseRemoval:
        return machine.SurpriseRemoval(Irql::Passive);
    case Step::SurpriseRemovalRaised:
        return machine.SurpriseRemoval(Irql::Dispatch);
    case Step::PowerD0:
        return machine.SetPower(PowerDeviceD0);
    case Step::PowerD1:
        return machine.SetPower(PowerDeviceD1);
    case Step::PowerD3:
        return machine.SetPower(PowerDeviceD3);
    }
    return STATUS_UNSUCCESSFUL;
}

struct Sequence {
    const char* name;
    std::vector<std::pair<Step, ULONG>> steps; // each step with the state after it
    std::vector<std::string> calls;
    bool startedAfter;
};

const Sequence kSequences[] = {
    {"a second start does nothing", {{Step::Start, 1}}, {}, true},
    {"cancel stop restores the state", {{Step::QueryStop, 2}, {Step::CancelStop, 1}}, {}, true},
    {"cancel stop of a powered-down device",
     {{Step::PowerD3, 8}, {Step::QueryStop, 2}, {Step::CancelStop, 8}},
     {"SetState(8)"},
     false},
    {"cancel remove ends started", {{Step::QueryRemove, 3}, {Step::CancelRemove, 1}}, {}, true},
    {"cancel remove ends started whatever came before",
     {{Step::PowerD3, 8}, {Step::QueryRemove, 3}, {Step::CancelRemove, 1}},
     {"SetState(8)"},
     false},
    {"cancel remove without a query changes nothing",
     {{Step::QueryStop, 2}, {Step::CancelRemove, 2}, {Step::CancelStop, 1}},
     {},
     true},
    {"stop", {{Step::QueryStop, 2}, {Step::Stop, 5}}, {"SetState(5)"}, false},
    {"stop and start again",
     {{Step::QueryStop, 2}, {Step::Stop, 5}, {Step::Start, 1}},
     {"SetState(5)", "Start", "Configure"},
     true},
    {"surprise removal at PASSIVE_LEVEL, then stop",
     {{Step::SurpriseRemoval, 6}, {Step::Stop, 5}},
     {"SetState(6)", "SetState(5)"},
     false},
    {"surprise removal above PASSIVE_LEVEL is acted on by the stop",
     {{Step::SurpriseRemovalRaised, 4}, {Step::Stop, 5}},
     {"SetState(6)"},
     false},
    {"power down and up",
     {{Step::PowerD3, 8}, {Step::PowerD0, 1}},
     {"SetState(8)", "Start", "Configure"},
     true},
    {"D1 to D3 and D0 to D0 do nothing",
     {{Step::PowerD0, 1}, {Step::PowerD1, 8}, {Step::PowerD3, 8}},
     {"SetState(8)"},
     false},
};

TEST_F(PnpLifecycleTest, ScriptedSequences) {
    for (const Sequence& sequence : kSequences) {
        SCOPED_TRACE(sequence.name);
        Boot();
        Calls();
        for (const auto& [step, state] : sequence.steps) {
            EXPECT_EQ(Perform(*machine, step), STATUS_SUCCESS);
            EXPECT_EQ(Context()->State(), state) << "after step " << static_cast<int>(step);
        }
        EXPECT_EQ(Calls(), sequence.calls);
        EXPECT_EQ(Context()->IsDeviceStarted(), sequence.startedAfter);
        if (sequence.startedAfter) {
            // A working device again: its control filter answers.
            HANDLE control = OpenControl();
            ASSERT_NE(control, INVALID_HANDLE_VALUE);
            UaDeviceVersion version{};
            EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_VERSION, version), ERROR_SUCCESS);
        }
        EXPECT_EQ(ShutDown(), "");
    }
}

TEST_F(PnpLifecycleTest, PreviousStates) {
    Boot();
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    EXPECT_EQ(Context()->PreviousState(), KsDeviceContext::Started);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(Context()->PreviousState(), KsDeviceContext::StopPending);
    ASSERT_EQ(machine->QueryRemove(), STATUS_SUCCESS);
    ASSERT_EQ(machine->CancelRemove(), STATUS_SUCCESS);
    EXPECT_EQ(Context()->PreviousState(), KsDeviceContext::RemovePending);
    EXPECT_EQ(Context()->State(), KsDeviceContext::Started);
}

// Stop with no filter open frees the factories' create items: the path no longer opens, and the
// next start brings a fresh control filter. With a filter open the interfaces are only disabled.
TEST_F(PnpLifecycleTest, StopFreesTheCreateItemsOnlyWithoutOpenFilters) {
    Boot();
    const std::u16string path = machine->ControlPath();
    ASSERT_FALSE(path.empty());
    auto open = [&] {
        return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    };
    PKSDEVICE device = Context()->KsDevice();
    auto firstFactory = [&] {
        KsAcquireDevice(device);
        PKSFILTERFACTORY factory = KsDeviceGetFirstChildFilterFactory(device);
        KsReleaseDevice(device);
        return factory;
    };
    PKSFILTERFACTORY before = firstFactory();
    ASSERT_NE(before, nullptr);

    // With a handle open.
    HANDLE control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(machine->ControlPath(), u"");
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(firstFactory(), before) << "the factory stays";
    ULONG rate = 0;
    EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    ASSERT_EQ(machine->Start(), STATUS_SUCCESS);
    EXPECT_EQ(machine->ControlPath(), path);
    EXPECT_EQ(firstFactory(), before);
    CloseControl(control);

    // Without.
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(firstFactory(), nullptr) << "create items freed";
    EXPECT_EQ(open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(machine->Start(), STATUS_SUCCESS);
    EXPECT_EQ(machine->ControlPath(), path);
    EXPECT_NE(firstFactory(), nullptr);
    control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE) << GetLastError();
    UaDeviceVersion version{};
    EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_VERSION, version), ERROR_SUCCESS);
    EXPECT_EQ(machine->Tavrin().ActiveConfiguration(), 1);
}

// After a stop and a start the device streams again: keep-streaming runs the USB stream before
// the stop and after the start.
TEST_F(PnpLifecycleTest, AfterStopAndStartTheDeviceStreamsAgain) {
    Boot();
    HANDLE control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    auto streamFor = [&](ULONG ms) {
        const size_t before = machine->Tavrin().Log().Packets().size();
        EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_KEEP_STREAMING, 1u), ERROR_SUCCESS);
        EXPECT_TRUE(machine->SettleUntil(
            [&] { return Device()->GetRuntime()->Transport().IsStreaming(); }));
        machine->Settle(ms);
        EXPECT_GT(machine->Tavrin().Log().Packets().size(), before + ms / 2);
        EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_KEEP_STREAMING, 0u), ERROR_SUCCESS);
        EXPECT_TRUE(machine->SettleUntil(
            [&] { return !Device()->GetRuntime()->Transport().IsStreaming(); }));
    };
    streamFor(50);
    ASSERT_EQ(machine->QueryStop(), STATUS_SUCCESS);
    ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
    EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_KEEP_STREAMING, 1u), ErrorOf(STATUS_UNSUCCESSFUL));
    ASSERT_EQ(machine->Start(), STATUS_SUCCESS);
    streamFor(50);
}

// Pulled out, the device is surprise-removed at once and removed at its last close; the driver
// unloads, and a re-plugged device boots afresh.
TEST_F(PnpLifecycleTest, ASurpriseUnplugAndARePlug) {
    Boot();
    HANDLE control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    HANDLE notify = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    UaNotifyEvent record{};
    record.Handle64 = reinterpret_cast<ULONG_PTR>(notify);
    ASSERT_EQ(Set(control, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record), ERROR_SUCCESS);
    KsDeviceContext* context = Context();
    Calls();

    machine->Unplug();
    EXPECT_TRUE(Signalled(notify));
    EXPECT_EQ(context->State(), KsDeviceContext::SurpriseStopped);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetState(6)"}));
    EXPECT_TRUE(machine->DriverLoaded()) << "removed before its last handle closed";
    ULONG rate = 0;
    EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_SAMPLE_RATE, rate), ERROR_SUCCESS);
    UaDeviceVersion version{};
    EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_VERSION, version), ErrorOf(STATUS_UNSUCCESSFUL));
    CloseControl(control);
    machine->Settle();
    EXPECT_FALSE(machine->DriverLoaded());
    CloseHandle(notify);

    ASSERT_TRUE(machine->Replug());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"Start", "Configure"}));
    control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_VERSION, version), ERROR_SUCCESS);
}

// Both IRQLs of a surprise removal end with every open handle's notification event set: at
// PASSIVE_LEVEL at once, above it only once the stop acts on it.
TEST_F(PnpLifecycleTest, SurpriseRemovalSetsEveryNotificationEvent) {
    for (Irql irql : {Irql::Passive, Irql::Dispatch}) {
        SCOPED_TRACE(irql == Irql::Passive ? "PASSIVE_LEVEL" : "DISPATCH_LEVEL");
        Boot();
        std::vector<HANDLE> events;
        for (int i = 0; i < 2; ++i) {
            HANDLE control = OpenControl();
            ASSERT_NE(control, INVALID_HANDLE_VALUE);
            events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
            UaNotifyEvent record{};
            record.Handle64 = reinterpret_cast<ULONG_PTR>(events.back());
            ASSERT_EQ(Set(control, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record), ERROR_SUCCESS);
        }
        ASSERT_EQ(machine->SurpriseRemoval(irql), STATUS_SUCCESS);
        for (HANDLE event : events)
            EXPECT_EQ(Signalled(event), irql == Irql::Passive);
        EXPECT_EQ(Context()->State(), irql == Irql::Passive ? 6u : 4u);
        ASSERT_EQ(machine->Stop(), STATUS_SUCCESS);
        EXPECT_EQ(Context()->State(), KsDeviceContext::Stopped);
        for (HANDLE event : events) {
            EXPECT_TRUE(Signalled(event));
            CloseHandle(event);
        }
        EXPECT_EQ(ShutDown(), "");
    }
}

// A power-down asked at DISPATCH_LEVEL is deferred, and so is the power-up right after it (a
// power work item is queued); both are applied in order, and the power-up's configuration
// raises the request event.
TEST_F(PnpLifecycleTest, DeferredPowerTransitionsApplyInOrder) {
    Boot();
    HANDLE control = OpenControl();
    ASSERT_NE(control, INVALID_HANDLE_VALUE);
    EnabledEvent configured;
    ASSERT_TRUE(EnableEvent(control, KSEVENTSETID_UsbAudioRequest, configured));
    Calls();

    ASSERT_EQ(NtSim::SetDevicePower(machine->Pdo(), PowerDeviceD3, Irql::Dispatch), STATUS_SUCCESS);
    ASSERT_EQ(NtSim::SetDevicePower(machine->Pdo(), PowerDeviceD0), STATUS_SUCCESS);
    EXPECT_EQ(Context()->QueuedPowerItems(), 2);
    EXPECT_TRUE(Calls().empty()) << "applied before its work item ran";
    EXPECT_FALSE(Signalled(configured.event));
    ASSERT_TRUE(machine->SettleUntil([&] { return Context()->QueuedPowerItems() == 0; }));
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetState(8)", "Start", "Configure"}));
    EXPECT_EQ(Context()->State(), KsDeviceContext::Started);
    EXPECT_TRUE(Context()->IsDeviceStarted());
    EXPECT_TRUE(Signalled(configured.event));
    CloseHandle(configured.event);
}

// Removal waits for every holder of the remove lock: a queued power work item holds it until it
// has run.
TEST_F(PnpLifecycleTest, RemovalWaitsForTheQueuedPowerWorkItem) {
    Boot();
    ASSERT_EQ(NtSim::SetDevicePower(machine->Pdo(), PowerDeviceD3, Irql::Dispatch), STATUS_SUCCESS);
    ASSERT_EQ(Context()->QueuedPowerItems(), 1);
    Calls();
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        NtSim::RemoveDevice(machine->Pdo());
        RecordCall(nullptr, "Removed", 0);
        removed = true;
    });
    // The remover stops the device first, then waits for the work item's hold on the remove lock,
    // which no clock turn has released yet.
    const auto stopped = [] {
        std::lock_guard guard(callsLock);
        return !calls.empty();
    };
    const auto stopDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stopped() && std::chrono::steady_clock::now() < stopDeadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(stopped());
    EXPECT_FALSE(removed.load()) << "removal returned with the power work item still queued";
    // The remover runs on its own thread: the clock turns until it is done, in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!removed.load() && std::chrono::steady_clock::now() < deadline) {
        machine->Settle(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(removed.load());
    remover.join();
    // A device removed while started is stopped first.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SetState(5)", "SetState(8)", "Removed"}));
    EXPECT_FALSE(machine->DriverLoaded());
}

// The OS version is the newest NTDDI value the system confirms; without the system routine only
// major and minor versions count, so a service pack is never seen.
TEST_F(PnpLifecycleTest, OsVersionWithAndWithoutTheSystemRoutine) {
    struct Case {
        NtSim::OsVersion os;
        bool routine;
        ULONG expected;
    };
    const Case cases[] = {
        {{6, 0, 6001, 1}, true, 0x06000100}, {{6, 0, 6001, 1}, false, 0x06000000},
        {{6, 2, 9200, 0}, true, 0x06020000}, {{10, 0, 19045, 0}, false, 0x06020000},
        {{5, 1, 2600, 3}, true, 0x05010000}, {{5, 0, 2195, 4}, false, 0x05000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.os.major << "." << c.os.minor << " SP"
                                        << c.os.servicePack << (c.routine ? "" : " no routine"));
        MachineSim::MachineOptions options;
        options.os = c.os;
        options.ddiRoutine = c.routine;
        Boot(options);
        EXPECT_EQ(Context()->GetOsVersion(), c.expected);
        EXPECT_EQ(ShutDown(), "");
    }
}

TEST_F(PnpLifecycleTest, TheHardwareIdAndItsShortForm) {
    Boot();
    ASSERT_NE(Context()->HardwareId(), nullptr);
    EXPECT_EQ(std::u16string(Context()->HardwareId()), u"USB\\VID_7A51&PID_103B&REV_0100");
    EXPECT_EQ(std::u16string(Context()->ShortHardwareId()), u"USB\\VID_7A51&PID_103B");
    EXPECT_EQ(std::u16string(Device()->GetHardwareId()), u"USB\\VID_7A51&PID_1033");
}

// A hardware ID shorter than the short form is copied only as far as it goes.
std::u16string shortIdSeen;

void ReadShortId(UsbAudioDevice* device, const char* call, ULONG) {
    if (std::string(call) != "Start")
        return;
    auto* context = static_cast<KsDeviceContext*>(device->GetDeviceContext());
    shortIdSeen = context->ShortHardwareId() ? context->ShortHardwareId() : u"(none)";
}

TEST_F(PnpLifecycleTest, AShortHardwareIdIsCopiedOnlyAsFarAsItGoes) {
    SetDeviceCallHook(ReadShortId);
    NtSim::RegisterDriverModule(u"TAV\\SHORT", MachineSim::kServiceName, "driver");
    NtSim::RootDevice root;
    root.deviceId = u"TAV\\SHORT";
    root.hardwareIds = {u"TAV\\SHORT"};
    // The root device carries no USB: the device is added, and its start fails on the transport.
    PDEVICE_OBJECT pdo = NtSim::CreateRootDevice(root);
    ASSERT_NE(pdo, nullptr);
    EXPECT_EQ(shortIdSeen, u"TAV\\SHORT");
    EXPECT_EQ(NtSim::FunctionDriver(pdo), nullptr) << "the failed start removed the device";
    NtSim::UnplugRootDevice(pdo);
    NtSim::RunUntilIdle();
    NtSim::ClearDriverRegistrations();
    EXPECT_FALSE(NtSim::DriverLoaded(MachineSim::kServiceName));
}

} // namespace
