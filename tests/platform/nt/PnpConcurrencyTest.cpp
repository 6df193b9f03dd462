// The PnP manager with requests from several threads at once.
#include "tests/platform/nt/PnpFixture.h"

#include <atomic>
#include <thread>

namespace {

using NtSim::DeviceState;

class PnpConcurrencyTest : public PnpFixture {};

// Two devices of one driver removed at once on two threads: whichever removal ends the driver's
// last node unloads it, exactly once, and neither touches it after.
TEST_F(PnpConcurrencyTest, TwoDevicesOfOneDriverRemovedAtOnceUnloadItOnce) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        PDEVICE_OBJECT first = Plug(u"0000");
        PDEVICE_OBJECT second = Plug(u"0001");
        std::atomic<int> ready{0};
        NTSTATUS removed[2] = {STATUS_PENDING, STATUS_PENDING};
        auto remove = [&](int which, PDEVICE_OBJECT pdo) {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            removed[which] = NtSim::RemoveDevice(pdo);
        };
        std::thread other(remove, 1, second);
        remove(0, first);
        other.join();
        ASSERT_EQ(removed[0], STATUS_SUCCESS);
        ASSERT_EQ(removed[1], STATUS_SUCCESS);
        ASSERT_EQ(stats_->unloads, round + 1);
        NtSim::UnplugRootDevice(first);
        NtSim::UnplugRootDevice(second);
    }
    EXPECT_EQ(stats_->entries, kRounds);
    EXPECT_EQ(NtSim::Report(), "");
}

// Two devices plugged at once on two threads, each plug enumerating the bus: each device gets one
// node and one AddDevice, and the driver one DriverEntry, however the two enumerations overlap.
TEST_F(PnpConcurrencyTest, TwoDevicesPluggedAtOnceAreEachAddedOnce) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> ready{0};
        PDEVICE_OBJECT plugged[2] = {};
        auto plug = [&](int which) {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
            plugged[which] = Plug(which ? u"0001" : u"0000");
        };
        std::thread other(plug, 1);
        plug(0);
        other.join();
        ASSERT_EQ(stats_->adds, 2 * (round + 1)) << "round " << round;
        ASSERT_EQ(stats_->entries, round + 1) << "round " << round;
        for (PDEVICE_OBJECT pdo : plugged)
            ASSERT_EQ(NtSim::GetDeviceState(pdo), DeviceState::Started);
        NtSim::UnplugRootDevice(plugged[0]);
        NtSim::UnplugRootDevice(plugged[1]);
        ASSERT_EQ(stats_->unloads, round + 1);
    }
    EXPECT_EQ(NtSim::Report(), "");
}

// Runs both calls at once, each on a thread of its own, and returns when both have returned.
template <typename First, typename Second>
void AtOnce(First first, Second second) {
    std::atomic<int> ready{0};
    auto start = [&ready] {
        ready.fetch_add(1);
        while (ready.load() < 2)
            std::this_thread::yield();
    };
    std::thread other([&] {
        start();
        second();
    });
    start();
    first();
    other.join();
}

// A device removed on one thread while it is unplugged on another: the driver's stack is torn
// down once, the driver unloads once, and the node goes with the device.
TEST_F(PnpConcurrencyTest, ARemovalAndAnUnplugOfOneDeviceAtOnceEndItOnce) {
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        PDEVICE_OBJECT pdo = Plug();
        ObReferenceObject(pdo);
        NTSTATUS removed = STATUS_PENDING;
        AtOnce([&] { removed = NtSim::RemoveDevice(pdo); }, [&] { NtSim::UnplugRootDevice(pdo); });
        NtSim::RunUntilIdle();
        // Removed first, or found gone by the unplug already.
        ASSERT_TRUE(removed == STATUS_SUCCESS || removed == STATUS_NO_SUCH_DEVICE)
            << std::hex << removed << " round " << round;
        ObDereferenceObject(pdo);
        ASSERT_EQ(stats_->unloads, round + 1) << "round " << round;
        ASSERT_FALSE(NtSim::DriverLoaded(u"PnpTest")) << "round " << round;
    }
    EXPECT_EQ(stats_->entries, kRounds);
    EXPECT_EQ(NtSim::Report(), "");
}

// The last handle of an unplugged device closes, which removes it on a kernel worker thread, while
// another device is plugged: the enumeration that finds the new device never reads the node being
// removed. On the real-time clock, where work items run on their own threads.
TEST_F(PnpConcurrencyTest, ALastCloseWhileAnotherDeviceIsPluggedRemovesItOnce) {
    NtSim::SetClockMode(NtSim::ClockMode::RealTime);
    constexpr int kRounds = 200;
    for (int round = 0; round < kRounds; ++round) {
        PDEVICE_OBJECT gone = Plug(u"0000");
        NTSTATUS status;
        PFILE_OBJECT file = NtSim::OpenDevice(gone, u"\\Wave", &status);
        ASSERT_NE(file, nullptr);
        NtSim::UnplugRootDevice(gone);
        ASSERT_EQ(NtSim::GetDeviceState(gone), DeviceState::SurpriseRemoved);
        ObReferenceObject(gone);
        PDEVICE_OBJECT arrived = nullptr;
        AtOnce(
            [&] {
                NtSim::CloseDevice(file);
                while (NtSim::GetDeviceState(gone) != DeviceState::Removed)
                    std::this_thread::yield();
            },
            [&] { arrived = Plug(u"0001"); });
        ObDereferenceObject(gone);
        ASSERT_EQ(NtSim::GetDeviceState(arrived), DeviceState::Started) << "round " << round;
        ASSERT_TRUE(NtSim::DriverLoaded(u"PnpTest")) << "round " << round;
        NtSim::UnplugRootDevice(arrived);
        ASSERT_FALSE(NtSim::DriverLoaded(u"PnpTest")) << "round " << round;
        // The removal may end before the plug finds the driver (which then loads again) or after.
        ASSERT_EQ(stats_->unloads, stats_->entries) << "round " << round;
    }
    EXPECT_EQ(stats_->adds, 2 * kRounds);
    // The last removal's work item may still be ending on its thread.
    NtSim::RunUntilIdle();
    NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    EXPECT_EQ(NtSim::Report(), "");
}

} // namespace
