// The 8-word MIDI configuration of a device: its MIDI port layout as the device produces it and
// the MIDI engine, the runtime and the MIDI client manager keep copies of it. Pointer words point
// into the device's own tables, which live as long as the device; a copy is taken whole.
#pragma once

#include "platform/base/Types.h"

struct MidiConfig {
    LONG generation = -1;                      // the product index; -1 = none yet
    ULONG inputCount = 0;                      // input ports
    const WCHAR* const* inputNames = nullptr;  // one name per input port
    const LONG* inputJackIds = nullptr;        // per input port; negative = an external jack
    ULONG outputCount = 0;                     // output ports
    const WCHAR* const* outputNames = nullptr; // one name per output port
    const LONG* outputJackIds = nullptr;       // per output port; negative = an external jack
    const ULONG* outputPacingRates = nullptr;  // per output port, bytes per second; 0 = unpaced
};
