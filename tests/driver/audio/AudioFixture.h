// The booted machine for the audio topology, filter and pin tests: stream layouts to install in
// place of the product's, the device's audio factories as the driver keeps them, the user-mode
// paths of their filters, and the registry values the topology writes.
#pragma once

#include "driver/AudioFilterFactory.h"
#include "driver/TestHooks.h"
#include "driver/dsp/SampleFormat.h"
#include "platform/base/Utf16.h"
#include "platform/nt/DeviceInterface.h"
#include "sim/tavrin/SampleFormat.h"
#include "tests/driver/MachineFixture.h"
#include "tests/driver/audio/EndpointLayout.h"

#include <cstring>
#include <string>
#include <vector>

namespace AudioTest {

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
