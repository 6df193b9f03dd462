/*
 * Describes a playback-only device with a chosen number of channels. The constructor builds jack
 * and name tables of that length and points the layout at them; Options pairs the layout with a
 * device of the same channel count.
 */
#include "sim/machine/OutputVariant.h"

#include "driver/UsbAudioProtocol.h"
#include "platform/base/Utf16.h"
#include "sim/machine/ProductTiming.h"

namespace MachineSim {

OutputVariant::OutputVariant(UCHAR channels) : channels_(channels) {
    for (UCHAR c = 0; c < channels; ++c) {
        jacks_.push_back(UaJackLine);
        nameText_.push_back(u"Out " + plat::Utf8ToUtf16(std::to_string(c + 1)));
    }
    // A second pass, since growing nameText_ moves its strings, and a short one such as "Out 1"
    // may keep its characters inside the object, leaving earlier pointers stale.
    for (const std::u16string& name : nameText_)
        names_.push_back(name.c_str());
    playback_[0] = {S16LE, channels, 0, 0};
    config_.generation = 0;
    config_.outputChannels = channels;
    config_.hostPlaybackChannels = channels;
    config_.outputJackCodes = jacks_.data();
    config_.outputChannelNames = names_.data();
    config_.playbackSubStreamCount = 1;
    config_.playbackSubStreams = playback_;
    config_.digitalOutputSubStream = 2;
    SetProductTiming(config_);
}

MachineOptions OutputVariant::Options() const {
    MachineOptions options;
    options.device = TavrinSim::TavrinConfig::HighSpeedOutputs(channels_);
    options.streamLayout = &config_;
    return options;
}

} // namespace MachineSim
