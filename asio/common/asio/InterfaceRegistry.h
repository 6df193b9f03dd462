// The ASIO driver's registry lookups, all read-only below HKEY_LOCAL_MACHINE with the 8-bit
// calls: the client library's path and the control panel's path under the common key, and the
// device-interface path ("LastPath") of a device's instance key. The two composed paths are
// cached for the process once a lookup has succeeded; a failed lookup is tried again at the next
// call.
#pragma once

#include "platform/base/Types.h"
#include "platform/win32/Registry.h"

#include <atomic>
#include <mutex>

// The common key, below HKEY_LOCAL_MACHINE.
inline constexpr char kCommonKey[] =
    "Software\\Ostrum\\Audio\\Drivers\\{3C8C7FCA-82E5-42CD-AA27-CB085E4312A8}";
// A composed path takes at most this many bytes with its NUL; the buffers hold one byte more.
constexpr DWORD kRegistryPathLimit = 260;
constexpr size_t kPathBufferSize = kRegistryPathLimit + 1;

// "SoftwarePath", a backslash and the value fileValue of the common key in a registry view (0:
// the process's own, KEY_WOW64_32KEY: the 32-bit one), into out. False when the key cannot be
// opened, either value is missing or not text, "SoftwarePath" takes more than 260 bytes, or the
// file value does not fit in the rest of the 260 bytes.
bool ReadCommonPath(REGSAM view, const char* fileValue, char (&out)[kPathBufferSize]);

// A path filled by its first successful lookup and returned from then on. Threads that ask at
// once run one lookup at a time; a failed lookup leaves the cache empty.
class PathCache {
public:
    using Lookup = bool (*)(char (&out)[kPathBufferSize]);

    const char* Get(Lookup lookup);

private:
    std::atomic<bool> m_filled{false};
    std::mutex m_lock;
    char m_path[kPathBufferSize] = {};
};

// The client library's full path for the bindings: "SoftwarePath" \ "DeviceInterfaceLib" in the
// process's own view; null when it cannot be composed.
const char* GetDeviceInterfaceLibPath();
// The control panel's program: "SoftwarePath" \ "ControlPanelApp" in the 32-bit view; null when
// it cannot be composed.
const char* GetControlPanelAppPath();

// The 32 upper-case hexadecimal digits of 16 bytes, two per byte in byte order, and a NUL.
void FormatInstanceIdentifier(const BYTE* bytes, char (&out)[33]);
// Opens <common key>\<identifier A>\Instances\<identifier B> of a device's 256-byte information
// block for reading, in the 32-bit view; null when it does not exist.
HKEY OpenInstanceKey(const BYTE* deviceInfo);
// 0 when the instance key's "LastPath" was read into destination (at most 260 bytes with the
// NUL, which is always written); otherwise the registry's error, ERROR_INVALID_DATA for a value
// that is not text, or ERROR_MORE_DATA for a path that leaves no room for the NUL. destination is
// left alone on failure.
LONG ReadInstanceLastPath(const BYTE* deviceInfo, char* destination);
