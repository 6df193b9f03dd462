// The cost of one frame of the simulated bus on the stepped clock with the product streaming:
// fifteen one-frame isochronous OUT transfers and a feedback transfer in flight, each sent again
// from its completion routine, the OUT log recording every packet (a bounded window). Beside it,
// a frame of the same bus with nothing in flight. Reported as time per frame.
#include "sim/usb/UsbBus.h"
#include "tests/sim/UsbClient.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

struct Streaming {
    Streaming() {
        NtSim::SetClockMode(NtSim::ClockMode::Stepped);
        TavrinSim::TavrinConfig config;
        config.outLogWindow = 1024;
        client.device = std::make_shared<TavrinSim::TavrinDevice>(config);
        client.pdo = bus.Plug(client.device, 1);
        client.StartStreamingSetup();
    }
    void Start() {
        const ULONG start = client.CurrentFrame() + 4;
        for (int k = 0; k < 15; ++k) {
            calls.push_back(client.IsoUrb(0x01, 1, buffers[k], 48 * 8));
            UsbTest::UrbCall& call = *calls.back();
            call.Iso().StartFrame = start + static_cast<ULONG>(k);
            call.onComplete = [this](UsbTest::UrbCall& done) {
                if (running && done.status == STATUS_SUCCESS) {
                    done.Iso().StartFrame += 15;
                    done.Send(client.pdo);
                }
            };
            call.Send(client.pdo);
        }
        calls.push_back(client.IsoUrb(0x81, 1, feedback, 3));
        UsbTest::UrbCall& fb = *calls.back();
        fb.Iso().TransferFlags |= USBD_START_ISO_TRANSFER_ASAP;
        fb.onComplete = [this](UsbTest::UrbCall& done) {
            if (running && done.status == STATUS_SUCCESS) {
                done.Iso().TransferBufferLength = 3;
                done.Send(client.pdo);
            }
        };
        fb.Send(client.pdo);
        NtSim::Advance(20ms); // every transfer in flight
    }
    ~Streaming() {
        running = false;
        NtSim::Advance(30ms);
    }

    UsbSim::UsbBus bus;
    UsbTest::UsbClient client;
    std::vector<UCHAR> buffers[15];
    std::vector<UCHAR> feedback;
    std::vector<std::unique_ptr<UsbTest::UrbCall>> calls;
    bool running = true;
};

void BusFrameStreaming(benchmark::State& state) {
    Streaming streaming;
    streaming.Start();
    const ULONG64 before = streaming.client.device->Log().PacketCount();
    for (auto _ : state) {
        NtSim::Advance(1ms);
    }
    state.counters["packets/frame"] =
        static_cast<double>(streaming.client.device->Log().PacketCount() - before) /
        static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BusFrameStreaming)->Unit(benchmark::kNanosecond);

void BusFrameIdle(benchmark::State& state) {
    Streaming idle;
    for (auto _ : state) {
        NtSim::Advance(1ms);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BusFrameIdle)->Unit(benchmark::kNanosecond);

} // namespace
