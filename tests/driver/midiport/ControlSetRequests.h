// Requests of the control filter's raw MIDI port set and USB request set through the user-mode
// face, for tests: each returns ERROR_SUCCESS or the Win32 error of the request.
#pragma once

#include "driver/UsbAudioProtocol.h"
#include "platform/ks/user/KsUser.h"

namespace MachineTest {

// Sends one KS property request through DeviceIoControl, writing set, id and flags over the start
// of the caller's request, which must therefore begin with a KSPROPERTY. PortGet and PortSet wrap
// it for single values, and PortMask and PortWrite build on those. PortRead and Transfer call it
// directly because their requests carry more than the plain header. Without an OVERLAPPED, the
// byte count is final on return; a pending read gets its count later from Finish.
inline DWORD SetProperty(HANDLE handle, const GUID& set, ULONG id, ULONG flags, void* request,
                         ULONG requestLength, void* data, ULONG dataLength, DWORD* bytes = nullptr,
                         OVERLAPPED* overlapped = nullptr) {
    auto* property = static_cast<KSPROPERTY*>(request);
    property->Set = set;
    property->Id = id;
    property->Flags = flags;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_KS_PROPERTY, request, requestLength, data,
                                    dataLength, &returned, overlapped);
    if (bytes != nullptr)
        *bytes = returned;
    return ok ? ERROR_SUCCESS : GetLastError();
}

// A MIDI port item with a plain header and one value.
template <class T>
DWORD PortGet(HANDLE handle, ULONG id, T& value) {
    KSPROPERTY request{};
    return SetProperty(handle, KSPROPSETID_UsbAudioMidiPort, id, KSPROPERTY_TYPE_GET, &request,
                       sizeof request, &value, sizeof value);
}
template <class T>
DWORD PortSet(HANDLE handle, ULONG id, const T& value) {
    KSPROPERTY request{};
    // DeviceIoControl takes a non-const data pointer, so the const value goes through a writable
    // copy.
    T copy = value;
    return SetProperty(handle, KSPROPSETID_UsbAudioMidiPort, id, KSPROPERTY_TYPE_SET, &request,
                       sizeof request, &copy, sizeof copy);
}
inline ULONG PortMask(HANDLE handle, ULONG id) {
    ULONG mask = 0xFFFFFFFF;
    // A failed request gives all ones, so a test expecting 0 or 0b10 fails instead of mistaking an
    // error for a mask.
    return PortGet(handle, id, mask) == ERROR_SUCCESS ? mask : 0xFFFFFFFF;
}

inline DWORD PortWrite(HANDLE handle, ULONG port, const void* buffer, ULONG length) {
    UaMidiPortWrite record{};
    record.Port = port;
    // Only the address travels, so the caller keeps the buffer alive until its first byte is
    // complemented, for example 0x90 to 0x6F.
    record.Buffer = reinterpret_cast<ULONG_PTR>(buffer);
    record.Length = length;
    return PortSet(handle, KSPROPERTY_UAMIDIPORT_WRITE, record);
}

// A READ: on an overlapped handle it may stay pending (ERROR_IO_PENDING).
struct PortRead {
    // A pending read still refers to these members after Send returns, so the object must stay in
    // place until the read ends.
    UaMidiPortReadRequest request{};
    UaMidiPortReadResult result{};
    OVERLAPPED overlapped{};
    DWORD bytes = 0;

    DWORD Send(HANDLE handle, ULONG port, void* buffer, ULONG length, bool wait = false) {
        request = {};
        request.Port = port;
        request.Buffer = reinterpret_cast<ULONG_PTR>(buffer);
        request.Length = length;
        result = {};
        overlapped = {};
        return SetProperty(handle, KSPROPSETID_UsbAudioMidiPort, KSPROPERTY_UAMIDIPORT_READ,
                           KSPROPERTY_TYPE_GET, &request, sizeof request, &result, sizeof result,
                           &bytes, wait ? nullptr : &overlapped);
    }
    bool Done() const {
        // The acquire load makes what was written before the status visible once it is no longer
        // pending.
        return __atomic_load_n(&overlapped.Internal, __ATOMIC_ACQUIRE) !=
               static_cast<ULONG_PTR>(STATUS_PENDING);
    }
    // ERROR_IO_INCOMPLETE while pending.
    DWORD Finish(HANDLE handle) {
        // FALSE polls without blocking. A read ended by closing its port also succeeds, with bytes
        // at 0.
        return GetOverlappedResult(handle, &overlapped, &bytes, FALSE) ? ERROR_SUCCESS
                                                                       : GetLastError();
    }
};

inline DWORD Transfer(HANDLE handle, ULONG flags, UaRequestTransfer& request, void* data,
                      ULONG dataLength, DWORD* bytes = nullptr) {
    return SetProperty(handle, KSPROPSETID_UsbAudioRequest, KSPROPERTY_UAREQUEST_TRANSFER, flags,
                       &request, sizeof request, data, dataLength, bytes);
}

} // namespace MachineTest
