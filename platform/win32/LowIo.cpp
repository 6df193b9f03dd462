/*
 * Implements the runtime library's descriptor calls on host descriptors, which keep their host
 * numbers. _wsopen_s translates the flags and the path, opens the file under the sharing rules and
 * enters the descriptor in a process-wide table. The other descriptor calls look there first and
 * answer EBADF for a number they do not find. _close takes the entry out, ends the share and
 * closes the host file. Host errors are reduced to the runtime's smaller set on the way out.
 */
#include "platform/win32/LowIo.h"

#include "platform/base/Utf16.h"
#include "platform/win32/FileSharing.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest position or size that the LONG forms, _lseek and _fstat, can report.
constexpr LONGLONG kLongMax = std::numeric_limits<LONG>::max();

struct Descriptor {
    std::string hostPath;
    bool deleteOnClose = false;
};

// Descriptors opened by _wsopen_s and not closed yet.
class DescriptorTable {
public:
    static DescriptorTable& Process() {
        // Never destroyed, so calls made while the process exits still find the table.
        static DescriptorTable* table = new DescriptorTable;
        return *table;
    }
    void Add(int fd, Descriptor d) {
        std::lock_guard guard(lock_);
        open_[fd] = std::move(d);
    }
    bool Contains(int fd) {
        std::lock_guard guard(lock_);
        return open_.count(fd) != 0;
    }
    // Looks up and erases under one lock, so of two closes of the same descriptor only one gets
    // the entry and goes on to close the host file.
    bool Remove(int fd, Descriptor& d) {
        std::lock_guard guard(lock_);
        auto it = open_.find(fd);
        if (it == open_.end())
            return false;
        d = std::move(it->second);
        open_.erase(it);
        return true;
    }

private:
    std::mutex lock_;
    std::map<int, Descriptor> open_;
};

int Fail(int error) {
    errno = error;
    return -1;
}

// The runtime library's errno for a failed host call.
int FromHost(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ENOENT;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return EACCES;
    case EEXIST:
    case EMFILE:
    case ENFILE:
    case ENOSPC:
        return error;
    default:
        return EINVAL;
    }
}

// The host path for a Windows path, or the errno that the runtime library gives.
int HostPathOf(const WCHAR* fileName, std::string& host) {
    if (!fileName)
        return EINVAL;
    std::u16string_view text = plat::View(fileName);
    if (plat::IsDevicePath(text))
        return ENOENT; // devices are opened through CreateFile, not as files
    plat::HostPath mapped;
    switch (plat::MapWindowsPath(text, mapped)) {
    case ERROR_SUCCESS:
        host = mapped.path;
        return 0;
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    default:
        return EINVAL;
    }
}

bool Known(int descriptor) {
    return DescriptorTable::Process().Contains(descriptor);
}

// The access and sharing of an open, as the runtime asks CreateFile for them: its share flags
// as FILE_SHARE_* bits, truncation as writing, _O_TEMPORARY as deleting, shared.
plat::ShareMode SharingOf(int hostFlags, int openFlags, int shareFlags) {
    // O_RDWR with _SH_DENYWR wants read and write but shares only read. O_RDONLY with O_TRUNC also
    // wants write, since truncation changes the file.
    const int access = hostFlags & O_ACCMODE;
    DWORD wanted = access == O_RDONLY || access == O_RDWR ? FILE_SHARE_READ : 0;
    if (access == O_WRONLY || access == O_RDWR || (hostFlags & O_TRUNC))
        wanted |= FILE_SHARE_WRITE;
    DWORD shared = 0;
    switch (shareFlags) {
    case _SH_DENYNO:
        shared = FILE_SHARE_READ | FILE_SHARE_WRITE;
        break;
    case _SH_DENYWR:
        shared = FILE_SHARE_READ;
        break;
    case _SH_DENYRD:
        shared = FILE_SHARE_WRITE;
        break;
    default: // _SH_DENYRW
        break;
    }
    if (openFlags & _O_TEMPORARY) {
        wanted |= FILE_SHARE_DELETE;
        shared |= FILE_SHARE_DELETE;
    }
    return {wanted, shared};
}

} // namespace

