// The ASIO channel on the simulated machine (stepped clock), 512-frame halves, on the product (4
// output channels, full speed) and on the high-speed variant with 4 or 20 (the most an ASIO client
// covers) output channels:
// - OutputReadyRoundTrip: one KSPROPERTY_UAASIO_OUTPUT_READY through the user-mode face, the
//   kernel-streaming property routing and the channel, on a running stream (ns per call);
// - RunningMillisecond: one millisecond of the device with a running ASIO client whose host
//   reports every half on its event: the engine cycles with the client's transfers and half
//   switch, the simulated bus's millisecond and the host's request (ns per millisecond;
//   halves_per_ms counts the halves served).
#include "driver/UsbAudioProtocol.h"
#include "platform/base/RegistryProcess.h"
#include "platform/base/UserMemory.h"
#include "platform/ks/user/KsUser.h"
#include "platform/nt/Sim.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Waits.h"
#include "sim/machine/Machine.h"
#include "sim/machine/OutputVariant.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr ULONG kFrames = 512;

DWORD Asio(HANDLE handle, ULONG id, ULONG flags, void* data, ULONG length) {
    KSPROPERTY request{};
    request.Set = KSPROPSETID_UsbAudioAsio;
    request.Id = id;
    request.Flags = flags;
    DWORD returned = 0;
    return DeviceIoControl(handle, IOCTL_KS_PROPERTY, &request, sizeof request, data, length,
                           &returned, nullptr)
               ? ERROR_SUCCESS
               : GetLastError();
}

DWORD Command(HANDLE handle, ULONG id, ULONG value = 0) {
    return Asio(handle, id, KSPROPERTY_TYPE_SET, &value, sizeof value);
}

// A booted machine with one handle streaming `channels` outputs: buffers mapped, events set,
// started. The product at full speed, or the high-speed variant.
struct Session {
    std::optional<MachineSim::OutputVariant> variant; // outlives the machine
    std::unique_ptr<MachineSim::Machine> machine;
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE events[2] = {};
    std::vector<LONG> buffers;
    bool ok = false;

    Session(UCHAR channels, bool highSpeed) : buffers(2 * channels * kFrames) {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        plat::ResetProcessRegistry();
        MachineSim::MachineOptions options;
        if (highSpeed)
            options = variant.emplace(channels).Options();
        machine = std::make_unique<MachineSim::Machine>(std::move(options));
        if (!machine->Boot())
            return;
        const std::u16string path = machine->ControlPath();
        handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE,
                             0, nullptr, OPEN_EXISTING, 0, nullptr);
        plat::RegisterUserMemory(buffers.data(), buffers.size() * sizeof(LONG));
        UaAsioBufferList outputs{};
        UaAsioBufferList inputs{};
        for (ULONG c = 0; c < channels; ++c)
            for (ULONG h = 0; h < 2; ++h)
                outputs.Buffers[c * 2 + h] =
                    reinterpret_cast<ULONG_PTR>(&buffers[(c * 2 + h) * kFrames]);
        outputs.BytesPerHalf = inputs.BytesPerHalf = kFrames * 4;
        UaAsioEventsT<ULONG64> handles{};
        for (ULONG h = 0; h < 2; ++h) {
            events[h] = CreateEventW(nullptr, FALSE, FALSE, nullptr);
            handles.Half[h] = reinterpret_cast<ULONG_PTR>(events[h]);
        }
        ok = Asio(handle, KSPROPERTY_UAASIO_INPUT_BUFFERS, KSPROPERTY_TYPE_SET, &inputs,
                  sizeof inputs) == ERROR_SUCCESS &&
             Asio(handle, KSPROPERTY_UAASIO_OUTPUT_BUFFERS, KSPROPERTY_TYPE_SET, &outputs,
                  sizeof outputs) == ERROR_SUCCESS &&
             Asio(handle, KSPROPERTY_UAASIO_EVENTS, KSPROPERTY_TYPE_SET, &handles,
                  sizeof handles) == ERROR_SUCCESS &&
             Command(handle, KSPROPERTY_UAASIO_START) == ERROR_SUCCESS &&
             Command(handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0) == ERROR_SUCCESS;
        WaitForSingleObject(events[1], 0);
    }
    ~Session() {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        for (HANDLE event : events)
            if (event != nullptr)
                CloseHandle(event);
        if (machine)
            machine->Shutdown();
        plat::UnregisterUserMemory(buffers.data());
    }
    // The host's part: on event k, half 1 - k is reported.
    int ServeHalves() {
        int served = 0;
        for (ULONG k = 0; k < 2; ++k) {
            if (WaitForSingleObject(events[k], 0) == WAIT_OBJECT_0) {
                Command(handle, KSPROPERTY_UAASIO_OUTPUT_READY, 1 - k);
                ++served;
            }
        }
        return served;
    }
};

void OutputReadyRoundTrip(benchmark::State& state) {
    Session session(static_cast<UCHAR>(state.range(0)), state.range(1) != 0);
    if (!session.ok) {
        state.SkipWithError("the stream did not start");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(Command(session.handle, KSPROPERTY_UAASIO_OUTPUT_READY, 0));
}

void RunningMillisecond(benchmark::State& state) {
    Session session(static_cast<UCHAR>(state.range(0)), state.range(1) != 0);
    if (!session.ok) {
        state.SkipWithError("the stream did not start");
        return;
    }
    session.machine->Settle(200); // past the stream's start
    ULONG64 halves = 0;
    for (auto _ : state) {
        session.machine->Settle(1);
        halves += session.ServeHalves();
    }
    state.counters["halves_per_ms"] =
        static_cast<double>(halves) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

} // namespace

// The product, then the high-speed variant with the product's 4 and with 20 outputs.
void Devices(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"outputs", "high_speed"})->Args({4, 0})->Args({4, 1})->Args({20, 1});
}

BENCHMARK(OutputReadyRoundTrip)->Apply(Devices)->Unit(benchmark::kNanosecond);
BENCHMARK(RunningMillisecond)->Apply(Devices)->Unit(benchmark::kMicrosecond);
