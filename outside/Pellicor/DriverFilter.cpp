/*
 * Turns parameter IDs into kernel streaming property requests on one device handle, and the
 * driver's records into Variants. Open comes first: it arms both events or closes the handle
 * again, and Close undoes whatever part of that was done. Get, Set and GetAt build a request and
 * end in Send, which fails without a handle, so reads and writes on a closed filter come back as
 * kRefused. Read picks the request for one ID, ReadAll gathers the F+k range for comparing, and
 * Write takes only the three parameters a client may change.
 */
#include "outside/Pellicor/DriverFilter.h"

#include "driver/UsbAudioProtocol.h"
#include "platform/ks/user/KsUser.h"
#include "platform/win32/Events.h"
#include "platform/win32/Handles.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace pellicor {

using VX::Variant;
using VX::VariantType;

namespace {

// Lists read from the driver stop at this many entries, whatever count it reports.
constexpr ULONG kMaxListEntries = 64;
// Reads of the rate list that disagree with its state's generation before the reading fails.
constexpr int kRateSnapshotTries = 4;

// An ID below kFirstDeviceParam wraps to a huge offset and matches no case in the switches: -2
// becomes 4294967294, which Read and Write answer with kRefused.
std::uint32_t OffsetOf(std::int32_t id) {
    return static_cast<std::uint32_t>(id) - static_cast<std::uint32_t>(kFirstDeviceParam);
}

// F+0 and F+1: words 3 (the driver's build) and 5 (the firmware's first) of the nine.
Variant VersionWord(const UaDeviceVersion& version, std::uint32_t offset) {
    // Any offset other than kVersionBuild gives the firmware word, so callers must pass only the
    // two version offsets.
    return IntValue(static_cast<std::int32_t>(offset == kVersionBuild ? version.Driver[3]
                                                                      : version.Firmware[0]));
}

Variant List(const std::vector<Variant>& elements) {
    Variant list;
    list.SetElements(elements.data(), static_cast<ULONG>(elements.size()));
    return list;
}

} // namespace

// A wait that returns for an auto-reset event also consumes it, and signals that arrive while it
// is set merge into one wake-up. That loses nothing for the device event, since a refresh reads
// every parameter. A failed CreateEventW leaves a null handle, which Open refuses.
DriverFilter::DriverFilter()
    : m_deviceEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      m_notifyEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

DriverFilter::~DriverFilter() {
    // The driver is told to drop both events before their handles are closed below.
    Close();
    if (m_deviceEvent)
        CloseHandle(m_deviceEvent);
    if (m_notifyEvent)
        CloseHandle(m_notifyEvent);
}

bool DriverFilter::Open(const std::u16string& path) {
    // Any earlier handle goes first, so a failed Open also leaves the previous filter closed.
    Close();
    if (!m_deviceEvent || !m_notifyEvent || path.empty())
        return false;
    // A signal left from the previous handle would wake the watch at once, and an old notification
    // would be taken for the loss of the device just opened.
    ResetEvent(m_deviceEvent);
    ResetEvent(m_notifyEvent);
    // Opened without FILE_FLAG_OVERLAPPED, so the DeviceIoControl calls on this handle return only
    // when their request has finished.
    m_handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (m_handle == INVALID_HANDLE_VALUE)
        return false;
    m_eventEnabled = EnableDeviceEvent();
    UaNotifyEvent notify{};
    notify.Handle64 = reinterpret_cast<ULONG_PTR>(m_notifyEvent);
    // The notification request is skipped when the device event could not be enabled. The two
    // flags then tell Close exactly which of them to undo.
    m_notifySet = m_eventEnabled && Set(KSPROPSETID_UsbAudioDevice,
                                        KSPROPERTY_UADEVICE_NOTIFY_EVENT, &notify, sizeof(notify));
    if (!m_notifySet) {
        Close();
        return false;
    }
    return true;
}

