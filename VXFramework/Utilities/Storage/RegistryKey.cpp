#include "VXFramework/Utilities/Storage/RegistryKey.h"

#include "VXFramework/Utilities/Storage/LBuffer.h"

namespace VX {

namespace {

const HKEY kNotOpen = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1));

constexpr REGSAM kReadAccess = 0x20019;   // KEY_READ
constexpr REGSAM kReadAccess64 = 0x20119; // KEY_READ | KEY_WOW64_64KEY
constexpr DWORD kClassLength = 260;
constexpr DWORD kNameLength = 255; // terminator included

HKEY HiveHandle(int hive) {
    switch (hive) {
    case 0:
        return HKEY_CLASSES_ROOT;
    case 1:
        return HKEY_CURRENT_USER;
    case 2:
        return HKEY_LOCAL_MACHINE;
    case 3:
        return HKEY_USERS;
    default:
        return kNotOpen;
    }
}

} // namespace

// Opens the key for one operation unless it is open already, and closes what it opened when the
// operation leaves, by return or by exception.
class LRegistryKey::CAutoOpen {
public:
    explicit CAutoOpen(LRegistryKey& key) : m_key(key) {
        if (m_key.m_key != kNotOpen)
            return;
        HKEY opened = nullptr;
        if (RegOpenKeyExW(HiveHandle(m_key.m_hive), m_key.m_path.c_str(), 0,
                          m_key.m_view64 ? kReadAccess64 : kReadAccess, &opened) == ERROR_SUCCESS) {
            m_key.m_key = opened;
            m_opened = true;
        }
    }
    ~CAutoOpen() {
        if (m_opened) {
            RegCloseKey(m_key.m_key);
            m_key.m_key = kNotOpen;
        }
    }
    CAutoOpen(const CAutoOpen&) = delete;
    CAutoOpen& operator=(const CAutoOpen&) = delete;

    explicit operator bool() const { return m_key.m_key != kNotOpen; }

private:
    LRegistryKey& m_key;
    bool m_opened = false;
};

LRegistryKey::LRegistryKey(int hive, const StringT<WCHAR, char>& path, int view64)
    : m_key(kNotOpen), m_hive(hive), m_path(path), m_view64(view64) {}

LRegistryKey::~LRegistryKey() {
    if (m_key != kNotOpen)
        RegCloseKey(m_key);
}

RCPtr<LRegistryKey> LRegistryKey::Create(int hive, const StringT<WCHAR, char>& path, int view64) {
    return RCPtr<LRegistryKey>(new LRegistryKey(hive, path, view64));
}

HRESULT LRegistryKey::GetValue(const StringT<WCHAR, char>& name, Variant& result) {
    CAutoLock lock(&m_mutex);
    CAutoOpen open(*this);
    if (!open)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(m_key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return E_FAIL;
    RCPtr<LIBuffer> buffer = LByteBuffer::Create(size, 0, true);
    auto* data = static_cast<BYTE*>(buffer->GetData());
    // The value may have changed since the size query; only a complete read of it counts.
    if (RegQueryValueExW(m_key, name.c_str(), nullptr, &type, size ? data : nullptr, &size) !=
        ERROR_SUCCESS)
        return E_FAIL;
    if (type == REG_SZ) {
        // The text ends at its first NUL or the data's end; an odd last byte is no character.
        StringT<WCHAR, char> text;
        text.Assign(reinterpret_cast<const WCHAR*>(data), size / sizeof(WCHAR));
        result.SetString(text.ToNarrow().c_str());
        return S_OK;
    }
    return result.SetFromRecord(data, size) == S_OK ? S_OK : E_FAIL;
}

HRESULT LRegistryKey::EnumSubKeys(StringArrayT<WCHAR, char>& names) {
    CAutoLock lock(&m_mutex);
    CAutoOpen open(*this);
    if (!open)
        return E_FAIL;
    WCHAR keyClass[kClassLength];
    DWORD classLength = kClassLength;
    DWORD count = 0;
    RegQueryInfoKeyW(m_key, keyClass, &classLength, nullptr, &count, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr);
    // Emptied first, so that a name that cannot be read leaves nothing stale behind it.
    names.RemoveAll();
    names.SetCount(count);
    for (DWORD index = 0; index < count; ++index) {
        WCHAR name[kNameLength];
        DWORD length = kNameLength;
        if (RegEnumKeyExW(m_key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            return E_FAIL;
        names.GetAt(index).Assign(name, length);
    }
    return S_OK;
}

RCPtr<LRegistryKey> LRegistryKey::GetSubKey(const StringT<WCHAR, char>& name) {
    CAutoLock lock(&m_mutex);
    CAutoOpen open(*this);
    if (!open)
        return nullptr;
    StringArrayT<WCHAR, char> names;
    if (EnumSubKeys(names) != S_OK || names.Find(name, true) < 0)
        return nullptr;
    // A key at the hive's root has an empty path: its sub-key's path is the name alone.
    StringT<WCHAR, char> path =
        m_path.IsEmpty() ? name : m_path + StringT<WCHAR, char>(u"\\") + name;
    return Create(m_hive, path, m_view64);
}

} // namespace VX
