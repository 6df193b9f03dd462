// The buffer-switch thread on the recording fake, whose half events the test sets in place of the
// kernel driver: the order of switches, both halves pending, time-info flags, a failed wait, the
// scheduler table shared by the threads of two driver objects, and the status poll of the host's
// outputReady against the thread's. Also run under ThreadSanitizer.
#include "asio/common/asio/VendorRecords.h"
#include "platform/win32/Avrt.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Modules.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"
#include "platform/win32/Waits.h"
#include "tests/asio/FakeAsioDevice.h"

#include <gmock/gmock.h>

#include <future>
#include <thread>

namespace LumenoTest {
namespace {

using ::testing::ElementsAre;

constexpr DWORD kGuardMs = 20000; // only against a hang

class AsioThreadsTest : public FakeAsioDeviceTest {
protected:
    void TearDown() override {
        if (driver)
            driver->disposeBuffers();
        FakeAsioDeviceTest::TearDown();
    }
    // One output channel of `size` frames, then start.
    void Start(LumenoDriver& d, std::int32_t size = 512) {
        ASIOBufferInfo info{ASIOFalse, 0, {}};
        ASSERT_EQ(d.createBuffers(&info, 1, size, &host.callbacks), ASE_OK);
        ASSERT_EQ(d.start(), ASE_OK);
    }
    // What the kernel driver does when the channel moves into half k.
    void Enter(ULONG k) { ASSERT_TRUE(SetEvent(driver->halfEvents[k])); }

