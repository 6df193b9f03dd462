// Stream layouts that the audio tests and fuzz targets install in place of the product's: line
// outputs and inputs in sub-streams of two channels, at the product's timing.
#pragma once

#include "driver/UsbAudioProtocol.h"
#include "driver/dsp/SampleFormat.h"
#include "driver/engine/StreamConfig.h"
#include "sim/machine/ProductTiming.h"

#include <algorithm>
#include <string>
#include <vector>

namespace AudioTest {

// A stream layout of `outputs` line outputs and `inputs` inputs (S/PDIF jacks when asked), one
// 48-kHz rate, optionally with channel groups on the output side. The device's samples are 16-bit
// on the way out and 24-bit packed on the way in unless other formats are given.
class EndpointLayout {
public:
    EndpointLayout(LONG generation, ULONG outputs, ULONG inputs = 0, bool digitalInputs = false,
                   ULONG playbackFormat = S16LE, ULONG captureFormat = S24LE) {
        outputJacks.assign(outputs, UaJackLine);
        inputJacks.assign(inputs, digitalInputs ? UaJackSpdif : UaJackLine);
        if (outputs > 0)
            playback.push_back({playbackFormat, outputs, 0, 0});
        for (ULONG c = 0; c < inputs; c += 2)
            capture.push_back({captureFormat, std::min(2u, inputs - c), 0, 0});
        config.generation = generation;
        config.outputChannels = outputs;
        config.hostPlaybackChannels = outputs;
        config.outputJackCodes = outputJacks.empty() ? nullptr : outputJacks.data();
        config.playbackSubStreamCount = static_cast<ULONG>(playback.size());
        config.playbackSubStreams = playback.empty() ? nullptr : playback.data();
        config.digitalOutputSubStream = 2;
        config.inputChannels = inputs;
        config.hostCaptureChannels = inputs;
        config.inputJackCodes = inputJacks.empty() ? nullptr : inputJacks.data();
        config.captureSubStreamCount = static_cast<ULONG>(capture.size());
        config.captureSubStreams = capture.empty() ? nullptr : capture.data();
        MachineSim::SetProductTiming(config);
    }
    EndpointLayout(const EndpointLayout&) = delete;
    EndpointLayout& operator=(const EndpointLayout&) = delete;

    // Output groups: names and channel counts, each with the given category.
    void SetOutputGroups(std::vector<std::u16string> names, std::vector<ULONG> channels,
                         const GUID* category) {
        groupNameText = std::move(names);
        groupChannels = std::move(channels);
        groupNames.clear();
        groupCategories.clear();
        for (const std::u16string& name : groupNameText) {
            groupNames.push_back(name.c_str());
            groupCategories.push_back(category);
        }
        config.outputGroupCount = static_cast<ULONG>(groupChannels.size());
        config.outputGroupChannels = groupChannels.data();
        config.outputGroupNames = groupNames.data();
        config.outputGroupCategories = groupCategories.data();
    }

    // Output jack codes, one per output.
    void SetOutputJacks(std::vector<ULONG> jacks) {
        outputJacks = std::move(jacks);
        config.outputJackCodes = outputJacks.data();
    }
    // The outputs in sub-streams of these channel counts (same format), `digital` the index of
    // the one that carries the digital outputs.
    void SetPlaybackSubStreams(const std::vector<ULONG>& channels, ULONG digital) {
        const ULONG format = playback.front().format;
        playback.clear();
        for (ULONG c : channels)
            playback.push_back({format, c, 0, 0});
        config.playbackSubStreamCount = static_cast<ULONG>(playback.size());
        config.playbackSubStreams = playback.data();
        config.digitalOutputSubStream = digital;
    }

    StreamConfig config;

private:
    std::vector<ULONG> outputJacks;
    std::vector<ULONG> inputJacks;
    std::vector<SubStreamLayout> playback;
    std::vector<SubStreamLayout> capture;
    std::vector<std::u16string> groupNameText;
    std::vector<ULONG> groupChannels;
    std::vector<const WCHAR*> groupNames;
    std::vector<const GUID*> groupCategories;
};

} // namespace AudioTest
