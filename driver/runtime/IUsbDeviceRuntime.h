// The USB device runtime as the streaming engine and the MIDI engine see it: its 16 operations in
// slot order. The runtime embeds both engines and calls them back through their own interfaces;
// status results are NTSTATUS values.
#pragma once

#include "platform/base/Types.h"

struct StreamConfig;
struct MidiConfig;

class IUsbDeviceRuntime {
public:
    // 0: the transport is configured.
    virtual BOOLEAN IsConfigured() = 0;
    // 1: the MIDI cycle is starting or running.
    virtual BOOLEAN IsMidiActive() = 0;
    // 2: takes a new stream configuration (nothing when its generation is the one in use).
    virtual NTSTATUS SetStreamConfig(const StreamConfig& config) = 0;
    // 3: takes a new MIDI configuration (nothing when its generation is the one in use).
    virtual NTSTATUS SetMidiConfig(const MidiConfig& config) = 0;
    // 4: programs the rate of the given index of the configuration of that generation.
    virtual NTSTATUS SetRateIndex(LONG generation, ULONG rateIndex) = 0;
    // 5: starts (state != 0) or stops streaming.
    virtual NTSTATUS RequestStreaming(ULONG state) = 0;
    // 6: the MIDI engine has queued output: starts the MIDI cycle unless it is starting or
    // running. Called at any IRQL up to DISPATCH_LEVEL, possibly with the engine's spin locks
    // held, so it only schedules. The two values are passed through by the MIDI engine's
    // KickWithTime; every caller passes 0, 0.
    virtual NTSTATUS OnMidiQueued(ULONG64 value1, ULONG64 value2) = 0;
    // 7: the transport's sample position.
    virtual ULONG64 GetSamplePosition() = 0;
    // 8: the frame time base (400).
    virtual ULONG GetFrameTime() = 0;
    // 9: the lateness allowance in frames (the per-device setting).
    virtual ULONG GetTransferDelay() = 0;
    // 10, 11: idVendor and idProduct of the device descriptor (0 when unreadable).
    virtual USHORT GetVendorId() = 0;
    virtual USHORT GetProductId() = 0;
    // 12, 13: pass-through class-interface requests for user mode.
    virtual NTSTATUS ClassRequestIn(void* request, void* buffer) = 0;
    virtual NTSTATUS ClassRequestOut(void* request, void* buffer) = 0;
    // 14: the firmware version from bcdDevice in the given format.
    virtual NTSTATUS GetFirmwareVersion(ULONG format, ULONG* major, ULONG* minor, ULONG* build,
                                        ULONG* fourth) = 0;
    // 15: no caller uses this slot.
    virtual NTSTATUS SelectInterface(ULONG interfaceNumber, ULONG alternateSetting) = 0;

protected:
    ~IUsbDeviceRuntime() = default;
};
