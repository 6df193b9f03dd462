#include "apps/tavrin/ProcessClock.h"

#include <ctime>

namespace Tavrin {

namespace {

timespec programStart{};

void NoteProgramStart(int, char**, char**) {
    clock_gettime(CLOCK_MONOTONIC, &programStart);
}

// Run by the dynamic loader once the executable and its libraries are mapped and relocated,
// before every initialiser.
[[gnu::used, gnu::section(".preinit_array")]] void (*noteProgramStart)(int, char**,
                                                                       char**) = NoteProgramStart;

} // namespace

double MillisecondsSinceProgramStart() {
    timespec now{};
    if (programStart.tv_sec == 0 || clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return 0;
    return static_cast<double>(now.tv_sec - programStart.tv_sec) * 1000.0 +
           static_cast<double>(now.tv_nsec - programStart.tv_nsec) * 1e-6;
}

} // namespace Tavrin
