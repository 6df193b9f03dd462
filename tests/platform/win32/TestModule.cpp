// A module for the module tests, loaded by name at run time.
#include "platform/win32/Win32.h"

namespace {
int calls = 0;
}

extern "C" __attribute__((visibility("default"))) BOOL VxModuleSetEvent(HANDLE event) {
    return SetEvent(event);
}

// Counts from 1 again each time the module is loaded anew.
extern "C" __attribute__((visibility("default"))) int VxModuleCountCalls() {
    return ++calls;
}
