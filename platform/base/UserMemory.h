// Simulated user memory: the blocks that user-mode code owns, as the allocation calls that give
// memory to user code (_aligned_malloc, HeapAlloc, VirtualAlloc, ...) or a test registered them.
// The kernel layer's probes of user addresses (MmProbeAndLockPages, ProbeForRead) succeed only
// for a range that lies inside one registered block.
#pragma once

#include <cstddef>

namespace plat {

// A block of size bytes at base; registering a base that is already registered replaces it.
void RegisterUserMemory(const void* base, size_t size);
void UnregisterUserMemory(const void* base);
// Whether [address, address + length) lies within one registered block: false for a null
// address, a range that runs past its block's end or that wraps around the address space.
bool IsUserRange(const void* address, size_t length);

// A registration for the lifetime of a scope.
class ScopedUserMemory {
public:
    ScopedUserMemory(const void* base, size_t size) : base_(base) {
        RegisterUserMemory(base, size);
    }
    ~ScopedUserMemory() { UnregisterUserMemory(base_); }
    ScopedUserMemory(const ScopedUserMemory&) = delete;
    ScopedUserMemory& operator=(const ScopedUserMemory&) = delete;

private:
    const void* base_;
};

} // namespace plat
