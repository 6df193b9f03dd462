#include "driver/ProductDevice.h"

#include "driver/ProductIdentity.h"
#include "driver/TestHooks.h"

#include <cstring>

namespace {

// Interfaces 1 and 2 in setting 1; explicit feedback read and never fatal.
constexpr UsbProductRecord kProductRecord = {0, 16, {0, 1, 1, 0, 0, 0, 0, 0}, 1, 1};

} // namespace

ProductDevice::ProductDevice(IDeviceContext* owner, const WCHAR* keyPath)
    : UsbAudioDevice(owner, keyPath), runtime(this, TransportMode, MinStartIntervalMs) {}

ProductDevice::~ProductDevice() {
    SyncTimer().Stop();
}

NTSTATUS ProductDevice::Configure() {
    ReportDeviceCall(this, "Configure", 0);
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
    sources->Count = 1;
    UaClockSourceEntry& entry = sources->Entries[0];
    entry = {};
    entry.Index = InternalClock;
    entry.IsCurrent = selected == InternalClock ? 1 : 0;
    std::strcpy(entry.Name, "Internal");
    return selected;
}

NTSTATUS ProductDevice::SetClockSource(ULONG source) {
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    if (source != SelectedClockSource() && source == InternalClock) {
        result = STATUS_SUCCESS;
        SelectClockSource(InternalClock);
        if (UsbAudioDeviceListener* l = Listener()) {
            UaClockSourceState clock;
            GetClockSourceState(&clock);
            l->OnDeviceChanged(clock, GetStatusWord(), runtime.GetSampleRate());
        }
    }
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
