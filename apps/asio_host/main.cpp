// asio_host: runs the ASIO driver on the simulated machine as an ASIO host would and checks what
// the device played. The options are those of HostArguments.cpp (--help lists them). Exit code 0
// only when the run passed (see AsioTestHost.h); 1 when it failed or a module is missing; 2 for
// a refused argument.
#include "apps/asio_host/AsioTestHost.h"
#include "apps/asio_host/HostArguments.h"
#include "apps/asio_host/HostModules.h"

#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The registry stays in memory unless VX_REGISTRY_FILE names a file (the modules' folder is
// found by build_module_folder).
void SetDefaultEnvironment() {
    setenv("VX_REGISTRY_FILE", "", 0);
}

} // namespace

int main(int argc, char** argv) {
    const AsioHost::Arguments arguments = AsioHost::ParseArguments(argc, argv);
    switch (arguments.action) {
    case AsioHost::Arguments::Action::Help:
        std::cout << AsioHost::UsageText();
        return 0;
    case AsioHost::Arguments::Action::Refuse:
        std::cerr << "asio_host: " << arguments.error << "\n" << AsioHost::UsageText();
        return 2;
    case AsioHost::Arguments::Action::Run:
        break;
    }
    SetDefaultEnvironment();
    if (const std::string missing = AsioHost::MissingModule(); !missing.empty()) {
        std::cerr << "asio_host: " << missing << "\n";
        return 1;
    }
    const AsioHost::Report report = AsioHost::Run(arguments.options);
    report.Print(std::cout);
    return report.Passed() ? 0 : 1;
}
