// A Tavrin with another number of output channels than the product (up to the 20 an ASIO client
// covers): the high-speed device variant and the stream layout the driver streams it with in place
// of the product's, whose tables describe 4 outputs. The layout is the product's (rates, leads,
// periods, generation) with the channel count changed. It owns the layout's tables, so it must
// outlive every machine booted with it.
#pragma once

#include "driver/engine/StreamConfig.h"
#include "sim/machine/Machine.h"

#include <string>
#include <vector>

namespace MachineSim {

class OutputVariant {
public:
    explicit OutputVariant(UCHAR channels);
    OutputVariant(const OutputVariant&) = delete;
    OutputVariant& operator=(const OutputVariant&) = delete;

    // Options that boot a machine with the variant plugged in and its layout installed.
    MachineOptions Options() const;
    const StreamConfig& Layout() const { return config_; }

private:
    UCHAR channels_;
    StreamConfig config_;
    std::vector<ULONG> jacks_;
    std::vector<std::u16string> nameText_;
    std::vector<const WCHAR*> names_;
    SubStreamLayout playback_[1] = {};
};

} // namespace MachineSim
