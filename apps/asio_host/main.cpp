// asio_host: runs the ASIO driver on the simulated machine as an ASIO host would and checks what
// the device played. Options: --seconds S (default 10), --buffer-size N (default: the driver's
// preferred size), --time-info. Exit code 0 only when the run passed (see AsioTestHost.h).
#include "apps/asio_host/AsioTestHost.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

void Usage() {
    std::cerr << "usage: asio_host [--seconds S] [--buffer-size FRAMES] [--time-info]\n";
}

// The modules (driver, Lumeno, the stand-ins) lie in the build's module folder, two levels above
// the program's own folder, unless VX_MODULE_PATH says otherwise. The registry stays in memory.
void SetDefaultEnvironment() {
    if (!std::getenv("VX_MODULE_PATH")) {
        char self[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
        if (length > 0) {
            std::string folder(self, static_cast<size_t>(length));
            folder = folder.substr(0, folder.rfind('/'));
            setenv("VX_MODULE_PATH", (folder + "/../../modules").c_str(), 1);
        }
    }
    setenv("VX_REGISTRY_FILE", "", 0);
}

} // namespace

int main(int argc, char** argv) {
    AsioHost::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        char* end = nullptr;
        if (arg == "--seconds" && i + 1 < argc) {
            options.seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(options.seconds > 0 && options.seconds <= 86400)) {
                Usage();
                return 2;
            }
        } else if (arg == "--buffer-size" && i + 1 < argc) {
            const long frames = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || frames <= 0 || frames > 65536) {
                Usage();
                return 2;
            }
            options.bufferSize = static_cast<std::int32_t>(frames);
        } else if (arg == "--time-info") {
            options.timeInfo = true;
        } else {
            Usage();
            return 2;
        }
    }
    SetDefaultEnvironment();
    const AsioHost::Report report = AsioHost::Run(options);
    report.Print(std::cout);
    return report.Passed() ? 0 : 1;
}
