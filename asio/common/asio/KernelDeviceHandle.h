// KernelDeviceHandle: one open handle of a device interface's control filter, and the one call
// that sends a property request on it. The use count is 1 while the handle is open and held, plus
// one per request in flight; Release drops the hold, and whoever brings the count to 0 (Release,
// or the last request to finish) closes the handle, so that a release on one thread never closes
// the handle under another thread's request. A request takes its use only while the count is
// above 0 and reads the handle after that.
//
// The transport (open and control request) is the user-mode face of kernel streaming; tests put a
// recording fake in its place with SetKsTransport.
#pragma once

#include "platform/base/Types.h"

#include <atomic>

class KernelDeviceHandle {
public:
    // A device-interface path takes at most this many characters.
    static constexpr size_t kMaxPathLength = 259;

    KernelDeviceHandle() = default;
    ~KernelDeviceHandle() { Close(); }
    KernelDeviceHandle(const KernelDeviceHandle&) = delete;
    KernelDeviceHandle& operator=(const KernelDeviceHandle&) = delete;

    // Drops a handle still held, waits until one released earlier has been closed by its last
    // request, then opens the path for reading and writing, unshared, as an existing file. True
    // with the use count 1; false with the handle closed and the use count 0.
    bool Open(const char* path);
    bool IsOpen() const { return m_handle.load(std::memory_order_acquire) != INVALID_HANDLE_VALUE; }
    // Drops the hold taken by Open (once; further calls do nothing): the handle closes now when no
    // request is in flight, else when the last of them finishes.
    void Release();
    // Closes the handle at once, whatever is in flight (the owner knows that nothing is).
    void Close();

    // Takes a use for a request: false when the count is 0 (closed, or closing).
    bool AcquireUse();
    // Gives the use back; false when that was the last use, and the handle has been closed.
    bool DropUse();
    // The handle; valid between AcquireUse and DropUse.
    HANDLE Handle() const { return m_handle.load(std::memory_order_acquire); }
    LONG UseCount() const { return m_useCount.load(); }

private:
    void CloseNow();

    std::atomic<HANDLE> m_handle{INVALID_HANDLE_VALUE};
    std::atomic<LONG> m_useCount{0};
    std::atomic<bool> m_held{false};
};

// The control request of a property: IOCTL_KS_PROPERTY on the handle with the header as input
// and the data as output, synchronously. False without a request when the handle is not in use
// (closed or released), false when it was released while the request ran (the request then
// closes it), else whether the request succeeded. The byte count returned is not looked at; a
// get-request's data is valid only when true is returned.
bool KsPropertyCall(KernelDeviceHandle& handle, void* header, ULONG headerSize, void* data,
                    ULONG dataSize);

// How handles reach the kernel: CreateFileA and DeviceIoControl of the user-mode face unless a
// test has set its own. The handle that open gives is closed with CloseHandle.
struct KsTransport {
    HANDLE (*open)(const char* path);
    BOOL(*control)
    (HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
     DWORD* bytesReturned);
};
// Null restores the user-mode face.
void SetKsTransport(const KsTransport* transport);
