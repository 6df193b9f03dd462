// Stand-ins for the MIDI engine's neighbours, shared by the MIDI tests, fuzz targets and
// benchmarks: a device with MIDI port counts and a runtime that counts kicks and answers every
// other slot with a constant. Kicks only count: the engine's locks are held while it kicks.
#pragma once

#include "driver/midi/IMidiPortCounts.h"
#include "driver/midi/MidiConfig.h"
#include "driver/runtime/IUsbDeviceRuntime.h"
#include "platform/base/Status.h"

#include <atomic>

namespace MidiStubs {

class Device : public IMidiPortCounts {
public:
    explicit Device(ULONG inputs = 1, ULONG outputs = 1) : inputs(inputs), outputs(outputs) {}
    void GetMidiPortCounts(ULONG* in, ULONG* out) override {
        *in = inputs;
        *out = outputs;
    }
    ULONG inputs;
    ULONG outputs;
};

class Runtime : public IUsbDeviceRuntime {
public:
    BOOLEAN IsConfigured() override { return TRUE; }
    BOOLEAN IsMidiActive() override { return midiActive; }
    NTSTATUS SetStreamConfig(const StreamConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetMidiConfig(const MidiConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetRateIndex(LONG, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS RequestStreaming(ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS OnMidiQueued(ULONG64, ULONG64) override {
        ++kicks;
        return STATUS_SUCCESS;
    }
    ULONG64 GetSamplePosition() override { return 0; }
    ULONG GetFrameTime() override { return 400; }
    ULONG GetTransferDelay() override { return 3; }
    USHORT GetVendorId() override { return 0; }
    USHORT GetProductId() override { return 0; }
    NTSTATUS ClassRequestIn(void*, void*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ClassRequestOut(void*, void*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS GetFirmwareVersion(ULONG, ULONG*, ULONG*, ULONG*, ULONG*) override {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS SelectInterface(ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }

    BOOLEAN midiActive = FALSE;
    std::atomic<int> kicks{0};
};

// Port tables for up to two inputs and two outputs, not external unless a test says so.
struct PortTables {
    const WCHAR* names[2] = {u"Port 1", u"Port 2"};
    LONG inputJacks[2] = {0, 0};
    LONG outputJacks[2] = {0, 0};
    ULONG rates[2] = {0, 0};

    MidiConfig Config(LONG generation, ULONG inputs = 1, ULONG outputs = 1) const {
        return MidiConfig{generation, inputs, names,       inputJacks,
                          outputs,    names,  outputJacks, rates};
    }
};

} // namespace MidiStubs
