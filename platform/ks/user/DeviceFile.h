// A device file: the file object that a user handle to a device names, with what the face keeps
// for it (its client's pointer width, overlapped mode, the requests in flight). The handle table
// holds it as a FILE_OBJECT, so kernel code can reference it by handle. Its last handle sends
// IRP_MJ_CLEANUP and, once no request is still on its way in, IRP_MJ_CLOSE.
#pragma once

#include "platform/nt/Kernel.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

namespace ksuser {

struct Request;

class DeviceFile final : public FILE_OBJECT {
public:
    // A file object on `device` (the top of its stack), not yet created in the driver.
    DeviceFile(PDEVICE_OBJECT device, std::u16string name, DeviceFile* related, bool client32,
               bool overlapped);

    // The device file behind a user handle; null for anything else.
    static plat::Ref<DeviceFile> FromHandle(HANDLE handle);

    bool Client32() const { return client32_; }
    bool Overlapped() const { return overlapped_; }

    // Brackets the sending of a request; false once the last handle has closed.
    bool BeginSend();
    void EndSend();

    void Track(Request& request);
    // Marks the request done and forgets it.
    void Untrack(Request& request);
    // Requests in flight that use `overlapped` (all of them for null), each with a reference that
    // the caller releases.
    std::vector<Request*> InFlight(LPOVERLAPPED overlapped);

    // Set at each completion of an overlapped request.
    plat::EventObject completed{false, false};

protected:
    void OnLastHandleClosed() override;

private:
    ~DeviceFile() override;

    plat::Ref<DeviceFile> related_;
    const bool client32_;
    const bool overlapped_;
    std::mutex lock_;
    std::condition_variable sendsDone_;
    int sending_ = 0;
    bool closing_ = false;
    Request* inFlight_ = nullptr;
};

} // namespace ksuser
