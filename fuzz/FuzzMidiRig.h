// A device, runtime and MIDI engine with its client manager for the MIDI fuzz targets, and a
// reader of the fuzz input.
#pragma once

#include "driver/midi/MidiClientManager.h"
#include "driver/midi/UsbMidiEngine.h"
#include "driver/runtime/IUsbDeviceRuntime.h"
#include "platform/base/Status.h"

#include <cstdlib>

namespace FuzzMidi {

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            __builtin_printf("check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);        \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

class Input {
public:
    Input(const BYTE* data, size_t size) : data(data), size(size) {}
    bool Empty() const { return at >= size; }
    BYTE Byte() { return at < size ? data[at++] : 0; }
    const BYTE* Take(size_t n, size_t* taken) {
        *taken = n < size - at ? n : size - at;
        const BYTE* p = data + at;
        at += *taken;
        return p;
    }

private:
    const BYTE* data;
    size_t size;
    size_t at = 0;
};

class Device : public IMidiPortCounts {
public:
    void GetMidiPortCounts(ULONG* inputs, ULONG* outputs) override {
        *inputs = 2;
        *outputs = 2;
    }
};

class Runtime : public IUsbDeviceRuntime {
public:
    BOOLEAN IsConfigured() override { return TRUE; }
    BOOLEAN IsMidiActive() override { return FALSE; }
    NTSTATUS SetStreamConfig(const StreamConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetMidiConfig(const MidiConfig&) override { return STATUS_SUCCESS; }
    NTSTATUS SetRateIndex(LONG, ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS RequestStreaming(ULONG) override { return STATUS_SUCCESS; }
    NTSTATUS OnMidiQueued(ULONG64, ULONG64) override { return STATUS_SUCCESS; }
    ULONG64 GetSamplePosition() override { return 0; }
    ULONG GetFrameTime() override { return 400; }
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

struct Rig {
    const WCHAR* names[2] = {u"A", u"B"};
    LONG jacks[2] = {0, 0};
    ULONG rates[2] = {0, 0};
    Device device;
    Runtime runtime;
    UsbMidiEngine engine{&device, &runtime};
    MidiClientManager manager{&engine};

    Rig() { engine.SetPortConfig(MidiConfig{1, 2, names, jacks, 2, names, jacks, rates}); }
};

} // namespace FuzzMidi
