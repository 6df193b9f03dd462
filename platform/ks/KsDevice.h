// A KS device: the layer's side of a KSDEVICE. It owns the device mutex, the filter factories in
// creation order (live ones, and orphans whose create item was freed while filters of theirs were
// still open), and the Plug and Play and power handling that turns IRPs into calls of the
// driver's KSDEVICE_DISPATCH before passing them down to the physical device.
//
// Lifetime: the functional device object holds a reference until IRP_MJ_PNP REMOVE; every
// factory and every filter holds one of its own. The last release destroys the remaining
// factories, frees the device's bag (the driver's context) and deletes the functional device
// object, at PASSIVE_LEVEL.
#pragma once

#include "platform/ks/KsBag.h"
#include "platform/ks/KsObject.h"

#include <atomic>
#include <string_view>

namespace ks {

class Device : public Node<KSDEVICE> {
public:
    // The layer's AddDevice.
    static NTSTATUS Add(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDeviceObject);
    static Device* FromDeviceObject(PDEVICE_OBJECT functionalDeviceObject);

    NTSTATUS DispatchPnp(PIRP irp);
    NTSTATUS DispatchPower(PIRP irp);
    // Passes a request on down the stack.
    NTSTATUS PassDown(PIRP irp);

    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    // PASSIVE_LEVEL when it may be the last reference.
    void Release();

    void Acquire();
    // Releasing the outermost hold destroys the orphaned factories that no filter keeps.
    void ReleaseMutex();

    // The live factory with that reference string (ignoring case), or null. Mutex held.
    Factory* FindFactory(std::u16string_view referenceString);
    // A new live factory, newest child. Mutex held.
    void AddFactory(Factory& factory);
    // Frees a live factory's create item: it stays listed, passed over by finds and walks, until
    // the outermost ReleaseMutex finds it without filters and destroys it. Mutex held.
    void Orphan(Factory& factory);

    // The live factories, oldest first. Mutex held.
    Factory* FirstFactory();
    Factory* NextFactory(Factory& factory);

    Bag bag;

private:
    NTSTATUS Start(PIRP irp);
    // Frees the create items of the factories that ask for it (all of them when removing).
    void FreeOnStop(bool removing);
    // Creates the descriptor's static factories that have no live factory. Mutex held.
    NTSTATUS EnsureStaticFactories();
    Factory* LiveFrom(LIST_ENTRY* link);
    void QueuePostStart();
    static void PostStartWork(PDEVICE_OBJECT deviceObject, PVOID context);
    void Destroy();

    KMUTEX mutex_;
    LONG depth_ = 0; // holds of the mutex by its owner
    bool surpriseRemoved_ = false;
    LIST_ENTRY factories_;
    std::atomic<LONG> refs_{1};
};

} // namespace ks
