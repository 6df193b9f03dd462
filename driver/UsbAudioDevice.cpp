/*
 * Turns the device's operations into calls on the runtime and its engines, and keeps the state
 * that lies between them. Configure lets the runtime go first, then selects the internal clock,
 * puts the rate back, names the MIDI ports and tells the listener. Stream configurations pass a
 * generation check and reach the engine as a copy under the spin lock; the listener hears of them
 * after its release. The sync update compares the device's rate with the engine's and reports what
 * differs from the last update; the timer and GetSyncState share it, one caller at a time.
 */
#include "driver/UsbAudioDevice.h"

#include "driver/ProductIdentity.h"
#include "driver/QueuedLock.h"
#include "driver/TestHooks.h"
#include "platform/nt/Time.h"

#include <cstring>

UsbAudioDevice::UsbAudioDevice(IDeviceContext* owner, const WCHAR* keyPath)
    : owner(owner), syncTimer(owner, SyncPeriodMs, SyncTimerCallback, this) {
    KeInitializeSpinLock(&lock);
    // The member array has one element more than the limit and starts zeroed, so a key path cut at
    // 256 characters is still terminated.
    for (ULONG i = 0; keyPath != nullptr && i < DeviceKeyPathChars && keyPath[i] != 0; ++i)
        this->keyPath[i] = keyPath[i];
}

UsbAudioDevice::~UsbAudioDevice() {
    // The timer's callback carries a bare pointer to this object, so it must not fire once the
    // members are gone.
    syncTimer.Stop();
}

void UsbAudioDevice::SyncTimerCallback(PVOID context) {
    static_cast<UsbAudioDevice*>(context)->UpdateSyncIfExternal();
}

ULONG UsbAudioDevice::FunctionIndex() {
    return ProductIndexByLookup(GetProductId());
}

// Lifecycle.

void UsbAudioDevice::SetListener(UsbAudioDeviceListener* newListener) {
    listener.store(newListener);
}

NTSTATUS UsbAudioDevice::Start(PCM_RESOURCE_LIST) {
    ReportDeviceCall(this, "Start", 0);
    return GetRuntime()->Start();
}

NTSTATUS UsbAudioDevice::Configure() {
    UsbDeviceRuntime* runtime = GetRuntime();
    const NTSTATUS status = runtime->Configure();
    // Stored before the failure return, so a failed reconfiguration also clears the flag that an
    // earlier success set.
    started.store(NT_SUCCESS(status));
    if (!NT_SUCCESS(status))
        return status;

    StreamConfig config;
    runtime->Engine().GetStreamConfig(&config);
    // A layout without channels, such as product entries 1 and 2, skips the clock and rate steps
    // but still gets its port names and the listener's call.
    if (config.inputChannels != 0 || config.outputChannels != 0) {
        LONG generation = 0;
        ULONG index = 0;
        // Read before the clock is touched, so that the same index can be set again after it.
        runtime->Engine().GetRateIndex(&generation, &index);
        // A changed selection makes the product's SetClockSource select the internal clock, tell
        // the listener and stop the sync timer.
        selectedSource.store(~0u);
        if (NT_SUCCESS(SetClockSource(InternalClock))) {
            runtime->SetRateIndex(generation, index);
        } else {
            // The clock could not be selected. The marker stored above must not remain, or
            // HasExternalClock would keep answering true; the rate is then set first and the clock
            // tried once more, its result ignored.
            selectedSource.store(InternalClock);
            if (NT_SUCCESS(runtime->SetRateIndex(generation, index)))
                SetClockSource(InternalClock);
        }
    }
    NameMidiPorts();
    // Loaded once into a local, so the null test and the call see the same pointer even if
    // SetListener runs in between.
    if (UsbAudioDeviceListener* l = listener.load())
        l->OnRequestEvent();
    return status;
}

void UsbAudioDevice::NameMidiPorts() {
    // Each port is named after the function; the product adds no per-port suffix.
    const WCHAR* name = GetProductNameW();
    // GetMidiLayout hands out pointers to these two arrays, so a layout fetched before this step
    // shows the names too. At most 255 characters are copied, which leaves room for the
    // terminator.
    for (WCHAR* port : {inputPortName, outputPortName}) {
        ULONG i = 0;
        for (; i + 1 < MidiPortNameChars && name[i] != 0; ++i)
            port[i] = name[i];
        port[i] = 0;
    }
}

void UsbAudioDevice::SetState(ULONG state) {
    ReportDeviceCall(this, "SetState", state);
    GetRuntime()->Stop(state);
    syncTimer.Stop();
    started.store(false);
}

BOOLEAN UsbAudioDevice::IsStarted() {
    return started.load();
}

// Counts, configurations and identity.

void UsbAudioDevice::GetAudioCounts(ULONG* first, ULONG* second) {
    *first = 4;
    *second = 0;
}

