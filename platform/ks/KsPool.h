// The layer's own allocations: every KS object and record is a pool block with a tag of its own,
// so the kernel report names what a test left behind and fault plans can fail each kind.
#pragma once

#include "platform/nt/Pool.h"

#include <new>
#include <utility>

namespace ks {

constexpr ULONG kDeviceTag = PoolTag("KsDv");
constexpr ULONG kFactoryTag = PoolTag("KsFf");
constexpr ULONG kFilterTag = PoolTag("KsFl");
constexpr ULONG kPinTag = PoolTag("KsPn");
constexpr ULONG kClockTag = PoolTag("KsCk");
constexpr ULONG kBagTag = PoolTag("KsBg");
constexpr ULONG kEventTag = PoolTag("KsEv");
constexpr ULONG kRequestTag = PoolTag("KsRq"); // a captured request with its completion record
constexpr ULONG kDataTag = PoolTag("KsDt");    // a request's data, exactly the caller's length
constexpr ULONG kStreamTag = PoolTag("KsSt");  // a stream request's frames
constexpr ULONG kPointerTag = PoolTag("KsSp"); // clones of stream pointers
constexpr ULONG kFormatTag = PoolTag("KsFm");  // a pin's connection format
constexpr ULONG kWorkTag = PoolTag("KsWk");

// A T in a new pool block of `bytes` (at least sizeof(T)), or null when pool runs out.
template <class T, class... Args>
T* PoolNew(ULONG tag, size_t bytes, Args&&... args) {
    void* block = ExAllocatePoolWithTag(NonPagedPool, bytes < sizeof(T) ? sizeof(T) : bytes, tag);
    return block ? ::new (block) T(std::forward<Args>(args)...) : nullptr;
}

template <class T>
void PoolDelete(T* object, ULONG tag) {
    if (object) {
        object->~T();
        ExFreePoolWithTag(object, tag);
    }
}

} // namespace ks
