// The namespace of named events and mutexes: one per process. Names compare with regard to case,
// as on Windows; a name lives while a handle to its object is open. Mutex names are also seen
// by the user's other processes (SystemNames.h): a kind that shares its names supplies the
// stand-in object that a name held by another process opens.
#pragma once

#include "platform/base/HandleTable.h"
#include "platform/base/Utf16.h"

#include <functional>
#include <string>

namespace plat {

// An object kind T that carries a name and leaves the namespace with its last handle.
template <class T>
class Named final : public T {
public:
    template <class... Args>
    explicit Named(std::u16string name, Args&&... args)
        : T(std::forward<Args>(args)...), name_(std::move(name)) {}

protected:
    void OnLastHandleClosed() override;

private:
    std::u16string name_;
};

// Takes the name out of the namespace; false when it stays (the object was opened again).
// whileForgetting runs under the namespace's lock once the name is out.
bool ForgetObjectName(Object& object, const std::u16string& name,
                      const std::function<void()>& whileForgetting = nullptr);

template <class T>
void Named<T>::OnLastHandleClosed() {
    ForgetObjectName(*this, name_);
}

// What CreateEvent and CreateMutex share: with a null or empty name, a new unnamed object from
// `make`; with a name, the existing object of that name (last error ERROR_ALREADY_EXISTS, or
// null and ERROR_INVALID_HANDLE when it is of another kind) or a new named one from `makeNamed`
// (last error 0). Returns a new handle, or null with the last error set. For a kind that shares
// its names, makeNamed returns null when another process holds the name: the handle is then one
// to a new object from makeForeign, outside the namespace, with ERROR_ALREADY_EXISTS.
HANDLE CreateOrOpenObject(const WCHAR* name, const ObjectType& type,
                          const std::function<Ref<Object>()>& make,
                          const std::function<Ref<Object>(std::u16string)>& makeNamed,
                          const std::function<Ref<Object>()>& makeForeign = nullptr);
// A new handle to the object of that name (the last error untouched), else, when heldElsewhere
// says another process holds it, a handle to a new object from makeForeign; else null with
// ERROR_FILE_NOT_FOUND (ERROR_INVALID_HANDLE for an object of another kind).
HANDLE OpenNamedObject(const WCHAR* name, const ObjectType& type,
                       const std::function<bool(const std::u16string&)>& heldElsewhere,
                       const std::function<Ref<Object>()>& makeForeign);

// A UTF-8 ("ANSI") name in UTF-16; null stays null.
struct WideName {
    explicit WideName(const char* name)
        : isNull(name == nullptr), text(Utf8ToUtf16(name ? name : "")) {}
    const WCHAR* Get() const { return isNull ? nullptr : text.c_str(); }
    bool isNull;
    std::u16string text;
};

} // namespace plat
