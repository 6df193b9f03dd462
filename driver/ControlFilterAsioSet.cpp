// The ASIO set of the control filter: the handle's ASIO channel (buffers, events, start and stop,
// output-ready, status, position, WAIT) and what an ASIO host asks of the device (clock sources,
// channel names, rates, latencies, buffer sizes).
#include "driver/ControlFilter.h"
#include "driver/KsDeviceContext.h"

#include <cstring>

namespace {

// Each entry of the item table names a static handler, which passes the request to the
// ControlFilter member of the same name through Forward. Most members first ask for a started
// device, or for any device at all, then copy the payload between the request buffer and a local
// record and leave the work to the filter's asio channel or the device. Mapped buffers, events and
// the running state are held by that channel, so the members keep nothing between calls. Members
// that return data set the byte count through Answer; the wait request sets it by hand before the
// IRP goes to the channel.
constexpr ULONG kHeader = sizeof(KSPROPERTY);
constexpr ULONG kIndexed = sizeof(UaIndexRequest);

// The initializer is positional: get handler, least request size, least data size, then set
// handler. A null handler tells KS that the property does not support that direction.
#define ASIO_GET(id, handler, request, data)                                                       \
    { id, ControlFilter::handler, request, data, nullptr, nullptr, 0, nullptr, nullptr, 0 }
#define ASIO_SET(id, handler, request, data)                                                       \
    { id, nullptr, request, data, ControlFilter::handler, nullptr, 0, nullptr, nullptr, 0 }
// Both directions share one data minimum, so a get and a set of the same property must use a
// record of the same size.
#define ASIO_GET_SET(id, get, set, request, data)                                                  \
    { id, ControlFilter::get, request, data, ControlFilter::set, nullptr, 0, nullptr, nullptr, 0 }

// Copies instead of dereferencing, so the request buffer needs no particular alignment. The
// table's minimum of sizeof(ULONG) guarantees the four bytes read here.
ULONG ValueOf(PVOID data) {
    ULONG value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

// The data length of the request being handled.
ULONG DataLength(PIRP irp) {
    // KS carries property data in the output buffer for sets as well as gets, so this is also the
    // length of what a client sent.
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.OutputBufferLength;
}

// A buffer list of either width: 164 bytes carry 4-byte addresses, 328 bytes 8-byte ones.
AsioBufferRequest DecodeBufferList(PVOID data, ULONG length) {
    AsioBufferRequest list{};
    // The length alone picks the layout, not the bitness of the caller. A length of 164 up to 327
    // takes the narrow branch and any bytes past 164 are ignored; from 328 on the wide one is
    // read. The table's minimum is the narrow size, so the smaller copy cannot run past the data.
    if (length >= sizeof(UaAsioBufferList64)) {
        UaAsioBufferList64 wide;
        std::memcpy(&wide, data, sizeof wide);
        std::copy(std::begin(wide.Buffers), std::end(wide.Buffers), list.addresses);
        list.bytesPerHalf = wide.BytesPerHalf;
    } else {
        UaAsioBufferList32 narrow;
        std::memcpy(&narrow, data, sizeof narrow);
        std::copy(std::begin(narrow.Buffers), std::end(narrow.Buffers), list.addresses);
        list.bytesPerHalf = narrow.BytesPerHalf;
    }
    return list;
}

// A 32-bit client's value arrives zero-extended: 0x80000010 stays 0x80000010 in a 64-bit handle
// and is not sign-extended.
HANDLE AsHandle(ULONG64 value) {
    return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(value));
}

} // namespace

