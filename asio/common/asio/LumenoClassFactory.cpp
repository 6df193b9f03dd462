/*
 * Looks a class identifier up in a fixed table and creates objects through the entry found. A
 * factory keeps one entry; CreateInstance calls its create function, then asks the new object for
 * the wanted interface. The factory's own count starts at 0, so whoever makes one must take a
 * reference first.
 */
#include "asio/common/asio/LumenoClassFactory.h"

#include "asio/common/asio/ComObjectBase.h"
#include "asio/common/asio/LumenoDriver.h"

namespace {

const ClassTableEntry kClassTable[] = {{&CLSID_Lumeno, &CreateLumenoDriver}};

} // namespace

const ClassTableEntry* FindClass(REFCLSID clsid) {
    for (const ClassTableEntry& entry : kClassTable)
        if (IsEqualCLSID(*entry.clsid, clsid))
            return &entry;
    return nullptr;
}

HRESULT LumenoClassFactory::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG LumenoClassFactory::AddRef() {
    return static_cast<ULONG>(m_refCount.fetch_add(1) + 1);
}

ULONG LumenoClassFactory::Release() {
    const LONG count = m_refCount.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT LumenoClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer && !IsEqualIID(iid, IID_IUnknown))
        return E_NOINTERFACE;
    HRESULT result = S_OK;
    IUnknown* created = m_entry->create(outer, &result);
    if (!created)
        return E_OUTOFMEMORY;
    if (FAILED(result)) {
        // The object arrives with a count of 0, so it is raised to 1 and released to have it
        // delete itself.
        created->AddRef();
        created->Release();
        return result;
    }
    // This reference keeps the object alive during the query. On success the caller's reference
    // remains after Release; on failure Release brings the count back to 0.
    created->AddRef();
    result = created->QueryInterface(iid, object);
    created->Release();
    return result;
}

HRESULT LumenoClassFactory::LockServer(BOOL lock) {
    if (lock)
        ServerState().serverLocks.fetch_add(1);
    else
        ServerState().serverLocks.fetch_sub(1);
    return S_OK;
}
