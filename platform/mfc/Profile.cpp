// The application's profile in the registry.
#include "platform/mfc/WinApp.h"

#include "platform/win32/Registry.h"

#include <memory>

namespace {

// HKCU\Software\<key>\<profile>\<section>, opened for reading or created for writing.
HKEY SectionKey(const CWinApp& app, LPCWSTR section, bool create) {
    // Any missing part means there is no path to build; both callers take the null key as failure.
    if (!app.m_pszRegistryKey || !app.m_pszProfileName || !section)
        return nullptr;
    // Key "K", profile "App" and section "View" give Software\K\App\View.
    const std::u16string path = std::u16string(u"Software\\") + app.m_pszRegistryKey + u"\\" +
                                app.m_pszProfileName + u"\\" + section;
    HKEY key = nullptr;
    // Only a write creates missing keys, so reading an absent section leaves no empty key behind.
    const LSTATUS status = create
                               ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_WRITE, nullptr, &key, nullptr)
                               : RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    return status == ERROR_SUCCESS ? key : nullptr;
}

} // namespace

// The public pointers refer to the member strings and must be set again after each assignment. The
// application name is copied at this moment, so AfxWinInit has to run first if its default name is
// to be used.
void CWinApp::SetRegistryKey(LPCWSTR registryKey) {
    registryKey_ = registryKey ? registryKey : u"";
    m_pszRegistryKey = registryKey_.c_str();
    profileName_ = m_pszAppName ? m_pszAppName : u"";
    m_pszProfileName = profileName_.c_str();
}

BOOL CWinApp::GetProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE* data, UINT* bytes) {
    if (!data || !bytes)
        return FALSE;
    *data = nullptr;
    *bytes = 0;
    HKEY key = SectionKey(*this, section, false);
    if (!key)
        return FALSE;
    DWORD type = 0, size = 0;
    // Without a buffer this query yields just the type and size; the data follows in a second
    // query, once the type is known to be REG_BINARY.
    LSTATUS status = RegQueryValueExW(key, entry, nullptr, &type, nullptr, &size);
    std::unique_ptr<BYTE[]> copy;
    if (status == ERROR_SUCCESS && type == REG_BINARY) {
        // An empty value still gets one byte, so success hands the caller a pointer that is not
        // null, with a count of 0.
        copy = std::make_unique<BYTE[]>(size ? size : 1);
        status = RegQueryValueExW(key, entry, nullptr, &type, copy.get(), &size);
    }
    RegCloseKey(key);
    // Both are tested again because the value can change between the two queries. On failure the
    // buffer is freed here and the outputs stay null and 0.
    if (status != ERROR_SUCCESS || type != REG_BINARY)
        return FALSE;
    *data = copy.release();
    *bytes = size;
    return TRUE;
}

BOOL CWinApp::WriteProfileBinary(LPCWSTR section, LPCWSTR entry, LPBYTE data, UINT bytes) {
    HKEY key = SectionKey(*this, section, true);
    if (!key)
        return FALSE;
    const LSTATUS status = RegSetValueExW(key, entry, 0, REG_BINARY, data, bytes);
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}
