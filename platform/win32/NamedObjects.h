// The namespace of named events and mutexes: one per process (names are not shared with other
// processes here). Names compare with regard to case, as on Windows; a name lives while a handle
// to its object is open.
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

void ForgetObjectName(Object& object, const std::u16string& name);

template <class T>
void Named<T>::OnLastHandleClosed() {
    ForgetObjectName(*this, name_);
}

// What CreateEvent and CreateMutex share: with a null or empty name, a new unnamed object from
// `make`; with a name, the existing object of that name (last error ERROR_ALREADY_EXISTS, or
// null and ERROR_INVALID_HANDLE when it is of another kind) or a new named one from `makeNamed`
// (last error 0). Returns a new handle, or null with the last error set.
HANDLE CreateOrOpenObject(const WCHAR* name, const ObjectType& type,
                          const std::function<Ref<Object>()>& make,
                          const std::function<Ref<Object>(std::u16string)>& makeNamed);

// A UTF-8 ("ANSI") name in UTF-16; null stays null.
struct WideName {
    explicit WideName(const char* name)
        : isNull(name == nullptr), text(Utf8ToUtf16(name ? name : "")) {}
    const WCHAR* Get() const { return isNull ? nullptr : text.c_str(); }
    bool isNull;
    std::u16string text;
};

} // namespace plat