    RecordingHost host;
};

TEST_F(AsioThreadsTest, SwitchesAlternateFromEventOneAndPositionsCount) {
    Start(*driver, 256);
    ASIOSamples position{1, 1};
    ASIOTimeStamp stamp{};
    ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
    EXPECT_EQ(position.hi, 0u);
    EXPECT_EQ(position.lo, 0u);
    for (ULONG k = 1; k <= 5; ++k) {
        Enter(k % 2);
        ASSERT_TRUE(host.WaitSwitches(k));
        ASSERT_EQ(driver->getSamplePosition(&position, &stamp), ASE_OK);
        EXPECT_EQ(position.lo, 256u * k);
    }
    EXPECT_THAT(host.Switches(), ElementsAre(0, 1, 0, 1, 0));
    // Each switch reported its half as filled.
    const std::vector<Request> reports = AsioRequests(KSPROPERTY_UAASIO_OUTPUT_READY);
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[1].DataAt<ULONG>(0), 1u);
}

TEST_F(AsioThreadsTest, WhenBothHalvesArePendingTheExpectedOneIsServedFirst) {
    std::promise<void> inSecond;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    host.onSwitch = [&](size_t n) {
        if (n == 1) {
            inSecond.set_value();
            released.wait();
        }
    };
    Start(*driver);
    Enter(1);
    Enter(0); // the second switch holds the thread; half 1's event is expected next
    inSecond.get_future().wait();
    Enter(0); // a wait now returns the lower index first
    Enter(1);
    release.set_value();
    ASSERT_TRUE(host.WaitSwitches(4));
    EXPECT_THAT(host.Switches(), ElementsAre(0, 1, 0, 1));
}

TEST_F(AsioThreadsTest, TimeInfoFlagsReportARateChangeToOneSwitch) {
    host.timeInfoAnswer = 1;
    device.rates = {44100, 48000};
    Start(*driver);
    Enter(1);
    ASSERT_TRUE(host.WaitSwitches(1));
    ASSERT_EQ(driver->setSampleRate(44100.0), ASE_OK);
    Enter(0);
    ASSERT_TRUE(host.WaitSwitches(2));
    Enter(1);
    ASSERT_TRUE(host.WaitSwitches(3));
    EXPECT_THAT(host.TimeFlags(), ElementsAre(7u, 7u | kSampleRateChanged, 7u));
}

TEST_F(AsioThreadsTest, AFailedWaitEndsTheThreadInsteadOfSwitchingOnAndOn) {
    HANDLE kept = nullptr;
    host.onSwitch = [&](size_t n) {
        if (n == 0) { // on the thread: its next wait gets a handle that names nothing
            kept = driver->halfEvents[0];
            driver->halfEvents[0] = reinterpret_cast<HANDLE>(ULONG_PTR{0x7FFF0});
        }
    };
    Start(*driver);
    Enter(1);
    ASSERT_TRUE(host.WaitSwitches(1));
    ASSERT_EQ(WaitForSingleObject(driver->bufferSwitchThread, kGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(host.Switches().size(), 1u);
    driver->halfEvents[0] = kept;
    EXPECT_EQ(driver->stop(), ASE_OK);
}

TEST_F(AsioThreadsTest, TwoObjectsStartAndStopTogetherAndTheSchedulerTableBalances) {
    DriverRef second;
    ASSERT_TRUE(second);
    ASSERT_TRUE(second->interfacesFound);
    ASIOBufferInfo infos[2] = {{ASIOFalse, 0, {}}, {ASIOFalse, 1, {}}};
    ASSERT_EQ(driver->createBuffers(&infos[0], 1, 512, &host.callbacks), ASE_OK);
    ASSERT_EQ(second->createBuffers(&infos[1], 1, 512, &host.callbacks), ASE_OK);
    const ULONG periodsBefore = plat::OutstandingTimerPeriods(1);
    for (int round = 0; round < 50; ++round) {
        std::thread other([&] {
            EXPECT_EQ(second->start(), ASE_OK);
            EXPECT_EQ(second->stop(), ASE_OK);
        });
        EXPECT_EQ(driver->start(), ASE_OK);
        Enter(1);
        EXPECT_EQ(driver->stop(), ASE_OK);
        other.join();
    }
    EXPECT_EQ(plat::OutstandingTimerPeriods(1), periodsBefore);
    EXPECT_EQ(GetModuleHandleA("avrt.dll"), nullptr);
    EXPECT_TRUE(plat::MmcssTasks().empty());
    second->disposeBuffers();
}

TEST_F(AsioThreadsTest, SchedulerClassOrPriorityOfTheThread) {
    // With the module: the "Pro Audio" task at priority 2, left when the thread ends.
    Start(*driver);
    const DWORD id = GetThreadId(driver->bufferSwitchThread);
    const std::vector<plat::MmcssTask> tasks = plat::MmcssTasks();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].threadId, id);
    EXPECT_EQ(tasks[0].task, u"Pro Audio");
    EXPECT_EQ(tasks[0].priority, 2);
    EXPECT_EQ(plat::OutstandingTimerPeriods(1), 1u);
    ASSERT_EQ(driver->stop(), ASE_OK);
    EXPECT_TRUE(plat::MmcssTasks().empty());
    EXPECT_EQ(plat::OutstandingTimerPeriods(1), 0u);

    // Without it: time-critical.
    plat::SetModuleAbsent(u"avrt.dll", true);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(GetThreadPriority(driver->bufferSwitchThread), THREAD_PRIORITY_TIME_CRITICAL);
    EXPECT_TRUE(plat::MmcssTasks().empty());
    ASSERT_EQ(driver->stop(), ASE_OK);
    plat::SetModuleAbsent(u"avrt.dll", false);

    // A refused registration leaves the normal priority.
    plat::RefuseMmcss(ERROR_INVALID_PARAMETER);
    ASSERT_EQ(driver->start(), ASE_OK);
    EXPECT_EQ(GetThreadPriority(driver->bufferSwitchThread), THREAD_PRIORITY_NORMAL);
    EXPECT_TRUE(plat::MmcssTasks().empty());
    ASSERT_EQ(driver->stop(), ASE_OK);
    plat::RefuseMmcss(0);
    EXPECT_EQ(GetModuleHandleA("avrt.dll"), nullptr);
}

TEST_F(AsioThreadsTest, HostOutputReadyAndTheThreadsPollSendEachStatusOnce) {
    device.outputReadyRefused = true;
    device.status = 0x20;
    Start(*driver);
    std::atomic<bool> done{false};
    std::thread hostThread([&] {
        while (!done)
            driver->outputReady();
    });
    for (ULONG k = 1; k <= 40; ++k) {
        Enter(k % 2);
        ASSERT_TRUE(host.WaitSwitches(k));
    }
    done = true;
    hostThread.join();
    ASSERT_EQ(driver->stop(), ASE_OK);
    // However the polls interleaved, an unchanged status was turned into messages once.
    EXPECT_THAT(host.Messages(), ElementsAre(std::pair<std::int32_t, std::int32_t>{3, 0}));
    ULONG reads = 0;
    ASSERT_EQ(driver->future(FourCharSelector("Dg01"), &reads), ASE_SUCCESS);
    EXPECT_EQ(reads, AsioRequests(KSPROPERTY_UAASIO_STATUS).size());
}

} // namespace
} // namespace LumenoTest
