// The runtime library's low-level file descriptors: _wsopen_s, _read, _write, _lseek, _close,
// _fstat and _wunlink, on host descriptors for Windows paths (see Paths.h).
//
// Results follow the runtime library: -1 (or an errno code from _wsopen_s) with errno set to
// ENOENT, EACCES, EEXIST, EBADF or EINVAL. Only descriptors opened by _wsopen_s are accepted by
// the other calls (the host's own descriptors are not files of this layer). A seek may go past
// the end: a read there returns 0 and a write there fills the gap with zeros. Limits: only binary
// mode (_O_BINARY) is provided, text mode is refused with EINVAL and a message; _stat reports
// sizes and file kinds, not times. Share flags are enforced against every open of the file, these
// and CreateFile's (FileSharing.h): a refused open is EACCES, with ERROR_SHARING_VIOLATION as the
// thread's last error.
#pragma once

#include "platform/base/Types.h"

using errno_t = int;

constexpr int _O_RDONLY = 0x0000;
constexpr int _O_WRONLY = 0x0001;
constexpr int _O_RDWR = 0x0002;
constexpr int _O_APPEND = 0x0008;
constexpr int _O_RANDOM = 0x0010;
constexpr int _O_SEQUENTIAL = 0x0020;
constexpr int _O_TEMPORARY = 0x0040;
constexpr int _O_NOINHERIT = 0x0080;
constexpr int _O_CREAT = 0x0100;
constexpr int _O_TRUNC = 0x0200;
constexpr int _O_EXCL = 0x0400;
constexpr int _O_SHORT_LIVED = 0x1000;
constexpr int _O_TEXT = 0x4000;
constexpr int _O_BINARY = 0x8000;

constexpr int _SH_DENYRW = 0x10;
constexpr int _SH_DENYWR = 0x20;
constexpr int _SH_DENYRD = 0x30;
constexpr int _SH_DENYNO = 0x40;

constexpr int _S_IFMT = 0xF000;
constexpr int _S_IFDIR = 0x4000;
constexpr int _S_IFREG = 0x8000;
constexpr int _S_IREAD = 0x0100;
constexpr int _S_IWRITE = 0x0080;

// The descriptor status as the runtime library's 32-bit-size form has it, without the times.
struct _stat {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    LONG st_size;
};

errno_t _wsopen_s(int* descriptor, const WCHAR* fileName, int openFlags, int shareFlags,
                  int permission);
int _read(int descriptor, void* buffer, unsigned int count);
int _write(int descriptor, const void* buffer, unsigned int count);
LONG _lseek(int descriptor, LONG offset, int origin);
LONGLONG _lseeki64(int descriptor, LONGLONG offset, int origin);
int _close(int descriptor);
int _fstat(int descriptor, struct _stat* status);
int _wunlink(const WCHAR* fileName);
