// Little-endian access to the bytes of descriptors, requests and packets. Every multi-byte field
// that USB carries is little-endian; these read and write one at any alignment.
#pragma once

#include "platform/base/Types.h"

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "the packed USB records read their multi-byte fields natively");

inline USHORT UsbReadLe16(const void* at) {
    const auto* b = static_cast<const UCHAR*>(at);
    return static_cast<USHORT>(b[0] | b[1] << 8);
}
inline ULONG UsbReadLe24(const void* at) {
    const auto* b = static_cast<const UCHAR*>(at);
    return static_cast<ULONG>(b[0]) | static_cast<ULONG>(b[1]) << 8 |
           static_cast<ULONG>(b[2]) << 16;
}
inline ULONG UsbReadLe32(const void* at) {
    const auto* b = static_cast<const UCHAR*>(at);
    return UsbReadLe24(b) | static_cast<ULONG>(b[3]) << 24;
}

inline void UsbWriteLe16(void* at, USHORT value) {
    auto* b = static_cast<UCHAR*>(at);
    b[0] = static_cast<UCHAR>(value);
    b[1] = static_cast<UCHAR>(value >> 8);
}
inline void UsbWriteLe24(void* at, ULONG value) {
    auto* b = static_cast<UCHAR*>(at);
    b[0] = static_cast<UCHAR>(value);
    b[1] = static_cast<UCHAR>(value >> 8);
    b[2] = static_cast<UCHAR>(value >> 16);
}
inline void UsbWriteLe32(void* at, ULONG value) {
    UsbWriteLe24(at, value);
    static_cast<UCHAR*>(at)[3] = static_cast<UCHAR>(value >> 24);
}
