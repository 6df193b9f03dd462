// The product with a capture stream whose inputs return what it played: two 24-bit inputs that
// carry the first two outputs' samples back after the device's own fixed delay, with the stream
// layout and the transport description the driver streams them with. The layout is the product's
// (four 16-bit outputs, its rate, leads and periods) with the two inputs added. It owns the
// layout's tables, so it must outlive every machine booted with it.
#pragma once

#include "driver/engine/StreamConfig.h"
#include "driver/usb/UsbProductRecord.h"
#include "sim/machine/Machine.h"

namespace MachineSim {

class LoopbackVariant {
public:
    // `delayMs`: the device's fixed delay from an OUT packet to its samples in the capture stream,
    // in USB frames (1 ms).
    explicit LoopbackVariant(ULONG delayMs);
    LoopbackVariant(const LoopbackVariant&) = delete;
    LoopbackVariant& operator=(const LoopbackVariant&) = delete;

    static constexpr ULONG kOutputs = 4;
    static constexpr ULONG kInputs = 2;

    // Options that boot a machine with the variant plugged in and its layout installed.
    MachineOptions Options() const;
    // The device's fixed delay in sample frames at the layout's rate.
    ULONG DelayFrames() const { return delayMs_ * config_.rates[0] / 1000; }

private:
    ULONG delayMs_;
    StreamConfig config_;
    ULONG outputJacks_[kOutputs] = {};
    ULONG inputJacks_[kInputs] = {};
    SubStreamLayout playback_[1] = {};
    SubStreamLayout capture_[1] = {};
    // Interfaces 1 (playback) and 3 (capture) streaming, 2 (MIDI) as the product's record has it.
    static constexpr UsbProductRecord kRecord = {0, 16, {0, 1, 1, 1, 0, 0, 0, 0}, 1, 1};
};

} // namespace MachineSim
