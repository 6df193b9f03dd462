/*
 * Maps the Win32 event calls onto EventObject. Creation hands CreateOrOpenObject two makers, one
 * for a plain event and one that takes the name; SetEvent and ResetEvent look the handle up by
 * type first.
 */
#include "platform/win32/Events.h"

#include "platform/base/SyncObjects.h"
#include "platform/win32/NamedObjects.h"

using plat::EventObject;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    bool manual = manualReset != FALSE, initial = initialState != FALSE;
    return plat::CreateOrOpenObject(
        name, EventObject::kType, [&] { return plat::MakeRef<EventObject>(manual, initial); },
        [&](std::u16string n) {
            return plat::MakeRef<plat::Named<EventObject>>(std::move(n), manual, initial);
        });
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name) {
    // The WideName temporary lives until CreateEventW returns, which keeps the converted name
    // valid throughout the call.
    return CreateEventW(attributes, manualReset, initialState, plat::WideName(name).Get());
}

BOOL SetEvent(HANDLE event) {
    auto object = plat::ReferenceHandle<EventObject>(event);
    if (!object)
        return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) {
    auto object = plat::ReferenceHandle<EventObject>(event);
    if (!object)
        return FALSE;
    object->Reset();
    return TRUE;
}
