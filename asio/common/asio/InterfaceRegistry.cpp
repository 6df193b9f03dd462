/*
 * Turns registry text into paths of two kinds: program files named under the common key, and the
 * device path of one instance key. A file path runs from its getter through a static PathCache to
 * ReadCommonPath, and only a successful result is kept. A device path is read afresh on each call:
 * two identifiers from the device's information block become hexadecimal text, the text names the
 * key, and the key's value goes to the caller. Registry text may lack its NUL, so the readers
 * bound or terminate it themselves.
 */
#include "asio/common/asio/InterfaceRegistry.h"

#include "DeviceControl/GeneratedCode/Engine/Inc/PellicorInterface.h"

#include <cstring>
#include <string>

namespace {

// A text value of the key into out, at most size bytes; its length up to the first NUL within
// them, or -1 when it cannot be read.
LONG ReadText(HKEY key, const char* name, char* out, DWORD size) {
    DWORD type = REG_NONE;
    DWORD read = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &read) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return -1;
    // read now holds the stored byte count, which bounds the search when the text has no NUL. An
    // empty value gives 0, which is distinct from the -1 of a failure.
    return static_cast<LONG>(strnlen(out, read));
}

bool ReadLibraryPath(char (&out)[kPathBufferSize]) {
    return ReadCommonPath(0, "DeviceInterfaceLib", out);
}

bool ReadControlPanelPath(char (&out)[kPathBufferSize]) {
    return ReadCommonPath(KEY_WOW64_32KEY, "ControlPanelApp", out);
}

} // namespace

bool ReadCommonPath(REGSAM view, const char* fileValue, char (&out)[kPathBufferSize]) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kCommonKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    bool composed = false;
    const LONG folder = ReadText(key, "SoftwarePath", out, kRegistryPathLimit);
    // The folder, its backslash and at least the file name's NUL within the limit.
    if (folder >= 0 && folder + 1 < static_cast<LONG>(kRegistryPathLimit)) {
        // For a folder of 8 characters the backslash goes to out[8] and the file name starts at
        // out[9], with 251 of the 260 bytes left for it.
        out[folder] = '\\';
        char* file = out + folder + 1;
        const LONG fileLength =
            ReadText(key, fileValue, file, kRegistryPathLimit - static_cast<DWORD>(folder + 1));
        if (fileLength >= 0) {
            file[fileLength] = '\0'; // at most out[260]
            composed = true;
        }
    }
    RegCloseKey(key);
    return composed;
}

const char* PathCache::Get(Lookup lookup) {
    // The acquire load pairs with the release store below, so a thread that sees true also sees
    // the whole path without taking the lock.
    if (m_filled.load(std::memory_order_acquire))
        return m_path;
    std::lock_guard guard(m_lock);
    // Another thread may have filled the cache while this one waited. Relaxed order is enough here
    // because the mutex orders the two.
    if (!m_filled.load(std::memory_order_relaxed)) {
        // The lookup writes to a local buffer, so a failure halfway leaves the cached text
        // untouched.
        char path[kPathBufferSize] = {};
        if (!lookup(path))
            return nullptr;
        std::memcpy(m_path, path, sizeof(m_path));
        m_filled.store(true, std::memory_order_release);
    }
    return m_path;
}

const char* GetDeviceInterfaceLibPath() {
    static PathCache cache;
    return cache.Get(ReadLibraryPath);
}

const char* GetControlPanelAppPath() {
    static PathCache cache;
    return cache.Get(ReadControlPanelPath);
}

void FormatInstanceIdentifier(const BYTE* bytes, char (&out)[33]) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (size_t i = 0; i < VX::Xctl::kDeviceInfoIdentifierSize; ++i) {
        // The high half of the byte comes first: 0x3C gives the characters 3 and C.
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0xF];
    }
    out[32] = '\0';
}

// The caller owns the returned key and has to close it.
HKEY OpenInstanceKey(const BYTE* deviceInfo) {
    char a[33];
    char b[33];
    FormatInstanceIdentifier(deviceInfo + VX::Xctl::kDeviceInfoIdentifierA, a);
    FormatInstanceIdentifier(deviceInfo + VX::Xctl::kDeviceInfoIdentifierB, b);
    const std::string path = std::string(kCommonKey) + "\\" + a + "\\Instances\\" + b;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) !=
        ERROR_SUCCESS)
        return nullptr;
    return key;
}

LONG ReadInstanceLastPath(const BYTE* deviceInfo, char* destination) {
    HKEY key = OpenInstanceKey(deviceInfo);
    if (!key)
        return ERROR_FILE_NOT_FOUND;
    char path[kPathBufferSize];
    DWORD type = REG_NONE;
    // One byte less than the buffer, so that the terminator written at path[size] stays inside
    // even when all 260 bytes are used.
    DWORD size = kRegistryPathLimit;
    LONG result =
        RegQueryValueExA(key, "LastPath", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return result;
    if (type != REG_SZ)
        return ERROR_INVALID_DATA;
    path[size] = '\0'; // the value need not carry its own terminator
    const size_t length = std::strlen(path);
    if (length >= kRegistryPathLimit)
        return ERROR_MORE_DATA;
    std::memcpy(destination, path, length + 1);
    return 0;
}