errno_t _wsopen_s(int* descriptor, const WCHAR* fileName, int openFlags, int shareFlags,
                  int permission) {
    if (!descriptor)
        return errno = EINVAL;
    *descriptor = -1;
    // Binary mode must be asked for: leaving out both mode flags is refused just like _O_TEXT.
    if (!(openFlags & _O_BINARY) || (openFlags & _O_TEXT)) {
        std::fprintf(stderr, "_wsopen_s: text mode is not implemented; open with _O_BINARY\n");
        return errno = EINVAL;
    }
    if (shareFlags != _SH_DENYNO && shareFlags != _SH_DENYRD && shareFlags != _SH_DENYWR &&
        shareFlags != _SH_DENYRW)
        return errno = EINVAL;
    int flags = O_CLOEXEC;
    // _O_RDONLY is 0, so it is recognised by the absence of the other two; _O_WRONLY and _O_RDWR
    // together give 3 and end in the default case.
    switch (openFlags & (_O_RDONLY | _O_WRONLY | _O_RDWR)) {
    case _O_RDONLY:
        flags |= O_RDONLY;
        break;
    case _O_WRONLY:
        flags |= O_WRONLY;
        break;
    case _O_RDWR:
        flags |= O_RDWR;
        break;
    default:
        return errno = EINVAL;
    }
    if (openFlags & _O_CREAT)
        flags |= O_CREAT | ((openFlags & _O_EXCL) ? O_EXCL : 0);
    if (openFlags & _O_TRUNC)
        flags |= O_TRUNC;
    if (openFlags & _O_APPEND)
        flags |= O_APPEND;
    std::string host;
    if (int e = HostPathOf(fileName, host))
        return errno = e;
    // A read-only file cannot be opened for writing, even by a privileged host user.
    struct stat before;
    // An exclusive create skips this test, so that an existing file is reported by the open itself
    // as EEXIST and not as EACCES.
    if (!(flags & O_EXCL) && (flags & (O_WRONLY | O_RDWR)) && ::stat(host.c_str(), &before) == 0 &&
        !S_ISDIR(before.st_mode) && !(before.st_mode & S_IWUSR))
        return errno = EACCES;
    // Counts only when the open creates the file. Without _S_IWRITE the new file has no owner
    // write bit, and the test above then refuses later opens for writing.
    mode_t mode = (permission & _S_IWRITE) ? 0666 : 0444;
    int fd = -1;
    // Only a sharing refusal is taken from the return value; other failures show below as a
    // negative fd with the host's errno.
    if (plat::OpenShared(
            host, SharingOf(flags, openFlags, shareFlags),
            [&] { return ::open(host.c_str(), flags, mode); }, fd) == ERROR_SHARING_VIOLATION) {
        SetLastError(
            ERROR_SHARING_VIOLATION); // as the CreateFile under the runtime's open leaves it
        return errno = EACCES;
    }
    if (fd < 0)
        return errno = FromHost(errno);
    struct stat st;
    // The host lets a folder be opened for reading, so the kind is checked on the open descriptor.
    // The share must be ended here too, as no entry exists yet for _close to find.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        plat::EndShare(fd);
        ::close(fd);
        return errno = EACCES; // a folder is not a file
    }
    DescriptorTable::Process().Add(fd, Descriptor{host, (openFlags & _O_TEMPORARY) != 0});
    *descriptor = fd;
    return 0;
}

int _read(int descriptor, void* buffer, unsigned int count) {
    if (!Known(descriptor))
        return Fail(EBADF);
    // The count is returned as an int, so one above INT_MAX could not be reported.
    if (!buffer || count > INT_MAX)
        return Fail(EINVAL);
    ssize_t n = ::read(descriptor, buffer, count);
    // EBADF is passed on apart, as FromHost would turn it into EINVAL. The host gives it for a
    // read on a descriptor opened only for writing.
    return n < 0 ? Fail(errno == EBADF ? EBADF : FromHost(errno)) : static_cast<int>(n);
}

