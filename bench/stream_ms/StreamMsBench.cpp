// The cost of one simulated millisecond of the product streaming on the stepped clock: the bus
// frame, the transport's completions and resubmissions, the runtime's period processing, the
// engine's cycle and one render client fed a period at a time, as a pin feeds it. Beside it, a
// millisecond of the same bus with the device idle. The pool allocations made per millisecond
// are reported as a counter (the hot path should make none but the feedback transfers').
#include "driver/engine/AudioClientManager.h"
#include "platform/nt/PoolControl.h"
#include "sim/tavrin/TavrinDevice.h"
#include "sim/usb/UsbBus.h"
#include "tests/driver/runtime/RuntimeDoubles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using RuntimeTest::TestDeviceContext;

constexpr ULONG kPeriod = 64;
constexpr ULONG kChannels = 4;

// Allocations of the tags the streaming path could allocate with.
ULONG64 Allocations() {
    ULONG64 total = 0;
    for (const char* tag : {"Irp ", "Urb ", "TrOb", "Data", "PcNw", "XiMw", "IoWk", "Queu"}) {
        char name[5] = {tag[0], tag[1], tag[2], tag[3], 0};
        total += NtSim::PoolStats(PoolTag(name)).allocations;
    }
    return total;
}

class Pin final : public StreamClientListener {
public:
    void ProcessPeriod(StreamClient*) override {}
    void FormatChanged(StreamClient*, LONG) override {}
    void StatusChanged(StreamClient*, ULONG) override {}
    // Hands over buffers until the client holds one back.
    void Feed(AudioClientManager& manager) {
        while (!client->IsBusy()) {
            pointer = buffer.data();
            if (client->SetBuffer(&pointer, kPeriod) < 0 ||
                manager.QueueRenderBuffer(client) == E_PENDING)
                return;
        }
    }
    PinStreamClient* client = nullptr;
    std::vector<BYTE> buffer = std::vector<BYTE>(size_t{kPeriod} * kChannels * 2, 0x11);
    void* pointer = nullptr;
};

struct Machine {
    explicit Machine(bool stream) {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        TavrinSim::TavrinConfig config;
        config.outLogWindow = 64;
        context.pdo = context.lower =
            bus.Plug(std::make_shared<TavrinSim::TavrinDevice>(config), 3);
        NtSim::RunUntilIdle();
        if (!stream)
            return;
        runtime = std::make_unique<UsbDeviceRuntime>(&device, 1, 0);
        device.runtime = runtime.get();
        runtime->Start();
        runtime->Engine().SetStartDelayMs(15);
        const StreamConfig streamConfig = layout.Config(0, false);
        runtime->Engine().SetStreamConfig(&streamConfig);
        manager = std::make_unique<AudioClientManager>(&runtime->Engine());
        runtime->Configure();
        StreamConfig copy;
        manager->GetStreamConfig(&copy);
        pin.client = manager->CreatePinClient(&pin);
        pin.client->Configure(copy, kPeriod, 2, kChannels, 0);
        pin.Feed(*manager);
        NtSim::Advance(100ms);
    }
    ~Machine() {
        if (!runtime)
            return;
        manager->RemovePinClient(pin.client);
        manager.reset();
        runtime->Stop(5);
        NtSim::Advance(200ms);
        runtime.reset();
    }
    void Millisecond() {
        NtSim::Advance(1ms);
        if (pin.client != nullptr)
            pin.Feed(*manager);
    }

    UsbSim::UsbBus bus{1000};
    TestDeviceContext context;
    RuntimeTest::TestRuntimeDevice device{&context};
    RuntimeTest::ProductLayout layout;
    std::unique_ptr<UsbDeviceRuntime> runtime;
    std::unique_ptr<AudioClientManager> manager;
    Pin pin;
};

void Run(benchmark::State& state, bool stream) {
    Machine machine(stream);
    const ULONG64 before = Allocations();
    for (auto _ : state)
        machine.Millisecond();
    state.counters["pool_allocations_per_ms"] = benchmark::Counter(
        static_cast<double>(Allocations() - before) / static_cast<double>(state.iterations()));
}

void BM_StreamingMillisecond(benchmark::State& state) {
    Run(state, true);
}
void BM_IdleBusMillisecond(benchmark::State& state) {
    Run(state, false);
}

BENCHMARK(BM_StreamingMillisecond)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_IdleBusMillisecond)->Unit(benchmark::kNanosecond);

} // namespace
