// The registry store: one tree of keys and typed values that both faces of the registry work on,
// the user-mode Reg* calls (platform/win32) and the kernel's Zw* calls (platform/nt).
//
// Model:
// - Two real roots, the machine tree and the users tree. The predefined roots are names for them
//   or for keys inside them: HKEY_LOCAL_MACHINE = "\Registry\Machine", HKEY_USERS =
//   "\Registry\User", HKEY_CURRENT_USER = HKEY_USERS\<the simulated user's SID> and
//   HKEY_CLASSES_ROOT = HKEY_LOCAL_MACHINE\SOFTWARE\Classes (the per-user classes are not merged).
// - Key names compare without regard to case (ASCII and Latin-1 letters, see Utf16.h) and keep the
//   case they were created with; sub-keys enumerate in case-insensitive order, values in the order
//   they were first set.
// - Values keep their type and their bytes exactly as written: a REG_SZ holds UTF-16 text with
//   whatever terminator its writer counted, or none.
// - Views: this process's own view is the 64-bit one. The 32-bit view of HKLM\SOFTWARE is the key
//   HKLM\SOFTWARE\WOW6432Node, as on Windows; a path resolved in RegistryView::Wow64_32 that passes
//   through HKLM\SOFTWARE continues in that key, so both faces see both views.
// - A key is held by a RegKey reference. Deleting a key detaches it: references to it stay valid
//   but every operation on them reports RegResult::KeyDeleted. Roots and the standard keys
//   (SOFTWARE, SOFTWARE\Classes, SOFTWARE\WOW6432Node, SYSTEM, the user's key) cannot be deleted.
// - Volatile keys (REG_OPTION_VOLATILE) live in memory only; their sub-keys must be volatile too.
// - Every operation is thread-safe: one reader/writer lock guards the whole tree, so readers run
//   side by side and a writer runs alone.
//
// Paths: relative paths separate components with "\"; a trailing "\" is allowed, an empty
// component is not. A null base key takes a rooted path instead: "HKEY_LOCAL_MACHINE\...",
// "HKLM\...", "HKEY_CURRENT_USER"/"HKCU", "HKEY_CLASSES_ROOT"/"HKCR", "HKEY_USERS"/"HKU",
// "\Registry\Machine\..." or "\Registry\User\..." (root names without regard to case).
#pragma once

#include "platform/base/RegistryTypes.h"

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class RegistryNode;
using RegKey = std::shared_ptr<RegistryNode>;

enum class RegistryRoot { LocalMachine, Users, CurrentUser, ClassesRoot };
enum class RegistryView { Native, Wow64_32 };

enum class RegResult {
    Ok,
    NotFound,            // the key (last component) or the value does not exist
    PathNotFound,        // a key before the last component does not exist
    KeyDeleted,          // the key was deleted while held
    BadPath,             // empty component, unknown root, NUL in a key name
    NameTooLong,         // a key component or a value name beyond its limit
    HasSubKeys,          // delete of a key that still has sub-keys
    Protected,           // delete of a root or a standard key
    ChildMustBeVolatile, // a stable key below a volatile one
    NoMoreItems,         // enumeration index past the end
};

struct RegistryValue {
    std::u16string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;

    bool operator==(const RegistryValue&) const = default;
};

struct RegistryKeyInfo {
    DWORD subKeys = 0;
    DWORD maxSubKeyLen = 0; // UTF-16 units, without terminator
    DWORD values = 0;
    DWORD maxValueNameLen = 0; // UTF-16 units, without terminator
    DWORD maxValueLen = 0;     // bytes
    ULONGLONG lastWriteTime = 0;
};

// One key as Dump lists it: its rooted path ("HKEY_LOCAL_MACHINE\..." or "HKEY_USERS\...") and
// its values in their order.
struct RegistryKeyDump {
    std::u16string path;
    bool standard = false; // a root or a standard key, which every store has
    std::vector<RegistryValue> values;
};

// The SID under HKEY_USERS that HKEY_CURRENT_USER names.
inline constexpr std::u16string_view kRegistryUserSid =
    u"S-1-5-21-1004336348-1177238915-682003330-1001";

class RegistryStore {
public:
    RegistryStore(); // the roots and the standard keys, nothing else
    ~RegistryStore();
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    RegKey Root(RegistryRoot root) const;

    // Opens an existing key; out is set only on success.
    RegResult OpenKey(const RegKey& base, std::u16string_view path, RegistryView view,
                      RegKey& out) const;
    // Opens the key, creating it and any missing parent; created tells whether the last key was
    // new. options: REG_OPTION_VOLATILE or 0.
    RegResult CreateKey(const RegKey& base, std::u16string_view path, RegistryView view,
                        DWORD options, RegKey& out, bool* created = nullptr);
    RegResult DeleteKey(const RegKey& key);

    // An empty name is the key's default value.
    RegResult QueryValue(const RegKey& key, std::u16string_view name, RegistryValue& out) const;
    RegResult SetValue(const RegKey& key, std::u16string_view name, DWORD type, const void* data,
                       size_t size);
    RegResult DeleteValue(const RegKey& key, std::u16string_view name);

    RegResult EnumKey(const RegKey& key, DWORD index, std::u16string& name,
                      ULONGLONG* lastWriteTime = nullptr) const;
    RegResult EnumValue(const RegKey& key, DWORD index, RegistryValue& out) const;
    RegResult QueryInfo(const RegKey& key, RegistryKeyInfo& out) const;

    // The key's kernel name ("\REGISTRY\MACHINE\SOFTWARE\..."), empty for a deleted key.
    std::u16string KernelPath(const RegKey& key) const;

    // Every stable key, parents before children, sub-keys in enumeration order.
    std::vector<RegistryKeyDump> Dump() const;
    // Takes over the keys and values of other (which is left empty); keys held from this store
    // before become deleted, the roots excepted.
    void Replace(RegistryStore&& other);
    // Back to a fresh store.
    void Clear();

    // Counts changes to stable keys and values, for savers that write only when needed.
    ULONGLONG ChangeCount() const { return changes_.load(std::memory_order_acquire); }

private:
    RegResult Resolve(const RegKey& base, std::u16string_view& path, RegKey& start) const;
    void MarkChanged(RegistryNode& node);

    mutable std::shared_mutex lock_;
    RegKey machine_;
    RegKey users_;
    std::atomic<ULONGLONG> changes_{0};
};

} // namespace plat