void UsbAudioDevice::GetMidiPortCounts(ULONG* inputs, ULONG* outputs) {
    // A test's MIDI layout brings its own ports.
    if (const MidiConfig* test = TestMidiLayout()) {
        *inputs = test->inputCount;
        *outputs = test->outputCount;
        return;
    }
    *inputs = 1;
    *outputs = 1;
}

NTSTATUS UsbAudioDevice::GetStreamConfig(StreamConfig* config) {
    return GetRuntime()->Engine().GetStreamConfig(config);
}

void UsbAudioDevice::GetMidiPortList(MidiConfig* config) {
    GetRuntime()->MidiEngine().GetPortList(config);
}

ULONG64 UsbAudioDevice::GetInterruptTime() {
    return KeQueryInterruptTime();
}

USHORT UsbAudioDevice::GetVendorId() {
    return GetRuntime()->GetVendorId();
}

USHORT UsbAudioDevice::GetProductId() {
    return GetRuntime()->GetProductId();
}

ULONG UsbAudioDevice::GetTransferDelay() {
    return GetRuntime()->GetTransferDelay();
}

void UsbAudioDevice::SetTransferDelay(ULONG frames) {
    GetRuntime()->SetTransferDelay(frames);
}

NTSTATUS UsbAudioDevice::GetFirmwareVersion(ULONG* major, ULONG* minor, ULONG* build,
                                            ULONG* fourth) {
    return GetRuntime()->GetFirmwareVersion(1, major, minor, build, fourth);
}

NTSTATUS UsbAudioDevice::ControlRequestIn(void* request, void* buffer) {
    return GetRuntime()->ClassRequestIn(request, buffer);
}

NTSTATUS UsbAudioDevice::ControlRequestOut(void* request, void* buffer) {
    return GetRuntime()->ClassRequestOut(request, buffer);
}

BOOLEAN UsbAudioDevice::IsHighSpeed() {
    return GetRuntime()->IsHighSpeed();
}

// Options this product does not have.

