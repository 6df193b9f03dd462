#include "apps/tavrin/ProcessClock.h"

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace Tavrin {

namespace {

// Field 22 of /proc/self/stat, after the command name in parentheses (which may hold blanks).
double StartSecondsAfterBoot() {
    std::ifstream file("/proc/self/stat");
    std::string line;
    if (!std::getline(file, line))
        return -1;
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields 3 to 21, then the start time.
    for (int index = 3; index <= 21; ++index)
        fields >> field;
    unsigned long long ticks = 0;
    if (!(fields >> ticks))
        return -1;
    const long perSecond = sysconf(_SC_CLK_TCK);
    return perSecond > 0 ? static_cast<double>(ticks) / static_cast<double>(perSecond) : -1;
}

} // namespace

double MillisecondsSinceProcessStart() {
    static const double start = StartSecondsAfterBoot();
    timespec now{};
    if (start < 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return 0;
    const double seconds =
        static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    return (seconds - start) * 1000.0;
}

} // namespace Tavrin
