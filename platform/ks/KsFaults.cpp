/*
 * Prints each driver fault to stderr and appends it to a mutex-guarded list, which DriverFaults
 * copies out and ClearDriverFaults empties.
 */
#include "platform/ks/KsFaults.h"

#include "platform/ks/KsSim.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

struct Faults {
    std::mutex lock;
    std::vector<std::string> lines;
};

Faults& State() {
    // Never deleted, so faults can still be recorded during static destruction.
    static Faults& faults = *new Faults;
    return faults;
}

} // namespace

namespace ks {

void ReportDriverFault(const char* format, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 511 characters and a terminator.
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "kernel streaming: driver fault: %s\n", text);
    Faults& faults = State();
    std::lock_guard lock(faults.lock);
    faults.lines.emplace_back(text);
}

} // namespace ks

namespace KsSim {

std::vector<std::string> DriverFaults() {
    Faults& faults = State();
    std::lock_guard lock(faults.lock);
    return faults.lines;
}

void ClearDriverFaults() {
    Faults& faults = State();
    std::lock_guard lock(faults.lock);
    faults.lines.clear();
}

} // namespace KsSim
