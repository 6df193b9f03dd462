/*
 * Describes a device that plays four channels and captures two, and hands out machine options for
 * it. The constructor fills the stream layout with pointers to the object's own arrays, and
 * Options passes on the layout's address, not a copy.
 */
#include "sim/machine/LoopbackVariant.h"

#include "driver/UsbAudioProtocol.h"
#include "sim/machine/ProductTiming.h"

namespace MachineSim {

LoopbackVariant::LoopbackVariant(ULONG delayMs) : delayMs_(delayMs) {
    for (ULONG& jack : outputJacks_)
        jack = UaJackLine;
    for (ULONG& jack : inputJacks_)
        jack = UaJackLine;
    playback_[0] = {S16LE, kOutputs, 0, 0};
    capture_[0] = {S24LE, kInputs, 0, 0};
    config_.generation = 0;
    config_.outputChannels = kOutputs;
    config_.hostPlaybackChannels = kOutputs;
    config_.outputJackCodes = outputJacks_;
    config_.playbackSubStreamCount = 1;
    config_.playbackSubStreams = playback_;
    config_.digitalOutputSubStream = 2;
    config_.inputChannels = kInputs;
    config_.hostCaptureChannels = kInputs;
    config_.inputJackCodes = inputJacks_;
    config_.captureSubStreamCount = 1;
    config_.captureSubStreams = capture_;
    // Nothing above sets the rates, and DelayFrames multiplies by the first of them.
    SetProductTiming(config_);
}

MachineOptions LoopbackVariant::Options() const {
    MachineOptions options;
    options.device = TavrinSim::TavrinConfig::WithCapture(3, kInputs);
    options.device.capturePattern = TavrinSim::CapturePattern::Loopback;
    // A USB frame lasts 1 ms, so the delay in milliseconds is also the count of frames.
    options.device.loopbackDelayFrames = delayMs_;
    options.streamLayout = &config_;
    options.productRecord = &kRecord;
    return options;
}

} // namespace MachineSim