int _write(int descriptor, const void* buffer, unsigned int count) {
    if (!Known(descriptor))
        return Fail(EBADF);
    if (!buffer || count > INT_MAX)
        return Fail(EINVAL);
    ssize_t n = ::write(descriptor, buffer, count);
    return n < 0 ? Fail(errno == EBADF ? EBADF : FromHost(errno)) : static_cast<int>(n);
}

LONGLONG _lseeki64(int descriptor, LONGLONG offset, int origin) {
    if (!Known(descriptor))
        return Fail(EBADF);
    if (origin != SEEK_SET && origin != SEEK_CUR && origin != SEEK_END)
        return Fail(EINVAL);
    off_t r = ::lseek(descriptor, static_cast<off_t>(offset), origin);
    return r < 0 ? Fail(EINVAL) : static_cast<LONGLONG>(r);
}

LONG _lseek(int descriptor, LONG offset, int origin) {
    if (!Known(descriptor))
        return Fail(EBADF);
    // Work out the target first: a position beyond 32 bits is refused without moving.
    LONGLONG base = 0;
    if (origin == SEEK_CUR) {
        // A move of 0 from the current position reads the position without changing it.
        base = ::lseek(descriptor, 0, SEEK_CUR);
    } else if (origin == SEEK_END) {
        struct stat st;
        base = ::fstat(descriptor, &st) == 0 ? st.st_size : -1;
    } else if (origin != SEEK_SET) {
        return Fail(EINVAL);
    }
    if (base < 0)
        return Fail(EINVAL);
    // Added in 64 bits: position 2000000000 plus 200000000 is 2200000000, above kLongMax, so the
    // call fails and the position stays.
    LONGLONG target = base + offset;
    if (target < 0 || target > kLongMax)
        return Fail(EINVAL);
    return static_cast<LONG>(_lseeki64(descriptor, target, SEEK_SET));
}

int _close(int descriptor) {
    Descriptor d;
    if (!DescriptorTable::Process().Remove(descriptor, d))
        return Fail(EBADF);
    // Both the entry and the share go before the host close, because once the number is free
    // another thread's open may receive it.
    plat::EndShare(descriptor);
    int r = ::close(descriptor);
    // The file is removed by the path it was opened with, after the close. The result reports the
    // close alone.
    if (d.deleteOnClose)
        ::unlink(d.hostPath.c_str());
    return r == 0 ? 0 : Fail(EBADF);
}

int _fstat(int descriptor, struct _stat* status) {
    if (!status)
        return Fail(EINVAL);
    if (!Known(descriptor))
        return Fail(EBADF);
    struct stat st;
    if (::fstat(descriptor, &st) != 0)
        return Fail(EBADF);
    // Refused rather than cut down to a wrong 32-bit size.
    if (st.st_size > kLongMax)
        return Fail(EINVAL);
    *status = {};
    // The read and write bits come from the owner's permissions alone; the fields not set here
    // stay 0.
    status->st_mode = static_cast<unsigned short>((S_ISDIR(st.st_mode) ? _S_IFDIR : _S_IFREG) |
                                                  ((st.st_mode & S_IRUSR) ? _S_IREAD : 0) |
                                                  ((st.st_mode & S_IWUSR) ? _S_IWRITE : 0));
    status->st_nlink = static_cast<short>(st.st_nlink);
    status->st_size = static_cast<LONG>(st.st_size);
    return 0;
}

int _wunlink(const WCHAR* fileName) {
    std::string host;
    if (int e = HostPathOf(fileName, host))
        return Fail(e);
    struct stat st;
    // Refuses a folder before the host is asked to remove anything; a link to a folder is refused
    // too, since stat follows links.
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(EACCES);
    return ::unlink(host.c_str()) == 0 ? 0 : Fail(FromHost(errno));
}
