// The driver's entry point and what kernel streaming is given for every device.
#pragma once

#include "platform/ks/Ks.h"

// The device dispatch table: Add, Start, PostStart, QueryStop, CancelStop, Stop, QueryRemove,
// CancelRemove, Remove, QueryCapabilities, SurpriseRemoval, QueryPower, SetPower.
extern const KSDEVICE_DISPATCH DeviceDispatch;
// Version 0x100, the dispatch table, the control filter as the one static filter.
extern const KSDEVICE_DESCRIPTOR DeviceDescriptor;

// Calls the unload routine kernel streaming installed, once.
void DriverUnloadHook(PDRIVER_OBJECT driver);

extern "C" NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
