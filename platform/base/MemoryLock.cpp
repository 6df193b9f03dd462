/*
 * Makes one attempt per process to lock its pages and keeps the outcome, a flag with a text, for
 * later callers.
 */
#include "platform/base/MemoryLock.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace plat {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) ||                         \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

MemoryLockResult Lock() {
    if (kSanitized)
        return {false, "not locked (sanitizer build)"};
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        // Saved first, because building the text could change errno.
        const int error = errno;
        return {false, std::string("not locked (refused: ") + std::strerror(error) + ")"};
    }
    return {true, "locked"};
}

} // namespace

MemoryLockResult LockProcessMemory() {
    // Initialized once even when threads race here; a refusal is kept too and not tried again.
    static const MemoryLockResult result = Lock();
    return result;
}

} // namespace plat
