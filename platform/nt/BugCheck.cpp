/*
 * Ends the process with a report on stderr. Both entry points lead to Stop, which prints the code
 * and parameters, the message if there is one, and the stack, then aborts; StopRun only formats
 * its message first.
 */
#include "platform/nt/BugCheck.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <execinfo.h>
#include <unistd.h>

// Present when the process runs under a sanitizer, whose stack printer symbolizes.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

void PrintStack() {
    // The symbol is weak, so its address is null when no sanitizer runtime is linked in.
    if (__sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
        return;
    }
    void* frames[64];
    int depth = backtrace(frames, 64);
    // Writes straight to the descriptor without allocating, so it still works when the heap is
    // damaged. It bypasses stdio, which is why Stop flushes stderr before calling here.
    backtrace_symbols_fd(frames, depth, STDERR_FILENO);
}

[[noreturn]] void Stop(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4,
                       const char* message) {
    std::fprintf(stderr, "KeBugCheckEx 0x%08X (0x%zX, 0x%zX, 0x%zX, 0x%zX)\n", code,
                 static_cast<size_t>(p1), static_cast<size_t>(p2), static_cast<size_t>(p3),
                 static_cast<size_t>(p4));
    if (message != nullptr)
        std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    PrintStack();
    std::fflush(stderr);
    std::abort();
}

} // namespace

void KeBugCheckEx(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2,
                  ULONG_PTR parameter3, ULONG_PTR parameter4) {
    Stop(bugCheckCode, parameter1, parameter2, parameter3, parameter4, nullptr);
}

namespace NtSim {

void StopRun(ULONG bugCheckCode, ULONG_PTR parameter1, ULONG_PTR parameter2, ULONG_PTR parameter3,
             ULONG_PTR parameter4, const char* format, ...) {
    // A longer message is cut to 2047 characters.
    char message[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    Stop(bugCheckCode, parameter1, parameter2, parameter3, parameter4, message);
}

} // namespace NtSim
