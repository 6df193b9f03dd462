/*
 * Links pins into a filter's lists and answers questions about them. Adding puts a node at the
 * head and removing unlinks it, while the two queries hold the lock for their whole walk, so that
 * a pin they find cannot be unlisted until they finish. Nodes are allocated and freed outside the
 * lock. Separately, a factory's context is handed to its object bag under the device mutex.
 */
#include "driver/KsFilterBase.h"

#include "driver/QueuedLock.h"

KsFilterBase::KsFilterBase(PKSFILTER filter) : filter(filter) {
    KeInitializeSpinLock(&lock);
}

KsFilterBase::~KsFilterBase() {
    FreeList(capturePins);
    FreeList(renderPins);
}

void KsFilterBase::FreeList(PinNode* node) {
    while (node != nullptr) {
        PinNode* next = node->next;
        KernelDelete(node);
        node = next;
    }
}

NTSTATUS KsFilterBase::Add(PinNode** list, PKSPIN pin) {
    auto* node = static_cast<PinNode*>(KernelNew(sizeof(PinNode), NonPagedPool));
    if (node == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    node->pin = pin;
    QueuedLock guard(lock);
    node->next = *list;
    *list = node;
    return STATUS_SUCCESS;
}

void KsFilterBase::Remove(PinNode** list, PKSPIN pin) {
    PinNode* found = nullptr;
    {
        QueuedLock guard(lock);
        // The walk follows the pointer to each node, not the node, so the head needs no case of
        // its own. One node is removed per call.
        for (PinNode** link = list; *link != nullptr; link = &(*link)->next) {
            if ((*link)->pin == pin) {
                found = *link;
                *link = found->next;
                break;
            }
        }
    }
    KernelDelete(found);
}

bool KsFilterBase::AnyPinRunning() {
    QueuedLock guard(lock);
    for (PinNode* list : {capturePins, renderPins}) {
        for (PinNode* node = list; node != nullptr; node = node->next) {
            auto* context = static_cast<KsPinContext*>(node->pin->Context);
            // Called under the spin lock, so an implementation must not wait or take this filter's
            // lock.
            if (context != nullptr && context->IsClientRunning())
                return true;
        }
    }
    return false;
}

bool KsFilterBase::HasCapturePin(PKSPIN pin, PinVisitor whileListed, PVOID context) {
    QueuedLock guard(lock);
    for (PinNode* node = capturePins; node != nullptr; node = node->next) {
        if (node->pin == pin) {
            if (whileListed != nullptr)
                whileListed(pin, context);
            return true;
        }
    }
    return false;
}

NTSTATUS AttachToObjectBag(PKSFILTERFACTORY factory, KsObject* context) {
    PKSDEVICE device = KsGetDevice(factory);
    KsAcquireDevice(device);
    const NTSTATUS status = KsAddItemToObjectBag(factory->Bag, context, DeleteKsObject);
    // Set after the bag has accepted the context, so a refusal leaves the factory's context as it
    // was.
    if (NT_SUCCESS(status))
        factory->Context = context;
    KsReleaseDevice(device);
    return NT_SUCCESS(status) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}
