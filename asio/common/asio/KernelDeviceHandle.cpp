/*
 * Manages the life of one control-filter handle and sends property requests through a replaceable
 * pair of functions. Open stores the handle before it raises the count, so a request that gets a
 * use finds a handle to read. KsPropertyCall takes and returns a use around each request. Closing
 * always goes through an atomic exchange, so only one caller can close a given handle.
 */
#include "asio/common/asio/KernelDeviceHandle.h"

#include "platform/ks/KsRecords.h"
#include "platform/ks/user/KsUser.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handles.h"
#include "platform/win32/Time.h"

#include <cstring>

namespace {

HANDLE OpenDevicePath(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

BOOL SendControl(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* bytesReturned) {
    return DeviceIoControl(handle, code, in, inSize, out, outSize, bytesReturned, nullptr);
}

constexpr KsTransport kUserFace = {&OpenDevicePath, &SendControl};
std::atomic<const KsTransport*> transport{&kUserFace};

} // namespace

// Only the pointer is kept, so a replacement must stay alive for as long as it is set.
void SetKsTransport(const KsTransport* replacement) {
    transport.store(replacement ? replacement : &kUserFace);
}

bool KernelDeviceHandle::Open(const char* path) {
    Release();
    // A handle released while requests were in flight belongs to the last of them until closed.
    while (IsOpen())
        SwitchToThread();
    if (!path || strnlen(path, kMaxPathLength + 1) > kMaxPathLength)
        return false;
    HANDLE opened = transport.load()->open(path);
    if (opened == INVALID_HANDLE_VALUE || opened == nullptr)
        return false;
    m_handle.store(opened, std::memory_order_release);
    m_held.store(true);
    m_useCount.store(1);
    return true;
}

void KernelDeviceHandle::Release() {
    // The exchange lets one caller drop the hold; a second Release must not take away a use that
    // belongs to a request.
    if (m_held.exchange(false))
        DropUse();
}

void KernelDeviceHandle::Close() {
    m_held.store(false);
    CloseNow();
}

bool KernelDeviceHandle::AcquireUse() {
    LONG count = m_useCount.load();
    do {
        if (count <= 0)
            return false;
    } while (!m_useCount.compare_exchange_weak(count, count + 1));
    return true;
}

bool KernelDeviceHandle::DropUse() {
    // fetch_sub returns the value before the subtraction, so 1 marks the last use.
    if (m_useCount.fetch_sub(1) != 1)
        return true;
    CloseNow();
    return false;
}

void KernelDeviceHandle::CloseNow() {
    HANDLE handle = m_handle.exchange(INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

bool KsPropertyCall(KernelDeviceHandle& handle, void* header, ULONG headerSize, void* data,
                    ULONG dataSize) {
    if (!handle.AcquireUse())
        return false;
    DWORD returned = 0;
    const BOOL done = transport.load()->control(handle.Handle(), IOCTL_KS_PROPERTY, header,
                                                headerSize, data, dataSize, &returned);
    // If Release lowers the count from 2 to 1 during the request, this drop reaches 0, and the
    // call reports false even when the request itself succeeded.
    if (!handle.DropUse())
        return false; // released meanwhile: this request closed the handle
    return done != FALSE;
}
