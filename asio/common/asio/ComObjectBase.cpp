/*
 * Implements the counting and lookup that the module's COM objects inherit. Construction and
 * destruction move the process-wide object count, and the Release that reaches zero runs the
 * destructor that lowers it.
 */
#include "asio/common/asio/ComObjectBase.h"

ComServerState& ServerState() {
    static ComServerState state;
    return state;
}

// The object's own count starts at 0, so whoever creates it must AddRef before any Release: a
// Release first gives -1, which deletes nothing.
ComObjectBase::ComObjectBase(IUnknown* outer) : m_controller(outer ? outer : this) {
    ServerState().activeObjects.fetch_add(1);
}

ComObjectBase::~ComObjectBase() {
    ServerState().activeObjects.fetch_sub(1);
}

HRESULT ComObjectBase::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    IUnknown* found = IsEqualIID(iid, IID_IUnknown) ? this : FindInterface(iid);
    *object = found;
    if (!found)
        return E_NOINTERFACE;
    found->AddRef();
    return S_OK;
}

ULONG ComObjectBase::AddRef() {
    const LONG count = m_refCount.fetch_add(1) + 1;
    return static_cast<ULONG>(count > 1 ? count : 1);
}

ULONG ComObjectBase::Release() {
    const LONG count = m_refCount.fetch_sub(1) - 1;
    if (count == 0) {
        m_refCount.store(1); // a Release from the destructor's own calls cannot come back here
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count > 1 ? count : 1);
}

IUnknown* ComObjectBase::FindInterface(REFIID) {
    return nullptr;
}
