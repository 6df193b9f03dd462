/*
 * Keeps one process-wide slot for each test override or hook, with null or 0 meaning that none is
 * installed. Device code reads the slots through the getters or calls the report functions, which
 * do nothing while their slot is empty. Only pointers are stored, so whatever a test installs must
 * stay alive until it is replaced and no reader still uses it.
 */
#include "driver/TestHooks.h"

#include <atomic>

namespace {

std::atomic<const StreamConfig*> streamLayout{nullptr};
std::atomic<const MidiConfig*> midiLayout{nullptr};
std::atomic<const UsbProductRecord*> productRecord{nullptr};
// Set this before constructing a device, because ProductDevice reads it only in its constructor.
std::atomic<ULONG> transportMode{0};
std::atomic<const TestClockSources*> clockSources{nullptr};
std::atomic<DeviceCallHook> callHook{nullptr};
std::atomic<MidiDrainHook> drainHook{nullptr};

} // namespace

void SetTestStreamLayout(const StreamConfig* layout) {
    streamLayout.store(layout);
}

void SetTestMidiLayout(const MidiConfig* layout) {
    midiLayout.store(layout);
}

const StreamConfig* TestStreamLayout() {
    return streamLayout.load();
}

const MidiConfig* TestMidiLayout() {
    return midiLayout.load();
}

void SetTestProductRecord(const UsbProductRecord* record) {
    productRecord.store(record);
}

const UsbProductRecord* TestProductRecord() {
    return productRecord.load();
}

void SetTestTransportMode(ULONG mode) {
    transportMode.store(mode);
}

ULONG TestTransportMode() {
    return transportMode.load();
}

void SetTestClockSources(const TestClockSources* sources) {
    clockSources.store(sources);
}

const TestClockSources* TestClockSourceList() {
    return clockSources.load();
}

void SetDeviceCallHook(DeviceCallHook hook) {
    callHook.store(hook);
}

void ReportDeviceCall(UsbAudioDevice* device, const char* call, ULONG argument) {
    // One load serves both the check and the call, so clearing the slot in between cannot cause a
    // null call.
    if (DeviceCallHook hook = callHook.load())
        hook(device, call, argument);
}

void SetMidiDrainHook(MidiDrainHook hook) {
    drainHook.store(hook);
}

void ReportMidiDrain(bool listed) {
    if (MidiDrainHook hook = drainHook.load())
        hook(listed);
}
