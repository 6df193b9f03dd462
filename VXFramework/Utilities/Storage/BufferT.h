// BufferT: the one buffer template under containers, strings and pixels. Its capacity is always a
// multiple of the growth granularity Grow (or the exact reservation of the constructor), and a
// buffer that shrinks keeps its block while the spare part stays within max(Slack, Grow - 1)
// bytes; otherwise it is reallocated to round_up(size). All memory comes from the allocator that
// the Allocator argument returns; a refused allocation throws Exception<std::bad_alloc> and leaves
// no size recorded over a missing block.
#pragma once

#include "VXFramework/ObjectBase/Exception.h"
#include "VXFramework/Utilities/Storage/IBuffer.h"
#include "VXFramework/Utilities/Storage/SystemAllocator.h"

#include <cstring>

namespace VX {

template <ULONG Grow, ULONG Slack, ULONG Align = 8, class T = char*,
          IAllocator* (*Allocator)() = GetSystemAllocator>
class BufferT : public virtual IBuffer {
    static_assert(Grow > 0);

public:
    // Starts empty; with reserve > size takes a block of exactly reserve bytes first; then sets
    // the size and, when zeroFill is set, zeroes it.
    explicit BufferT(ULONG size = 0, ULONG reserve = 0, bool zeroFill = true) {
        if (reserve > size) {
            m_data = static_cast<BYTE*>(Allocator()->Alloc(reserve));
            if (!m_data)
                ThrowBadAlloc();
            m_capacity = reserve;
        }
        SetSize(size);
        if (size != 0 && zeroFill)
            std::memset(m_data, 0, size);
    }
    virtual ~BufferT() {
        if (m_data)
            Allocator()->Free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }
    BufferT(const BufferT&) = delete;
    BufferT& operator=(const BufferT&) = delete;

    ULONG GetSize() const override { return m_size; }
    ULONG GetCapacity() const override { return m_capacity; }
    void* GetData() const override { return m_data; }

    ULONG Allocate(ULONG size) override {
        if (size == 0) {
            Release();
            return 0;
        }
        ULONG capacity = RoundUp(size);
        if (capacity != m_capacity) {
            Release();
            BYTE* block = static_cast<BYTE*>(Allocator()->Alloc(capacity));
            if (!block)
                ThrowBadAlloc();
            m_data = block;
            m_capacity = capacity;
        }
        m_size = size;
        return size;
    }

    ULONG SetSize(ULONG size) override {
        if (m_capacity == 0)
            return Allocate(size);
        ULONG keep = Slack > Grow - 1 ? Slack : Grow - 1;
        if (size > m_capacity || m_capacity - size > keep) {
            if (size == 0) {
                Release();
                return 0;
            }
            ULONG capacity = RoundUp(size);
            BYTE* block = static_cast<BYTE*>(Allocator()->Realloc(m_data, capacity));
            if (block) {
                m_data = block;
                m_capacity = capacity;
            } else if (size > m_capacity) {
                ThrowBadAlloc();
            } // a refused shrink keeps the larger block
        }
        m_size = size;
        return size;
    }

    HRESULT Fill(BYTE value, ULONG offset, LONG count) override {
        BYTE* start = FillStart(offset, count, 1);
        if (count < 0)
            return E_INVALIDARG;
        if (count > 0)
            std::memset(start, value, static_cast<size_t>(count));
        return S_OK;
    }

    HRESULT Fill16(WORD value, ULONG offset, LONG count) override {
        BYTE* start = FillStart(offset, count, 2);
        if (count <= 0)
            return count < 0 ? E_INVALIDARG : S_OK;
        if (value == 0)
            std::memset(start, 0, static_cast<size_t>(count) * 2);
        else
            FillPattern16(start, value, count);
        return S_OK;
    }

    // The data as the owner's pointer type.
    T Data() const { return reinterpret_cast<T>(m_data); }

private:
    // Fill16's non-zero pattern, apart: the value's bytes are copied from memory, which would
    // otherwise give every zero fill of the arrays a stack frame in memory too.
    static void FillPattern16(BYTE* start, WORD value, LONG count) {
        for (LONG i = 0; i < count; ++i)
            std::memcpy(start + 2 * static_cast<size_t>(i), &value, 2);
    }

    static ULONG RoundUp(ULONG size) {
        ULONGLONG rounded = (static_cast<ULONGLONG>(size) + Grow - 1) / Grow * Grow;
        if (rounded > MAXULONG)
            ThrowBadAlloc();
        return static_cast<ULONG>(rounded);
    }

    void Release() {
        if (m_data)
            Allocator()->Free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
    }

    // Checks a fill range of count units of unitSize bytes from offset. A negative count runs to
    // the end; on a range outside the bytes in use count is set to -1. Returns the start, null
    // when the range is empty at the end.
    BYTE* FillStart(ULONG offset, LONG& count, ULONG unitSize) const {
        ULONGLONG size = m_size;
        if (count < 0) {
            if (offset > size) {
                count = -1;
                return nullptr;
            }
            count = static_cast<LONG>((size - offset) / unitSize);
        } else if (offset + static_cast<ULONGLONG>(count) * unitSize > size) {
            count = -1;
            return nullptr;
        }
        return offset + unitSize <= size ? m_data + offset : nullptr;
    }

    BYTE* m_data = nullptr;
    ULONG m_size = 0;
    ULONG m_capacity = 0;
};

} // namespace VX
