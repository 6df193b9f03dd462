// The cost of one property request of the ASIO driver: KsPropertyCall on an open handle, through
// the user-mode face into the real driver's control filter on the simulated machine (stepped
// clock, product device). POSITION is what the buffer-switch thread asks at every half buffer;
// SAMPLE_RATE is a device-set request of the same size class for comparison. Two floors are
// measured in the same run before each: one read of the monotonic clock (the one thing a position
// must do; ratio_to_clock_read) and one system call of this machine's kernel (the least a request
// to a real kernel costs; ratio_to_syscall).
#include "asio/common/asio/KernelDeviceHandle.h"
#include "driver/UsbAudioProtocol.h"
#include "platform/base/Utf16.h"
#include "sim/machine/Machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The machine booted with the product and one handle of its control filter.
class OpenControlFilter {
public:
    OpenControlFilter() {
        if (machine.Boot())
            handle.Open(plat::Utf16ToUtf8(machine.ControlPath()).c_str());
    }
    ~OpenControlFilter() { handle.Close(); }

    MachineSim::Machine machine;
    KernelDeviceHandle handle;
};

double NowNs() {
    return std::chrono::duration<double, std::nano>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Nanoseconds of one system call that enters the kernel and returns at once.
double SystemCallNs() {
    constexpr int kCalls = 200000;
    const double start = NowNs();
    for (int i = 0; i < kCalls; ++i)
        benchmark::DoNotOptimize(syscall(SYS_getppid));
    return (NowNs() - start) / kCalls;
}

// Nanoseconds of one read of the monotonic clock.
double ClockReadNs() {
    constexpr int kReads = 2000000;
    const double start = NowNs();
    for (int i = 0; i < kReads; ++i)
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    return (NowNs() - start) / kReads;
}

// One get of `id` in `set` per iteration, with the header and data buffer the wrapper uses.
template <class Data>
void GetRequest(benchmark::State& state, const GUID& set, ULONG id) {
    OpenControlFilter filter;
    if (!filter.handle.IsOpen()) {
        state.SkipWithError("the control filter could not be opened");
        return;
    }
    KSPROPERTY header{};
    header.Set = set;
    header.Id = id;
    header.Flags = KSPROPERTY_TYPE_GET;
    Data data{};
    if (!KsPropertyCall(filter.handle, &header, sizeof header, &data, sizeof data)) {
        state.SkipWithError("the control filter does not answer this property");
        return;
    }
    // Each floor is taken before and after the requests, the lesser counting (a loaded machine
    // slows one or the other).
    double syscallNs = SystemCallNs();
    double clockNs = ClockReadNs();
    const double start = NowNs();
    for (auto _ : state) {
        const bool done = KsPropertyCall(filter.handle, &header, sizeof header, &data, sizeof data);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(data);
    }
    const double perCall =
        (NowNs() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    syscallNs = std::min(syscallNs, SystemCallNs());
    clockNs = std::min(clockNs, ClockReadNs());
    state.counters["clock_read_ns"] = clockNs;
    state.counters["ratio_to_clock_read"] = perCall / clockNs;
    state.counters["syscall_ns"] = syscallNs;
    state.counters["ratio_to_syscall"] = perCall / syscallNs;
}

void PositionGet(benchmark::State& state) {
    GetRequest<UaAsioPosition>(state, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_POSITION);
}
BENCHMARK(PositionGet);

void SampleRateGet(benchmark::State& state) {
    GetRequest<ULONG>(state, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE);
}
BENCHMARK(SampleRateGet);

} // namespace
