// ArrayBuffer: plain values stored bit for bit in a BufferT (Grow and Slack counted in elements);
// new elements are zero.
#pragma once

#include "VXFramework/Utilities/Storage/ArraySlots.h"
#include "VXFramework/Utilities/Storage/BufferT.h"

#include <type_traits>

namespace VX {

// Treats a byte buffer as an array: the element count is not stored but derived from the buffer's
// size, so each change of length goes through Resize. Resize leaves added bytes unset, and
// SetCount or InsertSlots zeroes them afterwards. Elements are moved as raw bytes, which is why T
// must be trivially copyable.
template <class T, ULONG Grow = 1, ULONG Slack = 0, ULONG Flag = 1, ULONG Align = 8,
          IAllocator* (*Allocator)() = GetSystemAllocator>
class ArrayBuffer : public IArray<T> {
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr ULONG kSize = sizeof(T);
    using Buffer = BufferT<Grow * kSize, Slack * kSize, Align, T*, Allocator>;

public:
    using IArray<T>::GetData;

    ArrayBuffer() = default;
    virtual ~ArrayBuffer() = default;

    ULONG GetCount() const override { return m_buffer.GetSize() / kSize; }
    const T* GetData() const override { return m_buffer.Data(); }

    // Sets the number of elements without touching their bytes; the new count or E_FAIL.
    virtual LONG Resize(ULONG count) {
        // The product is widened first because 32 bits could wrap: 0x40000000 elements of 4 bytes
        // would come out as 0 bytes.
        if (count > this->GetMaxCount() || static_cast<ULONGLONG>(count) * kSize > MAXULONG)
            return E_FAIL;
        return static_cast<LONG>(m_buffer.SetSize(count * kSize) / kSize);
    }

    LONG SetCount(ULONG count) override {
        // Read before Resize, which changes what GetCount returns; only elements from old onwards
        // are zeroed.
        ULONG old = GetCount();
        LONG result = Resize(count);
        if (result >= 0 && count > old)
            std::memset(m_buffer.Data() + old, 0, static_cast<size_t>(count - old) * kSize);
        return result;
    }

    LONG InsertItems(ULONG index, ULONG howMany) override {
        return InsertSlots(*this, index, howMany, [this](ULONG total) { return Resize(total); });
    }

    LONG RemoveItems(ULONG index, ULONG howMany) override {
        ULONG count = GetCount();
        if (howMany == 0)
            return static_cast<LONG>(count);
        if (index + static_cast<ULONGLONG>(howMany) > count)
            return E_INVALIDARG;
        T* items = m_buffer.Data();
        // Closes the gap before the buffer shrinks, while the tail is still there. Removing 2 at
        // index 1 of 5 moves 5 - 1 - 2 = 2 elements from 3 to 1, then leaves 3.
        std::memmove(items + index, items + index + howMany,
                     static_cast<size_t>(count - index - howMany) * kSize);
        return Resize(count - howMany);
    }

    LONG RemoveItem(ULONG index, T& out) override {
        if (index >= GetCount())
            return E_INVALIDARG;
        out = GetData()[index];
        return RemoveItems(index, 1);
    }

private:
    Buffer m_buffer;
};

} // namespace VX
