// Writes USB descriptors byte by byte: each descriptor is opened with its type, filled with
// little-endian fields and closed, which sets its bLength; totals (wTotalLength of a
// configuration or of a class header) are patched once what they cover is written.
#pragma once

#include "platform/base/Types.h"

#include <vector>

namespace TavrinSim {

class DescriptorBuilder {
public:
    // Opens a descriptor: a bLength placeholder and the type. Returns its offset.
    size_t Open(UCHAR type);
    // Opens a class-specific descriptor: type and subtype.
    size_t Open(UCHAR type, UCHAR subtype);
    // Sets bLength of the descriptor opened at `at` to the bytes written since.
    void Close(size_t at);

    DescriptorBuilder& U8(UCHAR value);
    DescriptorBuilder& U16(USHORT value);
    DescriptorBuilder& U24(ULONG value);
    DescriptorBuilder& U32(ULONG value);

    // Offset of the next byte.
    size_t Size() const { return bytes_.size(); }
    void PatchU8(size_t at, UCHAR value);
    void PatchU16(size_t at, USHORT value);

    const std::vector<UCHAR>& Bytes() const { return bytes_; }
    std::vector<UCHAR> Take() { return std::move(bytes_); }

private:
    std::vector<UCHAR> bytes_;
};

} // namespace TavrinSim
