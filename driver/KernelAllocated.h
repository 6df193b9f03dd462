// Base of the driver's objects: `new` and `delete` go through the driver heap (KernelNew,
// tag "PcNw"), so accounting and fault injection see every object, and a failed allocation makes
// `new` yield null instead of throwing.
#pragma once

#include "driver/KernelNew.h"

#include <cstddef>

class KernelAllocated {
public:
    static void* operator new(std::size_t size) noexcept { return KernelNew(size, NonPagedPool); }
    static void operator delete(void* block) noexcept { KernelDelete(block); }
};
