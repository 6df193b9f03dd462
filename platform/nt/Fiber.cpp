#include "platform/nt/Fiber.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define VX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VX_TSAN 1
#endif
#endif

#ifdef VX_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef VX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace nt {

namespace {

// Driver code under the sanitizers takes far more stack than it would otherwise; the pages are
// committed only when touched.
constexpr size_t kStackSize = 4u << 20;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fiber: %s\n", what);
    std::abort();
}

} // namespace

Fiber::Fiber(void (*routine)(void*), void* context)
    : routine_(routine), context_(context), stackSize_(kStackSize) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    stack_ = mmap(nullptr, stackSize_, PROT_READ | PROT_WRITE,
                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (stack_ == MAP_FAILED)
        Fail("no memory for a stack");
    if (mprotect(stack_, page, PROT_NONE) != 0)
        Fail("cannot place the guard page");
    if (getcontext(&fiber_) != 0)
        Fail("getcontext failed");
    fiber_.uc_stack.ss_sp = stack_;
    fiber_.uc_stack.ss_size = stackSize_;
    fiber_.uc_link = nullptr;
    const auto self = reinterpret_cast<uintptr_t>(this);
    makecontext(&fiber_, reinterpret_cast<void (*)()>(&Fiber::Start), 2,
                static_cast<unsigned>(self >> 32), static_cast<unsigned>(self));
    // The stack is set up. A switch to a context that names its stack has AddressSanitizer clear
    // the shadow of the whole stack, which would cost a remapping each time and forget the
    // redzones of the frames that wait on it.
    fiber_.uc_stack.ss_size = 0;
#ifdef VX_TSAN
    tsanFiber_ = __tsan_create_fiber(0);
#endif
}

Fiber::~Fiber() {
#ifdef VX_TSAN
    __tsan_destroy_fiber(tsanFiber_);
#endif
    munmap(stack_, stackSize_);
}

void Fiber::Start(unsigned high, unsigned low) {
    auto* self = reinterpret_cast<Fiber*>(uintptr_t{high} << 32 | low);
#ifdef VX_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &self->hostStack_, &self->hostStackSize_);
#endif
    self->routine_(self->context_);
    Fail("a fiber's routine returned");
}

void Fiber::SwitchIn() {
#ifdef VX_TSAN
    tsanHost_ = __tsan_get_current_fiber();
#endif
    Switch(host_, fiber_, stack_, stackSize_, tsanFiber_, nullptr, nullptr);
}

void Fiber::SwitchOut() {
    // The next host may be another thread, on another stack.
    Switch(fiber_, host_, hostStack_, hostStackSize_, tsanHost_, &hostStack_, &hostStackSize_);
}

void Fiber::Switch(ucontext_t& from, const ucontext_t& to, [[maybe_unused]] const void* toStack,
                   [[maybe_unused]] size_t toStackSize, [[maybe_unused]] void* tsanTo,
                   [[maybe_unused]] const void** backFromStack,
                   [[maybe_unused]] size_t* backFromStackSize) {
#ifdef VX_ASAN
    void* fakeStack = nullptr;
    __sanitizer_start_switch_fiber(&fakeStack, toStack, toStackSize);
#endif
#ifdef VX_TSAN
    __tsan_switch_to_fiber(tsanTo, 0);
#endif
    if (swapcontext(&from, &to) != 0)
        Fail("swapcontext failed");
#ifdef VX_ASAN
    __sanitizer_finish_switch_fiber(fakeStack, backFromStack, backFromStackSize);
#endif
}

} // namespace nt
