// The product's stream timing, which the layouts installed in place of the product's keep: one
// rate (48 kHz) with its playback lead and render period, the largest period and the least lead.
#pragma once

#include "driver/engine/StreamConfig.h"

namespace MachineSim {

inline void SetProductTiming(StreamConfig& config) {
    static constexpr ULONG kRates[1] = {48000};
    static constexpr ULONG kLeads[1] = {50};
    static constexpr ULONG kPeriods[1] = {64};
    config.rateCount = 1;
    config.rates = kRates;
    config.playbackLeads = kLeads;
    config.periodFrames = kPeriods;
    config.maxPeriodFrames = 4096;
    config.minLeadFrames = 512;
}

} // namespace MachineSim
