/*
 * Holds the user side of an open device and orders its shutdown. Callers bracket a send with
 * BeginSend and EndSend, while the request itself sits on a linked list from Track until its
 * completion calls Untrack. One lock guards the list, the sender count and the closing flag. When
 * the last handle goes, new sends are refused, cleanup is sent, the senders drain and close
 * follows.
 */
#include "platform/ks/user/DeviceFile.h"

#include "platform/ks/user/IoRequest.h"

namespace ksuser {

DeviceFile::DeviceFile(PDEVICE_OBJECT device, std::u16string name, DeviceFile* related,
                       bool client32, bool overlapped)
    : related_(related), client32_(client32), overlapped_(overlapped) {
    DeviceObject = device;
    device->AddRef();
    nt::FileOpened(device);
    RelatedFileObject = related;
    Name = std::move(name);
    // FileName borrows Name's storage, so Name must not change afterwards. Lengths are in bytes: a
    // four-character name gives 8.
    FileName.Buffer = Name.data();
    FileName.Length = static_cast<USHORT>(Name.size() * sizeof(WCHAR));
    FileName.MaximumLength = FileName.Length;
    DeviceFileCreated();
}

DeviceFile::~DeviceFile() {
    DeviceFileDestroyed();
}

plat::Ref<DeviceFile> DeviceFile::FromHandle(HANDLE handle) {
    plat::Ref<FILE_OBJECT> file = plat::HandleTable::Process().ReferenceAs<FILE_OBJECT>(handle);
    auto* device = dynamic_cast<DeviceFile*>(file.Get());
    return device ? plat::Ref<DeviceFile>(device) : nullptr;
}

bool DeviceFile::BeginSend() {
    std::lock_guard lock(lock_);
    if (closing_)
        return false;
    ++sending_;
    return true;
}

void DeviceFile::EndSend() {
    std::lock_guard lock(lock_);
    if (--sending_ == 0)
        sendsDone_.notify_all();
}

void DeviceFile::Track(Request& request) {
    std::lock_guard lock(lock_);
    request.next = inFlight_;
    inFlight_ = &request;
}

void DeviceFile::Untrack(Request& request) {
    std::lock_guard lock(lock_);
    request.done = true;
    for (Request** link = &inFlight_; *link; link = &(*link)->next)
        if (*link == &request) {
            *link = request.next;
            break;
        }
}

std::vector<Request*> DeviceFile::InFlight(LPOVERLAPPED overlapped) {
    std::vector<Request*> found;
    std::lock_guard lock(lock_);
    for (Request* request = inFlight_; request; request = request->next)
        if (!request->done && (!overlapped || request->overlapped == overlapped)) {
            // Completion untracks a request before dropping its reference, so one found here under
            // the lock is still alive to be referenced.
            request->AddRef();
            found.push_back(request);
        }
    return found;
}

void DeviceFile::OnLastHandleClosed() {
    {
        std::lock_guard lock(lock_);
        closing_ = true;
    }
    // The driver completes what it still holds for the handle; requests on their way in after
    // that are refused. The file object closes once none is still being sent.
    SendFileRequest(*this, IRP_MJ_CLEANUP);
    {
        // The lock is not held across either file request, because their completions call Untrack,
        // which takes it.
        std::unique_lock lock(lock_);
        sendsDone_.wait(lock, [this] { return sending_ == 0; });
    }
    SendFileRequest(*this, IRP_MJ_CLOSE);
}

} // namespace ksuser
