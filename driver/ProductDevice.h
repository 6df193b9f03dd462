// The product's device: the USB audio device with the product's hardware ID, its one clock source
// (the internal clock), its choice of stream layout and the embedded USB device runtime (transport
// mode 1, no minimum start interval).
#pragma once

#include "driver/UsbAudioDevice.h"

class ProductDevice final : public UsbAudioDevice {
public:
    static constexpr ULONG TransportMode = 1;
    static constexpr ULONG MinStartIntervalMs = 0;
    static constexpr ULONG StartDelayMs = 15;

    ProductDevice(IDeviceContext* owner, const WCHAR* keyPath);
    // The sync timer stops first, so that no expiry reaches the runtime as it goes.
    ~ProductDevice() override;

    // 2: applies the stream layout of the device's product index and MIDI layout 0, sets the
    // engine's settle time, then runs the base configuration.
    NTSTATUS Configure() override;
    // 10
    const WCHAR* GetHardwareId() override;
    // 23: one source, "Internal" (a test's sources when installed); the entries after them are
    // left as they are.
    ULONG GetClockSources(UaClockSources* sources) override;
    // 24: only a change to source 0 succeeds (to any of a test's sources); the sync timer runs
    // only while an external clock is selected.
    NTSTATUS SetClockSource(ULONG source) override;
    // 53, 54
    UsbDeviceRuntime* GetRuntime() override { return &runtime; }
    const UsbDeviceRuntime* GetRuntime() const override { return &runtime; }

    // The product's transport description.
    const UsbProductRecord* GetProductTable() override;

private:
    UsbDeviceRuntime runtime;
};
