/*
 * Builds the test variants by starting from the default config, directly or through HighSpeed(),
 * and changing a few fields.
 */
#include "sim/tavrin/TavrinConfig.h"

namespace TavrinSim {

TavrinConfig TavrinConfig::WithCapture(UCHAR subframeSize, UCHAR channels, int streams) {
    TavrinConfig config;
    // A 4-byte subframe also carries 24 bits, which leaves its low byte unused.
    const UCHAR bits = subframeSize == 2 ? 16 : 24;
    for (int i = 0; i < streams; ++i) {
        config.captures.push_back({channels, subframeSize, bits});
    }
    return config;
}

TavrinConfig TavrinConfig::HighSpeed() {
    TavrinConfig config;
    config.highSpeed = true;
    config.audioClass2 = true;
    return config;
}

TavrinConfig TavrinConfig::HighSpeedOutputs(UCHAR channels) {
    TavrinConfig config = HighSpeed();
    config.playbackChannels = channels;
    config.endpointRateControl = true;
    return config;
}

TavrinConfig TavrinConfig::Malformed(Malformation kind) {
    TavrinConfig config;
    config.malformation = kind;
    // This kind depends on the rate list, which FormatType() writes as it stands;
    // BuildDescriptors() and its writer derive the other kinds from the malformation field alone.
    if (kind == Malformation::RateCountAbove10) {
        config.rates = {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
    }
    return config;
}

} // namespace TavrinSim
