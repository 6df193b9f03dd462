// One device period of the streaming engine as the runtime drives it, at DISPATCH_LEVEL: the
// cycle of the completed OUT transfer (ProcessCycle, which refills one render client and silences
// the consumed frames), its ReleaseBounce, and SubmitPlaybackTransfer for the next transfer on
// every playback sub-stream, 48 frames each, with eight transfers in flight. Cases: the product
// layout (one 4-channel 16-bit sub-stream), also through a non-identity matrix and with metering
// on; and 64 output channels (four 16-channel 24-bit sub-streams) written by one client's 32 mono
// S32LE buffers (all one client addresses): unrouted (64 host channels: the matrix, at most 32
// rows, cannot hold them, so the client's channels pass straight through), and through a 32 × 64
// matrix (32 host channels) that is diagonal just below unity or full (every cell routed).
// Each reports the thread CPU time per period as period_ns (the Time column is wall time, which a
// busy machine inflates), ns_per_sample (per device sample of the period), x_memcpy (a memcpy of
// the period's device bytes over the period, measured in the same run: 1.0 = memcpy's speed) and
// refills (waiting client buffers written by the cycle, 1 per period in the steady state).
#include "bench/MemcpyNanoseconds.h"
#include "driver/engine/AudioClientManager.h"
#include "tests/driver/RuntimeStub.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = ThreadCpuClock;
using Bytes = std::vector<BYTE>;

constexpr ULONG Frames = 48;
constexpr ULONG InFlight = 8;

class Runtime : public RuntimeStub {
public:
    BOOLEAN IsConfigured() override { return FALSE; }
};

// Each time the cycle wrote the waiting buffer, hands the client buffers (the same one again)
// until one has to wait, as a render pin does.
class Refiller : public StreamClientListener {
public:
    void ProcessPeriod(StreamClient* client) override {
        ++refills;
        Queue(static_cast<PinStreamClient*>(client));
    }
    void Queue(PinStreamClient* pin) {
        for (int i = 0; i < 8; ++i) {
            pin->SetBuffer(buffers, Frames);
            if (manager->QueueRenderBuffer(pin) == E_PENDING)
                return;
        }
    }
    void FormatChanged(StreamClient*, LONG) override {}
    void StatusChanged(StreamClient*, ULONG) override {}

    AudioClientManager* manager = nullptr;
    void* const* buffers = nullptr;
    ULONG64 refills = 0;
};

// How the client's channels reach the playback ring.
enum class Routing {
    Unrouted, // the matrix never written
    Halves,   // row 0 of the product layout at 0.5 to outputs 0 and 1
    Diagonal, // host channel i to output i just below unity
    Full,     // every cell routed
};

struct Case {
    std::vector<SubStreamLayout> playback;
    ULONG hostChannels;
    ULONG clientFormat;
    ULONG clientChannels; // interleaved; 0 = one mono buffer per channel
    Routing routing;
    bool metering;
};

Case Product(Routing routing, bool metering) {
    return {{{S16LE, 4, 0, 0}}, 4, S16LE, 4, routing, metering};
}

Case SixtyFour(Routing routing) {
    return {std::vector<SubStreamLayout>(4, SubStreamLayout{S24LE, 16, 0, 0}),
            routing == Routing::Unrouted ? 64u : 32u,
            S32LE,
            0,
            routing,
            false};
}

class Rig {
public:
    explicit Rig(const Case& c) : layouts(c.playback) {
        config.generation = 0;
        ULONG outputs = 0;
        for (const SubStreamLayout& layout : layouts)
            outputs += layout.channels;
        config.outputChannels = outputs;
        config.hostPlaybackChannels = c.hostChannels;
        config.playbackSubStreamCount = static_cast<ULONG>(layouts.size());
        config.playbackSubStreams = layouts.data();
        config.rateCount = 1;
        config.rates = &rate;
        config.playbackLeads = &lead;
        config.periodFrames = &period;
        config.maxPeriodFrames = 4096;
        config.minLeadFrames = 512;
        engine.SetStreamConfig(&config);
        manager = new AudioClientManager(&engine);

        const ULONG buffers = c.clientChannels > 0 ? 1 : 32;
        const ULONG channels = c.clientChannels > 0 ? c.clientChannels : 1;
        for (ULONG i = 0; i < buffers; ++i) {
            clientData.emplace_back(size_t{Frames} * channels * BytesPerSample(c.clientFormat));
            for (size_t b = 0; b < clientData.back().size(); ++b)
                clientData.back()[b] = static_cast<BYTE>(b * 7 + i);
            clientBuffers.push_back(clientData.back().data());
        }
        refiller.manager = manager;
        refiller.buffers = clientBuffers.data();
        client = manager->CreatePinClient(&refiller);
        client->Configure(config, Frames, BytesPerSample(c.clientFormat), c.clientChannels, 0);
        Route(c.routing, outputs);
        if (c.metering) {
            ULONG peaks[8];
            ULONG count = 8;
            engine.GetOutputPeaks(peaks, &count);
        }

        for (ULONG t = 0; t < InFlight; ++t) {
            transfers.emplace_back();
            for (const SubStreamLayout& layout : layouts)
                transfers.back().own.emplace_back(size_t{Frames} * layout.FrameBytes());
            transfers.back().sent.resize(layouts.size());
        }
        engine.ResetPositions(false);
        KeRaiseIrql(DISPATCH_LEVEL, &irql);
        for (Transfer& transfer : transfers)
            Submit(transfer);
        refiller.Queue(client);
        for (int i = 0; i < 50; ++i)
            Period();
    }
    ~Rig() {
        KeLowerIrql(irql);
        delete manager;
        engine.Shutdown();
    }