bool DriverFilter::EnableDeviceEvent() {
    KSEVENT request{};
    request.Set = KSEVENTSETID_UsbAudioDevice;
    request.Id = KSEVENT_UA_CHANGED;
    request.Flags = KSEVENT_TYPE_ENABLE;
    // Kept in a member because Close passes the same record to IOCTL_KS_DISABLE_EVENT to name the
    // event being disabled; it must stay in place and unchanged until then.
    m_eventData = KSEVENTDATA{};
    m_eventData.NotificationType = KSEVENTF_EVENT_HANDLE;
    m_eventData.EventHandle.Event = m_deviceEvent;
    DWORD returned = 0;
    return DeviceIoControl(m_handle, IOCTL_KS_ENABLE_EVENT, &request, sizeof(request), &m_eventData,
                           sizeof(m_eventData), &returned, nullptr) != FALSE;
}

void DriverFilter::Close() {
    // Makes Close repeatable: Open, the destructor and the owner may each call it without knowing
    // whether a handle is open.
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    // The driver keeps the notification event until it is cleared, even past the close.
    if (m_notifySet) {
        ULONG unused = 0;
        Set(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_NOTIFY_EVENT_CLEAR, &unused,
            sizeof(unused));
    }
    if (m_eventEnabled) {
        DWORD returned = 0;
        DeviceIoControl(m_handle, IOCTL_KS_DISABLE_EVENT, &m_eventData, sizeof(m_eventData),
                        nullptr, 0, &returned, nullptr);
    }
    // Both requests above need the handle, so it is closed after them. Their results are ignored:
    // a device that has gone may refuse them, and the handle must be closed all the same.
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_eventEnabled = m_notifySet = false;
}

// The data buffer goes in the output position for sets as well as gets, as kernel streaming
// property requests expect. The returned size is not checked, so fields the driver does not fill
// keep the zeros their callers initialised them with.
bool DriverFilter::Send(const void* request, ULONG requestSize, void* data, ULONG size) {
    if (m_handle == INVALID_HANDLE_VALUE)
        return false;
    DWORD returned = 0;
    return DeviceIoControl(m_handle, IOCTL_KS_PROPERTY, const_cast<void*>(request), requestSize,
                           data, size, &returned, nullptr) != FALSE;
}

bool DriverFilter::Property(const GUID& set, ULONG id, ULONG flags, void* data, ULONG size) {
    KSPROPERTY request{};
    request.Set = set;
    request.Id = id;
    request.Flags = flags;
    return Send(&request, sizeof(request), data, size);
}

// The index travels in the request beside the KSPROPERTY, so the data buffer receives just that
// one entry.
bool DriverFilter::GetAt(ULONG id, ULONG index, void* data, ULONG size) {
    UaIndexRequest request{};
    request.Property.Set = KSPROPSETID_UsbAudioDevice;
    request.Property.Id = id;
    request.Property.Flags = KSPROPERTY_TYPE_GET;
    request.Index = index;
    return Send(&request, sizeof(request), data, size);
}

// The version is thrown away; the request only shows that the driver still responds through this
// handle.
bool DriverFilter::Answers() {
    UaDeviceVersion version{};
    return Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_VERSION, &version, sizeof(version));
}

bool DriverFilter::ReadVersion(std::int32_t id, Variant& out) {
    UaDeviceVersion version{};
    if (!Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_VERSION, &version, sizeof(version)))
        return false;
    out = VersionWord(version, OffsetOf(id));
    return true;
}

bool DriverFilter::ReadBufferSizeRange(Variant& out) {
    UaAsioBufferSizeRange range{};
    if (!Get(KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_BUFFER_SIZE_RANGE, &range, sizeof(range)))
        return false;
    // The list is minimum, maximum, granularity. A granularity of 0, or one that is negative after
    // the cast, is reported as -1: 64, 2048 and 0 give {64, 2048, -1}, while a granularity of 32
    // stays 32.
    const auto granularity = static_cast<std::int32_t>(range.Granularity);
    out = ListValue({IntValue(static_cast<std::int32_t>(range.Minimum)),
                     IntValue(static_cast<std::int32_t>(range.Maximum)),
                     IntValue(granularity < 1 ? -1 : granularity)});
    return true;
}

