// A stack of its own that runs one routine for ever, entered from whichever thread switches to
// it and left by a switch back to that thread: how the stepped clock runs a work item on the
// thread that drives it and sets the item aside when it waits. The sanitizers are told of every
// switch, so that they follow the stack in use.
#pragma once

#include <cstddef>
#include <ucontext.h>

namespace nt {

class Fiber {
public:
    // `routine` runs on the fiber's stack from the first SwitchIn and must never return.
    Fiber(void (*routine)(void* context), void* context);
    ~Fiber();
    Fiber(const Fiber&) = delete;
    Fiber& operator=(const Fiber&) = delete;

    // From a thread: runs the fiber until it calls SwitchOut.
    void SwitchIn();
    // From the fiber: returns to the thread that switched in, until the next SwitchIn.
    void SwitchOut();

private:
    static void Start(unsigned high, unsigned low);
    // Saves this side in `from` and resumes `to`; once back, notes the stack it came back from
    // where asked.
    static void Switch(ucontext_t& from, const ucontext_t& to, const void* toStack,
                       size_t toStackSize, void* tsanTo, const void** backFromStack,
                       size_t* backFromStackSize);

    void (*routine_)(void*);
    void* context_;
    void* stack_ = nullptr; // its lowest page is a guard page
    size_t stackSize_;
    ucontext_t fiber_{};
    ucontext_t host_{};
    // The sanitizers' records: the host's stack, and their own state of each side.
    const void* hostStack_ = nullptr;
    size_t hostStackSize_ = 0;
    [[maybe_unused]] void* tsanFiber_ = nullptr;
    [[maybe_unused]] void* tsanHost_ = nullptr;
};

} // namespace nt
