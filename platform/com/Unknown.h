// The COM object model as an in-process server and its hosts use it: IUnknown and IClassFactory,
// their interface identifiers, and the four exports of a server module with the types a host
// calls them through after GetProcAddress. GUIDs and their comparison are platform/base/Types.h;
// the HRESULT values (S_OK, E_NOINTERFACE, CLASS_E_CLASSNOTAVAILABLE, ...) platform/base/Status.h.
//
// There is no COM runtime here: no apartments, no registration database, no CoCreateInstance. A
// host loads the server module by name and asks DllGetClassObject for the class factory itself.
// Interfaces are abstract classes whose virtual operations are the interface's slots in order;
// their destructors are not part of the interface (objects die through Release).
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

// The exports of a server module are C functions with default visibility (the module keeps all
// else hidden).
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT
#define STDMETHODIMP HRESULT

class IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00020400-0000-0000-C000-000000000046}
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The server exports. DllGetClassObject gives the factory of a class (S_OK, E_NOINTERFACE for an
// interface other than IUnknown and IClassFactory, CLASS_E_CLASSNOTAVAILABLE for an unknown
// class); DllCanUnloadNow answers S_OK when no object and no server lock is left, else S_FALSE.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object);
STDAPI DllCanUnloadNow();
STDAPI DllRegisterServer();
STDAPI DllUnregisterServer();

using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* object);
using LPFNCANUNLOADNOW = HRESULT (*)();
using LPFNREGISTERSERVER = HRESULT (*)();
