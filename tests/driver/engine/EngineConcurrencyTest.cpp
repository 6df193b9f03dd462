// The engine and the client manager under real threads: device cycles run back to back on the DPC
// thread while PASSIVE_LEVEL threads create, configure, start, stop and remove clients, read
// meters and the configuration and read and write matrix rows; and copies of the configuration
// taken while it changes are always whole.
#include "tests/driver/engine/EngineTestSupport.h"
#include "tests/driver/engine/TransportStandIn.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace EngineTest;

namespace {

using Clock = std::chrono::steady_clock;

// Counts what a client reports; `period`, when set, runs on each ProcessPeriod (on the DPC
// thread).
class CountingListener : public StreamClientListener {
public:
    void ProcessPeriod(StreamClient* client) override {
        ++periods;
        if (period)
            period(client);
    }
    void FormatChanged(StreamClient*, LONG) override { ++formatChanges; }
    void StatusChanged(StreamClient*, ULONG) override { ++statusReports; }

    std::function<void(StreamClient*)> period;
    std::atomic<int> periods{0};
    std::atomic<int> formatChanges{0};
    std::atomic<int> statusReports{0};
};

// Runs the transport's cycles back to back on the DPC thread: the DPC queues itself again
// until told to stop.
class CycleDriver {
public:
    explicit CycleDriver(TransportStandIn& transport) : transport(transport) {
        KeInitializeDpc(&dpc, Routine, this);
        KeInsertQueueDpc(&dpc, nullptr, nullptr);
    }
    ~CycleDriver() {
        stop = true;
        while (!finished)
            KeFlushQueuedDpcs();
    }

    std::atomic<ULONG64> cycles{0};

private:
    static void Routine(PKDPC dpc, PVOID context, PVOID, PVOID) {
        auto* self = static_cast<CycleDriver*>(context);
        if (self->stop) {
            self->finished = true;
            return;
        }
        self->transport.Cycle();
        ++self->cycles;
        KeInsertQueueDpc(dpc, nullptr, nullptr);
    }

    TransportStandIn& transport;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    KDPC dpc;
};

class EngineConcurrencyTest : public NtTest::KernelTest {
protected:
    void SetUp() override {
        NtTest::KernelTest::SetUp();
        NtSim::SetClockMode(NtSim::ClockMode::RealTime);
    }
    void TearDown() override {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        NtTest::KernelTest::TearDown();
    }

    // Configured (with the manager listening, as a device start does) and streaming: from then
    // on, while the device streams, the runtime refuses new configurations. The test runs the
    // cycles (CycleDriver). Null when the engine refuses the configuration.
    std::unique_ptr<TransportStandIn> StartDevice() {
        StreamConfig config = layout.Config(1);
        if (engine.SetStreamConfig(&config) != S_OK)
            return nullptr;
        runtime.configured = true;
        auto transport = std::make_unique<TransportStandIn>(
            engine, config,
            TransportStandIn::Options{
                .offerBuffers = true, .ownTimer = false, .recordSent = false});
        transport->Start();
        return transport;
    }

