// The USB audio device as its runtime sees it: its device context, its rate and clock questions,
// the option the status interrupt reports to, its MIDI port counts, the registry key of its
// settings and the product's transport description. The USB audio device implements it.
#pragma once

#include "driver/midi/IMidiPortCounts.h"
#include "driver/runtime/IDeviceContext.h"
#include "driver/usb/UsbProductRecord.h"

class IRuntimeDevice : public IMidiPortCounts {
public:
    virtual IDeviceContext* GetDeviceContext() = 0;
    // The index of the configured rate nearest to `rate`; the configuration's generation out.
    virtual ULONG FindNearestRate(ULONG rate, LONG* generation) = 0;
    // The engine's current rate index; the configuration's generation out.
    virtual ULONG GetRateIndex(LONG* generation) = 0;
    virtual BOOLEAN HasExternalClock() = 0;
    // The clock source selected on the device (0 the internal clock).
    virtual ULONG SelectedClockSource() const = 0;
    virtual NTSTATUS SetDeviceOption(ULONG value) = 0;
    // "\Registry\Machine\Software\...\{GUID}": the key of the per-device setting.
    virtual const WCHAR* GetRegistryKeyPath() = 0;
    virtual const UsbProductRecord* GetProductTable() = 0;

protected:
    ~IRuntimeDevice() = default;
};
