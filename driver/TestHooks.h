// Hooks through which tests steer and watch the driver from outside. Nothing in the driver sets
// them, so without a test they are empty and the driver behaves as shipped.
//
// Layouts: the streaming engine takes a new configuration only while the device is not
// configured, and the product itself has no inputs, channel groups or external MIDI ports. A test
// that needs such a device installs its layouts before the device boots (or powers up): the
// device's stream and MIDI layout look-ups then return copies of them, generation included, in
// place of the product tables. The tables the layouts point to must outlive the devices using
// them.
//
// Transport description: the product's selects only its own streaming interfaces (playback and
// MIDI), and the runtime refuses to stream when the selected interfaces' channels differ from the
// stream layout's. A test whose layout has inputs installs, with it, a description that also
// selects the device's capture interfaces; the device hands it to the runtime in place of the
// product's. It must outlive the devices using it.
#pragma once

#include "driver/engine/StreamConfig.h"
#include "driver/midi/MidiConfig.h"
#include "driver/usb/UsbProductRecord.h"

// Null: the product tables again.
void SetTestStreamLayout(const StreamConfig* layout);
void SetTestMidiLayout(const MidiConfig* layout);
const StreamConfig* TestStreamLayout();
const MidiConfig* TestMidiLayout();
void SetTestProductRecord(const UsbProductRecord* record);
const UsbProductRecord* TestProductRecord();

// Transport mode: the product's runtime programs and reads the device's rate as mode 1 does. A
// test of another mode (2 to 5) installs it before the device is added, whose runtime takes it
// at construction. 0: the product's mode again.
void SetTestTransportMode(ULONG mode);
ULONG TestTransportMode();

// Clock sources: the product has its internal clock alone. A test that needs a device with
// external clocks installs their names, the first the internal clock's, and their type codes
// (the first word of each source's information record; 0 for the internal clock, null for all
// 0): the device lists and counts them, describes each, and takes a change to any of them. It
// must outlive the devices using it. Null: the product's.
struct TestClockSources {
    const char* const* names;
    ULONG count;
    const ULONG* types;
};
void SetTestClockSources(const TestClockSources* sources);
const TestClockSources* TestClockSourceList();

class UsbAudioDevice;

// Called for each lifecycle call the device context makes on a product device: "Start",
// "Configure" and "SetState" (with its state; 0 for the others). Null: none.
using DeviceCallHook = void (*)(UsbAudioDevice* device, const char* call, ULONG argument);
void SetDeviceCallHook(DeviceCallHook hook);
void ReportDeviceCall(UsbAudioDevice* device, const char* call, ULONG argument);

// Called by a MIDI capture pin's drain work item as it starts (listed false) and once it has
// found its pin still open, just before it drains the pin (listed true). Null: none.
using MidiDrainHook = void (*)(bool listed);
void SetMidiDrainHook(MidiDrainHook hook);
void ReportMidiDrain(bool listed);