    FakeRuntime runtime;
    IsoStreamEngine engine{&runtime};
    DeviceLayout layout = DuplexLayout();
};

// Repeats body for at least `least` rounds, and then until `most` rounds are done or the time is
// up: a loaded machine makes the churn shorter, never emptier.
template <class Body>
void Churn(int least, int most, Clock::time_point deadline, Body body) {
    for (int done = 0; done < least || (done < most && Clock::now() < deadline); ++done)
        body(done);
}

// Waits until pred holds, briefly by default.
template <class Pred>
bool WaitFor(Pred pred, Clock::duration bound = std::chrono::milliseconds(200)) {
    const auto until = Clock::now() + bound;
    while (!pred()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(EngineConcurrencyTest, ClientsComeAndGoWhileCyclesRun) {
    auto manager = std::make_unique<AudioClientManager>(&engine);
    auto started = StartDevice();
    ASSERT_NE(started, nullptr);
    TransportStandIn& transport = *started;
    auto driver = std::make_unique<CycleDriver>(transport);
    const auto deadline = Clock::now() + std::chrono::seconds(4);

    std::atomic<int> served{0};
    std::thread render([&] {
        CountingListener listener;
        std::vector<BYTE> data(64 * 4 * 2, 0x21);
        void* buffers[] = {data.data()};
        Churn(11, 150, deadline, [&](int round) {
            PinStreamClient* client = manager->CreatePinClient(&listener);
            ASSERT_NE(client, nullptr);
            StreamConfig copy;
            manager->GetStreamConfig(&copy);
            ASSERT_EQ(client->Configure(copy, 64, 2, round % 2 == 0 ? 4 : 2, 0), S_OK);
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(client->SetBuffer(buffers, 64), S_OK);
                if (manager->QueueRenderBuffer(client) == E_PENDING &&
                    !WaitFor([&] { return !client->IsBusy(); }))
                    break;
            }
            if (round % 3 == 0)
                manager->StopPinClient(client);
            manager->RemovePinClient(client);
        });
        served += listener.periods;
    });
    std::thread capture([&] {
        Churn(11, 150, deadline, [&](int round) {
            CountingListener listener;
            // Room for 2 interleaved channels or 4 mono buffers of 128 32-bit samples.
            std::vector<BYTE> target(4 * 128 * 4);
            void* buffers[] = {&target[0], &target[512], &target[1024], &target[1536]};
            listener.period = [&](StreamClient* client) {
                static_cast<RingStreamClient*>(client)->SetTransferBuffer(buffers, 0);
            };
            RingStreamClient* client = manager->CreateRingClient(&listener);
            ASSERT_NE(client, nullptr);
            StreamConfig copy;
            manager->GetStreamConfig(&copy);
            ASSERT_EQ(client->Configure(copy, 128, 4, round % 2 == 0 ? 2 : 0, 0, 0, 0), S_OK);
            ASSERT_EQ(client->SetTransferBuffer(buffers, 0), S_OK);
            ASSERT_EQ(manager->SetClientRunning(client, true), S_OK);
            WaitFor([&] { return listener.periods > 1; });
            manager->SetClientRunning(client, false);
            manager->RemoveRingClient(client);
            served += listener.periods;
        });
    });
    std::thread asio([&] {
        Churn(11, 150, deadline, [&](int) {
            CountingListener listener;
            std::vector<std::vector<BYTE>> halves(4, std::vector<BYTE>(96 * 4, 0x35));
            void* pointers[] = {halves[0].data(), halves[1].data(), halves[2].data(),
                                halves[3].data()};
            listener.period = [&](StreamClient* client) {
                auto* channel = static_cast<AsioStreamClient*>(client);
                channel->SetPendingBuffer(pointers);
                channel->SetTransferBuffer(nullptr, 0);
            };
            AsioStreamClient* client = manager->CreateAsioClient(&listener);
            ASSERT_NE(client, nullptr);
            StreamConfig copy;
            manager->GetStreamConfig(&copy);
            ASSERT_EQ(client->ConfigureChecked(copy, 96, 4, 0, 0, 0, 0), S_OK);
            client->SetPendingBuffer(pointers);
            ASSERT_EQ(client->SetTransferBuffer(nullptr, 0), S_OK);
            ASSERT_EQ(manager->SetClientRunning(client, true), S_OK);
            WaitFor([&] { return listener.periods > 1; });
            manager->RemoveAsioClient(client);
            served += listener.periods;
        });
    });
    std::thread properties([&] {
        const Gain monitor[] = {UnityGain / 2, 0, 0, 0};
        // Host row 0 through the gain mix and back to its identity: the clients' writes take
        // the routes kept for the matrix, which every write renews.
        const Gain spread[] = {UnityGain / 2, UnityGain / 4, 0, UnityGain};
        const Gain identity[] = {UnityGain, 0, 0, 0};
        Churn(101, 20000, deadline, [&](int round) {
            ULONG peaks[8];
            ULONG count = 8;
            EXPECT_EQ(engine.GetInputPeaks(peaks, &count), S_FALSE);
            EXPECT_EQ(count, 8u);
            count = 4;
            engine.GetOutputPeaks(peaks, &count);
            Gain row[4];
            EXPECT_EQ(engine.GetMatrixRow(static_cast<ULONG>(round % 6), 0, 4, row), S_OK);
            if (round % 50 == 0) {
                EXPECT_EQ(engine.SetMatrixRow(4, 0, 4, monitor), S_OK);
            }
            if (round % 10 == 5) {
                EXPECT_EQ(engine.SetMatrixRow(0, 0, 4, round % 20 == 5 ? spread : identity), S_OK);
            }
            if (round % 200 == 100) {
                // A rate change while kept streaming asks whether clients run, with the engine's
                // lock held.
                EXPECT_EQ(engine.SetKeepStreaming(1), S_OK);
                LONG generation = 1;
                engine.SetRateIndex(&generation, static_cast<ULONG>(round / 200 % 2));
                EXPECT_EQ(engine.SetKeepStreaming(0), S_OK);
            }
            StreamConfig copy;
            manager->GetStreamConfig(&copy);
            EXPECT_EQ(copy.generation, 1);
            EXPECT_EQ(manager->CurrentPeriodFrames(), 64u);
            std::this_thread::yield();
        });
    });
    render.join();
    capture.join();
    asio.join();
    properties.join();
    EXPECT_TRUE(WaitFor([&] { return transport.cycles > 100u; }, std::chrono::seconds(60)));
    driver.reset();
    transport.Stop();
    manager.reset();

    EXPECT_GT(served, 0);
    EXPECT_FALSE(engine.HasRunningClients());
}

// A render pin's restart, made as the pin makes it under its own lock: stop the client, give up
// the transfer out, complete its frames (here: overwrite them, as the host may once they are
// complete), write the next buffer's pointer where the client reads it and hand it over. Cycles run
// back to back meanwhile, so a stop often comes while one writes the old buffer: the stop must
// return only once the cycle has let go of it, and that cycle's period report must not end the
// buffer handed over after it.
TEST_F(EngineConcurrencyTest, ARenderClientRestartedWhileACycleWritesItsBuffer) {
    constexpr USHORT kPlayed = 0x1111;
    constexpr USHORT kCompleted = 0x7777; // what a completed frame may hold afterwards
    auto manager = std::make_unique<AudioClientManager>(&engine);
    auto started = StartDevice();
    ASSERT_NE(started, nullptr);
    TransportStandIn& transport = *started;

    // Under ThreadSanitizer a cycle reading the pointer or the frames after the stop returned
    // shows as a race with the pin's writes below.
    std::mutex pinLock;
    void* transfer = nullptr; // the one buffer pointer the client reads, as the pin's
    int outstanding = 0;
    std::atomic<int> reports{0};
    std::atomic<int> reportsOfHeldBuffers{0};
    CountingListener listener;
    PinStreamClient* client = manager->CreatePinClient(&listener);
    ASSERT_NE(client, nullptr);
    listener.period = [&](StreamClient*) {
        std::lock_guard guard(pinLock);
        if (!client->TakeWrittenBuffer() || outstanding == 0)
            return;
        ++reports;
        if (client->IsBusy())
            ++reportsOfHeldBuffers;
        outstanding = 0;
    };
    StreamConfig copy;
    manager->GetStreamConfig(&copy);
    ASSERT_EQ(client->Configure(copy, 64, 2, 4, 0), S_OK);

    std::vector<std::vector<USHORT>> frames(2, std::vector<USHORT>(64 * 4));
    auto driver = std::make_unique<CycleDriver>(transport);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    int restarts = 0;
    int handedOver = 0;
    const auto restartRound = [&](int round) {
        // Cycles take the buffer up for a while that varies from round to round.
        for (int i = 0; i < round % 7; ++i)
            std::this_thread::yield();
        std::lock_guard guard(pinLock);
        if (round > 0) {
            manager->StopPinClient(client);
            outstanding = 0;
            for (std::vector<USHORT>& f : frames)
                std::fill(f.begin(), f.end(), kCompleted);
            ++restarts;
        }
        // A started client writes its first buffer at once; the next waits for a cycle.
        for (int i = 0; i < 3 && outstanding == 0; ++i) {
            std::vector<USHORT>& next = frames[handedOver++ % 2];
            std::fill(next.begin(), next.end(), kPlayed);
            transfer = next.data();
            ASSERT_EQ(client->SetBuffer(&transfer, 64), S_OK);
            outstanding = 1;
            if (manager->QueueRenderBuffer(client) != E_PENDING)
                outstanding = 0;
        }
    };
    Churn(200, 3000, deadline, restartRound);
    // On a loaded machine the cycles may not have come between restarts: the buffer handed over
    // last is reported once a cycle comes, and another round hands one over when none is left.
    const auto lastChance = Clock::now() + std::chrono::seconds(20);
    for (int extra = 3000; Clock::now() < lastChance; ++extra) {
        if (WaitFor(
                [&] {
                    std::lock_guard guard(pinLock);
                    return reports > 0;
                },
                std::chrono::seconds(2)))
            break;
        restartRound(extra);
    }
    driver.reset();
    manager->RemovePinClient(client);
    transport.Stop();
    manager.reset();

    EXPECT_GT(restarts, 100);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(reportsOfHeldBuffers, 0) << "a report from before a restart ended a later buffer";
}

// Copies taken while the configuration changes are always one configuration, never the counts of
// one with the tables of the other.
TEST_F(EngineConcurrencyTest, ConfigurationCopiesAreWhole) {
    const DeviceLayout layouts[] = {ProductLayout(), DuplexLayout()};
    auto manager = std::make_unique<AudioClientManager>(&engine);
    std::atomic<bool> stop{false};
    std::atomic<bool> broken{false};
    std::atomic<int> copies[2] = {0, 0};
    std::thread writer([&] {
        // At least 2000 changes, and on until each reader has taken 100 copies while they came,
        // however late the readers start; no further once a reader found a copy broken.
        for (LONG generation = 0;
             !broken && (generation < 2000 || copies[0] < 100 || copies[1] < 100); ++generation) {
            StreamConfig config = layouts[generation % 2].Config(generation);
            EXPECT_EQ(engine.SetStreamConfig(&config), S_OK);
        }
        stop = true;
    });
    auto whole = [&](const StreamConfig& copy) {
        if (copy.generation < 0)
            return true;
        const DeviceLayout& from = layouts[copy.generation % 2];
        return copy.playbackSubStreams == from.playback.data() &&
               copy.playbackSubStreamCount == from.playback.size() &&
               copy.captureSubStreams == from.capture.data() &&
               copy.captureSubStreamCount == from.capture.size() &&
               copy.rates == from.rates.data() && copy.rateCount == from.rates.size() &&
               copy.inputChannels == from.inputChannels;
    };
    auto reader = [&](std::atomic<int>& taken, auto get) {
        while (!stop) {
            StreamConfig copy;
            get(&copy);
            if (!whole(copy)) {
                ADD_FAILURE() << "a broken copy of generation " << copy.generation;
                broken = true;
                return;
            }
            ++taken;
        }
    };
    std::thread engineReader(reader, std::ref(copies[0]),
                             [&](StreamConfig* out) { engine.GetStreamConfig(out); });
    std::thread managerReader(reader, std::ref(copies[1]),
                              [&](StreamConfig* out) { manager->GetStreamConfig(out); });
    writer.join();
    engineReader.join();
    managerReader.join();
}

} // namespace
