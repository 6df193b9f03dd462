// Stream layouts that tests install on the machine in place of the product's: the product's own
// layout under another generation, or the product with hardware inputs (8-channel 24-bit capture
// sub-streams, S/PDIF jacks), so that the matrix has input rows and INFO has inputs to list.
#pragma once

#include "driver/UsbAudioProtocol.h"
#include "driver/dsp/SampleFormat.h"
#include "driver/engine/StreamConfig.h"
#include "sim/machine/ProductTiming.h"

#include <string>
#include <vector>

namespace MachineTest {

class DeviceLayout {
public:
    DeviceLayout(LONG generation, ULONG inputs) {
        for (ULONG c = 0; c < inputs; ++c) {
            inputJacks.push_back(UaJackSpdif);
            inputNameText.push_back(u"In " +
                                    std::u16string(1, static_cast<char16_t>(u'0' + c % 10)));
        }
        for (const std::u16string& name : inputNameText)
            inputNames.push_back(name.c_str());
        for (ULONG c = 0; c < inputs; c += 8)
            capture.push_back({S24LE, std::min(8u, inputs - c), 0, 0});
        config.generation = generation;
        config.outputChannels = 4;
        config.hostPlaybackChannels = 4;
        config.outputJackCodes = outputJacks;
        config.outputChannelNames = outputNames;
        config.playbackSubStreamCount = 1;
        config.playbackSubStreams = playback;
        config.digitalOutputSubStream = 2;
        config.inputChannels = inputs;
        config.hostCaptureChannels = inputs;
        config.inputJackCodes = inputs ? inputJacks.data() : nullptr;
        config.inputChannelNames = inputs ? inputNames.data() : nullptr;
        config.captureSubStreamCount = static_cast<ULONG>(capture.size());
        config.captureSubStreams = capture.empty() ? nullptr : capture.data();
        MachineSim::SetProductTiming(config);
    }
    DeviceLayout(const DeviceLayout&) = delete;
    DeviceLayout& operator=(const DeviceLayout&) = delete;

    StreamConfig config;

private:
    ULONG outputJacks[4] = {UaJackLine, UaJackLine, UaJackLine, UaJackLine};
    const WCHAR* outputNames[4] = {u"Out 1", u"Out 2", u"Out 3", u"Out 4"};
    SubStreamLayout playback[1] = {{S16LE, 4, 0, 0}};
    std::vector<ULONG> inputJacks;
    std::vector<std::u16string> inputNameText;
    std::vector<const WCHAR*> inputNames;
    std::vector<SubStreamLayout> capture;
};

} // namespace MachineTest
