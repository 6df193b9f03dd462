// Test doubles of the streaming engine's neighbours: a scripted runtime that records what the
// engine asks of it, listeners that record what the engine and the client manager report, the
// device layouts the tests configure, and the fixture that wires an engine to them on the stepped
// clock.
#pragma once

#include "driver/engine/AudioClientManager.h"
#include "driver/engine/IsoStreamEngine.h"
#include "tests/driver/RuntimeStub.h"
#include "tests/driver/TestLayout.h"
#include "tests/support/KernelFixture.h"

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace EngineTest {

constexpr ULONG MinLead = 512;
constexpr ULONG MaxPeriod = 4096;

// Records SetStreamConfig, SetRateIndex and RequestStreaming; answers IsConfigured and
// GetTransferDelay as the test sets them. Safe to call from the DPC thread.
class FakeRuntime : public RuntimeStub {
public:
    struct RateCall {
        LONG generation;
        ULONG index;
    };

    BOOLEAN IsConfigured() override { return configured ? TRUE : FALSE; }
    NTSTATUS SetStreamConfig(const StreamConfig& config) override {
        std::lock_guard<std::mutex> guard(mutex);
        configs.push_back(config.generation);
        return STATUS_SUCCESS;
    }
    NTSTATUS SetRateIndex(LONG generation, ULONG index) override {
        std::lock_guard<std::mutex> guard(mutex);
        rateCalls.push_back({generation, index});
        return rateStatus;
    }
    NTSTATUS RequestStreaming(ULONG state) override {
        std::lock_guard<std::mutex> guard(mutex);
        requests.push_back(state);
        return STATUS_SUCCESS;
    }
    ULONG GetTransferDelay() override { return transferDelay; }

    std::vector<ULONG> Requests() {
        std::lock_guard<std::mutex> guard(mutex);
        return requests;
    }
    void ClearRequests() {
        std::lock_guard<std::mutex> guard(mutex);
        requests.clear();
    }

    std::atomic<bool> configured{false};
    ULONG transferDelay = 3;
    NTSTATUS rateStatus = STATUS_SUCCESS;
    std::mutex mutex;
    std::vector<LONG> configs;
    std::vector<RateCall> rateCalls;
    std::vector<ULONG> requests;
};

// Records what the engine reports; ProcessPeriod answers `answer`.
class RecordingEngineListener : public IsoStreamEngineListener {
public:
    struct Period {
        LONG generation;
        ULONG frames;
        ULONG devicePosition;
        ULONG flags;
    };
    struct Rate {
        LONG generation;
        ULONG rate;
        KIRQL irql;
    };

    void ConfigChanged(const StreamConfig* config) override {
        configs.push_back(config->generation);
        configIrql = KeGetCurrentIrql();
    }
    LONG ProcessPeriod(LONG generation, void* const* captureBuffers, ULONG frames,
                       ULONG devicePosition, ULONG flags) override {
        periods.push_back({generation, frames, devicePosition, flags});
        if (onPeriod)
            onPeriod(captureBuffers, frames);
        return answer;
    }
    void RateChanged(LONG generation, ULONG rate) override {
        rates.push_back({generation, rate, KeGetCurrentIrql()});
    }
    bool IsStreaming() override { return streaming; }
    void StreamEvent(ULONG code) override { events.push_back(code); }

    std::function<void(void* const* captureBuffers, ULONG frames)> onPeriod;
    LONG answer = 5;
    std::atomic<bool> streaming{true};
    std::vector<LONG> configs;
    KIRQL configIrql = PASSIVE_LEVEL;
    std::vector<Period> periods;
    std::vector<Rate> rates;
    std::vector<ULONG> events;
};

// Records what stream clients report; onPeriod, when set, runs on every ProcessPeriod.
class RecordingClientListener : public StreamClientListener {
public:
    void ProcessPeriod(StreamClient* client) override {
        ++periods;
        if (onPeriod)
            onPeriod(client);
    }
    void FormatChanged(StreamClient*, LONG generation) override {
        formatChanges.push_back(generation);
    }
    void StatusChanged(StreamClient*, ULONG bits) override {
        status |= bits;
        ++statusReports;
    }

    std::function<void(StreamClient*)> onPeriod;
    int periods = 0;
    std::vector<LONG> formatChanges;
    ULONG status = 0;
    int statusReports = 0;
};

class RecordingOwner : public AudioClientOwner {
public:
    void OnClientsChanged(ULONG flag) override { changes.push_back(flag); }
    void OnClientsRestarted(LONG generation, ULONG rate) override {
        restarts.push_back({generation, rate});
    }

    std::vector<ULONG> changes;
    std::vector<std::pair<LONG, ULONG>> restarts;
};

// A device layout: its tables live as long as the object, so configurations built from it can be
// taken by the engine.
struct DeviceLayout {
    std::vector<SubStreamLayout> playback;
    std::vector<SubStreamLayout> capture;
    ULONG outputChannels = 0;
    ULONG hostPlaybackChannels = 0;
    ULONG inputChannels = 0;
    ULONG hostCaptureChannels = 0;
    std::vector<ULONG> rates;
    std::vector<ULONG> leads;
    std::vector<ULONG> periods;

    StreamConfig Config(LONG generation) const {
        StreamConfig config;
        config.generation = generation;
        config.outputChannels = outputChannels;
        config.hostPlaybackChannels = hostPlaybackChannels;
        config.playbackSubStreamCount = static_cast<ULONG>(playback.size());
        config.playbackSubStreams = playback.data();
        config.digitalOutputSubStream = 2;
        config.inputChannels = inputChannels;
        config.hostCaptureChannels = hostCaptureChannels;
        config.captureSubStreamCount = static_cast<ULONG>(capture.size());
        config.captureSubStreams = capture.data();
        config.rateCount = static_cast<ULONG>(rates.size());
        config.rates = rates.data();
        config.playbackLeads = leads.data();
        config.periodFrames = periods.data();
        config.maxPeriodFrames = MaxPeriod;
        config.minLeadFrames = MinLead;
        return config;
    }
};

// The product's layout: one 4-channel 16-bit sub-stream out, no capture, 48000 Hz.
inline DeviceLayout ProductLayout() {
    DeviceLayout layout;
    layout.playback = {Layout(S16LE, 4)};
    layout.outputChannels = 4;
    layout.hostPlaybackChannels = 4;
    layout.rates = {48000};
    layout.leads = {50};
    layout.periods = {64};
    return layout;
}

// Two 2-channel sub-streams out (24-bit, 16-bit); in, two 24-bit device inputs and a loopback of
// the second playback sub-stream; two rates.
inline DeviceLayout DuplexLayout() {
    DeviceLayout layout;
    layout.playback = {Layout(S24LE, 2), Layout(S16LE, 2)};
    layout.capture = {Layout(S24LE, 2), Layout(S16LE, 2)};
    layout.outputChannels = 4;
    layout.hostPlaybackChannels = 4;
    layout.inputChannels = 2;
    layout.hostCaptureChannels = 4;
    layout.rates = {44100, 48000};
    layout.leads = {46, 50};
    layout.periods = {64, 64};
    return layout;
}

// Runs f at DISPATCH_LEVEL on the calling thread, as the runtime's callbacks run.
template <class F>
auto AtDispatch(F f) {
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    struct Lower {
        KIRQL irql;
        ~Lower() { KeLowerIrql(irql); }
    } lower{old};
    return f();
}

// An engine on the fake runtime with a recording listener.
class EngineFixture : public NtTest::KernelTest {
protected:
    void SetUp() override {
        NtTest::KernelTest::SetUp();
        engine.SetListener(&listener);
    }
    void TearDown() override {
        engine.Shutdown();
        NtTest::KernelTest::TearDown();
    }

    HRESULT Configure(const DeviceLayout& device, LONG generation) {
        StreamConfig config = device.Config(generation);
        return engine.SetStreamConfig(&config);
    }

    FakeRuntime runtime;
    IsoStreamEngine engine{&runtime};
    RecordingEngineListener listener;
};

} // namespace EngineTest