    void Period() {
        Transfer& done = transfers[oldest];
        engine.ProcessCycle(done.id, nullptr, Frames, 0, Frames, 150);
        for (ULONG s = 0; s < layouts.size(); ++s)
            engine.ReleaseBounce(0, 0, s, done.own[s].data());
        Submit(done);
        oldest = (oldest + 1) % InFlight;
    }

    size_t PeriodBytes() const {
        size_t bytes = 0;
        for (const SubStreamLayout& layout : layouts)
            bytes += size_t{Frames} * layout.FrameBytes();
        return bytes;
    }
    ULONG PeriodSamples() const { return Frames * config.outputChannels; }
    ULONG64 Refills() const { return refiller.refills; }

private:
    void Route(Routing routing, ULONG outputs) {
        std::vector<Gain> row(outputs, 0);
        switch (routing) {
        case Routing::Unrouted:
            return;
        case Routing::Halves:
            row[0] = row[1] = UnityGain / 2;
            engine.SetMatrixRow(0, 0, outputs, row.data());
            return;
        case Routing::Diagonal:
        case Routing::Full:
            for (ULONG r = 0; r < config.hostPlaybackChannels; ++r) {
                for (ULONG c = 0; c < outputs; ++c)
                    row[c] = routing == Routing::Full
                                 ? static_cast<Gain>(0x04000000) * (1 + (r + c) % 7)
                                 : (c == r ? 0x00000000FFFFFFFF : 0);
                engine.SetMatrixRow(r, 0, outputs, row.data());
            }
            return;
        }
    }

public:
private:
    struct Transfer {
        LONG id = 0;
        std::vector<Bytes> own;
        std::vector<void*> sent;
    };

    void Submit(Transfer& transfer) {
        transfer.id = lastId + 1;
        for (ULONG s = 0; s < layouts.size(); ++s) {
            void* buffer = transfer.own[s].data();
            engine.SubmitPlaybackTransfer(transfer.id, Frames, s, &buffer, false, lastId, Frames);
            transfer.sent[s] = buffer;
        }
        lastId = transfer.id;
    }

    std::vector<SubStreamLayout> layouts;
    ULONG rate = 48000;
    ULONG lead = 50;
    ULONG period = 64;
    StreamConfig config;
    Runtime runtime;
    IsoStreamEngine engine{&runtime};
    AudioClientManager* manager = nullptr;
    Refiller refiller;
    PinStreamClient* client = nullptr;
    std::vector<Bytes> clientData;
    std::vector<void*> clientBuffers;
    std::vector<Transfer> transfers;
    ULONG oldest = 0;
    LONG lastId = 0;
    KIRQL irql = PASSIVE_LEVEL;
};

void EnginePeriod(benchmark::State& state, Case c) {
    Rig rig(c);
    const ULONG64 refills = rig.Refills();
    const auto start = Clock::now();
    for (auto _ : state) {
        rig.Period();
        benchmark::ClobberMemory();
    }
    const double periodNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                            static_cast<double>(state.iterations());
    state.counters["period_ns"] = periodNs;
    state.counters["ns_per_sample"] = periodNs / rig.PeriodSamples();
    state.counters["refills"] = benchmark::Counter(static_cast<double>(rig.Refills() - refills),
                                                   benchmark::Counter::kAvgIterations);
    state.counters["x_memcpy"] =
        MemcpyNanoseconds(rig.PeriodBytes(), state.iterations()) / periodNs;
}

BENCHMARK_CAPTURE(EnginePeriod, 4ch_S16LE, Product(Routing::Unrouted, false));
BENCHMARK_CAPTURE(EnginePeriod, 4ch_S16LE_matrix, Product(Routing::Halves, false));
BENCHMARK_CAPTURE(EnginePeriod, 4ch_S16LE_metering, Product(Routing::Unrouted, true));
BENCHMARK_CAPTURE(EnginePeriod, 64ch_S24LE_unrouted, SixtyFour(Routing::Unrouted));
BENCHMARK_CAPTURE(EnginePeriod, 64ch_S24LE_diagonal, SixtyFour(Routing::Diagonal));
BENCHMARK_CAPTURE(EnginePeriod, 64ch_S24LE_full, SixtyFour(Routing::Full));

} // namespace
