/*
 * Implements the Win32 registry calls on top of the store that plat::ProcessRegistry returns,
 * adding handles, access rights and the buffer-size rules. A typical call checks its arguments,
 * turns the HKEY into a RegKey and its granted rights through Lookup or LookupFor, asks the store,
 * and translates the RegResult with ToError. Handles from the open and create calls last until
 * RegCloseKey, while the four predefined roots work without being opened. The handle table and the
 * injected faults are process-wide, each behind its own mutex, and their contents are copied out
 * so that neither lock is held during a store call or a fault hook.
 */
#include "platform/win32/Registry.h"

#include "platform/base/RegistryProcess.h"
#include "platform/base/Utf16.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

using plat::RegKey;
using plat::RegResult;

// Open keys. Values lie above the handle table's range (below 2^28) so that a key handle and an
// object handle are never confused, step by 4, and are not reused.
class KeyTable {
public:
    // The rights are fixed when the handle is made; later calls are checked against granted, not
    // against what they would like to have.
    struct Entry {
        RegKey key;
        REGSAM granted = 0;
    };

    static KeyTable& Process() {
        static KeyTable* table = new KeyTable; // outlives modules that close keys at exit
        return *table;
    }

    // The counter moves before it is used, so the first handle is 0x40000004.
    HKEY Insert(RegKey key, REGSAM granted) {
        std::lock_guard guard(lock_);
        next_ += 4;
        entries_.emplace(next_, Entry{std::move(key), granted});
        return reinterpret_cast<HKEY>(next_);
    }
    // The entry is copied out under the lock, so a thread closing the same handle meanwhile cannot
    // invalidate what the caller is working with.
    bool Find(HKEY handle, Entry& out) const {
        std::lock_guard guard(lock_);
        auto it = entries_.find(reinterpret_cast<ULONG_PTR>(handle));
        if (it == entries_.end())
            return false;
        out = it->second;
        return true;
    }
    // False for a handle that is unknown or already closed, which is how RegCloseKey detects a
    // second close.
    bool Erase(HKEY handle) {
        std::lock_guard guard(lock_);
        return entries_.erase(reinterpret_cast<ULONG_PTR>(handle)) != 0;
    }
    size_t Count() const {
        std::lock_guard guard(lock_);
        return entries_.size();
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<ULONG_PTR, Entry> entries_;
    ULONG_PTR next_ = 0x40000000;
};

// Several results share one code: a missing key and a missing path both become
// ERROR_FILE_NOT_FOUND. Code that needs the difference between store results must test the
// RegResult first, as RegCreateKeyExW does.
LSTATUS ToError(RegResult r) {
    switch (r) {
    case RegResult::Ok:
        return ERROR_SUCCESS;
    case RegResult::NotFound:
    case RegResult::PathNotFound:
        return ERROR_FILE_NOT_FOUND;
    case RegResult::KeyDeleted:
        return ERROR_KEY_DELETED;
    case RegResult::BadPath:
        return ERROR_BAD_PATHNAME;
    case RegResult::NameTooLong:
        return ERROR_INVALID_PARAMETER;
    case RegResult::HasSubKeys:
    case RegResult::Protected:
        return ERROR_ACCESS_DENIED;
    case RegResult::ChildMustBeVolatile:
        return ERROR_CHILD_MUST_BE_VOLATILE;
    case RegResult::NoMoreItems:
        return ERROR_NO_MORE_ITEMS;
    }
    return ERROR_INVALID_PARAMETER;
}

struct Faults {
    std::mutex lock;
    plat::RegistryFaults faults;
};

Faults& TheFaults() {
    static Faults& faults = *new Faults;
    return faults;
}

// Returns a copy so that hooks run without the lock; a hook can therefore call SetRegistryFaults
// without deadlocking.
plat::RegistryFaults CurrentFaults() {
    Faults& f = TheFaults();
    std::lock_guard guard(f.lock);
    return f.faults;
}

plat::RegistryStore& Store() {
    return plat::ProcessRegistry();
}

// The key behind a handle with the rights it was opened with; the predefined roots grant all.
LSTATUS Lookup(HKEY handle, KeyTable::Entry& entry) {
    struct Predefined {
        HKEY handle;
        plat::RegistryRoot root;
    };
    static const Predefined kRoots[] = {
        {HKEY_CLASSES_ROOT, plat::RegistryRoot::ClassesRoot},
        {HKEY_CURRENT_USER, plat::RegistryRoot::CurrentUser},
        {HKEY_LOCAL_MACHINE, plat::RegistryRoot::LocalMachine},
        {HKEY_USERS, plat::RegistryRoot::Users},
    };
    // The predefined handles are not in KeyTable, so they are matched here first. A root for which
    // the store gives no key is reported as an invalid handle.
    for (const auto& p : kRoots) {
        if (p.handle == handle) {
            entry = KeyTable::Entry{Store().Root(p.root), KEY_ALL_ACCESS};
            return entry.key ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
        }
    }
    return KeyTable::Process().Find(handle, entry) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Looks the handle up and checks that it was opened with every right in needed.
LSTATUS LookupFor(HKEY handle, REGSAM needed, KeyTable::Entry& entry) {
    if (LSTATUS e = Lookup(handle, entry); e != ERROR_SUCCESS)
        return e;
    // Comparing with needed, rather than testing for non-zero, refuses a handle that has only some
    // of the requested bits.
    return (entry.granted & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// KEY_WOW64_RES covers both view flags, so asking for the 32-bit and the 64-bit view together is
// an error. The 64-bit flag alone, or neither, selects Native; view is not set on failure.
LSTATUS ViewOf(REGSAM desired, plat::RegistryView& view) {
    if ((desired & KEY_WOW64_RES) == KEY_WOW64_RES)
        return ERROR_INVALID_PARAMETER;
    view = (desired & KEY_WOW64_32KEY) ? plat::RegistryView::Wow64_32 : plat::RegistryView::Native;
    return ERROR_SUCCESS;
}

std::u16string_view Name(LPCWSTR s) {
    return plat::View(s);
}

// A narrow name or path in the ANSI code page (UTF-8) as UTF-16; null stays null.
struct Widened {
    explicit Widened(LPCSTR s) : null(s == nullptr), text(s ? plat::Utf8ToUtf16(s) : u"") {}
    LPCWSTR Get() const { return null ? nullptr : text.c_str(); }
    bool null;
    std::u16string text;
};

// Only these types are converted between UTF-16 and UTF-8 by the narrow calls; the bytes of other
// types pass through unchanged.
bool IsText(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Copies data into the caller's buffer under the size protocol.
LSTATUS ReturnData(const BYTE* bytes, size_t size, LPBYTE data, LPDWORD dataSize) {
    if (!dataSize)
        return ERROR_SUCCESS;
    // The capacity must be read before it is overwritten with the real size. A 10-byte value read
    // into 4 bytes sets dataSize to 10 and returns ERROR_MORE_DATA without copying; a null data
    // pointer makes the call a plain size query.
    DWORD capacity = *dataSize;
    *dataSize = static_cast<DWORD>(size);
    if (!data)
        return ERROR_SUCCESS;
    if (capacity < size)
        return ERROR_MORE_DATA;
    // An empty value may come with a null bytes pointer, which memcpy must not be given.
    if (size)
        std::memcpy(data, bytes, size);
    return ERROR_SUCCESS;
}

// Copies a name and its terminator when it fits in capacity characters, reporting its length.
template <typename Char>
LSTATUS ReturnName(std::basic_string_view<Char> name, Char* buffer, LPDWORD length) {
    // A name of 3 characters needs a length of at least 4 and then reports 3. Unlike ReturnData, a
    // failure leaves length unchanged, so the caller does not learn the size needed.
    if (*length <= name.size())
        return ERROR_MORE_DATA;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

void ToFileTime(ULONGLONG t, PFILETIME out) {
    if (out) {
        // The 64-bit time is split into halves: 0x0000000100000002 gives a high part of 1 and a
        // low part of 2.
        out->dwLowDateTime = static_cast<DWORD>(t);
        out->dwHighDateTime = static_cast<DWORD>(t >> 32);
    }
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    // Opening a link is the one option accepted, and it has no further effect here.
    if (options & ~REG_OPTION_OPEN_LINK)
        return ERROR_INVALID_PARAMETER;
    plat::RegistryFaults faults = CurrentFaults();
    // Faults act before the handle is looked up, so an injected error is returned even for an
    // invalid key. The hook runs first and may change the registry before the open takes place.
    if (faults.beforeOpenKey)
        faults.beforeOpenKey(subKey, desired);
    if (faults.openKey != ERROR_SUCCESS)
        return faults.openKey;
    plat::RegistryView view;
    if (LSTATUS e = ViewOf(desired, view); e != ERROR_SUCCESS)
        return e;
    KeyTable::Entry base;
    if (LSTATUS e = Lookup(key, base); e != ERROR_SUCCESS)
        return e;
    RegKey opened;
    // Opening a sub-key asks for no particular right on the parent handle; the new handle gets the
    // rights in desired after mapping.
    if (RegResult r = Store().OpenKey(base.key, Name(subKey), view, opened); r != RegResult::Ok)
        return ToError(r);
    *result = KeyTable::Process().Insert(std::move(opened), plat::MapRegistryAccess(desired));
    return ERROR_SUCCESS;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return RegOpenKeyExW(key, Widened(subKey).Get(), options, desired, result);
}

// The reserved number, the class and the security attributes are accepted but ignored.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD options, REGSAM desired,
                        const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition) {
    if (!result || !subKey)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    if (options & ~(REG_OPTION_VOLATILE | REG_OPTION_BACKUP_RESTORE | REG_OPTION_OPEN_LINK))
        return ERROR_INVALID_PARAMETER;
    plat::RegistryView view;
    if (LSTATUS e = ViewOf(desired, view); e != ERROR_SUCCESS)
        return e;
    KeyTable::Entry base;
    if (LSTATUS e = Lookup(key, base); e != ERROR_SUCCESS)
        return e;
    RegKey opened;
    bool created = false;
    RegResult r = Store().OpenKey(base.key, Name(subKey), view, opened);
    // KEY_CREATE_SUB_KEY is demanded only when something must be created, so a handle without it
    // can still open an existing key through this call. REG_OPTION_VOLATILE likewise matters only
    // on this branch.
    if (r == RegResult::NotFound || r == RegResult::PathNotFound) {
        if (!(base.granted & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        r = Store().CreateKey(base.key, Name(subKey), view, options & REG_OPTION_VOLATILE, opened,
                              &created);
    }
    if (r != RegResult::Ok)
        return ToError(r);
    *result = KeyTable::Process().Insert(std::move(opened), plat::MapRegistryAccess(desired));
    // The disposition follows what CreateKey reported in created, not merely whether it was
    // called.
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition) {
    return RegCreateKeyExW(key, Widened(subKey).Get(), reserved, nullptr, options, desired,
                           security, result, disposition);
}

LSTATUS RegCloseKey(HKEY key) {
    // For a predefined root the condition stops before Erase, so closing one succeeds and does
    // nothing.
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_CURRENT_USER && key != HKEY_CLASSES_ROOT &&
        key != HKEY_USERS && !KeyTable::Process().Erase(key))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    // The fault applies only to calls that fetch data, so size queries pass and a hook can change
    // the value between a caller's size query and its read.
    if (data) {
        plat::RegistryFaults faults = CurrentFaults();
        if (faults.beforeDataQuery)
            faults.beforeDataQuery();
        if (faults.dataQuery != ERROR_SUCCESS)
            return faults.dataQuery;
    }
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_QUERY_VALUE, entry); e != ERROR_SUCCESS)
        return e;
    plat::RegistryValue v;
    if (RegResult r = Store().QueryValue(entry.key, Name(valueName), v); r != RegResult::Ok)
        return ToError(r);
    // The type is stored before the size check, so it is valid even when the result is
    // ERROR_MORE_DATA.
    if (type)
        *type = v.type;
    return ReturnData(v.data.data(), v.data.size(), data, dataSize);
}

// Reads the store directly instead of calling RegQueryValueExW, because the size rules must apply
// to the converted text. The data-query fault is therefore not consulted here.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize) {
    if (reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_QUERY_VALUE, entry); e != ERROR_SUCCESS)
        return e;
    plat::RegistryValue v;
    if (RegResult r = Store().QueryValue(entry.key, Widened(valueName).text, v); r != RegResult::Ok)
        return ToError(r);
    if (type)
        *type = v.type;
    if (!IsText(v.type))
        return ReturnData(v.data.data(), v.data.size(), data, dataSize);
    // Every unit converts, terminators included; an odd last byte is not a unit and is dropped.
    std::u16string units(v.data.size() / 2, u'\0');
    // Copying avoids reading 16-bit units through a byte pointer that may not be aligned for them.
    if (!units.empty())
        std::memcpy(units.data(), v.data.data(), units.size() * 2);
    // Sizes count UTF-8 bytes from here on: "é" with its terminator is 4 bytes in the store and 3
    // for the caller.
    std::string narrow = plat::Utf16ToUtf8(units);
    return ReturnData(reinterpret_cast<const BYTE*>(narrow.data()), narrow.size(), data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    // Null data is accepted with a size of zero, which sets an empty value.
    if (!data && dataSize)
        return ERROR_NOACCESS;
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_SET_VALUE, entry); e != ERROR_SUCCESS)
        return e;
    return ToError(Store().SetValue(entry.key, Name(valueName), type, data, dataSize));
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize) {
    if (!data && dataSize)
        return ERROR_NOACCESS;
    Widened name(valueName);
    // Binary types and null data need no conversion and go on unchanged; only the value name is
    // widened.
    if (!IsText(type) || !data)
        return RegSetValueExW(key, name.Get(), reserved, type, data, dataSize);
    // The view takes its length from dataSize instead of stopping at a NUL, so the inner
    // terminators of a REG_MULTI_SZ are passed to the conversion. The size is then recomputed in
    // bytes: "ab" with its terminator grows from 3 to 6.
    std::u16string wide =
        plat::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), dataSize));
    return RegSetValueExW(key, name.Get(), reserved, type,
                          reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * 2));
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName) {
    // Deleting a value takes the same right as writing one.
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_SET_VALUE, entry); e != ERROR_SUCCESS)
        return e;
    return ToError(Store().DeleteValue(entry.key, Name(valueName)));
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
    if (!subKey)
        return ERROR_INVALID_PARAMETER;
    KeyTable::Entry entry;
    if (LSTATUS e = Lookup(key, entry); e != ERROR_SUCCESS)
        return e;
    // With an empty sub-key the handle itself must carry DELETE; for a named sub-key no right of
    // the handle is checked.
    if (!*subKey && !(entry.granted & DELETE))
        return ERROR_ACCESS_DENIED;
    // The target is opened in the store only and gets no entry in KeyTable, so there is no handle
    // to close on any return path.
    RegKey target;
    if (RegResult r = Store().OpenKey(entry.key, Name(subKey), plat::RegistryView::Native, target);
        r != RegResult::Ok)
        return ToError(r);
    // A key that still has sub-keys comes back as ERROR_ACCESS_DENIED through ToError.
    return ToError(Store().DeleteKey(target));
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorSize, PFILETIME lastWriteTime) {
    if (reserved || (keyClass && !classLength))
        return ERROR_INVALID_PARAMETER;
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_QUERY_VALUE, entry); e != ERROR_SUCCESS)
        return e;
    plat::RegistryKeyInfo info;
    if (RegResult r = Store().QueryInfo(entry.key, info); r != RegResult::Ok)
        return ToError(r);
    // Classes are reported as empty. The capacity in classLength has to be tested before the loop
    // below sets it to 0.
    if (keyClass && *classLength)
        keyClass[0] = 0;
    // Each output is optional, and null pointers are skipped. The class lengths and the security
    // descriptor size are reported as 0.
    for (auto [out, value] :
         {std::pair{classLength, DWORD{0}}, std::pair{subKeys, info.subKeys},
          std::pair{maxSubKeyLength, info.maxSubKeyLen}, std::pair{maxClassLength, DWORD{0}},
          std::pair{values, info.values}, std::pair{maxValueNameLength, info.maxValueNameLen},
          std::pair{maxValueLength, info.maxValueLen}, std::pair{securityDescriptorSize, DWORD{0}}})
        if (out)
            *out = value;
    ToFileTime(info.lastWriteTime, lastWriteTime);
    return ERROR_SUCCESS;
}

