// The device context's list of open control filters. Filter create and close change it; device
// events, notification signals, ASIO status bits and rate changes walk it, at PASSIVE_LEVEL or
// DISPATCH_LEVEL, and what a walk calls may walk the list again.
//
// The spin lock guards the links only and is never held while a filter is called: a walk holds
// a count on the node it stands at, and Remove marks its node leaving (walks pass it by), waits
// until no walk holds it, and only then unlinks and frees it. So once Remove has returned no walk
// reaches that filter, and a walk never reads a freed node.
#pragma once

#include "platform/ks/KsObjects.h"

class ControlFilterList {
public:
    ControlFilterList();
    // Frees the nodes still listed.
    ~ControlFilterList();
    ControlFilterList(const ControlFilterList&) = delete;
    ControlFilterList& operator=(const ControlFilterList&) = delete;

    // Pushes a node for the filter at the head; STATUS_INSUFFICIENT_RESOURCES without memory.
    NTSTATUS Add(PKSFILTER filter);
    // Unlinks and frees the first node of the filter once no walk holds it (PASSIVE_LEVEL);
    // nothing when the filter is not listed.
    void Remove(PKSFILTER filter);

    // Calls visit(filter) for every listed filter, newest first.
    template <class Visit>
    void ForEach(Visit visit) {
        for (Node* node = First(); node != nullptr; node = Next(node))
            visit(node->filter);
    }
    // Whether test(filter) holds for some listed filter; the walk stops at the first.
    template <class Test>
    bool Any(Test test) {
        for (Node* node = First(); node != nullptr; node = Next(node)) {
            if (test(node->filter)) {
                Drop(node);
                return true;
            }
        }
        return false;
    }

private:
    struct Node {
        Node* next;
        PKSFILTER filter;
        LONG holds;   // walks standing at the node
        bool leaving; // Remove waits for the holds to end
        KEVENT drained;
    };

    // The first node from `from` on that is not leaving, held; lock held.
    static Node* HoldFrom(Node* from);
    // Ends a walk's hold; lock held.
    static void Unhold(Node* node);
    Node* First();
    Node* Next(Node* node);
    void Drop(Node* node);

    KSPIN_LOCK lock;
    Node* head = nullptr;
};

// A list of open filters that is changed and walked under its own spin lock (the audio and the
// MIDI filters): walks run with the lock held, so what they call takes only locks below it.
class LockedFilterList {
public:
    LockedFilterList();
    ~LockedFilterList();
    LockedFilterList(const LockedFilterList&) = delete;
    LockedFilterList& operator=(const LockedFilterList&) = delete;

    NTSTATUS Add(PKSFILTER filter);
    void Remove(PKSFILTER filter);
    // Whether test(filter) holds for some listed filter, walked under the lock.
    template <class Test>
    bool Any(Test test) {
        KLOCK_QUEUE_HANDLE handle;
        KeAcquireInStackQueuedSpinLock(&lock, &handle);
        bool found = false;
        for (Node* node = head; node != nullptr && !found; node = node->next)
            found = test(node->filter);
        KeReleaseInStackQueuedSpinLock(&handle);
        return found;
    }

private:
    struct Node {
        Node* next;
        PKSFILTER filter;
    };

    KSPIN_LOCK lock;
    Node* head = nullptr;
};
