// LRegistryKey: read-only access to one key of the registry: read a value into a Variant, list
// the sub-keys' names, open a sub-key as a new LRegistryKey. It never creates, writes or deletes.
// The key is opened for the duration of each call and closed again on every way out, so an
// LRegistryKey holds no registry handle between calls; its mutex serialises calls on one object.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/Mutex.h"
#include "VXFramework/Utilities/Storage/StringT.h"
#include "VXFramework/Utilities/Storage/Variant.h"
#include "platform/win32/Registry.h"

namespace VX {

class LRegistryKey : public virtual LRefCountedObject {
public:
    // hive: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS; any other
    // code makes every operation fail. path: below the hive, without a leading backslash. view64:
    // non-zero opens with KEY_WOW64_64KEY. Nothing is opened yet.
    static RCPtr<LRegistryKey> Create(int hive, const StringT<WCHAR, char>& path, int view64 = 0);
    ~LRegistryKey() override;

    // Reads a value (an empty name: the key's default value). REG_SZ becomes a UTF-8 string of
    // the text up to its first NUL; any other type is taken as one serialized Variant record.
    // 0, or E_FAIL with the result untouched when the key cannot be opened, the value does not
    // exist or cannot be read, or its data is no record.
    HRESULT GetValue(const StringT<WCHAR, char>& name, Variant& result);
    // The sub-keys' names in the registry's order: 0, or E_FAIL when the key cannot be opened or
    // a name cannot be read (the names from there on stay empty).
    HRESULT EnumSubKeys(StringArrayT<WCHAR, char>& names);
    // The sub-key of exactly this name (letter case included), or null.
    RCPtr<LRegistryKey> GetSubKey(const StringT<WCHAR, char>& name);

private:
    class CAutoOpen;

    LRegistryKey(int hive, const StringT<WCHAR, char>& path, int view64);

    HKEY m_key;
    int m_hive;
    StringT<WCHAR, char> m_path;
    int m_view64;
    Mutex m_mutex;
};

} // namespace VX
