#include "platform/win32/NamedObjects.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"

#include <map>
#include <mutex>
#include <optional>

namespace plat {

namespace {

struct Names {
    std::mutex lock;
    std::map<std::u16string, Object*> objects; // each entry holds a reference
};

Names& TheNames() {
    static Names& names = *new Names;
    return names;
}

HANDLE InsertOrFail(Object& object) {
    HANDLE h = HandleTable::Process().Insert(object);
    if (!h)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return h;
}

} // namespace

bool ForgetObjectName(Object& object, const std::u16string& name,
                      const std::function<void()>& whileForgetting) {
    Names& names = TheNames();
    {
        std::lock_guard lock(names.lock);
        auto it = names.objects.find(name);
        // Reopened meanwhile, or already replaced: the name stays.
        if (it == names.objects.end() || it->second != &object || object.Handles() != 0)
            return false;
        names.objects.erase(it);
        // Still under the lock, so a thread creating the same name cannot reach makeNamed before
        // this is done; for mutexes it closes the system name that makeNamed would bind.
        if (whileForgetting)
            whileForgetting();
    }
    // Gives back the map's reference outside the lock, as it may be the last one and destroy the
    // object.
    object.Release();
    return true;
}

namespace {

// A handle, with the last error set to `success` when there is one.
HANDLE InsertWithError(Object& object, DWORD success) {
    HANDLE h = InsertOrFail(object);
    if (h)
        SetLastError(success);
    return h;
}

// The name as a key, or nothing (with the last error) when it is too long.
std::optional<std::u16string> Key(const WCHAR* name, size_t length) {
    if (length > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    return std::u16string(name, length);
}

// The object of that name in the namespace, when there is one of the kind; `found` tells whether
// the name was there at all.
Object* FindLocked(Names& names, const std::u16string& key, const ObjectType& type, bool* found) {
    // A null result has two meanings, told apart by found: no such name, with no error set, or an
    // object of another kind, with the error set.
    auto it = names.objects.find(key);
    *found = it != names.objects.end();
    if (*found && !it->second->Is(type)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return *found ? it->second : nullptr;
}

} // namespace

HANDLE CreateOrOpenObject(const WCHAR* name, const ObjectType& type,
                          const std::function<Ref<Object>()>& make,
                          const std::function<Ref<Object>(std::u16string)>& makeNamed,
                          const std::function<Ref<Object>()>& makeForeign) {
    const size_t length = Utf16LengthBounded(name, MAX_PATH + 1);
    if (length == 0)
        return InsertWithError(*make(), ERROR_SUCCESS);
    std::optional<std::u16string> key = Key(name, length);
    if (!key)
        return nullptr;
    Names& names = TheNames();
    // Held from lookup to insertion, so two threads cannot both create one name. The mutex is not
    // recursive, so makeNamed must not call back into this namespace.
    std::lock_guard lock(names.lock);
    bool found;
    if (Object* existing = FindLocked(names, *key, type, &found))
        return InsertWithError(*existing, ERROR_ALREADY_EXISTS);
    if (found)
        return nullptr;
    Ref<Object> object = makeNamed(*key);
    if (!object)
        return InsertWithError(*makeForeign(), ERROR_ALREADY_EXISTS);
    // The handle comes first: a name leaves the map when the last handle closes, so one entered
    // without a handle would stay. Detach then passes this reference to the map.
    HANDLE h = InsertWithError(*object, ERROR_SUCCESS);
    if (h)
        names.objects.emplace(std::move(*key), object.Detach());
    return h;
}

HANDLE OpenNamedObject(const WCHAR* name, const ObjectType& type,
                       const std::function<bool(const std::u16string&)>& heldElsewhere,
                       const std::function<Ref<Object>()>& makeForeign) {
    const size_t length = Utf16LengthBounded(name, MAX_PATH + 1);
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::optional<std::u16string> key = Key(name, length);
    if (!key)
        return nullptr;
    Names& names = TheNames();
    std::lock_guard lock(names.lock);
    bool found;
    if (Object* existing = FindLocked(names, *key, type, &found))
        return InsertOrFail(*existing);
    if (found)
        return nullptr;
    if (!heldElsewhere(*key)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // Not entered in the map, so the next open asks heldElsewhere again.
    return InsertOrFail(*makeForeign());
}

} // namespace plat
