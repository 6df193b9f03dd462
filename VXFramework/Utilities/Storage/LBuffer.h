// LIBuffer: the counted, shareable byte buffer behind every string and pixel array; LBufferT: its
// implementation on BufferT. A buffer marked unshareable (a string locked for writing) is copied
// through CreateCopy when a second counted pointer takes it.
#pragma once

#include "VXFramework/ObjectBase/RefCountedObject.h"
#include "VXFramework/Utilities/Storage/BufferT.h"

#include <algorithm>

namespace VX {

class LIBuffer : public virtual IBuffer, public virtual LRefCountedObject {
public:
    // A new zero-filled buffer of newSize bytes holding the bytes of this one from offset, as far
    // as they fit (all zeros when offset is at or past the end).
    virtual RCPtr<LIBuffer> Copy(ULONG newSize, ULONG offset) const = 0;
    ConstRCPtr<LRefCountedObject> CreateCopy() const override = 0;
};

template <ULONG Grow, ULONG Slack, ULONG Align = 8, class T = char*,
          IAllocator* (*Allocator)() = GetSystemAllocator>
class LBufferT : public BufferT<Grow, Slack, Align, T, Allocator>, public LIBuffer {
    using Buffer = BufferT<Grow, Slack, Align, T, Allocator>;

public:
    LBufferT(ULONG size, ULONG capacity, bool zeroFill) : Buffer(size, capacity, zeroFill) {}

    static RCPtr<LIBuffer> Create(ULONG size, ULONG capacity, bool zeroFill) {
        return RCPtr<LIBuffer>(new LBufferT(size, capacity, zeroFill));
    }

    RCPtr<LIBuffer> Copy(ULONG newSize, ULONG offset) const override {
        RCPtr<LIBuffer> copy = Create(newSize, 0, true);
        ULONG size = this->GetSize();
        if (offset < size) {
            ULONG count = std::min(newSize, size - offset);
            if (count)
                std::memcpy(copy->GetData(), static_cast<const BYTE*>(this->GetData()) + offset,
                            count);
        }
        return copy;
    }

    ConstRCPtr<LRefCountedObject> CreateCopy() const override {
        RCPtr<LIBuffer> copy = Copy(this->GetSize(), 0);
        return ConstRCPtr<LRefCountedObject>(copy.Get());
    }
};

// The buffer of string characters and the buffer of pixels and raw byte values.
using LStringBuffer = LBufferT<1, 128, 8, char*>;
using LByteBuffer = LBufferT<1, 0, 8, char*>;

} // namespace VX
