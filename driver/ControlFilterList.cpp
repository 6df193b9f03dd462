/*
 * Keeps the open filters in two singly linked lists whose nodes come from non-paged pool, since
 * they are touched under a spin lock. In the first list a walk gets its node from First, moves on
 * with Next and leaves early through Drop, so each hold taken is given back once, and Remove waits
 * for those holds. The second list has no holds and relies on its lock alone.
 */
#include "driver/ControlFilterList.h"

#include "driver/KernelNew.h"
#include "driver/QueuedLock.h"

ControlFilterList::ControlFilterList() {
    KeInitializeSpinLock(&lock);
}

ControlFilterList::~ControlFilterList() {
    while (Node* node = head) {
        head = node->next;
        KernelDelete(node);
    }
}

NTSTATUS ControlFilterList::Add(PKSFILTER filter) {
    auto* node = static_cast<Node*>(KernelNew(sizeof(Node), NonPagedPool));
    if (node == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    node->filter = filter;
    KeInitializeEvent(&node->drained, NotificationEvent, FALSE);
    QueuedLock guard(lock);
    node->next = head;
    head = node;
    return STATUS_SUCCESS;
}

void ControlFilterList::Remove(PKSFILTER filter) {
    Node* node = nullptr;
    bool held = false;
    {
        QueuedLock guard(lock);
        for (node = head; node != nullptr; node = node->next) {
            // A node already leaving belongs to another Remove, so a filter added twice loses one
            // node per call.
            if (node->filter == filter && !node->leaving)
                break;
        }
        if (node == nullptr)
            return;
        node->leaving = true;
        held = node->holds > 0;
    }
    // A walk must not remove the filter it stands at: the wait would be for its own hold.
    if (held)
        KeWaitForSingleObject(&node->drained, Executive, KernelMode, FALSE, nullptr);
    {
        // Unhold signals under this lock, so taking it again means the signalling walk is done
        // with the node. The link is searched afresh because neighbours may have changed during
        // the wait.
        QueuedLock guard(lock);
        for (Node** link = &head; *link != nullptr; link = &(*link)->next) {
            if (*link == node) {
                *link = node->next;
                break;
            }
        }
    }
    KernelDelete(node);
}

ControlFilterList::Node* ControlFilterList::HoldFrom(Node* from) {
    while (from != nullptr && from->leaving)
        from = from->next;
    if (from != nullptr)
        ++from->holds;
    return from;
}

void ControlFilterList::Unhold(Node* node) {
    if (--node->holds == 0 && node->leaving)
        KeSetEvent(&node->drained, IO_NO_INCREMENT, FALSE);
}

ControlFilterList::Node* ControlFilterList::First() {
    QueuedLock guard(lock);
    return HoldFrom(head);
}

ControlFilterList::Node* ControlFilterList::Next(Node* node) {
    QueuedLock guard(lock);
    // The next node is held before this one is let go: the hold keeps this node linked, so its
    // next pointer stays valid.
    Node* next = HoldFrom(node->next);
    Unhold(node);
    return next;
}

void ControlFilterList::Drop(Node* node) {
    QueuedLock guard(lock);
    Unhold(node);
}

LockedFilterList::LockedFilterList() {
    KeInitializeSpinLock(&lock);
}

LockedFilterList::~LockedFilterList() {
    while (Node* node = head) {
        head = node->next;
        KernelDelete(node);
    }
}

NTSTATUS LockedFilterList::Add(PKSFILTER filter) {
    auto* node = static_cast<Node*>(KernelNew(sizeof(Node), NonPagedPool));
    if (node == nullptr)
        return STATUS_INSUFFICIENT_RESOURCES;
    node->filter = filter;
    QueuedLock guard(lock);
    node->next = head;
    head = node;
    return STATUS_SUCCESS;
}

void LockedFilterList::Remove(PKSFILTER filter) {
    Node* node = nullptr;
    {
        // Walks run under this same lock, so an unlinked node is out of their reach and can be
        // freed after the lock is released.
        QueuedLock guard(lock);
        for (Node** link = &head; *link != nullptr; link = &(*link)->next) {
            if ((*link)->filter == filter) {
                node = *link;
                *link = node->next;
                break;
            }
        }
    }
    KernelDelete(node);
}
