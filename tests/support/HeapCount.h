// Counts the heap allocations (malloc, operator new and the rest) that every thread of the process
// makes while a HeapCount lives, through the sanitizer's allocation hooks: available in the
// sanitizer builds only (Available() is false elsewhere). With VX_HEAP_COUNT_STACKS set in the
// environment, each allocation counted prints its stack, to find where it came from.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VX_HEAP_COUNT_HOOKS 1
#endif
#endif
#if !defined(VX_HEAP_COUNT_HOOKS) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define VX_HEAP_COUNT_HOOKS 1
#endif

#ifdef VX_HEAP_COUNT_HOOKS
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace TestSupport {

class HeapCount {
public:
    static constexpr bool Available() {
#ifdef VX_HEAP_COUNT_HOOKS
        return true;
#else
        return false;
#endif
    }

    HeapCount() {
        Install();
        Counted().store(0);
        Stacks().store(std::getenv("VX_HEAP_COUNT_STACKS") != nullptr);
        Armed().store(true);
    }
    ~HeapCount() {
        Armed().store(false);
    }
    HeapCount(const HeapCount&) = delete;
    HeapCount& operator=(const HeapCount&) = delete;

    long long Allocations() const {
        return Counted().load();
    }

private:
    static std::atomic<bool>& Armed() {
        static std::atomic<bool> armed{false};
        return armed;
    }
    static std::atomic<bool>& Stacks() {
        static std::atomic<bool> stacks{false};
        return stacks;
    }
    static std::atomic<long long>& Counted() {
        static std::atomic<long long> counted{0};
        return counted;
    }
#ifdef VX_HEAP_COUNT_HOOKS
    static void OnAllocate(const volatile void*, size_t) {
        if (!Armed().load(std::memory_order_relaxed))
            return;
        Counted().fetch_add(1, std::memory_order_relaxed);
        static thread_local bool printing = false;
        if (Stacks().load(std::memory_order_relaxed) && !printing) {
            printing = true;
            __sanitizer_print_stack_trace();
            printing = false;
        }
    }
    static void OnFree(const volatile void*) {}
#endif
    static void Install() {
#ifdef VX_HEAP_COUNT_HOOKS
        [[maybe_unused]] static const bool installed =
            (__sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree), true);
#endif
    }
};

} // namespace TestSupport
