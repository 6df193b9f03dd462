// Tavrin: the control panel on the simulated machine (apps/tavrin/TavrinLauncher.h). Exit code:
// the program's (1 after a normal close, -1 after a failed start-up), 0 after --help, 2 for a
// refused launcher option.
#include "apps/tavrin/TavrinLauncher.h"

int main(int argc, char** argv) {
    return Tavrin::Main(argc, argv);
}
