// The ASIO channel on the real-time clock with the engine's cycles on the kernel's threads: a host
// thread serves the halves on their events while other threads read POSITION and STATUS, park and
// release WAITs and change the buffer size through another handle; then the stream stops and the
// handles close with nothing left behind.
#include "tests/driver/asio/AsioFixture.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace AsioTest;

class AsioConcurrencyTest : public AsioFixture {
protected:
    void SetUp() override {
        MachineFixture::SetUp();
        MachineSim::MachineOptions options;
        options.clock = NtSim::ClockMode::RealTime;
        Boot(options);
    }
    // The host's first report after the start. On a loaded machine the stream may have moved on
    // before it is sent, and the driver refuses a late half: the host reads the status and goes
    // on serving halves, as it does for any late half.
    static void ReportFirstHalf(const Stream& s) {
        if (Report(s, 1) != ERROR_SUCCESS)
            Status(s.handle);
    }
    // The host's thread: serves each half on its event until `stop`, counting them.
    static std::thread ServeHalves(const Stream& s, std::atomic<bool>& stop,
                                   std::atomic<int>& halves) {
        return std::thread([&s, &stop, &halves] {
            while (!stop.load()) {
                const DWORD which = WaitForMultipleObjects(2, s.events, FALSE, 50);
                if (which == WAIT_OBJECT_0 || which == WAIT_OBJECT_0 + 1) {
                    const int k = static_cast<int>(which - WAIT_OBJECT_0);
                    if (Report(s, k) != ERROR_SUCCESS)
                        Status(s.handle); // the host reads the status and carries on
                    ++halves;
                }
            }
        });
    }
};

TEST_F(AsioConcurrencyTest, HostPropertyTrafficAndTheEngineRunTogether) {
    const size_t before = LockedMdls();
    Stream s = OpenStream(true, 256, true);
    ReportFirstHalf(s);
    HANDLE panel = OpenClient(true);
    std::atomic<bool> stop{false};
    std::atomic<int> halves{0};

    std::thread host = ServeHalves(s, stop, halves);
    std::thread reader([&] {
        ULONG64 last = 0;
        while (!stop.load()) {
            const UaAsioPosition position = Position(s.handle);
            EXPECT_GE(position.SystemTimeNs, last);
            last = position.SystemTimeNs;
            ULONG running = 0;
            EXPECT_EQ(AsioGet(s.handle, KSPROPERTY_UAASIO_RUNNING, running), ERROR_SUCCESS);
        }
    });
    std::thread panelThread([&] {
        const ULONG sizes[] = {512, 1024, 256};
        for (int i = 0; !stop.load(); ++i) {
            EXPECT_EQ(SetDeviceBufferSize(panel, sizes[i % 3]), ERROR_SUCCESS);
            Status(panel);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    HANDLE waiter = OpenClient(true, FILE_FLAG_OVERLAPPED);
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    BYTE data[24] = {};
    for (int i = 0; i < 20; ++i) {
        ResetEvent(overlapped.hEvent);
        ASSERT_EQ(
            Asio(waiter, KSPROPERTY_UAASIO_WAIT, kGet, data, sizeof data, 0, nullptr, &overlapped),
            ERROR_IO_PENDING);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(Command(waiter, KSPROPERTY_UAASIO_WAIT_RELEASE), ERROR_SUCCESS);
        DWORD bytes = 0;
        EXPECT_TRUE(GetOverlappedResult(waiter, &overlapped, &bytes, TRUE));
    }
    // The halves go on until the host has served a good number of them, on a loaded machine too.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (halves.load() < 30 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    host.join();
    reader.join();
    panelThread.join();
    CloseHandle(overlapped.hEvent);
    EXPECT_GE(halves.load(), 30) << "position " << Position(s.handle).SamplePosition << ", status "
                                 << Status(s.handle) << ", streaming "
                                 << Context()->AudioClients()->IsStreaming() << ", transport "
                                 << Device()->GetRuntime()->Transport().IsStreaming();

    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    CloseControl(s.handle);
    CloseControl(waiter);
    machine->Settle();
    EXPECT_EQ(LockedMdls(), before);
}

// The engine reports a restart (bit 0x100) from its cycle while the host reports its halves: the
// channel's restart flag is set on the engine's side and taken at the next OUTPUT_READY of half 1,
// and the stream goes on after each restart.
TEST_F(AsioConcurrencyTest, EngineRestartsBesideTheHostsHalves) {
    Stream s = OpenStream(true, 256, true);
    ReportFirstHalf(s);
    AsioClientChannel* channel = StreamingChannel();
    ASSERT_NE(channel, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> halves{0};
    std::thread host = ServeHalves(s, stop, halves);
    std::thread engine([&] {
        for (int i = 0; i < 20 && !stop.load(); ++i) {
            KIRQL old;
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            channel->StatusChanged(nullptr, StreamClientListener::StatusRestart);
            KeLowerIrql(old);
            std::this_thread::sleep_for(std::chrono::milliseconds(7));
        }
    });
    engine.join();
    const int before = halves.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (halves.load() < before + 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    host.join();
    EXPECT_GE(halves.load(), before + 20);
    EXPECT_TRUE(channel->IsRunning());
    EXPECT_EQ(Command(s.handle, KSPROPERTY_UAASIO_STOP), ERROR_SUCCESS);
    CloseControl(s.handle);
    machine->Settle();
}

} // namespace
