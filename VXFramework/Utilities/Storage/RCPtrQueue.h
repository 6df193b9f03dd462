// RCPtrQueue<T,N>: a first-in, first-out ring of counted pointers, the hand-off between threads.
// The ring's slots are an RCPtrArray that starts with N slots (or the size given), always keeps
// one slot free (equal indices mean empty), and grows by exactly one slot, inserted at the read
// index, whenever an Enqueue finds only one slot free; it never shrinks and never drops an item.
//
// Every ring access runs under the given Mutex (not owned; null for a queue used by one thread),
// which must be re-entrant. Dequeue tests for emptiness and removes in two locked sections, so a
// queue has ONE consumer: producers only add, and an item that the consumer counted is still
// there when it dequeues. Any number of threads may enqueue.
#pragma once

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/ObjectBase/TypeName.h"
#include "VXFramework/Utilities/Storage/Mutex.h"
#include "VXFramework/Utilities/Storage/RCPtrArray.h"

#include <string>
#include <utility>

namespace VX {

template <class T, ULONG N>
class RCPtrQueue {
public:
    RCPtrQueue(Mutex* lock, ULONG size) : m_array(size, size), m_lock(lock) {}
    RCPtrQueue(const RCPtrQueue&) = delete;
    RCPtrQueue& operator=(const RCPtrQueue&) = delete;

    // Adds item at the tail with a reference of its own; returns 0.
    LONG Enqueue(const RCPtr<T>& item) {
        CAutoLock lock(m_lock);
        // A ring of fewer than two slots cannot hold an item beside its free slot; it is empty.
        if (m_array.GetCount() < 2) {
            m_array.SetCount(2);
            m_readIndex = m_writeIndex = 0;
        }
        ULONG capacity = m_array.GetCount();
        if (CountLocked() == capacity - 1) {
            if (m_writeIndex > m_readIndex)
                ++m_writeIndex;
            m_array.InsertItems(m_readIndex, 1);
            m_readIndex = (m_readIndex + 1) % (capacity + 1);
        }
        ULONG slot = m_writeIndex;
        m_writeIndex = (m_writeIndex + 1) % m_array.GetCount();
        m_array.GetAt(slot) = item;
        return 0;
    }

    // Removes and returns the head. An empty queue throws and is left unchanged.
    RCPtr<T> Dequeue() {
        if (GetCount() < 1)
            ThrowException<std::runtime_error>(
                {"VX::RCPtrQueue<" + TypeName<T>() + "," + std::to_string(N) + ">::Dequeue",
                 "Utilities\\Storage\\RCPtrQueue", 104});
        CAutoLock lock(m_lock);
        RCPtr<T> head(std::move(m_array.GetAt(m_readIndex)));
        m_readIndex = (m_readIndex + 1) % m_array.GetCount();
        return head;
    }

    ULONG GetCount() const {
        CAutoLock lock(m_lock);
        return CountLocked();
    }

    // The number of slots: the items plus at least one free slot.
    ULONG GetCapacity() const {
        CAutoLock lock(m_lock);
        return m_array.GetCount();
    }

private:
    ULONG CountLocked() const {
        ULONG capacity = m_array.GetCount();
        if (capacity == 0)
            return 0;
        LONG n = static_cast<LONG>(m_writeIndex) - static_cast<LONG>(m_readIndex);
        return static_cast<ULONG>(n < 0 ? n + static_cast<LONG>(capacity) : n);
    }

    RCPtrArray<T, N, N> m_array;
    ULONG m_writeIndex = 0;
    ULONG m_readIndex = 0;
    Mutex* m_lock;
};

} // namespace VX
