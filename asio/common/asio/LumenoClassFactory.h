// The class factory of the module's one class, and the class table that DllGetClassObject looks
// class identifiers up in.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>

// Creates an object; returns its non-delegating IUnknown with a count of 0, or null when it
// could not be allocated. result is preset to S_OK; a failure code there means the object must
// be deleted again.
using ComCreateFunction = IUnknown* (*)(IUnknown* outer, HRESULT* result);

struct ClassTableEntry {
    const CLSID* clsid;
    ComCreateFunction create;
};

// The entry of clsid; null when the module has no such class.
const ClassTableEntry* FindClass(REFCLSID clsid);

class LumenoClassFactory final : public IClassFactory {
public:
    explicit LumenoClassFactory(const ClassTableEntry* entry) : m_entry(entry) {}

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    // Deletes the factory at 0.
    ULONG Release() override;
    // E_POINTER for a null out; E_NOINTERFACE when aggregated with an iid other than IUnknown;
    // E_OUTOFMEMORY when the object could not be made; else the object's answer to iid.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    // Holds (non-zero) or lets go of (0) the server.
    HRESULT LockServer(BOOL lock) override;

private:
    ~LumenoClassFactory() = default;

    std::atomic<LONG> m_refCount{0};
    const ClassTableEntry* m_entry;
};
