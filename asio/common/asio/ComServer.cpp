// The four exports of the COM server module.
#include "asio/common/asio/ComObjectBase.h"
#include "asio/common/asio/LumenoClassFactory.h"

#include <new>

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    if (object)
        *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory))
        return E_NOINTERFACE;
    const ClassTableEntry* entry = FindClass(clsid);
    if (!entry)
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!object)
        return E_POINTER;
    auto* factory = new (std::nothrow) LumenoClassFactory(entry);
    if (!factory)
        return E_OUTOFMEMORY;
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
}

STDAPI DllCanUnloadNow() {
    const ComServerState& state = ServerState();
    return state.serverLocks.load() > 0 || state.activeObjects.load() != 0 ? S_FALSE : S_OK;
}

// The module registers nothing: its class and the hosts' list of drivers are registered by
// whatever installs it.
namespace {
HRESULT RegisterNothing() {
    return S_OK;
}
} // namespace

STDAPI DllRegisterServer() {
    return RegisterNothing();
}

STDAPI DllUnregisterServer() {
    return RegisterNothing();
}
