// Stop, dispose and the driver's own threads racing on the recording fake, also under
// ThreadSanitizer: a host that stops on the device event's reset request while the device-event
// thread stops too, a host that stops inside its own buffer switch or while a switch is held, the
// sample position read while switches run, device-ready reports reopening the interface while
// the host keeps calling, and a monitoring request still queued when the host releases the object.
#include "asio/common/asio/VendorRecords.h"
#include "platform/base/HandleTable.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "tests/asio/FakeAsioDevice.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace LumenoTest {
namespace {

using namespace std::chrono_literals;

constexpr DWORD kGuardMs = 20000; // only against a hang

size_t HandleCount() {
    return plat::HandleTable::Process().Count();
}

// A request of the worker that holds it until the test opens the gate.
struct Gate {
    std::promise<void> entered;
    std::promise<void> opener;
    std::shared_future<void> open{opener.get_future().share()};

    static LONG Hold(ULONG64 gate, ULONG64, ULONG64, ULONG64) {
        auto* self = reinterpret_cast<Gate*>(static_cast<ULONG_PTR>(gate));
        self->entered.set_value();
        self->open.wait();
        return 0;
    }
};

class AsioStopRaceTest : public FakeAsioDeviceTest {
protected:
    void TearDown() override {
        if (driver)
            driver->disposeBuffers();
        FakeAsioDeviceTest::TearDown();
    }
    // One output channel of `size` frames, then start.
    void Start(std::int32_t size = 512) {
        ASIOBufferInfo info{ASIOFalse, 0, {}};
        ASSERT_EQ(driver->createBuffers(&info, 1, size, &host.callbacks), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
    }
    // What the kernel driver does when the channel moves into half k.
    void Enter(ULONG k) { ASSERT_TRUE(SetEvent(driver->halfEvents[k])); }
    void ExpectNothingOfAStreamLeft() {
        EXPECT_EQ(driver->bufferSwitchThread, nullptr);
        EXPECT_EQ(driver->halfEvents[0], nullptr);
        EXPECT_EQ(driver->halfEvents[1], nullptr);
    }

    RecordingHost host;
};

TEST_F(AsioStopRaceTest, AHostStoppingOnTheResetRequestAndTheDeviceEventThreadCloseEachHandleOnce) {
    driverRef.reset();
    driver = nullptr;
    const size_t handlesBefore = HandleCount();
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        NewDriver();
        LumenoDriver& d = *driver;
        // The host answers the reset request on a thread of its own, at once: it stops and
        // disposes while the device-event thread goes on to stop and close the interfaces.
        std::promise<void> resetAsked;
        host.onMessage = [&](std::int32_t selector) {
            if (selector == kAsioResetRequest)
                resetAsked.set_value();
        };
        Start();
        Enter(1);
        ASSERT_TRUE(host.WaitSwitches(1));
        std::thread hostThread([&] {
            resetAsked.get_future().wait();
            d.stop();
            d.disposeBuffers();
        });
        ASSERT_TRUE(SetEvent(d.deviceEvent)); // the device was removed
        hostThread.join();
        ASSERT_EQ(WaitForSingleObject(d.deviceEventThread, kGuardMs), WAIT_OBJECT_0);
        host.onMessage = nullptr;
        EXPECT_FALSE(d.running.load());
        EXPECT_FALSE(d.slots[0].isOpen);
        ExpectNothingOfAStreamLeft();
        EXPECT_EQ(d.activeOutputCount, 0);
        host.ClearMessages();
        driverRef.reset();
        driver = nullptr;
        // Every handle of the object was closed, and none twice (a second close of a reused
        // value would close another object's handle).
        ASSERT_EQ(HandleCount(), handlesBefore);
    }
}

TEST_F(AsioStopRaceTest, AHostStoppingInsideItsBufferSwitchDoesNotWaitForItself) {
    const size_t handlesBefore = HandleCount();
    std::promise<ASIOError> stopped;
    host.onSwitch = [&](size_t n) {
        if (n == 0)
            stopped.set_value(driver->stop());
    };
    Start();
    fake.Clear();
    Enter(1);
    std::future<ASIOError> result = stopped.get_future();
    ASSERT_EQ(result.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(result.get(), ASE_OK);
    EXPECT_FALSE(driver->running.load());
    EXPECT_EQ(AsioRequests(KSPROPERTY_UAASIO_STOP).size(), 1u);
    // The thread ends once its switch has returned; the host's next stop closes what it left.
    ASSERT_EQ(WaitForSingleObject(driver->bufferSwitchThread, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(driver->stop(), ASE_OK);
    ExpectNothingOfAStreamLeft();
    EXPECT_EQ(host.Switches().size(), 1u);
    driver->disposeBuffers();
    EXPECT_EQ(HandleCount(), handlesBefore);
}

TEST_F(AsioStopRaceTest, AStopThatOutwaitsItsBoundLeavesTheHeldThreadItsEventsUntilItEnds) {
    const size_t handlesBefore = HandleCount();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    host.onSwitch = [&](size_t n) {
        if (n == 0) {
            entered.set_value();
            released.wait();
        }
    };
    Start();
    Enter(1);
    entered.get_future().wait();
    // The switch is held: stop returns after its bounded wait and closes nothing the thread
    // still waits on.
    EXPECT_EQ(driver->stop(), ASE_OK);
    EXPECT_FALSE(driver->running.load());
    EXPECT_NE(driver->bufferSwitchThread, nullptr);
    EXPECT_NE(driver->halfEvents[0], nullptr);
    EXPECT_NE(driver->halfEvents[1], nullptr);
    // No second thread on the first one's events while it runs.
    EXPECT_EQ(driver->start(), ASE_HWMalfunction);
    release.set_value();
    // Its next wake ends it, with no further switch.
    ASSERT_EQ(WaitForSingleObject(driver->bufferSwitchThread, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(host.Switches().size(), 1u);
    EXPECT_EQ(driver->stop(), ASE_OK);
    ExpectNothingOfAStreamLeft();
    driver->disposeBuffers();
    EXPECT_EQ(HandleCount(), handlesBefore);
}

TEST_F(AsioStopRaceTest, TheSamplePositionReadDuringSwitchesIsAlwaysAWholeCount) {
    constexpr ULONG kSwitches = 300;
    Start(256);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        ULONG64 last = 0;
        while (!done.load()) {
            ASIOSamples position{};
            ASIOTimeStamp stamp{};
            ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
            const ULONG64 samples = (ULONG64{position.hi} << 32) | position.lo;
            if (samples % 256 != 0 || samples < last || samples > 256u * kSwitches)
                ++torn;
            last = samples;
        }
    });
    for (ULONG k = 1; k <= kSwitches; ++k) {
        Enter(k % 2);
        ASSERT_TRUE(host.WaitSwitches(k));
    }
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    ASIOSamples position{};
    ASIOTimeStamp stamp{};
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.lo, 256u * kSwitches);
}

TEST_F(AsioStopRaceTest, DeviceReadyReportsReopenTheInterfaceWhileTheHostKeepsCalling) {
    LumenoDriver& d = *driver;
    std::atomic<bool> done{false};
    std::thread hostThread([&] {
        ASIOBufferInfo info{ASIOFalse, 1, {}};
        for (int i = 0; !done.load(); ++i) {
            ASIOSampleRate rate = 0;
            d.getSampleRate(&rate);
            std::int32_t a = 0, b = 0, c = 0, e = 0;
            d.getLatencies(&a, &b);
            d.getBufferSize(&a, &b, &c, &e);
            ASIOChannelInfo channel{};
            channel.channel = i % 6;
            d.getChannelInfo(&channel);
            ASIOSamples position{};
            ASIOTimeStamp stamp{};
            d.getSamplePosition(&position, &stamp);
            SyncStatusRecord sync{};
            d.future(FourCharSelector("Dg02"), &sync);
            if (i % 8 == 0 && d.createBuffers(&info, 1, 512, &host.callbacks) == ASE_OK &&
                d.start() == ASE_OK) {
                d.outputReady();
                d.stop();
            }
        }
        d.disposeBuffers();
    });
    const VX::Variant ready = BoolValue(true);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        d.CloseInterfaces(); // as the device-event thread does after a device event
        ASSERT_FALSE(d.slots[0].isOpen);
        ASSERT_EQ(standIn->SetValue("dev-1", PARAM_ID_DEVICE_READY, &ready, 1), 0);
        standIn.Settle();
        ASSERT_TRUE(d.slots[0].isOpen);
    }
    done = true;
    hostThread.join();
    EXPECT_TRUE(d.slots[0].handle.IsOpen());
    ASIOSampleRate rate = 0;
    EXPECT_EQ(d.getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);
}

TEST_F(AsioStopRaceTest, AnOverrideQueuedBeforeTheReleaseNeverLandsAfterTheFinalOffs) {
    Gate gate;
    ASSERT_EQ(driver->worker.Post(&Gate::Hold, reinterpret_cast<ULONG_PTR>(&gate), 0, 0, 0), 0);
    gate.entered.get_future().wait();
    std::int32_t on = 1;
    ASSERT_EQ(driver->future(kSelectorGd02, &on), ASE_SUCCESS); // queued behind the held one
    LumenoDriver* d = driver;
    driver = nullptr;
    std::thread release([&] { driverRef.reset(); });
    // The gate opens once the release has stopped the worker or sent its offs, whichever the
    // object does first.
    while (!d->worker.IsStopping() &&
           standIn.log.Count("XCTL_SetParamValue(dev-1, -241, bool false)") == 0)
        std::this_thread::yield();
    gate.opener.set_value();
    release.join();
    std::vector<std::string> overrides;
    for (const std::string& line : SentParams())
        if (line.find(", -241, ") != std::string::npos)
            overrides.push_back(line);
    ASSERT_FALSE(overrides.empty());
    EXPECT_EQ(overrides.back(), "XCTL_SetParamValue(dev-1, -241, bool false) -> 0");
}

} // namespace
} // namespace LumenoTest