namespace {

// The sub-key at index, for both character widths (narrow names in UTF-8).
template <typename Char>
LSTATUS EnumKeyEx(HKEY key, DWORD index, Char* name, LPDWORD nameLength, LPDWORD reserved,
                  Char* keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    if (!name || !nameLength || reserved || (keyClass && !classLength))
        return ERROR_INVALID_PARAMETER;
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_ENUMERATE_SUB_KEYS, entry); e != ERROR_SUCCESS)
        return e;
    std::u16string found;
    ULONGLONG time = 0;
    if (RegResult r = Store().EnumKey(entry.key, index, found, &time); r != RegResult::Ok)
        return ToError(r);
    // The name is returned first, so a buffer that is too short fails before the class and time
    // outputs are touched.
    LSTATUS e;
    // The narrow length is checked after conversion, in UTF-8 bytes. The template argument is
    // spelled out because a string would not be deduced as a string_view.
    if constexpr (sizeof(Char) == 1)
        e = ReturnName<char>(plat::Utf16ToUtf8(found), name, nameLength);
    else
        e = ReturnName<WCHAR>(found, name, nameLength);
    if (e != ERROR_SUCCESS)
        return e;
    if (keyClass && *classLength)
        keyClass[0] = 0;
    if (classLength)
        *classLength = 0;
    ToFileTime(time, lastWriteTime);
    return ERROR_SUCCESS;
}

} // namespace

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    // The fault hits a single index, before arguments and handle are checked: with enumKeyIndex 2,
    // indexes 0 and 1 enumerate normally and 2 fails. RegEnumKeyExA does not consult it.
    if (plat::RegistryFaults faults = CurrentFaults();
        index == faults.enumKeyIndex && faults.enumKeyError != ERROR_SUCCESS)
        return faults.enumKeyError;
    return EnumKeyEx(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LSTATUS RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPSTR keyClass, LPDWORD classLength, PFILETIME lastWriteTime) {
    return EnumKeyEx(key, index, name, nameLength, reserved, keyClass, classLength, lastWriteTime);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
    if (!valueName || !valueNameLength || reserved || (data && !dataSize))
        return ERROR_INVALID_PARAMETER;
    KeyTable::Entry entry;
    if (LSTATUS e = LookupFor(key, KEY_QUERY_VALUE, entry); e != ERROR_SUCCESS)
        return e;
    plat::RegistryValue v;
    if (RegResult r = Store().EnumValue(entry.key, index, v); r != RegResult::Ok)
        return ToError(r);
    // ERROR_MORE_DATA can come from the name or from the data. A short name buffer returns here
    // with type and dataSize untouched, while short data leaves name and type filled in. Success
    // replaces valueNameLength with the name's length, so a caller must restore the capacity
    // before the next index.
    if (LSTATUS e = ReturnName<WCHAR>(v.name, valueName, valueNameLength); e != ERROR_SUCCESS)
        return e;
    if (type)
        *type = v.type;
    return ReturnData(v.data.data(), v.data.size(), data, dataSize);
}

// Counts handles, not distinct keys: opening one key twice adds two, and the predefined roots add
// none.
size_t plat::OpenRegistryKeyCount() {
    return KeyTable::Process().Count();
}

// Replaces the whole set, so faults from an earlier call do not carry over. Calls that have
// already taken their copy continue with the old set.
void plat::SetRegistryFaults(RegistryFaults faults) {
    Faults& f = TheFaults();
    std::lock_guard guard(f.lock);
    f.faults = std::move(faults);
}

void plat::ClearRegistryFaults() {
    SetRegistryFaults(RegistryFaults{});
}
