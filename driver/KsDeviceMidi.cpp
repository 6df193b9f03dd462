// The device context's MIDI side: the MIDI filter factories made at each start and the walks over
// the open MIDI filters' pins. The MIDI filters come with their factories; until those exist the
// device offers none, so no MIDI pin can run or be listed.
#include "driver/KsDeviceContext.h"

NTSTATUS KsDeviceContext::CreateMidiFactories() {
    return STATUS_SUCCESS;
}

bool KsDeviceContext::IsMidiPinRunning() {
    return false;
}

bool KsDeviceContext::IsAnyMidiPinOf(PKSPIN) {
    return false;
}
