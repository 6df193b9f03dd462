// A MIDI engine with its client manager over stand-in neighbours, two ports each way, for the
// MIDI fuzz targets; and a reader of the fuzz input.
#pragma once

#include "driver/midi/MidiClientManager.h"
#include "driver/midi/UsbMidiEngine.h"
#include "fuzz/FuzzCheck.h"
#include "tests/driver/midi/MidiStubs.h"

#include <cstdlib>

namespace FuzzMidi {

class Input {
public:
    Input(const BYTE* data, size_t size) : data(data), size(size) {}
    bool Empty() const { return at >= size; }
    BYTE Byte() { return at < size ? data[at++] : 0; }
    const BYTE* Take(size_t n, size_t* taken) {
        *taken = n < size - at ? n : size - at;
        const BYTE* p = data + at;
        at += *taken;
        return p;
    }

private:
    const BYTE* data;
    size_t size;
    size_t at = 0;
};

struct Rig {
    MidiStubs::PortTables tables;
    MidiStubs::Device device{2, 2};
    MidiStubs::Runtime runtime;
    UsbMidiEngine engine{&device, &runtime};
    MidiClientManager manager{&engine};

    Rig() { engine.SetPortConfig(tables.Config(1, 2, 2)); }
};

} // namespace FuzzMidi
