// One half-buffer turn-around of the ASIO driver on the simulated machine (stepped clock, the
// product, four outputs of 64 frames): from the kernel driver setting a half event to the end of
// the host's switch for it, which covers the buffer-switch thread's wake, its POSITION request,
// the host's switch (the output pattern written) and the OUTPUT_READY report. The clock moves a
// millisecond at a time; each half's time is its event's set time to the switch's end. Reported
// as the median and the 99th percentile in nanoseconds per half.
#include "apps/asio_host/HostPattern.h"
#include "apps/asio_host/ProductSeed.h"
#include "asio/common/asio/LumenoDriver.h"
#include "platform/base/SyncObjects.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Modules.h"
#include "sim/machine/Machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr std::int32_t kFrames = 64;

LONGLONG NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Host {
    IASIO* driver = nullptr;
    std::vector<std::int32_t*> outputs; // two halves per channel
    std::uint64_t written = 0;
    std::atomic<ULONG> done{0};
    std::atomic<LONGLONG> lastEnd{0};
    std::atomic<std::int32_t> lastIndex{0};
};

Host* host = nullptr;

void Switch(std::int32_t index, ASIOBool) {
    Host& h = *host;
    for (std::int32_t i = 0; i < kFrames; ++i)
        for (size_t c = 0; c < h.outputs.size() / 2; ++c)
            h.outputs[2 * c + (index != 0 ? 1 : 0)][i] = AsioHost::PatternSample(
                h.written + static_cast<std::uint64_t>(i), static_cast<std::uint32_t>(c));
    h.written += kFrames;
    h.driver->outputReady();
    h.lastIndex = index;
    h.lastEnd = NowNs();
    h.done.fetch_add(1, std::memory_order_release);
}

std::int32_t Message(std::int32_t, std::int32_t, void*, double*) {
    return 0;
}

void HalfBufferTurnAround(benchmark::State& state) {
    MachineSim::Machine machine;
    HMODULE clientLibrary = nullptr;
    if (!machine.Boot() || !AsioHost::SeedProductDevice(machine.ControlPath(), clientLibrary)) {
        state.SkipWithError("the machine or the client library's stand-in did not start");
        return;
    }
    HRESULT result = S_OK;
    IUnknown* object = CreateLumenoDriver(nullptr, &result);
    object->AddRef();
    LumenoDriver& driver = *LumenoDriver::FromUnknown(object);
    Host h;
    host = &h;
    h.driver = driver.Asio();
    ASIOCallbacks callbacks{&Switch, nullptr, &Message, nullptr};
    std::int32_t inputs = 0, outputs = 0;
    std::vector<ASIOBufferInfo> infos;
    if (driver.init(nullptr) == ASIOTrue && driver.getChannels(&inputs, &outputs) == ASE_OK)
        for (std::int32_t c = 0; c < outputs; ++c)
            infos.push_back({ASIOFalse, c, {}});
    if (infos.empty() ||
        driver.createBuffers(infos.data(), outputs, kFrames, &callbacks) != ASE_OK ||
        driver.start() != ASE_OK) {
        state.SkipWithError("the driver did not stream");
    } else {
        for (const ASIOBufferInfo& info : infos)
            for (void* half : info.buffers)
                h.outputs.push_back(static_cast<std::int32_t*>(half));
        plat::Ref<plat::EventObject> events[2] = {
            plat::ReferenceHandle<plat::EventObject>(driver.halfEvents[0]),
            plat::ReferenceHandle<plat::EventObject>(driver.halfEvents[1])};
        auto sets = [&] { return events[0]->SetCount() + events[1]->SetCount(); };
        std::vector<double> perHalf;
        perHalf.reserve(1 << 16);
        for (auto _ : state) {
            const ULONG before = h.done.load();
            machine.Settle(1);
            // Each half set during the step, served in turn; only the last one's time is taken
            // (the one before it shared the thread with it).
            const ULONG target = sets();
            while (h.done.load(std::memory_order_acquire) < target)
                std::this_thread::yield();
            if (target > before) {
                const ULONG event = h.lastIndex == 0 ? 1 : 0;
                const double ns =
                    static_cast<double>(h.lastEnd.load() - events[event]->LastSetNanoseconds());
                perHalf.push_back(ns);
                state.SetIterationTime(ns * 1e-9);
            } else {
                state.SetIterationTime(0);
            }
        }
        std::sort(perHalf.begin(), perHalf.end());
        if (!perHalf.empty()) {
            state.counters["median_ns"] = perHalf[perHalf.size() / 2];
            state.counters["p99_ns"] =
                perHalf[std::min(perHalf.size() - 1, perHalf.size() * 99 / 100)];
            state.counters["halves"] = static_cast<double>(perHalf.size());
        }
        driver.stop();
        driver.disposeBuffers();
    }
    object->Release();
    host = nullptr;
    FreeLibrary(clientLibrary);
    machine.Shutdown();
}
BENCHMARK(HalfBufferTurnAround)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
