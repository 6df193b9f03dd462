/*
 * Records memory blocks by base address and answers whether a range fits inside one of them.
 * Registration takes the lock exclusively, while range checks share it.
 */
#include "platform/base/UserMemory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace plat {

namespace {

struct Blocks {
    std::shared_mutex lock;
    std::map<uintptr_t, size_t> sizes; // by base address
};

Blocks& State() {
    // Never destroyed: user memory may be released by static destructors after main returns.
    static Blocks& blocks = *new Blocks;
    return blocks;
}

} // namespace

void RegisterUserMemory(const void* base, size_t size) {
    Blocks& b = State();
    std::unique_lock lock(b.lock);
    b.sizes[reinterpret_cast<uintptr_t>(base)] = size;
}

void UnregisterUserMemory(const void* base) {
    Blocks& b = State();
    std::unique_lock lock(b.lock);
    b.sizes.erase(reinterpret_cast<uintptr_t>(base));
}

bool IsUserRange(const void* address, size_t length) {
    auto start = reinterpret_cast<uintptr_t>(address);
    if (start == 0 || start + length < start)
        return false;
    Blocks& b = State();
    std::shared_lock lock(b.lock);
    // The candidate is the last block starting at or below the address, one before upper_bound.
    auto it = b.sizes.upper_bound(start);
    if (it == b.sizes.begin())
        return false;
    --it;
    uintptr_t blockEnd = it->first + it->second;
    // An empty range may sit exactly at the block's end: for base 0x1000 and size 0x100, address
    // 0x1100 passes with length 0 but not 1.
    return start < blockEnd + (length == 0 ? 1 : 0) && start + length <= blockEnd;
}

} // namespace plat
