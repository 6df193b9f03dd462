// What a USB device runtime needs around it outside the driver: the product's stream and MIDI
// layouts, a device double that answers the runtime's questions, and an engine listener with a
// client that always runs. Used by tests, fuzz targets and benchmarks alike.
#pragma once

#include "driver/dsp/SampleFormat.h"
#include "driver/runtime/UsbDeviceRuntime.h"
#include "tests/driver/TestLayout.h"
#include "tests/driver/usb/DeviceContextDouble.h"

#include <atomic>
#include <vector>

namespace RuntimeTest {

using TransportTest::kProductRecord;
using TransportTest::TestDeviceContext;

inline constexpr WCHAR kKeyPath[] = u"\\Registry\\Machine\\Software\\Ostrum\\Audio\\Drivers\\"
                                    u"{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";

// The product's layout: one 4-channel S16LE playback sub-stream at 48000 Hz, lead 50, period
// 64; the capture variant adds two 2-channel S24LE sub-streams.
struct ProductLayout {
    SubStreamLayout playback[1] = {Layout(S16LE, 4)};
    SubStreamLayout capture[2] = {Layout(S24LE, 2), Layout(S24LE, 2)};
    ULONG rates[2] = {48000, 96000};
    ULONG leads[2] = {50, 100};
    ULONG periods[2] = {64, 128};

    StreamConfig Config(LONG generation, bool withCapture, ULONG rateCount = 1) const {
        StreamConfig c;
        c.generation = generation;
        c.outputChannels = 4;
        c.hostPlaybackChannels = 4;
        c.playbackSubStreamCount = 1;
        c.playbackSubStreams = playback;
        c.digitalOutputSubStream = 2;
        if (withCapture) {
            c.inputChannels = 4;
            c.hostCaptureChannels = 4;
            c.captureSubStreamCount = 2;
            c.captureSubStreams = capture;
        }
        c.rateCount = rateCount;
        c.rates = rates;
        c.playbackLeads = leads;
        c.periodFrames = periods;
        c.maxPeriodFrames = 4096;
        c.minLeadFrames = 512;
        return c;
    }
};

// The MIDI layout: one port each way, output paced at `rate` bytes per second (0: unpaced).
struct MidiLayout {
    const WCHAR* names[1] = {u"Tavrin Audio"};
    LONG jacks[1] = {0};
    ULONG pacing[1] = {0};

    MidiConfig Config(LONG generation, ULONG rate = 0) {
        pacing[0] = rate;
        return {generation, 1, names, jacks, 1, names, jacks, pacing};
    }
};

class TestRuntimeDevice final : public IRuntimeDevice {
public:
    explicit TestRuntimeDevice(IDeviceContext* context) : context(context) {}

    IDeviceContext* GetDeviceContext() override { return context; }
    ULONG FindNearestRate(ULONG rate, LONG* generation) override {
        *generation = nearestGeneration;
        return rate > 72000 ? 1 : 0;
    }
    ULONG GetRateIndex(LONG* generation) override {
        ULONG index = 0;
        runtime->Engine().GetRateIndex(generation, &index);
        return index;
    }
    BOOLEAN HasExternalClock() override { return external; }
    ULONG SelectedClockSource() const override { return external ? selected : 0; }
    NTSTATUS SetDeviceOption(ULONG value) override {
        options.push_back(value);
        return STATUS_UNSUCCESSFUL;
    }
    const WCHAR* GetRegistryKeyPath() override { return kKeyPath; }
    const UsbProductRecord* GetProductTable() override { return &record; }
    void GetMidiPortCounts(ULONG* inputs, ULONG* outputs) override {
        *inputs = 1;
        *outputs = midiOutputs;
    }

    IDeviceContext* context;
    UsbDeviceRuntime* runtime = nullptr;
    LONG nearestGeneration = 0;
    BOOLEAN external = FALSE;
    ULONG selected = 1; // the external source selected while `external` is set
    UsbProductRecord record = kProductRecord;
    ULONG midiOutputs = 1; // the MIDI engine's output queues
    std::vector<ULONG> options;
};

// Stands in for the audio client manager: one client runs (until a test says otherwise), so the
// engine keeps the stream.
class RunningListener final : public IsoStreamEngineListener {
public:
    void ConfigChanged(const StreamConfig*) override {}
    LONG ProcessPeriod(LONG, void* const*, ULONG, ULONG, ULONG) override {
        ++periods;
        return 1;
    }
    void RateChanged(LONG, ULONG) override {}
    bool IsStreaming() override { return running.load(); }
    void StreamEvent(ULONG) override {}
    std::atomic<ULONG> periods{0};
    std::atomic<bool> running{true};
};

} // namespace RuntimeTest
