// Device events against the real driver: the device pulled out closes every interface through
// the device-event thread; the client library's device-ready report brings a closed interface
// back once the device is plugged in again.
#include "tests/asio/LumenoMachineFixture.h"

#include <chrono>
#include <functional>
#include <thread>

namespace LumenoTest {
namespace {

using namespace std::chrono_literals;

// Waits in real time (the driver's threads are real threads) until done holds; whether it did.
bool WaitUntil(const std::function<bool()>& done) {
    for (auto end = std::chrono::steady_clock::now() + 10s; !done();) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class DeviceEventTest : public LumenoMachineTest {
protected:
    // The product device in slot 0, initialised, with the host's callbacks in place.
    LumenoDriver& Started() {
        BootWith();
        recordedPath = Path();
        AddDevice(1, recordedPath);
        LumenoDriver& d = Create();
        EXPECT_EQ(d.Asio()->init(nullptr), ASIOTrue);
        d.hostCallbacks = host.Callbacks();
        standIn.Settle();
        return d;
    }
    void Unplug(LumenoDriver& d) {
        machine->Unplug();
        ASSERT_TRUE(WaitUntil([&] { return !d.initialized && !d.slots[0].isOpen; }));
        // The thread that closed the interfaces ends by itself.
        ASSERT_NE(d.deviceEventThread, nullptr);
        ASSERT_EQ(WaitForSingleObject(d.deviceEventThread, 10'000), WAIT_OBJECT_0);
        machine->Settle();
    }
    void ReportReady(bool ready) {
        const VX::Variant value = BoolValue(ready);
        ASSERT_EQ(standIn->SetValue("dev-1", PARAM_ID_DEVICE_READY, &value, 1), 0);
        standIn.Settle();
    }

    HostMessages host;
    std::u16string recordedPath;
};

TEST_F(DeviceEventTest, SurpriseRemovalClosesEveryInterfaceAndAsksTheHostToReset) {
    LumenoDriver& d = Started();
    d.vendorMode = true;
    Unplug(d);
    EXPECT_FALSE(d.slots[0].handle.IsOpen());
    EXPECT_EQ(host.Taken(), (std::vector<std::int32_t>{kAsioResetRequest, 207}));
    ASIOSampleRate rate = 0;
    EXPECT_EQ(d.Asio()->getSampleRate(&rate), ASE_HWMalfunction);
    // The interface stays counted and the device connected, for a later device-ready report.
    EXPECT_EQ(d.interfaceCount, 1u);
    EXPECT_EQ(d.totalOutputs, 4);
}

TEST_F(DeviceEventTest, AnUninitialisedObjectClosesWithoutTellingTheHost) {
    BootWith();
    AddDevice(1, Path());
    LumenoDriver& d = Create();
    d.hostCallbacks = host.Callbacks();
    ASSERT_TRUE(d.slots[0].isOpen);
    Unplug(d);
    EXPECT_TRUE(host.Taken().empty());
}

TEST_F(DeviceEventTest, ADeviceReadyReportReopensAClosedSlotOnly) {
    LumenoDriver& d = Started();
    Unplug(d);
    host.Taken();
    ASSERT_TRUE(machine->Replug());
    ASSERT_EQ(Path(), recordedPath); // the device comes back where "LastPath" says

    ReportReady(true);
    EXPECT_TRUE(d.slots[0].isOpen);
    EXPECT_TRUE(d.slots[0].handle.IsOpen());
    EXPECT_EQ(host.Taken(), std::vector<std::int32_t>{kAsioResetRequest});
    // Totals and map as discovery left them: the host builds a new object.
    EXPECT_EQ(d.totalOutputs, 4);
    EXPECT_EQ(d.outputHandle[0], &d.slots[0].handle);
    // The reopened interface answers again.
    ASIOSampleRate rate = 0;
    EXPECT_EQ(d.Asio()->getSampleRate(&rate), ASE_OK);

    // Reported again while open: nothing changes.
    const HANDLE handle = d.slots[0].handle.Handle();
    ReportReady(true);
    EXPECT_EQ(d.slots[0].handle.Handle(), handle);
    EXPECT_TRUE(host.Taken().empty());
}

TEST_F(DeviceEventTest, ANotReadyReportChangesNothing) {
    LumenoDriver& d = Started();
    Unplug(d);
    host.Taken();
    ASSERT_TRUE(machine->Replug());
    ReportReady(false);
    EXPECT_FALSE(d.slots[0].isOpen);
    EXPECT_TRUE(host.Taken().empty());
}

} // namespace
} // namespace LumenoTest
