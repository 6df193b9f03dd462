// The interface of every growable block of memory: sizes and offsets are unsigned 32-bit byte
// counts.
#pragma once

#include "platform/base/Status.h"
#include "platform/base/Types.h"

namespace VX {

class IBuffer {
public:
    // Bytes in use.
    virtual ULONG GetSize() const = 0;
    // Sets the size; when the capacity must change the block is replaced without its content.
    virtual ULONG Allocate(ULONG size) = 0;
    // Sets the size, keeping the content.
    virtual ULONG SetSize(ULONG size) = 0;
    // Writes a byte over count bytes from offset (a negative count runs to the end);
    // E_INVALIDARG for a range outside the bytes in use.
    virtual HRESULT Fill(BYTE value, ULONG offset, LONG count) = 0;
    // The same with count 16-bit units from the byte offset.
    virtual HRESULT Fill16(WORD value, ULONG offset, LONG count) = 0;
    virtual ULONG GetCapacity() const = 0;
    // The first byte of the block, null when there is none.
    virtual void* GetData() const = 0;

protected:
    ~IBuffer() = default;
};

} // namespace VX
