// Kernel streaming's costs on the paths that run per buffer, in ns per operation: a property
// request's round trip through the user-mode face into a filter's handler (the ASIO driver sends
// two per half buffer), and a frame's clone, advance and delete at DISPATCH_LEVEL, which
// completes the frame back to its client.
#include "platform/ks/client/KsStreamClient.h"
#include "platform/ks/user/KsUser.h"
#include "tests/platform/ks/KsTestSetup.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// The KS test driver, linked in, for one root device on the stepped clock; booted once.
struct Machine {
    Machine() {
        setenv("VX_REGISTRY_FILE", "", 1);
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        KsTestDriverStateOf(true);
        NtSim::RegisterDriverEntry(kKsTestHardwareId, u"KsTest", KsTestDriverEntry);
        NtSim::CreateRootDevice(KsTestSupport::TestRootDevice());
    }
};

Machine& Boot() {
    static Machine machine;
    return machine;
}

HANDLE OpenPath(const std::u16string& path) {
    return CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

void PropertyRoundTrip(benchmark::State& state) {
    Boot();
    HANDLE control = OpenPath(KsTestSupport::PathOf(kKsTestControlCategory));
    KSPROPERTY request{};
    request.Set = kKsTestPropertySet;
    request.Id = kKsTestValue;
    request.Flags = KSPROPERTY_TYPE_GET;
    ULONG value = 0;
    for (auto _ : state) {
        DWORD bytes;
        if (!DeviceIoControl(control, IOCTL_KS_PROPERTY, &request, sizeof request, &value,
                             sizeof value, &bytes, nullptr)) {
            state.SkipWithError("the property request failed");
            break;
        }
    }
    CloseHandle(control);
}
BENCHMARK(PropertyRoundTrip);

// The pin stays stopped, so nothing but the benchmark walks its queue.
void CloneAdvanceDeletePerFrame(benchmark::State& state) {
    Boot();
    constexpr ULONG kFrames = 64;
    constexpr ULONG kBytes = 96;
    KsStreamClient client;
    auto connect = KsTestSupport::PcmConnect(0);
    if (client.Open(KsTestSupport::PathOf(kKsTestStreamCategoryA)) != ERROR_SUCCESS ||
        client.Connect(0, &connect.format, connect.format.FormatSize) != ERROR_SUCCESS) {
        state.SkipWithError("no render pin");
        return;
    }
    PKSPIN pin = KsTestDriverStateOf(false)->pins[0];
    std::vector<BYTE> data(kFrames * kBytes);
    std::vector<KsStreamClient::Completion> done;
    for (auto _ : state) {
        state.PauseTiming();
        for (ULONG f = 0; f < kFrames; ++f) {
            ULONG tag;
            client.Submit(&data[f * kBytes], kBytes, kBytes, &tag);
        }
        state.ResumeTiming();
        KIRQL old;
        KeRaiseIrql(DISPATCH_LEVEL, &old);
        for (ULONG f = 0; f < kFrames; ++f) {
            PKSSTREAM_POINTER leading =
                KsPinGetLeadingEdgeStreamPointer(pin, KSSTREAM_POINTER_STATE_LOCKED);
            PKSSTREAM_POINTER clone;
            KsStreamPointerClone(leading, nullptr, 0, &clone);
            KsStreamPointerAdvance(leading);
            KsStreamPointerDelete(clone);
        }
        KeLowerIrql(old);
        state.PauseTiming();
        done.clear();
        client.Poll(&done);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(CloneAdvanceDeletePerFrame);

} // namespace
