#include "platform/win32/Mutexes.h"

#include "platform/base/SyncObjects.h"
#include "platform/win32/NamedObjects.h"

using plat::MutexObject;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    bool owned = initialOwner != FALSE;
    return plat::CreateOrOpenObject(
        name, MutexObject::kType, [&] { return plat::MakeRef<MutexObject>(owned); },
        [&](std::u16string n) {
            return plat::MakeRef<plat::Named<MutexObject>>(std::move(n), owned);
        });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name) {
    return CreateMutexW(attributes, initialOwner, plat::WideName(name).Get());
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = plat::ReferenceHandle<MutexObject>(mutex);
    if (!object)
        return FALSE;
    if (!object->Leave()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
