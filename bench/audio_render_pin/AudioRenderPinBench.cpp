// One 1-ms period of a running audio render pin on the simulated machine (stepped clock): the
// client submits a frame of 48 sample frames, and the period runs the pin's Process (clone,
// hand-over, QueueRenderBuffer), the engine cycle that writes the waiting buffer, the pin's
// ProcessPeriod and the clone's deletion that completes the frame, together with the simulated
// bus's millisecond. Cases: Out 1-2 and Multi Out, 16- and 32-bit samples. The time per iteration
// is the time per period; ns_per_period repeats it as a counter, frames_per_period counts the
// frames completed (1 in the steady state).
#include "platform/base/RegistryProcess.h"
#include "platform/ks/client/KsStreamClient.h"
#include "platform/nt/DeviceInterface.h"
#include "platform/nt/Sim.h"
#include "sim/machine/Machine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr ULONG kFrames = 48;
constexpr int kInFlight = 8;

std::vector<BYTE> Format(WORD channels, WORD bits) {
    std::vector<BYTE> bytes(sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEXTENSIBLE), 0);
    KSDATAFORMAT head{};
    head.FormatSize = static_cast<ULONG>(bytes.size());
    head.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    head.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    head.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    WAVEFORMATEXTENSIBLE wave{};
    wave.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    wave.Format.nChannels = channels;
    wave.Format.nSamplesPerSec = 48000;
    wave.Format.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wave.Format.nAvgBytesPerSec = wave.Format.nBlockAlign * 48000u;
    wave.Format.wBitsPerSample = bits;
    wave.Format.cbSize = 22;
    wave.Samples.wValidBitsPerSample = bits == 32 ? 24 : 16;
    wave.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    std::memcpy(bytes.data(), &head, sizeof head);
    std::memcpy(bytes.data() + sizeof head, &wave, sizeof wave);
    return bytes;
}

void RenderPinPeriod(benchmark::State& state) {
    const auto channels = static_cast<WORD>(state.range(0));
    const auto bits = static_cast<WORD>(state.range(1));
    NtSim::SetClockMode(NtSim::ClockMode::Stepped);
    plat::ResetProcessRegistry();
    auto machine = std::make_unique<MachineSim::Machine>();
    if (!machine->Boot()) {
        state.SkipWithError("the machine did not boot");
        return;
    }
    KsStreamClient client;
    const std::vector<BYTE> format = Format(channels, bits);
    if (client.Open(MachineSim::InterfacePath(
            KSCATEGORY_AUDIO, channels == 2 ? u"HARLEXTAVRINAUDIOOUT12"
                                            : u"HARLEXTAVRINAUDIOMULTIOUT")) != ERROR_SUCCESS ||
        client.Connect(0, format.data(), static_cast<ULONG>(format.size())) != ERROR_SUCCESS ||
        client.SetState(KSSTATE_RUN) != ERROR_SUCCESS) {
        state.SkipWithError("the pin did not run");
        return;
    }
    const ULONG bytes = kFrames * channels * bits / 8;
    std::vector<std::vector<BYTE>> buffers(kInFlight * 2, std::vector<BYTE>(bytes, 0x11));
    size_t next = 0;
    std::vector<KsStreamClient::Completion> done;
    auto submit = [&] {
        ULONG tag = 0;
        client.Submit(buffers[next].data(), bytes, bytes, &tag);
        next = (next + 1) % buffers.size();
    };
    // Steady state: a few frames ahead of the device.
    for (int i = 0; i < kInFlight; ++i)
        submit();
    machine->Settle(200);
    client.Poll(&done);
    while (client.InFlight() < kInFlight)
        submit();
    done.clear();

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        submit();
        machine->Settle(1);
        client.Poll(&done);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const double periods =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ns_per_period"] =
        std::chrono::duration<double, std::nano>(elapsed).count() / periods;
    state.counters["frames_per_period"] = static_cast<double>(done.size()) / periods;

    client.SetState(KSSTATE_STOP);
    client.Close();
    machine->Settle(30);
    machine->Shutdown();
}

} // namespace

BENCHMARK(RenderPinPeriod)
    ->ArgNames({"channels", "bits"})
    ->Args({2, 16})
    ->Args({2, 32})
    ->Args({4, 16})
    ->Args({4, 32})
    ->Unit(benchmark::kMicrosecond);
