// Stop, dispose and the driver's own threads racing on the recording fake, also under
// ThreadSanitizer: a host that stops on the device event's reset request while the device-event
// thread stops too, a host that stops inside its own buffer switch or while a switch is held, the
// sample position read while switches run, device-ready reports reopening the interface while
// the host keeps calling, and a monitoring request still queued when the host releases the object.
#include "asio/common/asio/VendorRecords.h"
#include "platform/base/HandleTable.h"
#include "platform/base/UserMemory.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "tests/asio/FakeAsioDevice.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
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
    // The override sets (-241) the library passed on since the log was cleared, in order.
    std::vector<std::string> OverridesSent() const {
        std::vector<std::string> overrides;
        for (const std::string& line : SentParams())
            if (line.find(", -241, ") != std::string::npos)
                overrides.push_back(line);
        return overrides;
    }
    // Releases the object on another thread while `gate` holds its worker, opens the gate once
    // `farEnough` says the release got there, and returns the last override sent.
    std::string ReleaseWhileTheWorkerIsHeld(Gate& gate,
                                            const std::function<bool(LumenoDriver&)>& farEnough) {
        LumenoDriver* d = driver;
        driver = nullptr;
        std::thread release([&] { driverRef.reset(); });
        while (!farEnough(*d))
            std::this_thread::yield();
        gate.opener.set_value();
        release.join();
        const std::vector<std::string> overrides = OverridesSent();
        return overrides.empty() ? std::string() : overrides.back();
    }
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
    // The gate opens once the release has stopped the worker or sent its offs, whichever the
    // object does first.
    EXPECT_EQ(ReleaseWhileTheWorkerIsHeld(gate,
                                          [this](LumenoDriver& d) {
                                              return d.worker.IsStopping() ||
                                                     standIn.log.Count("XCTL_SetParamValue(dev-1, "
                                                                       "-241, bool false)") != 0;
                                          }),
              "XCTL_SetParamValue(dev-1, -241, bool false) -> 0");
}

// The mirror: the override went on, an "off" is queued behind a slow request, and the host lets
// go. The worker drops the queued "off", so the release itself must send it: the device still
// has the "on" last sent, whatever was asked for last.
TEST_F(AsioStopRaceTest, AnOffQueuedBeforeTheReleaseIsSentByTheReleaseWhenTheWorkerDropsIt) {
    std::int32_t on = 1;
    ASSERT_EQ(driver->future(kSelectorGd02, &on), ASE_SUCCESS);
    while (standIn.log.Count("XCTL_SetParamValue(dev-1, -241, bool true)") == 0)
        std::this_thread::yield();
    Gate gate;
    ASSERT_EQ(driver->worker.Post(&Gate::Hold, reinterpret_cast<ULONG_PTR>(&gate), 0, 0, 0), 0);
    gate.entered.get_future().wait();
    std::int32_t off = 0;
    ASSERT_EQ(driver->future(kSelectorGd02, &off), ASE_SUCCESS); // queued behind the held one
    EXPECT_EQ(
        ReleaseWhileTheWorkerIsHeld(gate, [](LumenoDriver& d) { return d.worker.IsStopping(); }),
        "XCTL_SetParamValue(dev-1, -241, bool false) -> 0");
}

// A host whose buffer switch outlasts the stop's bounded wait lets the buffers go from another
// thread meanwhile: the switch goes on writing into the channel's buffers, which must stay until
// the thread has left the host's callback, and go once the object is released.
TEST_F(AsioStopRaceTest, TheBuffersStayUntilASwitchStillInsideTheHostHasReturned) {
    struct Case {
        const char* label;
        std::function<void()> letGo;
    };
    const Case cases[] = {
        {"the object released", [this] { driverRef.reset(); }},
        {"a stop that times out, then disposeBuffers",
         [this] {
             LumenoDriver& d = **driverRef;
             d.stop();
             d.disposeBuffers();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (!driver)
            NewDriver();
        ASIOBufferInfo info{ASIOFalse, 0, {}};
        ASSERT_EQ(driver->createBuffers(&info, 1, 512, &host.callbacks), ASE_OK);
        ASSERT_EQ(driver->start(), ASE_OK);
        void* const block = info.buffers[1];
        ASSERT_TRUE(plat::IsUserRange(block, 4));
        std::promise<void> entered;
        std::atomic<bool> released{false};
        std::atomic<bool> first{true};
        host.onSwitch = [&](size_t) {
            if (!first.exchange(false))
                return;
            entered.set_value();
            while (!released.load())
                std::this_thread::yield();
            std::memset(block, 0x5A, 64); // as a host fills its output half late
        };
        Enter(1);
        entered.get_future().wait();
        driver = nullptr;
        std::thread letGo(c.letGo);
        // Past the bounds of the waits: the buffers are gone by then unless the thread is waited
        // for. The bound of this wait only guards against waiting for ever for that.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs * 3);
        while (plat::IsUserRange(block, 4) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_TRUE(plat::IsUserRange(block, 4)) << "the buffers went while the switch was inside";
        released = true;
        letGo.join();
        driverRef.reset(); // the thread has ended once the object is gone
        host.onSwitch = nullptr;
        EXPECT_FALSE(plat::IsUserRange(block, 4));
    }
}

// An "off" queued behind a slow request, then an "on" sent at once (as an input monitor turns the
// override on): the older "off" must not land after it, and later requests still reach the device.
TEST_F(AsioStopRaceTest, AnOverrideSentAtOnceIsNotUndoneByAnOlderQueuedOne) {
    std::int32_t on = 1;
    std::int32_t off = 0;
    ASSERT_EQ(driver->future(kSelectorGd02, &on), ASE_SUCCESS);
    while (standIn.log.Count("XCTL_SetParamValue(dev-1, -241, bool true)") == 0)
        std::this_thread::yield();
    Gate gate;
    ASSERT_EQ(driver->worker.Post(&Gate::Hold, reinterpret_cast<ULONG_PTR>(&gate), 0, 0, 0), 0);
    gate.entered.get_future().wait();
    ASSERT_EQ(driver->future(kSelectorGd02, &off), ASE_SUCCESS); // queued behind the held one
    ASSERT_EQ(driver->SetMonitorOverride(true, true), ASE_SUCCESS);
    // A second gate behind the queued "off": once it is entered, the "off" has had its turn.
    Gate after;
    ASSERT_EQ(driver->worker.Post(&Gate::Hold, reinterpret_cast<ULONG_PTR>(&after), 0, 0, 0), 0);
    gate.opener.set_value();
    after.entered.get_future().wait();
    after.opener.set_value();
    std::vector<std::string> overrides = OverridesSent();
    ASSERT_FALSE(overrides.empty());
    EXPECT_EQ(overrides.back(), "XCTL_SetParamValue(dev-1, -241, bool true) -> 0");
    EXPECT_TRUE(driver->monitorOverride.load());
    // Not stuck: an "off" asked for afterwards reaches the device.
    const size_t offsBefore = standIn.log.Count("XCTL_SetParamValue(dev-1, -241, bool false)");
    ASSERT_EQ(driver->future(kSelectorGd02, &off), ASE_SUCCESS);
    // The flag is stored once the call has returned, after the device has logged it.
    while (driver->monitorOverride.load())
        std::this_thread::yield();
    EXPECT_GT(standIn.log.Count("XCTL_SetParamValue(dev-1, -241, bool false)"), offsBefore);
}

} // namespace
} // namespace LumenoTest
