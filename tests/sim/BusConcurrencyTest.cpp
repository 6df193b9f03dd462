// The bus in real time: completions resubmit from the DPC thread while a test thread reads the
// OUT log and the FIFO, and the device is unplugged underneath them. Run under ThreadSanitizer.
#include "platform/base/ThreadScheduling.h"
#include "tests/sim/UsbBusFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

using namespace UsbTest;

namespace {

class BusConcurrencyTest : public UsbBusFixture {
protected:
    void SetUp() override {
        UsbBusFixture::SetUp();
        NtSim::SetClockMode(NtSim::ClockMode::RealTime);
    }
    void TearDown() override {
        UsbBusFixture::TearDown();
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    }
    // Waits for a state the bus's threads reach, with a bound only a hung test meets.
    template <typename Condition>
    static bool Eventually(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Starts the punctual frame clock and runs one transfer through it, which makes the clock
    // record its scheduling; the record, if any.
    std::optional<plat::ThreadSchedulingRecord> FrameClockAfterOneTransfer() {
        PlugForStreaming(64);
        bus->SetPunctualFrameClock(300'000);
        std::vector<UCHAR> buffer;
        const std::unique_ptr<UrbCall> call =
            IsoUrb(0x01, 1, buffer, 48 * device->PlaybackFormat().FrameBytes());
        call->Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        EXPECT_EQ(call->Send(pdo), STATUS_PENDING);
        EXPECT_TRUE(RunUntilDone(*call));
        std::optional<plat::ThreadSchedulingRecord> clock;
        for (const plat::ThreadSchedulingRecord& record : plat::ThreadSchedulingRecords())
            if (record.role == "bus frame clock")
                clock = record;
        return clock;
    }
    // The product, plugged and configured for streaming, keeping its last `window` OUT packets.
    void PlugForStreaming(ULONG window) {
        TavrinSim::TavrinConfig config;
        config.outLogWindow = window;
        Plug(config);
        StartStreamingSetup();
    }
};

TEST_F(BusConcurrencyTest, ResubmittingCompletionsReadersAndUnplug) {
    PlugForStreaming(256);
    constexpr int kTransfers = 15;
    const TavrinSim::SampleFormat format = device->PlaybackFormat();
    std::vector<std::vector<UCHAR>> buffers(kTransfers);
    std::vector<std::unique_ptr<UrbCall>> calls;
    std::atomic<ULONG64> resubmitted{0};
    std::atomic<int> ended{0};
    std::atomic<ULONG64> succeeded{0};
    for (int k = 0; k < kTransfers; ++k) {
        calls.push_back(IsoUrb(0x01, 1, buffers[k], 48 * format.FrameBytes()));
        UrbCall& call = *calls.back();
        call.Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        call.onComplete = [&](UrbCall& done) {
            // Running at DISPATCH_LEVEL on the DPC thread, or on the unplugging thread. A
            // resubmission refused at once completes (again, nested) with its failure.
            if (done.status != STATUS_SUCCESS) {
                ++ended;
                return;
            }
            ++succeeded;
            if (done.Send(pdo) == STATUS_PENDING) {
                ++resubmitted;
            }
        };
        ASSERT_EQ(call.Send(pdo), STATUS_PENDING);
    }

    std::atomic<bool> stop{false};
    std::atomic<ULONG64> reads{0};
    std::thread reader([&] {
        while (!stop) {
            const std::vector<TavrinSim::OutPacket> packets = device->Log().Packets();
            // In real time a late resubmission may leave a frame out; never one twice or out of
            // order.
            for (size_t i = 1; i < packets.size(); ++i) {
                ASSERT_LT(packets[i - 1].frame, packets[i].frame);
            }
            (void)device->Log().Totals(0x01);
            (void)device->Fifo();
            ++reads;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    // The unplug comes once the transfers have gone round and the reader has read several times.
    EXPECT_TRUE(Eventually([&] { return resubmitted > 50 && reads > 10; }));
    bus->Unplug(kPort);
    // Every transfer ends: as gone, or refused when resubmitted after the unplug.
    EXPECT_TRUE(Eventually([&] { return ended == kTransfers; }));
    // Each send completes once: the calls outlive every completion handler, nested ones too.
    EXPECT_TRUE(Eventually([&] {
        ULONG64 returned = 0;
        for (const auto& call : calls)
            returned += static_cast<ULONG64>(call->handled.load());
        return returned == kTransfers + succeeded;
    }));
    stop = true;
    reader.join();
    EXPECT_EQ(ended, kTransfers);
    EXPECT_EQ(bus->PendingUrbs(kPort), 0u);
    // Each successful completion sent its packet; a transfer ended by the unplug may have too.
    const ULONG64 packets = device->Log().PacketCount();
    EXPECT_GE(packets, succeeded.load());
    EXPECT_LE(packets, succeeded + kTransfers);
    for (const auto& call : calls) {
        const USBD_STATUS status = call->Urb()->UrbHeader.Status;
        EXPECT_TRUE(status == USBD_STATUS_DEVICE_GONE) << std::hex << status;
    }
}

// A driver refreshes frames it sent in place until the bus fetches them: the writes and the
// fetch are ordered by time alone, as on the real bus, and the device gets what memory held.
// A frame clock that keeps time as hardware takes each frame as an interrupt: the frame's work,
// and so every completion of a stream, runs on the clock's own thread, with no wake of the DPC
// thread for it.
TEST_F(BusConcurrencyTest, APunctualFrameClockCompletesAStreamOnItsOwnThread) {
    PlugForStreaming(64);
    static std::atomic<bool> probed{false};
    static std::thread::id dpcThread;
    probed = false;
    KDPC probe;
    KeInitializeDpc(
        &probe,
        [](PKDPC, PVOID, PVOID, PVOID) {
            dpcThread = std::this_thread::get_id();
            probed = true;
        },
        nullptr);
    KeInsertQueueDpc(&probe, nullptr, nullptr);
    ASSERT_TRUE(Eventually([] { return probed.load(); }));

    bus->SetPunctualFrameClock(300'000);
    constexpr int kTransfers = 4;
    constexpr ULONG64 kCompletions = 40;
    const ULONG bytes = 48 * device->PlaybackFormat().FrameBytes();
    std::vector<std::vector<UCHAR>> buffers(kTransfers);
    std::vector<std::unique_ptr<UrbCall>> calls;
    std::atomic<ULONG64> completed{0};
    std::atomic<ULONG64> onDpcThread{0};
    std::atomic<ULONG64> onTestThread{0};
    const std::thread::id testThread = std::this_thread::get_id();
    for (int k = 0; k < kTransfers; ++k) {
        calls.push_back(IsoUrb(0x01, 1, buffers[k], bytes));
        UrbCall& call = *calls.back();
        call.Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        call.onComplete = [&](UrbCall& done) {
            if (done.status != STATUS_SUCCESS)
                return;
            onDpcThread += std::this_thread::get_id() == dpcThread ? 1 : 0;
            onTestThread += std::this_thread::get_id() == testThread ? 1 : 0;
            if (++completed < kCompletions)
                (void)done.Send(pdo);
        };
        ASSERT_EQ(call.Send(pdo), STATUS_PENDING);
    }
    EXPECT_TRUE(Eventually([&] { return completed >= kCompletions; }));
    bus->Unplug(kPort);
    for (const auto& call : calls)
        EXPECT_TRUE(RunUntilDone(*call));
    EXPECT_GE(completed, kCompletions);
    EXPECT_EQ(onDpcThread, 0u);
    EXPECT_EQ(onTestThread, 0u);
}

// The frame clock stands for hardware: its thread runs above every kernel thread (as an interrupt
// preempts DPCs and threads), so no timer, DPC or work item of the process keeps a frame waiting.
TEST_F(BusConcurrencyTest, APunctualFrameClockRunsAboveEveryKernelThread) {
    const std::optional<plat::ThreadSchedulingRecord> clock = FrameClockAfterOneTransfer();
    ASSERT_TRUE(clock.has_value());
    if (!clock->realTime)
        GTEST_SKIP() << "the system refuses real-time scheduling";
    EXPECT_GT(clock->priority, plat::SchedulingPriority(plat::SchedulingClass::Kernel));
    for (const plat::ThreadSchedulingRecord& record : plat::ThreadSchedulingRecords()) {
        if (record.role != clock->role && record.realTime) {
            EXPECT_GT(clock->priority, record.priority) << record.role;
        }
    }
}

// As an interrupt is routed to one processor, the clock keeps to the processor it started on, one
// the process may run on: its timer fires where it sleeps, and no wake-up of it waits on another
// processor.
TEST_F(BusConcurrencyTest, APunctualFrameClockKeepsToOneProcessor) {
    const std::optional<plat::ThreadSchedulingRecord> clock = FrameClockAfterOneTransfer();
    ASSERT_TRUE(clock.has_value());
    if (!clock->realTime)
        GTEST_SKIP() << "the system refuses real-time scheduling";
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    ASSERT_GE(clock->processor, 0) << plat::Describe(*clock);
    EXPECT_TRUE(CPU_ISSET(clock->processor, &allowed));
    EXPECT_NE(plat::Describe(*clock).find(", on processor " + std::to_string(clock->processor)),
              std::string::npos);
}

// A halted processor can take milliseconds to wake: while frames have work, a thread of the idle
// class, which every other thread preempts, keeps the clock's processor running.
TEST_F(BusConcurrencyTest, APunctualFrameClocksProcessorIsKeptFromHalting) {
    const std::optional<plat::ThreadSchedulingRecord> clock = FrameClockAfterOneTransfer();
    ASSERT_TRUE(clock.has_value());
    if (!clock->realTime)
        GTEST_SKIP() << "the system refuses real-time scheduling";
    std::optional<plat::ThreadSchedulingRecord> keeper;
    EXPECT_TRUE(Eventually([&] {
        for (const plat::ThreadSchedulingRecord& record : plat::ThreadSchedulingRecords())
            if (record.role == "bus frame clock's processor keeper" &&
                record.processor == clock->processor)
                keeper = record;
        return keeper.has_value();
    }));
    ASSERT_TRUE(keeper.has_value());
    EXPECT_TRUE(keeper->idle);
    EXPECT_FALSE(keeper->realTime);
    EXPECT_EQ(plat::Describe(*keeper), "idle, on processor " + std::to_string(clock->processor));
}

TEST_F(BusConcurrencyTest, BuffersRewrittenWhileInFlightAreFetchedAsTheyStand) {
    PlugForStreaming(64);
    constexpr int kTransfers = 4;
    const ULONG bytes = 48 * device->PlaybackFormat().FrameBytes();
    std::vector<std::vector<UCHAR>> buffers(kTransfers);
    std::vector<std::unique_ptr<UrbCall>> calls;
    std::atomic<bool> stop{false};
    for (int k = 0; k < kTransfers; ++k) {
        calls.push_back(IsoUrb(0x01, 1, buffers[k], bytes));
        std::fill(buffers[k].begin(), buffers[k].end(), 1);
        UrbCall& call = *calls.back();
        call.Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        call.onComplete = [&](UrbCall& done) {
            if (done.status == STATUS_SUCCESS && !stop)
                (void)done.Send(pdo);
        };
        ASSERT_EQ(call.Send(pdo), STATUS_PENDING);
    }
    std::thread writer([&] {
        for (UCHAR value = 2; !stop; value = value == 255 ? 2 : value + 1) {
            for (std::vector<UCHAR>& buffer : buffers)
                std::fill(buffer.begin(), buffer.end(), value);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The writer may first run after many packets on a loaded machine: wait until a packet
    // fetched after one of its writes is in the log.
    const auto carriesAWrite = [&] {
        for (const TavrinSim::OutPacket& packet : device->Log().Packets())
            if (!packet.bytes.empty() && packet.bytes.front() != 1)
                return true;
        return false;
    };
    EXPECT_TRUE(Eventually([&] { return device->Log().PacketCount() >= 60 && carriesAWrite(); }));
    stop = true;
    writer.join();
    bus->Unplug(kPort);
    for (const auto& call : calls)
        EXPECT_TRUE(RunUntilDone(*call));
    const std::vector<TavrinSim::OutPacket> packets = device->Log().Packets();
    ASSERT_GE(packets.size(), 60u);
    // Later packets carry the writer's later values: the fetch reads memory, not a copy made at
    // submission.
    int rewritten = 0;
    for (const TavrinSim::OutPacket& packet : packets) {
        ASSERT_EQ(packet.bytes.size(), bytes);
        rewritten += packet.bytes.front() != 1 ? 1 : 0;
    }
    EXPECT_GT(rewritten, 0);
}

} // namespace
