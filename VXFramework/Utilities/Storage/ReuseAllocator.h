// ReuseAllocator<T,N>: a pool of fixed-size blocks for small objects of class T that are created
// and destroyed at a high rate. Each block is an index word (its place in the blocks table) in
// front of storage for one T; freed blocks are kept and reused most recently freed first, and go
// back to the heap only when the pool is destroyed. Requests of another size (a subclass without
// a pool of its own) go to the heap with the same header and an index that names no block, so
// Free never reads outside an allocation. PoolAllocated<T,N> routes a class's new and delete
// through such a pool.
#pragma once

#include "VXFramework/Utilities/Storage/ArrayBuffer.h"
#include "VXFramework/Utilities/Storage/Mutex.h"

#include <algorithm>
#include <cstddef>
#include <new>

namespace VX {

template <class T, ULONG N>
class ReuseAllocator {
public:
    struct Buf {
        ULONG index;
        alignas(std::max(alignof(T), alignof(std::max_align_t))) unsigned char storage[sizeof(T)];
    };
    static constexpr ULONG kHeapIndex = 0xFFFFFFFF;

    explicit ReuseAllocator(bool threadSafe) {
        // The first growth step of both tables is taken at once and kept.
        m_blocks.SetCount(1);
        m_blocks.SetCount(0);
        m_free.SetCount(1);
        m_free.SetCount(0);
        if (threadSafe)
            m_lock = new Mutex();
    }

    // Frees every block, in use or not.
    virtual ~ReuseAllocator() {
        for (ULONG i = m_blocks.GetCount(); i-- > 0;)
            DeleteBuf(m_blocks.GetAt(i));
        m_blocks.SetCount(0);
        m_free.SetCount(0);
        delete m_lock;
    }
    ReuseAllocator(const ReuseAllocator&) = delete;
    ReuseAllocator& operator=(const ReuseAllocator&) = delete;

    void* Allocate(std::size_t size) {
        if (size != sizeof(T))
            return NewBuf(size, kHeapIndex)->storage;
        CAutoLock lock(m_lock);
        ULONG freeCount = m_free.GetCount();
        if (freeCount != 0) {
            ULONG index = m_free.GetAt(freeCount - 1);
            m_free.SetCount(freeCount - 1);
            return m_blocks.GetAt(index)->storage;
        }
        ULONG index = m_blocks.GetCount();
        Buf* block = NewBuf(sizeof(T), index);
        try {
            m_blocks.AppendItem(block);
        } catch (...) {
            DeleteBuf(block);
            throw;
        }
        return block->storage;
    }

    void Free(void* pointer) {
        if (!pointer)
            return;
        Buf* block =
            reinterpret_cast<Buf*>(static_cast<unsigned char*>(pointer) - offsetof(Buf, storage));
        {
            CAutoLock lock(m_lock);
            ULONG index = block->index;
            if (index < m_blocks.GetCount() && m_blocks.GetAt(index) == block) {
                m_free.AppendItem(index);
                return;
            }
        }
        DeleteBuf(block);
    }

    // The number of blocks the pool ever created: the most objects alive at once.
    ULONG GetBlockCount() const {
        CAutoLock lock(m_lock);
        return m_blocks.GetCount();
    }

private:
    static constexpr std::align_val_t kAlign{alignof(Buf)};

    // Never less than a whole Buf: the header is written through a Buf, whose storage is padded
    // to its alignment beyond sizeof(T).
    static Buf* NewBuf(std::size_t size, ULONG index) {
        auto* block = static_cast<Buf*>(
            ::operator new(std::max(sizeof(Buf), offsetof(Buf, storage) + size), kAlign));
        block->index = index;
        return block;
    }
    static void DeleteBuf(Buf* block) { ::operator delete(block, kAlign); }

    ArrayBuffer<Buf*, N, 1600, 1, 8> m_blocks;
    ArrayBuffer<ULONG, N, 1600, 1, 8> m_free;
    Mutex* m_lock = nullptr;
};

// Routes the allocation and deallocation of T (and of its subclasses, which go to the heap)
// through one process-wide unlocked pool: for classes created and destroyed on one thread only.
template <class T, ULONG N = 4>
class PoolAllocated {
public:
    static void* operator new(std::size_t size) { return Pool().Allocate(size); }
    static void operator delete(void* pointer) { Pool().Free(pointer); }

    static ReuseAllocator<T, N>& Pool() {
        static ReuseAllocator<T, N> pool(false);
        return pool;
    }
};

} // namespace VX
