// ConstRCPtrArray<T,Grow,Slack>: an array of counted pointers to T. The elements are raw object
// pointers in a BufferT of pointer-sized slots (Grow and Slack counted in slots), each holding one
// reference (null allowed). Removing an element hands its reference to the caller's pointer.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/ObjectBase/TypeName.h"
#include "VXFramework/Utilities/Storage/ArraySlots.h"
#include "VXFramework/Utilities/Storage/BufferT.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace VX {

template <class T, ULONG Grow = 1, ULONG Slack = 0>
class ConstRCPtrArray : public IArray<ConstRCPtr<T>> {
protected:
    using Element = ConstRCPtr<T>;
    static constexpr ULONG kSlot = sizeof(T*);
    static_assert(sizeof(Element) == kSlot && sizeof(RCPtr<T>) == kSlot);
    using Buffer = BufferT<Grow * kSlot, Slack * kSlot, 8, T**>;

public:
    using IArray<Element>::GetData;

    // count null elements, with capacity slots reserved when that is more.
    explicit ConstRCPtrArray(ULONG count = 0, ULONG capacity = 0)
        : m_buffer(Bytes(count), Bytes(capacity), true) {}
    // Releases the elements first to last (an empty array's block goes with its buffer).
    virtual ~ConstRCPtrArray() {
        if (GetCount() != 0)
            ConstRCPtrArray::SetCount(0);
    }
    ConstRCPtrArray(const ConstRCPtrArray&) = delete;
    ConstRCPtrArray& operator=(const ConstRCPtrArray&) = delete;

    ULONG GetCount() const override { return m_buffer.GetSize() / kSlot; }
    const Element* GetData() const override {
        return reinterpret_cast<const Element*>(m_buffer.GetData());
    }

    LONG SetCount(ULONG count) override {
        ULONG current = GetCount();
        if (count < current)
            return this->RemoveItems(count, current - count);
        const ULONGLONG bytes = WideBytes(count);
        if (count > this->GetMaxCount() || bytes > MAXULONG)
            return E_FAIL;
        m_buffer.SetSize(static_cast<ULONG>(bytes));
        m_buffer.Fill16(0, current * kSlot, static_cast<LONG>((count - current) * (kSlot / 2)));
        return static_cast<LONG>(count);
    }

    LONG InsertItems(ULONG index, ULONG howMany) override {
        return InsertSlots(*this, index, howMany, [this](ULONG total) {
            ULONG bytes = 0;
            if (!FitsBytes(total, bytes))
                return LONG{E_FAIL};
            return static_cast<LONG>(m_buffer.SetSize(bytes) / kSlot);
        });
    }

    // Removes howMany elements; a range past the end removes what it can and throws.
    LONG RemoveItems(ULONG index, ULONG howMany) override {
        return RemoveRange(index, howMany, "ConstRCPtrArray", "Utilities\\Storage\\ConstRCPtrArray",
                           216);
    }

    LONG InsertItem(ULONG index, const Element& item) override {
        const T* object = item.Get(); // item may be an element that the insertion moves
        LONG result = InsertItems(index, 1);
        if (result < 0)
            return result;
        GetData()[index] = Element(object);
        return static_cast<LONG>(index);
    }

    LONG RemoveItem(ULONG index, Element& out) override {
        if (index >= GetCount())
            ThrowOutOfRange("ConstRCPtrArray", "Utilities\\Storage\\ConstRCPtrArray", 216);
        return TakeItem(index, out);
    }

    LONG RemoveLastItem(Element& out) override { return TakeLastItem(out); }

    // Exchanges the stored pointers; the counts do not change.
    LONG Swap(ULONG i, ULONG j) override {
        if (i >= GetCount() || j >= GetCount())
            return E_INVALIDARG;
        T** slots = m_buffer.Data();
        std::swap(slots[i], slots[j]);
        return S_OK;
    }

protected:
    // Ranges up to this long are detached on the stack.
    static constexpr ULONG kInlineRange = 16;

    // The bytes of count slots, computed in 64 bits: above MAXULONG they do not fit the buffer's
    // 32-bit size. Returned by value, so that SetCount, called for every growth, keeps no local in
    // memory.
    static ULONGLONG WideBytes(ULONG count) { return static_cast<ULONGLONG>(count) * kSlot; }

    // false when the bytes of count slots do not fit the buffer's 32-bit size.
    static bool FitsBytes(ULONG count, ULONG& bytes) {
        const ULONGLONG wide = WideBytes(count);
        if (wide > MAXULONG)
            return false;
        bytes = static_cast<ULONG>(wide);
        return true;
    }

    static ULONG Bytes(ULONG count) {
        const ULONGLONG bytes = WideBytes(count);
        if (bytes > MAXULONG)
            ThrowBadAlloc();
        return static_cast<ULONG>(bytes);
    }

    [[noreturn]] static void ThrowOutOfRange(const char* className, const char* source, int line) {
        std::string operation = std::string("VX::") + className + "<" + TypeName<T>() + "," +
                                std::to_string(Grow) + "," + std::to_string(Slack) +
                                ">::RemoveItem";
        ThrowException<std::out_of_range>({operation, source, line});
    }

    // Takes the range out in one move (the rest shifts once, the block is resized once), then
    // releases its elements first to last: a release that reads or changes this array finds it
    // consistent and without the range. Past the end, what there is goes, then it throws.
    LONG RemoveRange(ULONG index, ULONG howMany, const char* className, const char* source,
                     int line) {
        const ULONG count = GetCount();
        if (howMany == 0)
            return static_cast<LONG>(count);
        if (index >= count)
            ThrowOutOfRange(className, source, line);
        const ULONG taken = std::min(howMany, count - index);
        // The detached slots keep their references; read as elements, they are released.
        T* inlineSlots[kInlineRange];
        std::unique_ptr<T*[]> heapSlots;
        T** detached = inlineSlots;
        if (taken > kInlineRange) {
            heapSlots.reset(new T*[taken]);
            detached = heapSlots.get();
        }
        T** slots = m_buffer.Data();
        std::memcpy(detached, slots + index, taken * kSlot);
        std::memmove(slots + index, slots + index + taken, (count - index - taken) * kSlot);
        m_buffer.SetSize((count - taken) * kSlot);
        Element* owned = reinterpret_cast<Element*>(detached);
        for (ULONG i = 0; i < taken; ++i)
            owned[i] = nullptr;
        if (taken < howMany)
            ThrowOutOfRange(className, source, line);
        return static_cast<LONG>(GetCount());
    }

    // Moves the element out of the array into out, whose previous object is released once the
    // array is consistent again.
    LONG TakeItem(ULONG index, Element& out) {
        ULONG count = GetCount();
        Element taken(std::move(GetData()[index]));
        T** slots = m_buffer.Data();
        std::memmove(slots + index, slots + index + 1, (count - index - 1) * kSlot);
        m_buffer.SetSize((count - 1) * kSlot);
        out = std::move(taken);
        return static_cast<LONG>(GetCount());
    }

    LONG TakeLastItem(Element& out) {
        out = nullptr;
        ULONG count = GetCount();
        if (count == 0)
            return E_FAIL;
        out = std::move(GetData()[count - 1]);
        return SetCount(count - 1);
    }

    Buffer m_buffer;
};

} // namespace VX
