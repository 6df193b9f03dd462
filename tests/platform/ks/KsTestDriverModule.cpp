// The KS test driver as a module the PnP manager loads.
#include "tests/platform/ks/KsTestDriver.h"

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    return KsTestDriverEntry(driver, registryPath);
}

extern "C" KsTestDriverState* KsTestDriverStateExport(bool reset) {
    return KsTestDriverStateOf(reset);
}
