// The control filters' list under threads, in real time: handles of the control filter are
// opened and closed on two threads while a third raises device events, sets ASIO status bits and
// signals the notification events at DISPATCH_LEVEL. Nothing races or deadlocks, and no event
// reaches a handle once it has closed.
#include "driver/AsioClientChannel.h"
#include "tests/driver/MachineFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using MachineTest::MachineFixture;

class ControlFilterConcurrencyTest : public MachineFixture {};

TEST_F(ControlFilterConcurrencyTest, HandlesComeAndGoWhileDispatchLevelWalksRun) {
    MachineSim::MachineOptions options;
    options.clock = NtSim::ClockMode::RealTime;
    Boot(options);
    const std::u16string path = machine->ControlPath();
    ASSERT_FALSE(path.empty());
    KsDeviceContext* context = Context();

    std::atomic<bool> stop{false};
    std::atomic<ULONG> walks{0};
    std::thread raiser([&] {
        while (!stop.load()) {
            const KIRQL old = KeRaiseIrqlToDpcLevel();
            context->RaiseDeviceEvent();
            context->SetAsioStatusBits(AsioClientChannel::StatusResetNeeded);
            context->SignalNotifyEvents();
            KeLowerIrql(old);
            walks.fetch_add(1);
        }
    });

    // Each handle registers a notification event and enables the device event, then closes;
    // once it has closed, both events are drained and must stay clear.
    auto opener = [&](std::vector<HANDLE>& closedEvents) {
        for (int i = 0; i < 150; ++i) {
            HANDLE control =
                CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                            0, nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(control, INVALID_HANDLE_VALUE);
            if (control == INVALID_HANDLE_VALUE)
                return;
            HANDLE notify = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            UaNotifyEvent record{};
            record.Handle64 = reinterpret_cast<ULONG_PTR>(notify);
            EXPECT_EQ(Set(control, KSPROPERTY_UADEVICE_NOTIFY_EVENT, record), ERROR_SUCCESS);
            EnabledEvent changed;
            EXPECT_TRUE(EnableEvent(control, KSEVENTSETID_UsbAudioDevice, changed));
            ULONG size = 0;
            EXPECT_EQ(Get(control, KSPROPERTY_UADEVICE_BUFFER_SIZE, size), ERROR_SUCCESS);
            CloseHandle(control);
            WaitForSingleObject(notify, 0);
            WaitForSingleObject(changed.event, 0);
            closedEvents.push_back(notify);
            closedEvents.push_back(changed.event);
        }
    };
    std::vector<HANDLE> first;
    std::vector<HANDLE> second;
    std::thread a(opener, std::ref(first));
    std::thread b(opener, std::ref(second));
    a.join();
    b.join();
    // The walks go on for a while after the last close.
    const ULONG after = walks.load();
    while (walks.load() < after + 2000)
        std::this_thread::yield();
    stop = true;
    raiser.join();

    EXPECT_EQ(context->OpenFilters(), 0);
    for (const std::vector<HANDLE>* events : {&first, &second}) {
        for (HANDLE event : *events) {
            EXPECT_FALSE(Signalled(event)) << "an event reached a closed handle";
            CloseHandle(event);
        }
    }
}

} // namespace
