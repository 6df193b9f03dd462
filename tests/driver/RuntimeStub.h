// A USB device runtime that answers every slot with a constant: the base of the runtime stand-ins
// of the engines' tests, fuzz targets and benchmarks, which override the slots they watch.
#pragma once

#include "driver/runtime/IUsbDeviceRuntime.h"
#include "platform/base/Status.h"

class RuntimeStub : public IUsbDeviceRuntime {
public:
    static constexpr ULONG FrameTime = 400;

    BOOLEAN IsConfigured() override { return TRUE; }
    BOOLEAN IsMidiActive() override { return FALSE; }
    NTSTATUS SetStreamConfig(const StreamConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetMidiConfig(const MidiConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetRateIndex(LONG, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS RequestStreaming(ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS OnMidiQueued(ULONG64, ULONG64) override { return STATUS_SUCCESS; }
    ULONG64 GetSamplePosition() override { return 0; }
    ULONG GetFrameTime() override { return FrameTime; }
    ULONG GetTransferDelay() override { return 3; }
    USHORT GetVendorId() override { return 0; }
    USHORT GetProductId() override { return 0; }
    NTSTATUS ClassRequestIn(void*, void*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS ClassRequestOut(void*, void*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS GetFirmwareVersion(ULONG, ULONG*, ULONG*, ULONG*, ULONG*) override {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS SelectInterface(ULONG, ULONG) override { return STATUS_NOT_SUPPORTED; }
};