NTSTATUS UsbAudioDevice::SetDeviceOption(ULONG) {
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS UsbAudioDevice::PrepareRateChange(ULONG) {
    return STATUS_UNSUCCESSFUL;
}

BOOLEAN UsbAudioDevice::GetBlockFlag() {
    return blockFlag;
}

HRESULT UsbAudioDevice::SetTimedOption(BOOLEAN, ULONG) {
    return E_FAIL;
}

HRESULT UsbAudioDevice::GetReservedOption(ULONG* value) {
    *value = 0;
    return E_NOTIMPL;
}

NTSTATUS UsbAudioDevice::GetBlock1024(void* buffer) {
    if (buffer != nullptr)
        std::memset(buffer, 0, 1024);
    return STATUS_SUCCESS;
}

ULONG UsbAudioDevice::GetMaxPacketFrames() {
    return MaxPacketFrames;
}

// Rates and clock.

BOOLEAN UsbAudioDevice::HasExternalClock() {
    return selectedSource.load() != InternalClock;
}

ULONG UsbAudioDevice::GetSampleRate() {
    return GetRuntime()->GetSampleRate();
}

ULONG UsbAudioDevice::GetRateIndex(LONG* generation) {
    ULONG index = 0;
    GetRuntime()->Engine().GetRateIndex(generation, &index);
    return index;
}

BOOLEAN UsbAudioDevice::IsRateSupported(ULONG rate) {
    IsoStreamEngine& engine = GetRuntime()->Engine();
    // With no running client and the internal clock, the rate is free and each configured rate
    // counts as supported. Otherwise it is settled, and only the engine's current rate does.
    if (!engine.HasRunningClients() && !HasExternalClock()) {
        StreamConfig config;
        engine.GetStreamConfig(&config);
        for (ULONG i = 0; i < config.rateCount; ++i) {
            if (config.rates[i] == rate)
                return TRUE;
        }
        return FALSE;
    }
    LONG generation = 0;
    ULONG index = 0;
    return engine.GetRateIndex(&generation, &index) == rate;
}

ULONG UsbAudioDevice::NearestRateIndex(const ULONG* rates, ULONG count, ULONG rate) {
    // The empty list must be caught first, because the next test already reads rates[0].
    if (count == 0 || rate <= rates[0])
        return 0;
    if (rate >= rates[count - 1])
        return count - 1;
    // The rate now lies strictly between the first and last entries, so the last entry ends the
    // search without a bounds test. This holds only for an ascending list.
    ULONG i = 1;
    while (rates[i] < rate)
        ++i;
    if (rates[i] == rate)
        return i;
    // In {44100, 48000, 96000}, 45000 stops at index 1 and is 900 from the lower rate against
    // 3000, giving 0; 72000 is 24000 from both neighbours, and the tie gives the lower index, 1.
    return rate - rates[i - 1] <= rates[i] - rate ? i - 1 : i;
}

ULONG UsbAudioDevice::FindNearestRate(ULONG rate, LONG* generation) {
    StreamConfig config;
    GetRuntime()->Engine().GetStreamConfig(&config);
    *generation = config.generation;
    // The index and the generation come from the same copy of the configuration, so the caller can
    // pass them on as a matching pair.
    return NearestRateIndex(config.rates, config.rateCount, rate);
}

ULONG UsbAudioDevice::GetSyncState() {
    // While another update is under way this one returns at once, and the state read next is the
    // last one stored.
    UpdateSyncState();
    return lastSyncState.load();
}

ULONG UsbAudioDevice::GetStatusWord() {
    return lastSyncState.load();
}

void UsbAudioDevice::UpdateSyncIfExternal() {
    if (HasExternalClock())
        UpdateSyncState();
}

void UsbAudioDevice::UpdateSyncState() {
    if (!HasExternalClock()) {
        // The listener is not told here, and the last rates stay as they were, so the next update
        // under an external clock compares with those older rates.
        lastSyncState.store(1);
        return;
    }
    // A non-zero former value means that an update is already running. This also stops recursion:
    // a listener that asks for the sync state from within its callback gets the stored one.
    if (syncBusy.exchange(1) != 0)
        return;
    UsbDeviceRuntime* runtime = GetRuntime();
    IsoStreamEngine& engine = runtime->Engine();
    LONG generation = 0;
    ULONG engineIndex = 0;
    const ULONG engineRate = engine.GetRateIndex(&generation, &engineIndex);
    ULONG deviceRate = 0;
    bool valid = false;
    // When the device cannot be asked, its clock is taken as valid. The rate is then the
    // transport's effective one while streaming, else the engine's own, which compares as in sync
    // if it is a configured rate.
    if (!NT_SUCCESS(runtime->QueryDeviceRate(&deviceRate, &valid))) {
        valid = true;
        deviceRate =
            runtime->Transport().IsStreaming() ? runtime->Transport().EffectiveRate() : engineRate;
    }
    StreamConfig config;
    engine.GetStreamConfig(&config);
    // Rounding to a configured rate keeps small deviations from counting as a mismatch. With
    // {44100, 48000}, a device rate of 47998 becomes 48000: state 1 if the engine runs at 48000,
    // state 2 if it runs at 44100.
    const ULONG nearestIndex = NearestRateIndex(config.rates, config.rateCount, deviceRate);
    const ULONG nearestRate = config.rateCount != 0 ? config.rates[nearestIndex] : 0;
    ULONG state = nearestRate != engineRate ? 2 : 1;
    // An invalid clock overrides the comparison, whatever rate was read with it.
    if (!valid)
        state = 0;

    // Each exchange stores the new value and yields the old one to compare. The last rates start
    // at 0, so the first update that finds a non-zero nearest rate is reported as a change.
    const ULONG previousState = lastSyncState.exchange(state);
    const ULONG previousNearest = lastNearestRate.exchange(nearestRate);
    const ULONG previousDeviceRate = lastDeviceRate.exchange(deviceRate);
    UsbAudioDeviceListener* l = listener.load();
    if (state != previousState || nearestRate != previousNearest) {
        if (l != nullptr) {
            UaClockSourceState clock;
            GetClockSourceState(&clock);
            l->OnDeviceChanged(clock, state, GetSampleRate());
        }
        // The engine follows the clock to its new nearest rate only while the runtime is not
        // configured. A configured one keeps its rate, and state 2 tells the listener of a
        // mismatch.
        if (nearestRate != previousNearest && !runtime->IsConfigured())
            engine.SetRateIndex(&config.generation, nearestIndex);
    } else if (deviceRate != previousDeviceRate && l != nullptr) {
        // The device's rate moved but still rounds to the same configured rate, as from 47998 to
        // 48001 with 48000 nearest.
        l->OnStateChanged();
    }
    // Every path past the exchange above must get here. A return in between would leave the flag
    // set and turn all later updates under an external clock away.
    syncBusy.store(0);
}

// Configurations.

HRESULT UsbAudioDevice::ApplyStreamConfig(const StreamConfig& config) {
    if (config.rateCount > 1)
        return E_INVALIDARG;
    // 1 is the answer for an unchanged generation. It passes SUCCEEDED as well, so a separate flag
    // records whether the engine took anything.
    HRESULT result = 1;
    bool applied = false;
    {
        QueuedLock guard(lock);
        if (config.generation != generationInUse) {
            previousGeneration = generationInUse;
            generationInUse = config.generation;
            IsoStreamEngine& engine = GetRuntime()->Engine();
            StreamConfig copy = config;
            result = engine.SetStreamConfig(&copy);
            // The substitute gets a generation of its own, added unsigned so that it wraps without
            // signed overflow: 0 becomes 0x7FFFFFFF and 1 becomes 0x80000000, a negative LONG.
            // generationInUse keeps the caller's number, so offering the same configuration again
            // returns 1.
            if (result == IsoStreamEngine::RingFailed) {
                // The rings could not be had: a configuration without channels instead.
                copy.generation =
                    static_cast<LONG>(static_cast<ULONG>(config.generation) + 0x7FFFFFFFu);
                copy.outputChannels = 0;
                copy.hostPlaybackChannels = 0;
                copy.outputGroupCount = 0;
                copy.playbackSubStreamCount = 0;
                copy.inputChannels = 0;
                copy.hostCaptureChannels = 0;
                copy.inputGroupCount = 0;
                copy.captureSubStreamCount = 0;
                result = engine.SetStreamConfig(&copy);
            }
            applied = SUCCEEDED(result);
        }
    }
    // The substitute without channels counts as applied too, so the listener also hears of that.
    if (applied) {
        if (UsbAudioDeviceListener* l = listener.load())
            l->OnTopologyChanged();
    }
    return result;
}

HRESULT UsbAudioDevice::ApplyMidiConfig(const MidiConfig& config) {
    QueuedLock guard(lock);
    // Recorded without a comparison: unlike a stream configuration, one with the same generation
    // goes to the engine again.
    midiGeneration = config.generation;
    return GetRuntime()->MidiEngine().SetPortConfig(config);
}

// Mixer, meters and keep-streaming.

HRESULT UsbAudioDevice::CopyMixerCells(UaMixerMatrix* record, bool toMatrix) {
    // Only rows and columns inside the record's 64 x 64 cells are addressed.
    if (ULONG64{record->FirstRow} + record->RowCount > UaMatrixSize ||
        ULONG64{record->FirstColumn} + record->ColumnCount > UaMatrixSize)
        return STATUS_UNSUCCESSFUL;
    // The check above adds in 64 bits, so a first row of 0xFFFFFFFF with a count of 1 is refused
    // instead of wrapping to 0.
    IsoStreamEngine& engine = GetRuntime()->Engine();
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG r = 0; r < record->RowCount; ++r) {
        const ULONG row = record->FirstRow + r;
        // Cells sit in the record at their matrix position, not packed from the start: first row 2
        // and first column 3 begin at Cells[2][3].
        Gain* cells = &record->Cells[row][record->FirstColumn];
        const HRESULT status =
            toMatrix ? engine.SetMatrixRow(row, record->FirstColumn, record->ColumnCount, cells)
                     : engine.GetMatrixRow(row, record->FirstColumn, record->ColumnCount, cells);
        // A failing row does not end the loop. The remaining rows are still copied, so a failure
        // may leave part of the block transferred.
        if (FAILED(status))
            result = STATUS_UNSUCCESSFUL;
    }
    return result;
}

