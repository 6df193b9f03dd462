/*
 * Implements the Win32 file calls on POSIX descriptors. Calls that take a name first turn it into
 * a host path with MapFilePath, test what that path holds, then make the host call and translate
 * its errno through FromHost. CreateFileW sends device paths to the installed opener; for other
 * paths it opens the descriptor under the share table's lock and wraps it in a FileObject, which
 * owns the descriptor from then on. ReadFile, WriteFile, SetFilePointerEx and GetFileSizeEx get
 * that object back from the handle and work on its descriptor. Failures go through FailWith, which
 * sets the last error and returns the call's failure value.
 */
#include "platform/win32/Files.h"

#include "platform/base/Utf16.h"
#include "platform/win32/FileSharing.h"
#include "platform/win32/Paths.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Atomic because SetDeviceOpener may run on one thread while CreateFileW reads it on another; null
// means that no device path can be opened.
std::atomic<plat::DeviceOpener> deviceOpener{nullptr};

// An open host file.
class FileObject : public plat::Object {
public:
    static const plat::ObjectType kType;

    // Takes over fd, which must already be open and recorded by OpenShared. canRead and canWrite
    // are the rights the caller asked for, which can be narrower than those of the descriptor.
    FileObject(int fd, std::string hostPath, bool canRead, bool canWrite, bool deleteOnClose)
        : Object(kType), fd_(fd), hostPath_(std::move(hostPath)), canRead_(canRead),
          canWrite_(canWrite), deleteOnClose_(deleteOnClose) {}

    int Fd() const { return fd_; }
    bool CanRead() const { return canRead_; }
    bool CanWrite() const { return canWrite_; }

protected:
    ~FileObject() override {
        // Ending the share again is harmless after OnLastHandleClosed and covers an object that
        // never got a handle. It must come before close: once closed, the number can be given to a
        // new open, whose record would then be erased instead.
        plat::EndShare(fd_);
        ::close(fd_);
    }
    // The file is closed for sharing once its last handle is.
    void OnLastHandleClosed() override {
        // A call still holding a reference can keep the object and its descriptor alive past the
        // last handle, so the share ends here rather than waiting for the destructor.
        plat::EndShare(fd_);
        // Unlinking removes only the name; the descriptor stays usable until the destructor closes
        // it.
        if (deleteOnClose_)
            ::unlink(hostPath_.c_str());
    }

private:
    int fd_;
    std::string hostPath_;
    bool canRead_, canWrite_, deleteOnClose_;
};

const plat::ObjectType FileObject::kType{"File"};

// Lets a failing call set the error and return in one statement, whatever its result type: FALSE,
// INVALID_HANDLE_VALUE or INVALID_FILE_ATTRIBUTES.
template <typename T>
T FailWith(DWORD error, T result) {
    SetLastError(error);
    return result;
}

// The Win32 error for a failed host call on a path.
DWORD FromHost(int error, const plat::HostPath& path) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        // The host reports ENOENT both for a missing file and for a missing folder, so the
        // mapping's parentExists decides which Win32 error applies.
        return path.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Maps a Windows path for a call that refuses device paths.
DWORD MapFilePath(LPCWSTR fileName, plat::HostPath& host) {
    if (!fileName)
        return ERROR_INVALID_PARAMETER;
    std::u16string_view text = plat::View(fileName);
    if (plat::IsDevicePath(text))
        return ERROR_FILE_NOT_FOUND;
    return plat::MapWindowsPath(text, host);
}

// MAXIMUM_ALLOWED counts as read, write and delete in these three tests, so such an open asks the
// host for O_RDWR.
bool Reads(DWORD access) {
    return access & (GENERIC_READ | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_READ_DATA);
}
bool Writes(DWORD access) {
    return access &
           (GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED | FILE_WRITE_DATA | FILE_APPEND_DATA);
}
bool Deletes(DWORD access, DWORD flagsAndAttributes) {
    return (access & (DELETE | GENERIC_ALL | MAXIMUM_ALLOWED)) ||
           (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE);
}

} // namespace

