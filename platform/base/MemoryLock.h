// Keeps the process's memory resident, as the kernel keeps its non-paged memory: a program that
// measures a real-time stream locks every page it has and will have, so that no page fault lands
// on the stream's path. The system may refuse (no privilege, a lock limit below the process's
// size) and the sanitizer builds never try (their shadow memory is far larger than any machine):
// the process then runs as before, and the answer says why.
#pragma once

#include <string>

namespace plat {

struct MemoryLockResult {
    bool locked = false;
    std::string description; // "locked", or "not locked (<reason>)"
};

// Locks the pages of the process, now and to come (at most once; later calls answer the same).
MemoryLockResult LockProcessMemory();

} // namespace plat
