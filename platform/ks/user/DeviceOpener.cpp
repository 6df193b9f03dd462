// CreateFile's device branch: a device path names an enabled device interface, whose device the
// file object is opened on, with the interface's reference string as its name.
#include "platform/base/Utf16.h"
#include "platform/ks/user/IoRequest.h"
#include "platform/ks/user/KsUser.h"
#include "platform/ks/user/UserFace.h"

namespace ksuser {

namespace {

thread_local bool client32 = false;

// "\\.\x" and "\\?\x", with either separator, as the "\\?\" form the interface links resolve.
std::u16string Normalized(std::u16string_view path) {
    std::u16string text(path);
    text[0] = text[1] = text[3] = u'\\';
    text[2] = u'?';
    return text;
}

HANDLE OpenDevicePath(LPCWSTR path, DWORD, DWORD, DWORD, DWORD flagsAndAttributes) {
    std::optional<NtSim::ResolvedInterface> resolved =
        NtSim::ResolveDeviceInterface(Normalized(plat::View(path)));
    if (!resolved) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(resolved->pdo.Get());
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = OpenFile(top, u"\\" + resolved->referenceString, nullptr, client32,
                           flagsAndAttributes & FILE_FLAG_OVERLAPPED, &handle);
    top->Release();
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

struct Installer {
    Installer() { plat::SetDeviceOpener(OpenDevicePath); }
} installer;

} // namespace

bool Client32OnThisThread() {
    return client32;
}

DWORD OpenFile(PDEVICE_OBJECT device, std::u16string name, DeviceFile* related, bool client32Bit,
               bool overlapped, PHANDLE handle) {
    auto* file = new DeviceFile(device, std::move(name), related, client32Bit, overlapped);
    NTSTATUS status = SendFileRequest(*file, IRP_MJ_CREATE);
    if (!NT_SUCCESS(status)) {
        file->Release();
        return KsNtStatusToWin32Error(status);
    }
    HANDLE opened = plat::HandleTable::Process().Insert(*file);
    if (!opened) {
        SendFileRequest(*file, IRP_MJ_CLEANUP);
        SendFileRequest(*file, IRP_MJ_CLOSE);
        file->Release();
        return ERROR_TOO_MANY_OPEN_FILES;
    }
    file->Release();
    *handle = opened;
    return ERROR_SUCCESS;
}

} // namespace ksuser

namespace KsSim {

ScopedClient32Bit::ScopedClient32Bit() : previous_(ksuser::client32) {
    ksuser::client32 = true;
}

ScopedClient32Bit::~ScopedClient32Bit() {
    ksuser::client32 = previous_;
}

} // namespace KsSim