// State and entries come from separate requests, so the rates can change in between. Each entry's
// generation is compared with the state's: if the state says 7 and an entry says 8, the elements
// gathered so far are dropped and the state is read again. A failed request ends the reading at
// once, without another try.
bool DriverFilter::ReadSampleRates(Variant& out) {
    for (int attempt = 0; attempt < kRateSnapshotTries; ++attempt) {
        UaSampleRateState state{};
        if (!Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE_STATE, &state,
                 sizeof(state)))
            return false;
        // The two indexes lead the list, so rate i stands at element i + 2. With no rates the list
        // is just these two.
        std::vector<Variant> elements{IntValue(static_cast<std::int32_t>(state.SelectedIndex)),
                                      IntValue(static_cast<std::int32_t>(state.LockedIndex))};
        bool consistent = true;
        for (ULONG i = 0; i < state.RateCount && i < kMaxListEntries && consistent; ++i) {
            UaSampleRateEntry entry{};
            if (!GetAt(KSPROPERTY_UADEVICE_SAMPLE_RATE_ENTRY, i, &entry, sizeof(entry)))
                return false;
            consistent = entry.Generation == state.Generation;
            elements.push_back(DoubleValue(entry.Rate));
        }
        if (consistent) {
            out = List(elements);
            return true;
        }
    }
    return false;
}

// Each source becomes a pair of its first information word and its index. One entry that fails
// fails the whole reading, so out does not receive a partial list.
bool DriverFilter::ReadClockSources(Variant& out) {
    UaClockSourceState state{};
    if (!Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_CLOCK_SOURCE, &state, sizeof(state)))
        return false;
    std::vector<Variant> sources;
    for (ULONG i = 0; i < state.SourceCount && i < kMaxListEntries; ++i) {
        UaClockSourceInfo info{};
        if (!GetAt(KSPROPERTY_UADEVICE_CLOCK_SOURCE_INFO, i, &info, sizeof(info)))
            return false;
        sources.push_back(ListValue({IntValue(static_cast<std::int32_t>(info.Words[0])),
                                     IntValue(static_cast<std::int32_t>(i))}));
    }
    out = List(sources);
    return true;
}

bool DriverFilter::ReadUnsigned(ULONG property, Variant& out, bool asBool) {
    ULONG value = 0;
    if (!Get(KSPROPSETID_UsbAudioDevice, property, &value, sizeof(value)))
        return false;
    // As a bool, any non-zero value is true. As an integer, a value above 2147483647 comes out
    // negative.
    out = asBool ? BoolValue(value != 0) : IntValue(static_cast<std::int32_t>(value));
    return true;
}

std::map<std::int32_t, Variant> DriverFilter::ReadAll() {
    std::map<std::int32_t, Variant> values;
    UaDeviceVersion version{};
    // Asked once here and used for both version parameters, which saves the second request that
    // two Read calls would make.
    const bool versioned =
        Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_VERSION, &version, sizeof(version));
    for (std::uint32_t offset = 0; offset < kParamCount; ++offset) {
        const auto id = static_cast<std::int32_t>(kFirstDeviceParam + offset);
        if (offset <= kVersionFirmware) {
            if (versioned)
                values[id] = VersionWord(version, offset);
            continue;
        }
        Variant value;
        // A parameter that does not read is left out instead of being stored empty, so a refresh
        // passes over it and its last delivered value stands.
        if (Read(id, value) == 0)
            values[id] = value;
    }
    return values;
}

