// What the PnP test driver (a shared object loaded by the PnP manager) lets its test read: its
// counters, reached through the exported PnpTestDriverStats.
#pragma once

#include "platform/base/Types.h"
#include "platform/nt/DeviceObject.h"

struct PnpTestDriverCounters {
    LONG entries;    // DriverEntry calls
    LONG unloads;    // DriverUnload calls
    LONG adds;       // AddDevice calls
    LONG starts;     // START requests that succeeded
    LONG expiries;   // timer DPC runs
    LONG workRuns;   // work items that ran their work
    LONG skipped;    // expiries without a work item (no pool or no work item)
    UCHAR lastMinor; // the last IRP_MJ_PNP or IRP_MJ_POWER minor function seen
    UCHAR lastIrql;  // the IRQL it was seen at
    ULONG lastPowerState;
    char16_t hardwareIds[128]; // what IoGetDeviceProperty gave at AddDevice
    ULONG hardwareIdBytes;
    void (*onAdd)(PDEVICE_OBJECT pdo); // called first in AddDevice when set
};

// The interface class the driver registers, with the reference string "Wave".
constexpr GUID kPnpTestInterface = {
    0x5A1E7C90, 0x1D2B, 0x4C3A, {0x9E, 0x41, 0x7F, 0x30, 0x2A, 0x6B, 0x88, 0x15}};

using PnpTestDriverStatsFunction = PnpTestDriverCounters* (*)();