NTSTATUS UsbAudioDevice::GetMixerCells(UaMixerMatrix* record) {
    return CopyMixerCells(record, false);
}

NTSTATUS UsbAudioDevice::SetMixerCells(const UaMixerMatrix* record) {
    // The shared copy takes a writable record because the other direction fills it.
    return CopyMixerCells(const_cast<UaMixerMatrix*>(record), true);
}

NTSTATUS UsbAudioDevice::GetInputPeaks(ULONG* peaks) {
    // The caller's buffer must hold UaPeakCount words. Clearing it first makes the entries that
    // the engine does not fill read 0.
    std::memset(peaks, 0, UaPeakCount * sizeof(ULONG));
    ULONG count = UaPeakCount;
    return FAILED(GetRuntime()->Engine().GetInputPeaks(peaks, &count)) ? STATUS_UNSUCCESSFUL
                                                                       : STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::GetOutputPeaks(ULONG* peaks) {
    std::memset(peaks, 0, UaPeakCount * sizeof(ULONG));
    ULONG count = UaPeakCount;
    return FAILED(GetRuntime()->Engine().GetOutputPeaks(peaks, &count)) ? STATUS_UNSUCCESSFUL
                                                                        : STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::GetKeepStreaming(BOOLEAN* keep) {
    UCHAR value = 0;
    // On failure the caller's flag is left unwritten.
    if (FAILED(GetRuntime()->Engine().GetKeepStreaming(&value)))
        return STATUS_UNSUCCESSFUL;
    *keep = value != 0;
    return STATUS_SUCCESS;
}

NTSTATUS UsbAudioDevice::SetKeepStreaming(BOOLEAN keep) {
    return FAILED(GetRuntime()->Engine().SetKeepStreaming(keep ? 1 : 0)) ? STATUS_UNSUCCESSFUL
                                                                         : STATUS_SUCCESS;
}