// The sizes are minimums that KS checks before it calls a handler, which is why the members copy
// their records without testing the length. The buffer lists use the 32-bit size so that both
// widths get through, while the events entry asks for two 8-byte handles even from a 32-bit
// client. Changing a record read by a member means changing its minimum here too.
const KSPROPERTY_ITEM ControlFilter::AsioItems[AsioItemCount] = {
    ASIO_GET_SET(KSPROPERTY_UAASIO_CLOCK_SOURCES, GetClockSourcesHandler, SetClockSourcesHandler,
                 kHeader, sizeof(UaClockSources)),
    ASIO_GET(KSPROPERTY_UAASIO_RUNNING, GetRunningHandler, kHeader, sizeof(ULONG)),
    ASIO_GET_SET(KSPROPERTY_UAASIO_RESERVED2, GetReserved2Handler, SetReserved2Handler, kHeader,
                 sizeof(ULONG)),
    ASIO_SET(KSPROPERTY_UAASIO_INPUT_BUFFERS, SetInputBuffersHandler, kHeader,
             sizeof(UaAsioBufferList32)),
    ASIO_SET(KSPROPERTY_UAASIO_OUTPUT_BUFFERS, SetOutputBuffersHandler, kHeader,
             sizeof(UaAsioBufferList32)),
    ASIO_SET(KSPROPERTY_UAASIO_EVENTS, SetEventsHandler, kHeader, sizeof(UaAsioEventsT<ULONG64>)),
    ASIO_SET(KSPROPERTY_UAASIO_EVENTS_CLEAR, ClearEventsHandler, kHeader, sizeof(ULONG)),
    ASIO_SET(KSPROPERTY_UAASIO_INPUT_BUFFERS_CLEAR, ClearInputBuffersHandler, kHeader,
             sizeof(ULONG)),
    ASIO_SET(KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR, ClearOutputBuffersHandler, kHeader,
             sizeof(ULONG)),
    ASIO_SET(KSPROPERTY_UAASIO_OUTPUT_READY, SetOutputReadyHandler, kHeader, sizeof(ULONG)),
    ASIO_SET(KSPROPERTY_UAASIO_START, SetStartHandler, kHeader, sizeof(ULONG)),
    ASIO_SET(KSPROPERTY_UAASIO_STOP, SetStopHandler, kHeader, sizeof(ULONG)),
    ASIO_GET(KSPROPERTY_UAASIO_STATUS, GetStatusHandler, kHeader, sizeof(ULONG)),
    ASIO_GET(KSPROPERTY_UAASIO_WAIT, GetWaitHandler, kHeader, sizeof(KSPROPERTY)),
    ASIO_SET(KSPROPERTY_UAASIO_WAIT_RELEASE, SetWaitReleaseHandler, kHeader, sizeof(ULONG)),
    ASIO_GET(KSPROPERTY_UAASIO_POSITION, GetPositionHandler, kHeader, sizeof(UaAsioPosition)),
    ASIO_GET(KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME, GetInputChannelNameHandler, kIndexed,
             sizeof(UaAsioChannelName)),
    ASIO_GET(KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME, GetOutputChannelNameHandler, kIndexed,
             sizeof(UaAsioChannelName)),
    ASIO_SET(KSPROPERTY_UAASIO_CAN_SAMPLE_RATE, SetCanSampleRateHandler, kHeader, sizeof(ULONG)),
    ASIO_GET(KSPROPERTY_UAASIO_LATENCIES, GetLatenciesHandler, kHeader, sizeof(UaAsioLatencies)),
    ASIO_GET(KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE, GetBufferSizeRangeHandler, kHeader,
             sizeof(UaAsioBufferSizeRange)),
};

#undef ASIO_GET
#undef ASIO_SET
#undef ASIO_GET_SET

// KS calls a plain function without an object, so each static handler hands Forward a pointer to
// the member to run. The pasted name ties the pair together: a table entry for GetStatusHandler
// needs a member called GetStatus.
#define ASIO_HANDLER(Member)                                                                       \
    NTSTATUS ControlFilter::Member##Handler(PIRP irp, PKSIDENTIFIER request, PVOID data) {         \
        return Forward(irp, request, data, &ControlFilter::Member);                                \
    }

