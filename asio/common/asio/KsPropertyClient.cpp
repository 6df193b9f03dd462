// The kernel property wrappers of LumenoDriver: one per property and direction, each fixing the
// set, id, direction and sizes of its request.
#include "asio/common/asio/LumenoDriver.h"

#include <cstring>

namespace {

// The value a command sends; the kernel driver does not read it.
constexpr ULONG kCommandValue = 1;

} // namespace

// Both plain get-requests and set-requests end here; flags alone tells the direction, and data is
// the reply buffer for a get or the value for a set. The answer is KsPropertyCall's own, passed on
// unchanged.
bool LumenoDriver::Send(ULONG slot, const GUID& set, ULONG id, ULONG flags, void* data,
                        ULONG size) {
    // slot is unsigned, so this one test covers the whole range: 3 is the last slot let through,
    // and 4 returns false before slots[4] would be touched.
    if (slot >= kMaxInterfaces)
        return false;
    KSPROPERTY header{};
    header.Set = set;
    header.Id = id;
    header.Flags = flags;
    return KsPropertyCall(slots[slot].handle, &header, sizeof(header), data, size);
}

// Get-requests for one element of a list. The index travels in the request behind the property
// header, so the request size is that of UaIndexRequest, while data and size describe only the
// reply.
bool LumenoDriver::SendIndexed(ULONG slot, const GUID& set, ULONG id, ULONG index, void* data,
                               ULONG size) {
    if (slot >= kMaxInterfaces)
        return false;
    UaIndexRequest request{};
    request.Property.Set = set;
    request.Property.Id = id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Index = index;
    return KsPropertyCall(slots[slot].handle, &request, sizeof(request), data, size);
}

// Size must be that of the value data points to, because the pointer carries no type from here on.
bool LumenoDriver::SendSet(ULONG slot, const GUID& set, ULONG id, const void* data, ULONG size) {
    // The request's output buffer carries a set-request's value; the kernel driver only reads it.
    return Send(slot, set, id, KSPROPERTY_TYPE_SET, const_cast<void*>(data), size);
}

// The property set is fixed to KSPROPSETID_UsbAudioAsio, so an id from the device set must not be
// passed here.
bool LumenoDriver::SendCommand(ULONG slot, ULONG id) {
    ULONG value = kCommandValue;
    return SendSet(slot, KSPROPSETID_UsbAudioAsio, id, &value, sizeof(value));
}

bool LumenoDriver::KsGetDeviceInfo(ULONG slot, UaDeviceInfo* info) {
    return Send(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_INFO, KSPROPERTY_TYPE_GET,
                info, sizeof(*info));
}

bool LumenoDriver::KsGetDeviceVersion(ULONG slot, UaDeviceVersion* version) {
    return Send(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_VERSION, KSPROPERTY_TYPE_GET,
                version, sizeof(*version));
}

bool LumenoDriver::KsSetDeviceSampleRate(ULONG slot, ULONG rate) {
    return SendSet(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE, &rate,
                   sizeof(rate));
}

// The same property id serves KsSetDeviceSampleRate; only the direction flag tells the two
// requests apart.
bool LumenoDriver::KsGetDeviceSampleRate(ULONG slot, ULONG* rate) {
    return Send(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE,
                KSPROPERTY_TYPE_GET, rate, sizeof(*rate));
}

bool LumenoDriver::KsSetDeviceBufferSize(ULONG slot, ULONG frames) {
    return SendSet(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_BUFFER_SIZE, &frames,
                   sizeof(frames));
}

bool LumenoDriver::KsGetDeviceBufferSize(ULONG slot, ULONG* frames) {
    return Send(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_BUFFER_SIZE,
                KSPROPERTY_TYPE_GET, frames, sizeof(*frames));
}

bool LumenoDriver::KsSetDeviceNotifyEvent(ULONG slot, HANDLE event) {
    UaNotifyEvent data{};
    // A 64-bit build has 8-byte handles and fills Handle64; a 32-bit build has 4-byte handles and
    // fills Handle32. The record is zeroed first and sent whole in both cases.
    if constexpr (sizeof(HANDLE) == sizeof(ULONG64))
        data.Handle64 = reinterpret_cast<ULONG_PTR>(event);
    else
        data.Handle32 = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(event));
    return SendSet(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_NOTIFY_EVENT, &data,
                   sizeof(data));
}

// A command by nature, but it belongs to the device set, which SendCommand cannot address, so it
// sends the command value through SendSet itself.
bool LumenoDriver::KsClearDeviceNotifyEvent(ULONG slot) {
    ULONG value = kCommandValue;
    return SendSet(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR, &value,
                   sizeof(value));
}

bool LumenoDriver::KsGetDeviceSyncState(ULONG slot, ULONG* state) {
    return Send(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SYNC_STATE,
                KSPROPERTY_TYPE_GET, state, sizeof(*state));
}

bool LumenoDriver::KsGetSampleRateState(ULONG slot, UaSampleRateState* state) {
    return Send(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE,
                KSPROPERTY_TYPE_GET, state, sizeof(*state));
}

// entry only receives the reply; the wanted index goes out in the request, so nothing has to be
// filled in beforehand.
bool LumenoDriver::KsGetSampleRateEntry(ULONG slot, ULONG index, UaSampleRateEntry* entry) {
    return SendIndexed(slot, KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY,
                       index, entry, sizeof(*entry));
}

bool LumenoDriver::KsGetAsioClockSources(ULONG slot, UaClockSources* sources) {
    return Send(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_CLOCK_SOURCES,
                KSPROPERTY_TYPE_GET, sources, sizeof(*sources));
}

