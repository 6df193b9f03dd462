/*
 * Fits the general USB audio device to one product by supplying its layouts, clock list and
 * transport record. Test clock sources and a test product record are looked up at each call and
 * replace the built-in ones, while the test transport mode counts only during construction. The
 * base class keeps the selected clock; the code here decides which changes to accept.
 */
#include "driver/ProductDevice.h"

#include "driver/ProductIdentity.h"
#include "driver/TestHooks.h"

#include <algorithm>
#include <cstring>

namespace {

// Interfaces 1 and 2 in setting 1; explicit feedback read and never fatal.
constexpr UsbProductRecord kProductRecord = {0, 16, {0, 1, 1, 0, 0, 0, 0, 0}, 1, 1};

} // namespace

ProductDevice::ProductDevice(IDeviceContext* owner, const WCHAR* keyPath)
    : UsbAudioDevice(owner, keyPath),
      runtime(this, TestTransportMode() != 0 ? TestTransportMode() : TransportMode,
              MinStartIntervalMs) {}

ProductDevice::~ProductDevice() {
    SyncTimer().Stop();
}

NTSTATUS ProductDevice::Configure() {
    ReportDeviceCall(this, "Configure", 0);
    // A product ID missing from the table yields index 0, so such a device gets entry 0's layout.
    const ULONG productIndex = ProductIndexByScan(runtime.GetProductId());
    StreamConfig streamLayout;
    GetStreamLayout(productIndex, &streamLayout);
    MidiConfig midiLayout;
    GetMidiLayout(0, &midiLayout);
    ApplyStreamConfig(streamLayout);
    ApplyMidiConfig(midiLayout);
    runtime.Engine().SetStartDelayMs(StartDelayMs);
    return UsbAudioDevice::Configure();
}

const WCHAR* ProductDevice::GetHardwareId() {
    return ProductHardwareId;
}

ULONG ProductDevice::GetClockSources(UaClockSources* sources) {
    const ULONG selected = SelectedClockSource();
    const TestClockSources* test = TestClockSourceList();
    const ULONG count = std::min<ULONG>(test != nullptr ? test->count : 1, UaMaxClockSources);
    sources->Count = count;
    for (ULONG i = 0; i < count; ++i) {
        UaClockSourceEntry& entry = sources->Entries[i];
        entry = {};
        entry.Index = i;
        entry.IsCurrent = selected == i ? 1 : 0;
        const char* name = test != nullptr ? test->names[i] : "Internal";
        // The entry was zeroed above, so copying at most one byte less than the field keeps a long
        // name terminated.
        std::strncpy(entry.Name, name, sizeof entry.Name - 1);
    }
    return selected;
}

NTSTATUS ProductDevice::SetClockSource(ULONG source) {
    // The product takes its internal clock only; a test's device any clock it lists.
    const TestClockSources* test = TestClockSourceList();
    const bool listed = source == InternalClock || (test != nullptr && source < test->count);
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    // Selecting the current source again fails without notifying the listener. With 0 selected and
    // three test sources, 2 is accepted, but 0 and 3 are refused.
    if (source != SelectedClockSource() && listed) {
        result = STATUS_SUCCESS;
        SelectClockSource(source);
        if (UsbAudioDeviceListener* l = Listener()) {
            UaClockSourceState clock;
            GetClockSourceState(&clock);
            l->OnDeviceChanged(clock, GetStatusWord(), runtime.GetSampleRate());
        }
    }
    // Reached after a refused change too, so the timer follows whichever source is in force.
    if (SelectedClockSource() != InternalClock)
        SyncTimer().Start(0);
    else
        SyncTimer().Stop();
    return result;
}

const UsbProductRecord* ProductDevice::GetProductTable() {
    if (const UsbProductRecord* test = TestProductRecord())
        return test;
    return &kProductRecord;
}