ASIO_HANDLER(GetClockSources)
ASIO_HANDLER(SetClockSources)
ASIO_HANDLER(GetRunning)
ASIO_HANDLER(GetReserved2)
ASIO_HANDLER(SetReserved2)
ASIO_HANDLER(SetInputBuffers)
ASIO_HANDLER(SetOutputBuffers)
ASIO_HANDLER(SetEvents)
ASIO_HANDLER(ClearEvents)
ASIO_HANDLER(ClearInputBuffers)
ASIO_HANDLER(ClearOutputBuffers)
ASIO_HANDLER(SetOutputReady)
ASIO_HANDLER(SetStart)
ASIO_HANDLER(SetStop)
ASIO_HANDLER(GetStatus)
ASIO_HANDLER(GetWait)
ASIO_HANDLER(SetWaitRelease)
ASIO_HANDLER(GetPosition)
ASIO_HANDLER(GetInputChannelName)
ASIO_HANDLER(GetOutputChannelName)
ASIO_HANDLER(SetCanSampleRate)
ASIO_HANDLER(GetLatencies)
ASIO_HANDLER(GetBufferSizeRange)

#undef ASIO_HANDLER

void ControlFilter::RecordOwner(PIRP irp) {
    // The file object stands for the open handle the request came through, so ownership goes by
    // handle, not by process or thread.
    asio.SetOwner(IoGetCurrentIrpStackLocation(irp)->FileObject);
}

NTSTATUS ControlFilter::GetClockSources(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // Any device will do here, so clock sources can be read and set before the device is started.
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The device fills the entries it has; the rest stay as the caller gave them.
    UaClockSources sources;
    std::memcpy(&sources, data, sizeof sources);
    device->GetClockSources(&sources);
    std::memcpy(data, &sources, sizeof sources);
    // The count is the size of the whole record, however many entries the device filled.
    return Answer(irp, sizeof sources);
}

NTSTATUS ControlFilter::SetClockSources(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The index field of the first entry.
    ULONG source;
    // Only this one ULONG of the payload is used, although the table demands a complete
    // UaClockSources.
    std::memcpy(&source, static_cast<BYTE*>(data) + offsetof(UaClockSources, Entries),
                sizeof source);
    return device->SetClockSource(source);
}

NTSTATUS ControlFilter::GetRunning(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // Asks only the channel, so the request succeeds with no device present.
    const ULONG running = asio.IsRunning() ? 1 : 0;
    std::memcpy(data, &running, sizeof running);
    return Answer(irp, sizeof running);
}

