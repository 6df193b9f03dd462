// The device property set of the control filter: the device's identity, version, rates, clock,
// mixer, meters and the handle's notification event.
#include "driver/ControlFilter.h"
#include "driver/KsDeviceContext.h"
#include "driver/QueuedLock.h"

#include <algorithm>
#include <cstring>

namespace {

// Answers come from the USB device, the audio client manager or the handle's ASIO channel, and the
// first two are reached through the filter's context. AnyDevice, StartedDevice and Answer are the
// common steps: find a device in the state the request needs, then tie the returned byte count to
// the status. A rate change passes through the ASIO channel, the client manager and the ASIO
// buffer sizes in that order, and then raises a device event. The notification event is the state
// kept in the filter itself, guarded by eventLock and released by the clear request.
constexpr ULONG kDriverVersion[5] = {7, 0, 0, 3503, 0};
// Stands for no index in LockedIndex; a real one is below rateCount.
constexpr ULONG kNotLocked = 0xFFFFFFFF;

ULONG ReadUlong(PVOID data) {
    ULONG value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

void WriteUlong(PVOID data, ULONG value) {
    std::memcpy(data, &value, sizeof value);
}

// The index of `rate` in the configuration's rate list, or rateCount when it is not there.
ULONG RateIndexOf(const StreamConfig& config, ULONG rate) {
    // With rates 44100, 48000 and 96000, asking for 48000 gives 1 and asking for 88200 gives 3,
    // the count. Callers must therefore test the result against rateCount before using it as an
    // index.
    ULONG i = 0;
    while (i < config.rateCount && config.rates[i] != rate)
        ++i;
    return i;
}

// The jack codes of the first `count` (at most 36) channels of a direction.
void CopyJackCodes(ULONG* out, const ULONG* codes, ULONG count) {
    // Without a code list the output is left alone, so GetInfo reports the zeros it started with.
    if (codes == nullptr)
        return;
    for (ULONG c = 0; c < std::min(count, UaInfoMaxChannels); ++c)
        out[c] = codes[c];
}

} // namespace

// The device may be present but not started; use this only for requests that do not need it
// running. Null means no context or no device.
UsbAudioDevice* ControlFilter::AnyDevice() {
    return context != nullptr ? context->Device() : nullptr;
}

// Null covers three cases alike: no context, a device that is not started, and no device.
UsbAudioDevice* ControlFilter::StartedDevice() {
    return context != nullptr && context->IsDeviceStarted() ? context->Device() : nullptr;
}

// A failed request must report zero bytes, or stale buffer content would count as an answer. With
// a ULONG result, success gives 4 and STATUS_UNSUCCESSFUL gives 0.
NTSTATUS ControlFilter::Answer(PIRP irp, ULONG bytes, NTSTATUS status) {
    irp->IoStatus.Information = NT_SUCCESS(status) ? bytes : 0;
    return status;
}

NTSTATUS ControlFilter::GetInfo(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    StreamConfig config;
    device->GetStreamConfig(&config);
    UaDeviceInfo info{};
    info.InputChannels = config.hostCaptureChannels;
    info.OutputChannels = config.hostPlaybackChannels;
    info.ProductId = device->GetProductId();
    info.One = 1;
    info.ProductValueA = device->GetProductValueA();
    const char* name = device->GetProductNameA();
    // The copy stops one byte short of the field, and the record was zeroed, so a long name is cut
    // but still terminated.
    std::strncpy(info.ProductName, name, sizeof info.ProductName - 1);
    CopyJackCodes(info.InputJackCodes, config.inputJackCodes, info.InputChannels);
    CopyJackCodes(info.OutputJackCodes, config.outputJackCodes, info.OutputChannels);
    info.ProductValueB = device->GetProductValueB();
    // Entries past the channel counts are left as the caller sent them.
    auto* out = static_cast<UaDeviceInfo*>(data);
    // The record goes out in pieces: everything before the jack codes, then the used entries of
    // each list, then the last field. One copy of the whole structure would overwrite the unused
    // entries with zeros.
    std::memcpy(out, &info, offsetof(UaDeviceInfo, InputJackCodes));
    // The reported channel counts are not capped, but the copies must be, since each list has room
    // for only UaInfoMaxChannels entries.
    const ULONG inputs = std::min(info.InputChannels, UaInfoMaxChannels);
    const ULONG outputs = std::min(info.OutputChannels, UaInfoMaxChannels);
    // With 2 input channels this writes 8 bytes and leaves the other entries of the list
    // untouched.
    std::memcpy(out->InputJackCodes, info.InputJackCodes, inputs * sizeof(ULONG));
    std::memcpy(out->OutputJackCodes, info.OutputJackCodes, outputs * sizeof(ULONG));
    out->ProductValueB = info.ProductValueB;
    return Answer(irp, sizeof(UaDeviceInfo));
}

NTSTATUS ControlFilter::GetVersion(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // The driver version is a constant, but the firmware half comes from the device, so the whole
    // request needs it started.
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaDeviceVersion version{};
    std::memcpy(version.Driver, kDriverVersion, sizeof version.Driver);
    device->GetFirmwareVersion(&version.Firmware[0], &version.Firmware[1], &version.Firmware[2],
                               &version.Firmware[3]);
    std::memcpy(data, &version, sizeof version);
    return Answer(irp, sizeof version);
}

NTSTATUS ControlFilter::GetStreaming(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // The client manager knows about streaming, so no device check is made here.
    AudioClientManager* clients = context != nullptr ? context->AudioClients() : nullptr;
    if (clients == nullptr)
        return STATUS_UNSUCCESSFUL;
    WriteUlong(data, clients->IsStreaming() ? 1 : 0);
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::SetReserved11(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaTimedOption option;
    std::memcpy(&option, data, sizeof option);
    // The device's answer is not passed on: this product refuses the option.
    device->SetTimedOption(option.Flag != 0, option.Value);
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::GetSyncState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG state = device->GetSyncState();
    // Only 1 and 2 are passed on; any other state, such as 3, is reported as 0.
    WriteUlong(data, state == 1 || state == 2 ? state : 0);
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::GetSampleRate(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    WriteUlong(data, device->GetSampleRate());
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::SetSampleRate(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    AudioClientManager* clients = context != nullptr ? context->AudioClients() : nullptr;
    if (device == nullptr || clients == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG rate = ReadUlong(data);
    StreamConfig config;
    // The rate list and its generation come from one snapshot, and the index found below is valid
    // only for that list.
    clients->GetStreamConfig(&config);
    const ULONG index = RateIndexOf(config, rate);
    NTSTATUS result = STATUS_UNSUCCESSFUL;
    // The rate must be both in the list and accepted by the device; failing either test skips the
    // change and keeps the failure status.
    if (index < config.rateCount && device->IsRateSupported(rate)) {
        asio.OnSampleRateChanged(rate);
        // The generation goes along with the index so that the manager can tell which list the
        // index refers to. It is a local copy because the call takes a pointer.
        LONG generation = config.generation;
        // The manager returns a rate, not a status, so only the very rate asked for counts as
        // success. The ASIO buffer sizes are updated only then.
        if (clients->SelectRate(&generation, index) == rate) {
            result = STATUS_SUCCESS;
            context->UpdateAsioBufferSizes(rate);
        }
    }
    // Raised after a refused or failed change too; only the early return above skips it. The
    // context cannot be null here, since the client manager was obtained from it.
    context->RaiseDeviceEvent();
    return result;
}

NTSTATUS ControlFilter::GetBufferSize(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // Read from the handle's own channel, so it works with neither a device nor a context; the set
    // below does need a context.
    WriteUlong(data, asio.GetBufferSize());
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::SetBufferSize(PIRP, PKSIDENTIFIER, PVOID data) {
    if (context == nullptr)
        return STATUS_UNSUCCESSFUL;
    return asio.SetBufferSize(ReadUlong(data));
}

NTSTATUS ControlFilter::SetNotifyEvent(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // A 32-bit client sends a 4-byte handle, a 64-bit one an 8-byte handle.
    UaNotifyEvent record;
    std::memcpy(&record, data, sizeof record);
    const ULONG64 value = IoIs32bitProcess(irp) ? record.Handle32 : record.Handle64;
    const auto handle = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
    {
        // The handle is recorded before the reference is tried: after a failed reference a
        // second registration fails too, until the clear.
        QueuedLock guard(eventLock);
        if (notifyHandle != nullptr)
            return STATUS_UNSUCCESSFUL;
        notifyHandle = handle;
    }
    PVOID event = nullptr;
    // UserMode makes the object manager check the handle against the caller's own rights, and the
    // type argument rejects handles to anything but events. EVENT_MODIFY_STATE is the access
    // needed to signal it. The reference keeps the event alive even if the client closes its
    // handle.
    const NTSTATUS status = ObReferenceObjectByHandle(
        handle, EVENT_MODIFY_STATE, *ExEventObjectType, UserMode, &event, nullptr);
    if (NT_SUCCESS(status)) {
        // The pointer is stored only once it carries a reference, which ClearNotifyEvent later
        // gives back. After a failure it stays null while the handle remains recorded.
        QueuedLock guard(eventLock);
        notifyEvent = event;
    }
    return status;
}

NTSTATUS ControlFilter::ClearNotifyEvent(PIRP, PKSIDENTIFIER, PVOID) {
    PVOID event = nullptr;
    {
        QueuedLock guard(eventLock);
        // Taking the pointer and clearing both fields under one lock means that two clears at once
        // cannot release the same reference twice. The release itself follows outside the lock.
        event = notifyEvent;
        notifyEvent = nullptr;
        notifyHandle = nullptr;
    }
    // Null when nothing was registered or the reference had failed; the clear still succeeds and
    // frees the slot for a new registration.
    if (event != nullptr)
        ObDereferenceObject(event);
    return STATUS_SUCCESS;
}

// Accepted and ignored, so a client that sends it sees no error.
NTSTATUS ControlFilter::SetHostMode(PIRP, PKSIDENTIFIER, PVOID) {
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::GetClockSource(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaClockSourceState state;
    const NTSTATUS status = device->GetClockSourceState(&state);
    // The local state is uninitialized until the device fills it, so a failed query must not copy
    // it out.
    if (NT_SUCCESS(status))
        std::memcpy(data, &state, sizeof state);
    return Answer(irp, sizeof state, status);
}

NTSTATUS ControlFilter::SetClockSource(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaClockSourceState wanted;
    std::memcpy(&wanted, data, sizeof wanted);
    UaClockSourceState current;
    // The device's present state is the yardstick for the request. A client should read the record
    // with the get, change Selected and send it back, because FirstWord has to match and only
    // Selected is applied.
    const NTSTATUS status = device->GetClockSourceState(&current);
    if (!NT_SUCCESS(status))
        return status;
    // A request that does not describe this device's clocks changes nothing.
    if (current.FirstWord != wanted.FirstWord)
        return STATUS_UNSUCCESSFUL;
    return device->SetClockSource(wanted.Selected);
}

NTSTATUS ControlFilter::GetClockSourceInfo(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The index is not checked here; the device's status decides whether it names a clock source.
    const ULONG index = reinterpret_cast<UaIndexRequest*>(request)->Index;
    UaClockSourceInfo info;
    const NTSTATUS status = device->GetClockSourceInfo(index, &info);
    if (NT_SUCCESS(status))
        std::memcpy(data, &info, sizeof info);
    return Answer(irp, sizeof info, status);
}

NTSTATUS ControlFilter::GetSampleRateState(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    AudioClientManager* clients = context != nullptr ? context->AudioClients() : nullptr;
    if (device == nullptr || clients == nullptr)
        return STATUS_UNSUCCESSFUL;
    StreamConfig config;
    ULONG current = 0;
    // One call delivers the configuration and the current index together, so the index belongs to
    // the list reported with it.
    if (!context->ConfigSnapshot(&config, &current))
        return STATUS_UNSUCCESSFUL;
    UaSampleRateState state{};
    state.Generation = static_cast<ULONG>(config.generation);
    state.RateCount = config.rateCount;
    state.LockedIndex = kNotLocked;
    // While streaming, the rate is fixed at the current one, whatever else the device supports.
    if (clients->IsStreaming()) {
        state.LockedIndex = current;
    } else if (config.rateCount >= 2) {
        ULONG supported = 0;
        ULONG only = 0;
        for (ULONG i = 0; i < config.rateCount; ++i) {
            if (device->IsRateSupported(config.rates[i])) {
                ++supported;
                only = i;
            }
        }
        if (supported == 1)
            state.LockedIndex = only;
    }
    state.SelectedIndex = current;
    // The ASIO rate belongs to no single handle, and it overrides the current index when it is
    // listed and supported. With current at 0 and an ASIO rate found at index 2, SelectedIndex
    // becomes 2; an unlisted rate yields rateCount and leaves 0 in place.
    const ULONG asioRate = AsioClientChannel::GlobalSampleRate();
    const ULONG asioIndex = RateIndexOf(config, asioRate);
    if (asioIndex < config.rateCount && device->IsRateSupported(asioRate))
        state.SelectedIndex = asioIndex;
    std::memcpy(data, &state, sizeof state);
    return Answer(irp, sizeof state);
}

NTSTATUS ControlFilter::GetSampleRateEntry(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    AudioClientManager* clients = context != nullptr ? context->AudioClients() : nullptr;
    if (StartedDevice() == nullptr || clients == nullptr)
        return STATUS_UNSUCCESSFUL;
    const ULONG index = reinterpret_cast<UaIndexRequest*>(request)->Index;
    StreamConfig config;
    clients->GetStreamConfig(&config);
    // With three rates, indexes 0 to 2 are valid and 3 is refused, so a client can count up until
    // the request fails.
    if (index >= config.rateCount)
        return STATUS_UNSUCCESSFUL;
    // The generation is returned with each entry so that a client reading the list one by one can
    // notice that it changed between calls.
    const UaSampleRateEntry entry{static_cast<ULONG>(config.generation), index,
                                  config.rates[index]};
    std::memcpy(data, &entry, sizeof entry);
    return Answer(irp, sizeof entry);
}

NTSTATUS ControlFilter::SetReserved16(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    return device->SetDeviceOption(ReadUlong(data));
}

NTSTATUS ControlFilter::GetFlag17(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    // With no started device the answer is 0 and the request succeeds; GetHighSpeed and
    // GetReserved20 behave the same way.
    WriteUlong(data, device != nullptr && device->GetBlockFlag() ? 1 : 0);
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::GetHighSpeed(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    WriteUlong(data, device != nullptr && device->IsHighSpeed() ? 1 : 0);
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::GetReserved19(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The device writes straight into the request buffer with no local record between, so the
    // item's minimum data size must cover a whole UaBlock1024. The mixer and peak requests below
    // depend on their minimums in the same way.
    return Answer(irp, sizeof(UaBlock1024), device->GetBlock1024(data));
}

NTSTATUS ControlFilter::GetReserved20(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    // Starts at zero because the device's status is ignored: if the call writes nothing, the
    // client reads 0.
    ULONG value = 0;
    // Success even when the device does not implement the option.
    if (device != nullptr)
        device->GetReservedOption(&value);
    WriteUlong(data, value);
    return Answer(irp, sizeof(ULONG));
}

NTSTATUS ControlFilter::GetMixerMatrix(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The device call runs first, as an argument, and its status decides whether Answer reports
    // the full matrix or zero bytes.
    return Answer(irp, sizeof(UaMixerMatrix),
                  device->GetMixerCells(static_cast<UaMixerMatrix*>(data)));
}

NTSTATUS ControlFilter::SetMixerMatrix(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The cells are read in place from the request buffer, which must hold a complete
    // UaMixerMatrix.
    return device->SetMixerCells(static_cast<const UaMixerMatrix*>(data));
}

NTSTATUS ControlFilter::GetInputPeaks(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The peaks are handed over as a plain ULONG array, while the returned count is that of the
    // UaPeaks record.
    return Answer(irp, sizeof(UaPeaks), device->GetInputPeaks(static_cast<ULONG*>(data)));
}

NTSTATUS ControlFilter::GetOutputPeaks(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    return Answer(irp, sizeof(UaPeaks), device->GetOutputPeaks(static_cast<ULONG*>(data)));
}

NTSTATUS ControlFilter::GetKeepStreaming(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    BOOLEAN keep = FALSE;
    const NTSTATUS status = device->GetKeepStreaming(&keep);
    // The caller's value is written only on success; a failed query leaves it unchanged and
    // returns zero bytes.
    if (NT_SUCCESS(status))
        WriteUlong(data, keep ? 1 : 0);
    return Answer(irp, sizeof(ULONG), status);
}

NTSTATUS ControlFilter::SetKeepStreaming(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = StartedDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Any nonzero value turns the option on, so 1 and 2 mean the same.
    return device->SetKeepStreaming(ReadUlong(data) != 0);
}