namespace plat {

void SetDeviceOpener(DeviceOpener opener) {
    deviceOpener.store(opener);
}

// The owner's write bit alone decides the read-only attribute. A regular file with mode 0444 gives
// ARCHIVE | READONLY, 0x21; a folder with mode 0755 gives 0x10.
DWORD FileAttributesOf(unsigned int mode) {
    DWORD attributes = S_ISDIR(mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

} // namespace plat

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE) {
    if (fileName && plat::IsDevicePath(plat::View(fileName))) {
        // The pointer is loaded once, so the one tested is the one called even if another thread
        // replaces it in between.
        if (plat::DeviceOpener opener = deviceOpener.load())
            return opener(fileName, desiredAccess, shareMode, creationDisposition,
                          flagsAndAttributes);
        return FailWith(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
    }
    const bool read = Reads(desiredAccess), write = Writes(desiredAccess);
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    // An open that may append but not otherwise write gets O_APPEND, so the host puts each write
    // at the end of the file, wherever the position was set.
    if ((desiredAccess & FILE_APPEND_DATA) && !(desiredAccess & (FILE_WRITE_DATA | GENERIC_WRITE)))
        flags |= O_APPEND;
    switch (creationDisposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_EXISTING:
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case TRUNCATE_EXISTING:
        // Truncating needs write access from the caller here, whereas CREATE_ALWAYS accepts a
        // handle without it and has the descriptor widened below.
        if (!write)
            return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
        flags |= O_TRUNC;
        break;
    default:
        return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    }
    plat::HostPath host;
    if (DWORD e = MapFilePath(fileName, host); e != ERROR_SUCCESS)
        return FailWith(e, INVALID_HANDLE_VALUE);
    if (!host.parentExists)
        return FailWith(ERROR_PATH_NOT_FOUND, INVALID_HANDLE_VALUE);
    // Taken before the open, because O_CREAT may make the file and afterwards nothing would tell a
    // new file from an old one.
    const bool existed = host.exists;
    // O_TRUNC needs a writable descriptor on the host; the handle's own rights stay as asked.
    if ((flags & O_TRUNC) && !(flags & (O_WRONLY | O_RDWR)))
        flags |= O_RDWR;
    // A read-only file cannot be written or replaced, even by a privileged host user.
    struct stat before;
    // O_EXCL is left out so that CREATE_NEW on an existing read-only file reaches the host open,
    // whose EEXIST becomes ERROR_FILE_EXISTS, not ERROR_ACCESS_DENIED.
    if (existed && !(flags & O_EXCL) && (flags & (O_WRONLY | O_RDWR)) &&
        ::stat(host.path.c_str(), &before) == 0 && !S_ISDIR(before.st_mode) &&
        !(before.st_mode & S_IWUSR))
        return FailWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // The mode matters only when the open creates the file. With 0444 the new file is read-only
    // for later opens, while this descriptor can still write to it.
    mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Replacing or truncating the file writes it, whatever the handle's own rights.
    const plat::ShareMode sharing{
        (read ? FILE_SHARE_READ : 0u) | (write || (flags & O_TRUNC) ? FILE_SHARE_WRITE : 0u) |
            (Deletes(desiredAccess, flagsAndAttributes) ? FILE_SHARE_DELETE : 0u),
        shareMode};
    int fd = -1;
    // The host open runs inside the share check's lock, and O_TRUNC acts during that open, so a
    // refused caller never empties a file in use. For example, CREATE_ALWAYS with GENERIC_READ
    // records access 3 (read and write) and is refused beside an open that shares only read, since
    // 3 & ~1 leaves 2.
    if (plat::OpenShared(
            host.path, sharing, [&] { return ::open(host.path.c_str(), flags, mode); }, fd) ==
        ERROR_SHARING_VIOLATION)
        return FailWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    if (fd < 0)
        return FailWith(FromHost(errno, host), INVALID_HANDLE_VALUE);
    struct stat st;
    // The host lets a folder be opened read-only, so folders are caught here, after the open. No
    // FileObject owns the descriptor yet, so both the share record and the descriptor are released
    // by hand.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        plat::EndShare(fd);
        ::close(fd);
        return FailWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    auto file = plat::MakeRef<FileObject>(fd, host.path, read, write,
                                          (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0);
    HANDLE handle = plat::HandleTable::Process().Insert(*file);
    // Without a handle, the local reference is the one to let go of the object, and the destructor
    // then ends the share and closes the descriptor.
    if (!handle)
        return FailWith(ERROR_TOO_MANY_OPEN_FILES, INVALID_HANDLE_VALUE);
    const bool reportExisting =
        existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    // The last error is set on success too: callers tell a reused file from a new one by
    // ERROR_ALREADY_EXISTS alongside a valid handle.
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    if (!fileName)
        return FailWith(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
    std::u16string wide = plat::Utf8ToUtf16(fileName);
    return CreateFileW(wide.c_str(), desiredAccess, shareMode, security, creationDisposition,
                       flagsAndAttributes, templateFile);
}

namespace {

// Reads or writes at the file position, or at the OVERLAPPED's offset (moving the position past
// it, as a synchronous handle does).
BOOL Transfer(HANDLE handle, void* buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped,
              bool writing) {
    if (!done && !overlapped)
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    // Cleared before the handle is checked, so the failures below leave a count of 0.
    if (done)
        *done = 0;
    auto file = plat::ReferenceHandle<FileObject>(handle);
    if (!file)
        return FALSE;
    if (!(writing ? file->CanWrite() : file->CanRead()))
        return FailWith(ERROR_ACCESS_DENIED, FALSE);
    if (count && !buffer)
        return FailWith(ERROR_NOACCESS, FALSE);
    if (overlapped) {
        // Joins the two halves into a 64-bit offset: OffsetHigh 1 and Offset 0x10 give
        // 0x100000010. With the top bit of OffsetHigh set the offset is negative and the seek
        // fails.
        off_t at = static_cast<off_t>(overlapped->u.s.Offset) |
                   static_cast<off_t>(static_cast<ULONGLONG>(overlapped->u.s.OffsetHigh) << 32);
        if (::lseek(file->Fd(), at, SEEK_SET) < 0)
            return FailWith(ERROR_NEGATIVE_SEEK, FALSE);
    }
    ssize_t n = writing ? ::write(file->Fd(), buffer, count) : ::read(file->Fd(), buffer, count);
    if (n < 0)
        return FailWith(errno == ENOSPC ? ERROR_DISK_FULL : ERROR_GEN_FAILURE, FALSE);
    // The host may move fewer bytes than asked and the call still succeeds; a read at the end of
    // the file gives TRUE with a count of 0.
    if (done)
        *done = static_cast<DWORD>(n);
    if (overlapped) {
        overlapped->Internal = STATUS_SUCCESS;
        overlapped->InternalHigh = static_cast<ULONG_PTR>(n);
    }
    return TRUE;
}

} // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead,
              LPOVERLAPPED overlapped) {
    return Transfer(file, buffer, bytesToRead, bytesRead, overlapped, false);
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytesToWrite, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped) {
    return Transfer(file, const_cast<void*>(buffer), bytesToWrite, bytesWritten, overlapped, true);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, PLARGE_INTEGER newPosition,
                      DWORD moveMethod) {
    auto file = plat::ReferenceHandle<FileObject>(handle);
    if (!file)
        return FALSE;
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence < 0)
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    // The distance is signed: from position 100, FILE_CURRENT with -30 gives 70, while -130 would
    // fall before the start and fails, leaving the position at 100.
    off_t r = ::lseek(file->Fd(), static_cast<off_t>(distance.QuadPart), whence);
    if (r < 0)
        return FailWith(ERROR_NEGATIVE_SEEK, FALSE);
    if (newPosition)
        newPosition->QuadPart = r;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE handle, PLARGE_INTEGER size) {
    auto file = plat::ReferenceHandle<FileObject>(handle);
    if (!file)
        return FALSE;
    if (!size)
        return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    struct stat st;
    if (::fstat(file->Fd(), &st) != 0)
        return FailWith(ERROR_GEN_FAILURE, FALSE);
    size->QuadPart = st.st_size;
    return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES) {
    plat::HostPath host;
    if (DWORD e = MapFilePath(pathName, host); e != ERROR_SUCCESS)
        return FailWith(e, FALSE);
    if (host.exists)
        return FailWith(ERROR_ALREADY_EXISTS, FALSE);
    if (!host.parentExists)
        return FailWith(ERROR_PATH_NOT_FOUND, FALSE);
    // Another process may create the name after the check above; EEXIST is handled apart because
    // FromHost would turn it into ERROR_FILE_EXISTS.
    if (::mkdir(host.path.c_str(), 0777) != 0)
        return FailWith(errno == EEXIST ? ERROR_ALREADY_EXISTS : FromHost(errno, host), FALSE);
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName) {
    plat::HostPath host;
    if (DWORD e = MapFilePath(fileName, host); e != ERROR_SUCCESS)
        return FailWith(e, INVALID_FILE_ATTRIBUTES);
    struct stat st;
    if (!host.exists || ::stat(host.path.c_str(), &st) != 0)
        return FailWith(host.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND,
                        INVALID_FILE_ATTRIBUTES);
    return plat::FileAttributesOf(st.st_mode);
}

BOOL DeleteFileW(LPCWSTR fileName) {
    plat::HostPath host;
    if (DWORD e = MapFilePath(fileName, host); e != ERROR_SUCCESS)
        return FailWith(e, FALSE);
    struct stat st;
    if (!host.exists || ::stat(host.path.c_str(), &st) != 0)
        return FailWith(host.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, FALSE);
    // Windows refuses to delete folders and read-only files here.
    if (S_ISDIR(st.st_mode) || !(st.st_mode & S_IWUSR))
        return FailWith(ERROR_ACCESS_DENIED, FALSE);
    if (::unlink(host.path.c_str()) != 0)
        return FailWith(FromHost(errno, host), FALSE);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags) {
    plat::HostPath from, to;
    if (DWORD e = MapFilePath(existingFileName, from); e != ERROR_SUCCESS)
        return FailWith(e, FALSE);
    if (DWORD e = MapFilePath(newFileName, to); e != ERROR_SUCCESS)
        return FailWith(e, FALSE);
    struct stat st;
    if (!from.exists || ::stat(from.path.c_str(), &st) != 0)
        return FailWith(from.parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, FALSE);
    if (S_ISDIR(st.st_mode))
        return FailWith(ERROR_ACCESS_DENIED, FALSE);
    if (!to.parentExists)
        return FailWith(ERROR_PATH_NOT_FOUND, FALSE);
    // When both names map to one host path, the target is the source itself, so no replace flag is
    // needed.
    if (to.exists && to.path != from.path) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return FailWith(ERROR_ALREADY_EXISTS, FALSE);
        struct stat target;
        if (::stat(to.path.c_str(), &target) == 0 &&
            (S_ISDIR(target.st_mode) || !(target.st_mode & S_IWUSR)))
            return FailWith(ERROR_ACCESS_DENIED, FALSE);
    }
    // The host's rename replaces an existing target without asking, which is why the flag, folder
    // and read-only tests have to come first.
    if (::rename(from.path.c_str(), to.path.c_str()) != 0)
        return FailWith(errno == EXDEV ? ERROR_NOT_SAME_DEVICE : FromHost(errno, to), FALSE);
    return TRUE;
}