// The property keeps its place in the table, but both its get and its set fail without touching
// the data.
NTSTATUS ControlFilter::GetReserved2(PIRP, PKSIDENTIFIER, PVOID) {
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilter::SetReserved2(PIRP, PKSIDENTIFIER, PVOID) {
    return STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilter::SetInputBuffers(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The owner is recorded before the mapping is tried, so it is set even when the mapping then
    // fails.
    RecordOwner(irp);
    return asio.MapInputBuffers(DecodeBufferList(data, DataLength(irp)));
}

NTSTATUS ControlFilter::SetOutputBuffers(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    RecordOwner(irp);
    return asio.MapOutputBuffers(DecodeBufferList(data, DataLength(irp)));
}

NTSTATUS ControlFilter::SetEvents(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    RecordOwner(irp);
    // Pointer-sized handles: at offsets 0 and 4 from a 32-bit client, 0 and 8 from a 64-bit one.
    if (IoIs32bitProcess(irp)) {
        UaAsioEventsT<ULONG> events;
        std::memcpy(&events, data, sizeof events);
        return asio.SetEvents(AsHandle(events.Half[0]), AsHandle(events.Half[1]));
    }
    UaAsioEventsT<ULONG64> events;
    std::memcpy(&events, data, sizeof events);
    return asio.SetEvents(AsHandle(events.Half[0]), AsHandle(events.Half[1]));
}

// The table demands four data bytes, but their value is not read here, nor by the buffer clears,
// start, stop and wait release.
NTSTATUS ControlFilter::ClearEvents(PIRP irp, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    RecordOwner(irp);
    asio.ClearEvents();
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::ClearInputBuffers(PIRP, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    return asio.UnmapInputBuffers();
}

NTSTATUS ControlFilter::ClearOutputBuffers(PIRP, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    return asio.UnmapOutputBuffers();
}

NTSTATUS ControlFilter::SetOutputReady(PIRP, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    return asio.OutputReady(ValueOf(data));
}

NTSTATUS ControlFilter::SetStart(PIRP, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    // The channel's status goes back unchanged, so a start it refuses reaches the host as a failed
    // request.
    return asio.Start();
}

NTSTATUS ControlFilter::SetStop(PIRP, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    return asio.Stop();
}

NTSTATUS ControlFilter::GetStatus(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Called once and kept in a local, so the caller gets exactly the bits this call took.
    const ULONG bits = asio.TakeStatus();
    std::memcpy(data, &bits, sizeof bits);
    return Answer(irp, sizeof bits);
}

NTSTATUS ControlFilter::GetWait(PIRP irp, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    // Once Wait has the IRP, nothing here touches it again, so the count must be set first. It is
    // zero because the request returns a status and no data, whatever buffer the client passed.
    irp->IoStatus.Information = 0;
    return asio.Wait(irp);
}

NTSTATUS ControlFilter::SetWaitRelease(PIRP, PKSIDENTIFIER, PVOID) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    asio.WaitRelease();
    // Reported whether or not a request was waiting.
    return STATUS_SUCCESS;
}

NTSTATUS ControlFilter::GetPosition(PIRP irp, PKSIDENTIFIER, PVOID data) {
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    const UaAsioPosition position = asio.GetPosition();
    std::memcpy(data, &position, sizeof position);
    return Answer(irp, sizeof position);
}

NTSTATUS ControlFilter::GetInputChannelName(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    UaAsioChannelName name;
    // The flag picks the direction: true for inputs here, false in GetOutputChannelName. The index
    // sits behind the property header, and the kIndexed minimum in the table guarantees that it is
    // there.
    const NTSTATUS status =
        asio.GetChannelName(true, reinterpret_cast<UaIndexRequest*>(request)->Index, &name);
    // The local record starts uninitialized, so it may be copied out only after success. On
    // failure the caller's buffer stays as it was and Answer reports zero bytes.
    if (NT_SUCCESS(status))
        std::memcpy(data, &name, sizeof name);
    return Answer(irp, sizeof name, status);
}

NTSTATUS ControlFilter::GetOutputChannelName(PIRP irp, PKSIDENTIFIER request, PVOID data) {
    UaAsioChannelName name;
    const NTSTATUS status =
        asio.GetChannelName(false, reinterpret_cast<UaIndexRequest*>(request)->Index, &name);
    if (NT_SUCCESS(status))
        std::memcpy(data, &name, sizeof name);
    return Answer(irp, sizeof name, status);
}

NTSTATUS ControlFilter::SetCanSampleRate(PIRP, PKSIDENTIFIER, PVOID data) {
    UsbAudioDevice* device = AnyDevice();
    if (device == nullptr)
        return STATUS_UNSUCCESSFUL;
    // A question put as a set: the rate travels in as data and the status alone is the answer. A
    // host sending 48000 gets success only if the device supports that rate.
    return device->IsRateSupported(ValueOf(data)) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS ControlFilter::GetLatencies(PIRP irp, PKSIDENTIFIER, PVOID data) {
    UaAsioLatencies latencies{};
    // The channel is asked without a device check, so any refusal comes from its status.
    const NTSTATUS status = asio.GetLatencies(&latencies);
    if (NT_SUCCESS(status))
        std::memcpy(data, &latencies, sizeof latencies);
    return Answer(irp, sizeof latencies, status);
}

NTSTATUS ControlFilter::GetBufferSizeRange(PIRP irp, PKSIDENTIFIER, PVOID data) {
    // Unlike the latencies, the size range is given only while the device is started.
    if (StartedDevice() == nullptr)
        return STATUS_UNSUCCESSFUL;
    UaAsioBufferSizeRange range{};
    const NTSTATUS status = asio.GetBufferSizeRange(&range);
    if (NT_SUCCESS(status))
        std::memcpy(data, &range, sizeof range);
    return Answer(irp, sizeof range, status);
}