std::int32_t DriverFilter::Read(std::int32_t id, Variant& out) {
    bool read = false;
    if (id == kDeviceName) {
        UaDeviceInfo info{};
        read = Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_INFO, &info, sizeof(info));
        if (read) {
            // One byte longer than the field and zeroed, so the text is terminated even when the
            // name fills ProductName completely.
            char name[sizeof(info.ProductName) + 1] = {};
            std::memcpy(name, info.ProductName, sizeof(info.ProductName));
            out = TextValue(name);
        }
    } else if (id == kLatencies) {
        UaAsioLatencies latencies{};
        read = Get(KSPROPSETID_UsbAudioAsio, KSPROPERTY_UAASIO_LATENCIES, &latencies,
                   sizeof(latencies));
        // The record is passed on as raw bytes, so its memory layout is what the client receives.
        if (read)
            out = BytesValue(&latencies, sizeof(latencies));
    } else {
        switch (OffsetOf(id)) {
        case kVersionBuild:
        case kVersionFirmware:
            read = ReadVersion(id, out);
            break;
        case kBufferSize:
            read = ReadUnsigned(KSPROPERTY_UADEVICE_BUFFER_SIZE, out, false);
            break;
        case kBufferSizeRange:
            read = ReadBufferSizeRange(out);
            break;
        case kSampleRate: {
            ULONG rate = 0;
            read = Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE, &rate,
                       sizeof(rate));
            // Given as a double, like the entries of the rate list: 48000 becomes 48000.0.
            if (read)
                out = DoubleValue(rate);
            break;
        }
        case kSampleRates:
            read = ReadSampleRates(out);
            break;
        case kClockSource: {
            UaClockSourceState state{};
            read = Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_CLOCK_SOURCE, &state,
                       sizeof(state));
            if (read)
                out = IntValue(static_cast<std::int32_t>(state.Selected));
            break;
        }
        case kClockSources:
            read = ReadClockSources(out);
            break;
        case kSyncState:
            read = ReadUnsigned(KSPROPERTY_UADEVICE_SYNC_STATE, out, false);
            break;
        case kStreaming:
            read = ReadUnsigned(KSPROPERTY_UADEVICE_STREAMING, out, true);
            break;
        case kKeepStreaming:
            read = ReadUnsigned(KSPROPERTY_UADEVICE_KEEP_STREAMING, out, true);
            break;
        default:
            break;
        }
    }
    // Each branch assigns out only after its request succeeded, so on kRefused the caller's value
    // is unchanged.
    return read ? 0 : kRefused;
}

std::int32_t DriverFilter::Write(std::int32_t id, const Variant& value) {
    const std::int32_t type = value.GetType();
    bool written = false;
    switch (OffsetOf(id)) {
    case kBufferSize: {
        // Only the type is checked here; whether the driver accepts the frame count shows in the
        // result of the request.
        if (type != VariantType::Int32)
            return kRefused;
        ULONG frames = static_cast<ULONG>(value.GetInt());
        written = Set(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_BUFFER_SIZE, &frames,
                      sizeof(frames));
        break;
    }
    case kSampleRate: {
        // The driver takes whole hertz: only integral rates from 1 to 2^32 - 1 are sent.
        const double rate = value.GetDouble();
        // The test is written as !(rate >= 1.0) so that NaN, which fails every comparison, is
        // refused too. 44100.5 fails the floor test, and 4294967295.0 passes because it still fits
        // a ULONG. The type test relies on the order of the VariantType values.
        if (type < VariantType::Int32 || type > VariantType::Double || !(rate >= 1.0) ||
            rate > 4294967295.0 || std::floor(rate) != rate)
            return kRefused;
        ULONG hertz = static_cast<ULONG>(rate);
        written =
            Set(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_SAMPLE_RATE, &hertz, sizeof(hertz));
        break;
    }
    case kClockSource: {
        if (type != VariantType::Int32 || value.GetInt() < 0)
            return kRefused;
        UaClockSourceState state{};
        // The current state is read first so that only Selected changes and the other fields go
        // back as the driver gave them. If this read fails nothing is sent, since the record would
        // hold zeros.
        written = Get(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_CLOCK_SOURCE, &state,
                      sizeof(state));
        state.Selected = static_cast<ULONG>(value.GetInt());
        written = written && Set(KSPROPSETID_UsbAudioDevice, KSPROPERTY_UADEVICE_CLOCK_SOURCE,
                                 &state, sizeof(state));
        break;
    }
    default:
        break;
    }
    return written ? 0 : kRefused;
}

} // namespace pellicor
