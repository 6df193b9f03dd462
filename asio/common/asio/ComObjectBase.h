// The COM side of the module: the state of the server (objects alive, server locks), the
// reference-counting base of every COM object of the module, and the helper through which an
// interface's own IUnknown operations reach the object's controlling IUnknown.
//
// Model: an object derives from ComObjectBase, whose IUnknown is the non-delegating one (its own
// count, its own QueryInterface), and from DelegatingInterface<I> for every interface I it
// offers, whose three IUnknown operations go to the controlling object: the aggregating object
// when there is one, else the object's own non-delegating IUnknown. The server may be unloaded
// when no object is alive and no lock is held.
#pragma once

#include "platform/com/Unknown.h"

#include <atomic>

// Objects constructed and not yet destroyed, and LockServer holds; both interlocked.
struct ComServerState {
    std::atomic<LONG> activeObjects{0};
    std::atomic<LONG> serverLocks{0};
};
ComServerState& ServerState();

class ComObjectBase : public IUnknown {
public:
    // outer: the aggregating object, or null.
    explicit ComObjectBase(IUnknown* outer);
    virtual ~ComObjectBase();
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;

    // E_POINTER for a null out; the interface for iid (IUnknown: this one) AddRef'd and S_OK; else
    // out null and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) final;
    // Interlocked; the new count, at least 1.
    ULONG AddRef() final;
    // Interlocked; at 0 the count is set to 1 and the object deleted, and 0 is returned.
    ULONG Release() final;

    IUnknown* Controller() const { return m_controller; }

protected:
    // The object's interface for iid other than IUnknown; null when it has none.
    virtual IUnknown* FindInterface(REFIID iid);

private:
    IUnknown* m_controller;
    std::atomic<LONG> m_refCount{0};
};

// The IUnknown operations of an interface of a ComObjectBase object: they go to the controlling
// object.
template <class Interface>
class DelegatingInterface : public Interface {
public:
    HRESULT QueryInterface(REFIID iid, void** object) final {
        return ControllingUnknown()->QueryInterface(iid, object);
    }
    ULONG AddRef() final { return ControllingUnknown()->AddRef(); }
    ULONG Release() final { return ControllingUnknown()->Release(); }

protected:
    ~DelegatingInterface() = default;
    virtual IUnknown* ControllingUnknown() const = 0;
};