bool LumenoDriver::KsSetAsioClockSources(ULONG slot, const UaClockSources* sources) {
    return SendSet(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_CLOCK_SOURCES, sources,
                   sizeof(*sources));
}

// The record is instantiated for the build's pointer width, so its size follows the build and no
// choice between two handle fields is needed, unlike in KsSetDeviceNotifyEvent. The order counts:
// half0 must be the event of buffer half 0.
bool LumenoDriver::KsSetAsioEvents(ULONG slot, HANDLE half0, HANDLE half1) {
    UaAsioEventsT<ULONG_PTR> events{};
    events.Half[0] = reinterpret_cast<ULONG_PTR>(half0);
    events.Half[1] = reinterpret_cast<ULONG_PTR>(half1);
    return SendSet(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_EVENTS, &events,
                   sizeof(events));
}

bool LumenoDriver::KsClearAsioEvents(ULONG slot) {
    return SendCommand(slot, KSPROPERTY_UAASIO_EVENTS_CLEAR);
}

bool LumenoDriver::KsClearAsioInputBuffers(ULONG slot) {
    return SendCommand(slot, KSPROPERTY_UAASIO_INPUT_BUFFERS_CLEAR);
}

bool LumenoDriver::KsClearAsioOutputBuffers(ULONG slot) {
    return SendCommand(slot, KSPROPERTY_UAASIO_OUTPUT_BUFFERS_CLEAR);
}

bool LumenoDriver::KsSetAsioOutputReady(ULONG slot, ULONG half) {
    return SendSet(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_OUTPUT_READY, &half,
                   sizeof(half));
}

bool LumenoDriver::KsStartAsio(ULONG slot) {
    return SendCommand(slot, KSPROPERTY_UAASIO_START);
}

bool LumenoDriver::KsStopAsio(ULONG slot) {
    return SendCommand(slot, KSPROPERTY_UAASIO_STOP);
}

bool LumenoDriver::KsGetAsioStatus(ULONG slot, ULONG* status) {
    return Send(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_STATUS, KSPROPERTY_TYPE_GET,
                status, sizeof(*status));
}

bool LumenoDriver::KsGetAsioPosition(ULONG slot, UaAsioPosition* position) {
    return Send(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_POSITION, KSPROPERTY_TYPE_GET,
                position, sizeof(*position));
}

// Turns a driver-wide channel into its interface's handle and local number, then asks that
// interface. If handles[23] points to slot 1's handle and locals[23] is 3, slot 1 is asked for its
// channel 3.
bool LumenoDriver::GetChannelName(ULONG id, KernelDeviceHandle* const* handles, const LONG* locals,
                                  LONG channel, char* name, ULONG* group) {
    constexpr size_t kNameSize = sizeof(ASIOChannelInfo::name);
    // Cleared before any check, so every failing path leaves an empty string. The zeros also end
    // the name, since the copy loop below writes no terminator.
    if (name)
        std::memset(name, 0, kNameSize);
    // The range tests must come first, as they guard the read of handles[channel]. A null entry
    // there means that the map holds no such channel.
    if (channel < 0 || channel >= static_cast<LONG>(kMaxChannels) || !handles[channel])
        return false;
    // Built here and not by SendIndexed, because the map yields a handle and not a slot number.
    UaIndexRequest request{};
    request.Property.Set = KSPROPSETID_UsbAudioAsio;
    request.Property.Id = id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Index = static_cast<ULONG>(locals[channel]);
    // The reply lands in a local record, so a failed call leaves the caller's name empty and its
    // group untouched.
    UaAsioChannelName record{};
    if (!KsPropertyCall(*handles[channel], &request, sizeof(request), &record, sizeof(record)))
        return false;
    if (name) {
        // Stops at the first zero unit, at the end of the record's name or one byte short of the
        // caller's buffer, whichever comes first. Only the low byte survives: 0x00E9 becomes 0xE9,
        // but 0x20AC becomes 0xAC.
        for (size_t i = 0; i + 1 < kNameSize && i < UaAsioChannelNameLength && record.Name[i]; ++i)
            name[i] = static_cast<char>(record.Name[i] & 0xFF);
    }
    // name and group are each optional; a caller may pass null for the one it does not need.
    if (group)
        *group = record.Group;
    return true;
}

// The property id, handle table and local-number table must all be of the same direction, or the
// name of another channel comes back.
bool LumenoDriver::KsGetInputChannelName(LONG channel, char* name, ULONG* group) {
    return GetChannelName(KSPROPERTY_UAASIO_INPUT_CHANNEL_NAME, inputHandle, inputLocal, channel,
                          name, group);
}

bool LumenoDriver::KsGetOutputChannelName(LONG channel, char* name, ULONG* group) {
    return GetChannelName(KSPROPERTY_UAASIO_OUTPUT_CHANNEL_NAME, outputHandle, outputLocal, channel,
                          name, group);
}

// A question put as a set-request: no data comes back, and success itself is the answer. False
// therefore covers a refused rate as well as a closed or invalid slot.
bool LumenoDriver::KsCanAsioSampleRate(ULONG slot, ULONG rate) {
    return SendSet(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_CAN_SAMPLE_RATE, &rate,
                   sizeof(rate));
}

bool LumenoDriver::KsGetAsioLatencies(ULONG slot, UaAsioLatencies* latencies) {
    return Send(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_LATENCIES, KSPROPERTY_TYPE_GET,
                latencies, sizeof(*latencies));
}

bool LumenoDriver::KsGetAsioBufferSizeRange(ULONG slot, UaAsioBufferSizeRange* range) {
    return Send(slot, KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE,
                KSPROPERTY_TYPE_GET, range, sizeof(*range));
}
