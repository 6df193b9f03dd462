// The cost of one property request of the ASIO driver: KsPropertyCall on an open handle, through
// the user-mode face into the real driver's control filter on the simulated machine (stepped
// clock, product device). POSITION is what the buffer-switch thread asks at every half buffer;
// SAMPLE_RATE is a device-set request of the same size class for comparison.
#include "asio/common/asio/KernelDeviceHandle.h"
#include "driver/UsbAudioProtocol.h"
#include "platform/base/Utf16.h"
#include "sim/machine/Machine.h"

#include <benchmark/benchmark.h>

#include <string>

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
    for (auto _ : state) {
        const bool done = KsPropertyCall(filter.handle, &header, sizeof header, &data, sizeof data);
        benchmark::DoNotOptimize(done);
        benchmark::DoNotOptimize(data);
    }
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
