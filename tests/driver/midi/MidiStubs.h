// Stand-ins for the MIDI engine's neighbours, shared by the MIDI tests, fuzz targets and
// benchmarks: a device with MIDI port counts and a runtime that counts kicks and answers every
// other slot with a constant. Kicks only count: the engine's locks are held while it kicks.
#pragma once

#include "driver/midi/IMidiPortCounts.h"
#include "driver/midi/MidiConfig.h"
#include "tests/driver/RuntimeStub.h"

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

class Runtime : public RuntimeStub {
public:
    BOOLEAN IsMidiActive() override { return midiActive; }
    NTSTATUS OnMidiQueued(ULONG64, ULONG64) override {
        ++kicks;
        return STATUS_SUCCESS;
    }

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
