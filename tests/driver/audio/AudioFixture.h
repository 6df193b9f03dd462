// The booted machine for the audio topology, filter and pin tests: stream layouts to install in
// place of the product's, the device's audio factories as the driver keeps them, the user-mode
// paths of their filters, and the registry values the topology writes.
#pragma once

#include "driver/AudioFilterFactory.h"
#include "driver/TestHooks.h"
#include "driver/dsp/SampleFormat.h"
#include "platform/base/Utf16.h"
#include "platform/nt/DeviceInterface.h"
#include "sim/machine/ProductTiming.h"
#include "sim/tavrin/SampleFormat.h"
#include "tests/driver/MachineFixture.h"

#include <cstring>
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

// Whether a captured pair of 32-bit samples is silence or a frame of the device's counter pattern
// on a 2-channel 24-bit stream: 2n and 2n + 1 in the top 24 bits.
inline bool IsCounterFrame(const BYTE* pair) {
    LONG left = 0;
    LONG right = 0;
    std::memcpy(&left, pair, 4);
    std::memcpy(&right, pair + 4, 4);
    if (left == 0 && right == 0)
        return true;
    left >>= 8;
    right >>= 8;
    return (left & 1) == 0 && right == TavrinSim::WrapSample(left + 1LL, 24);
}

class AudioFixture : public MachineTest::MachineFixture {
protected:
    // The device's audio factories, oldest first.
    std::vector<AudioFilterFactory*> AudioFactories() const {
        std::vector<AudioFilterFactory*> found;
        PKSDEVICE device = machine->KsDevice();
        KsAcquireDevice(device);
        for (PKSFILTERFACTORY f = KsDeviceGetFirstChildFilterFactory(device); f != nullptr;
             f = KsFilterFactoryGetNextSiblingFilterFactory(f)) {
            if (AudioFilterFactory* audio = AudioFactoryOf(f))
                found.push_back(audio);
        }
        KsReleaseDevice(device);
        return found;
    }
    std::vector<AudioFilterFactory*> EnabledFactories() const {
        std::vector<AudioFilterFactory*> enabled;
        for (AudioFilterFactory* f : AudioFactories()) {
            if (f->Enabled())
                enabled.push_back(f);
        }
        return enabled;
    }
    AudioFilterFactory* FactoryNamed(const std::u16string& name) const {
        for (AudioFilterFactory* f : AudioFactories()) {
            if (name == f->Description().name)
                return f;
        }
        return nullptr;
    }
    // The user-mode path of the enabled interface of `category` whose reference string is
    // `reference` ("" when there is none).
    static std::u16string FilterPath(const std::u16string& reference,
                                     const GUID& category = KSCATEGORY_AUDIO) {
        const std::u16string suffix = u"\\" + reference;
        for (const std::u16string& link : NtSim::EnabledDeviceInterfaces(category)) {
            if (link.size() > suffix.size() &&
                plat::Utf16EqualNoCase(link.substr(link.size() - suffix.size()), suffix))
                return u"\\\\?\\" + link.substr(4);
        }
        return {};
    }
    // A REG_SZ value of the factory's device-interface key ("" when missing).
    static std::u16string InterfaceValue(AudioFilterFactory* factory, const WCHAR* name) {
        HANDLE key = nullptr;
        if (!NT_SUCCESS(IoOpenDeviceInterfaceRegistryKey(
                KsFilterFactoryGetSymbolicLink(factory->KsFactory()), KEY_READ, &key)))
            return {};
        BYTE buffer[512] = {};
        ULONG length = 0;
        UNICODE_STRING valueName;
        RtlInitUnicodeString(&valueName, name);
        const NTSTATUS status = ZwQueryValueKey(key, &valueName, KeyValuePartialInformation, buffer,
                                                sizeof buffer, &length);
        ZwClose(key);
        if (!NT_SUCCESS(status))
            return {};
        const auto* info = reinterpret_cast<const KEY_VALUE_PARTIAL_INFORMATION*>(buffer);
        std::u16string text(reinterpret_cast<const char16_t*>(info->Data),
                            info->DataLength / sizeof(char16_t));
        EXPECT_TRUE(!text.empty() && text.back() == u'\0') << "REG_SZ without its NUL";
        if (!text.empty() && text.back() == u'\0')
            text.pop_back();
        return text;
    }
};

} // namespace AudioTest
