#include "platform/win32/NamedObjects.h"

#include "platform/base/Status.h"
#include "platform/win32/LastError.h"

#include <map>
#include <mutex>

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
        if (whileForgetting)
            whileForgetting();
    }
    object.Release();
    return true;
}

HANDLE CreateOrOpenObject(const WCHAR* name, const ObjectType& type,
                          const std::function<Ref<Object>()>& make,
                          const std::function<Ref<Object>(std::u16string)>& makeNamed,
                          const std::function<Ref<Object>()>& makeForeign) {
    size_t length = Utf16LengthBounded(name, MAX_PATH + 1);
    if (length == 0) {
        Ref<Object> object = make();
        HANDLE h = InsertOrFail(*object);
        if (h)
            SetLastError(ERROR_SUCCESS);
        return h;
    }
    if (length > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::u16string key(name, length);
    Names& names = TheNames();
    std::lock_guard lock(names.lock);
    auto it = names.objects.find(key);
    if (it != names.objects.end()) {
        if (!it->second->Is(type)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        HANDLE h = InsertOrFail(*it->second);
        if (h)
            SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    Ref<Object> object = makeNamed(key);
    if (!object) {
        Ref<Object> foreign = makeForeign();
        HANDLE h = InsertOrFail(*foreign);
        if (h)
            SetLastError(ERROR_ALREADY_EXISTS);
        return h;
    }
    HANDLE h = InsertOrFail(*object);
    if (h) {
        names.objects.emplace(std::move(key), object.Detach());
        SetLastError(ERROR_SUCCESS);
    }
    return h;
}

HANDLE OpenNamedObject(const WCHAR* name, const ObjectType& type,
                       const std::function<bool(const std::u16string&)>& heldElsewhere,
                       const std::function<Ref<Object>()>& makeForeign) {
    size_t length = Utf16LengthBounded(name, MAX_PATH + 1);
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (length > MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    std::u16string key(name, length);
    Names& names = TheNames();
    std::lock_guard lock(names.lock);
    auto it = names.objects.find(key);
    if (it != names.objects.end()) {
        if (!it->second->Is(type)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        return InsertOrFail(*it->second);
    }
    if (!heldElsewhere(key)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    Ref<Object> foreign = makeForeign();
    return InsertOrFail(*foreign);
}

} // namespace plat
