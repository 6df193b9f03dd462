// The runtime's transport modes streamed end to end: each programs the device's rate its own way
// (mode 2 on the streaming endpoints, mode 3 on the Audio 2.0 clock source and selector, mode 5
// likewise after the device has reported its rate on the status interrupt) and reads the rate
// back its own way (mode 2 from the vendor status block, modes 3 and 5 from the clock source or
// the report); every mode then plays a render client's frames to the device whole, and mode 5
// leaves the streaming interfaces at zero bandwidth whenever the stream is stopped.
#include "platform/usb/UsbAudioDescriptors.h"
#include "tests/driver/runtime/StreamingRig.h"

#include <optional>

using namespace RuntimeTest;
using TavrinSim::TavrinConfig;

namespace {

// A control request as the device saw it: its setup and its OUT bytes.
struct Seen {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    std::vector<UCHAR> data;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << std::hex << "{" << int{s.bmRequestType} << " " << int{s.bRequest} << " " << s.wValue
        << " " << s.wIndex << " [";
    for (UCHAR b : s.data)
        *os << " " << int{b};
    *os << " ]}";
}

std::vector<UCHAR> Le(ULONG value, ULONG bytes) {
    std::vector<UCHAR> out;
    for (ULONG i = 0; i < bytes; ++i)
        out.push_back(static_cast<UCHAR>(value >> (8 * i)));
    return out;
}

constexpr USHORT kClockSource = 41 << 8;
constexpr USHORT kClockSelector = 40 << 8;
constexpr USHORT kFrequency = USB_AUDIO2_CS_SAM_FREQ_CONTROL << 8;

struct ModeCase {
    ULONG mode;
    bool highSpeed;
    bool statusInterrupt;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "mode " << c.mode;
}

class TransportModesTest : public StreamingRig, public testing::WithParamInterface<ModeCase> {
protected:
    void BootMode() {
        const ModeCase& c = GetParam();
        TavrinConfig config = c.highSpeed ? TavrinConfig::HighSpeed() : TavrinConfig::Product();
        // Two rates (the layout's), so that the endpoints take the sampling frequency too.
        config.rates = {48000, 96000};
        config.hidInterrupt = c.statusInterrupt;
        Boot(config, false, 2, c.mode);
    }
    // The class requests the device took (rate, clock, status and reads), in order.
    std::vector<Seen> ClassRequests() const {
        std::vector<Seen> seen;
        for (const TavrinSim::ControlRecord& r : device->Requests()) {
            if ((r.setup.bmRequestType & 0x60) == 0x20)
                seen.push_back({r.setup.bmRequestType, r.setup.bRequest, r.setup.wValue,
                                r.setup.wIndex, r.setup.In() ? std::vector<UCHAR>{} : r.data});
        }
        return seen;
    }
    // Plays 300 ms of a render client, then stops it and lets the stream stop.
    void PlayAndStop() {
        device->Log().SetObserver(
            [this](const TavrinSim::OutPacketView& p) { renderWatch.Packet(p); });
        StartRender();
        AdvanceMs(300);
        ASSERT_TRUE(runtime->Transport().IsStreaming());
        EXPECT_EQ(runtime->Transport().SampleRate(), 48000u);
        render->feeding = false;
        render.reset();
        AdvanceMs(300);
        EXPECT_FALSE(runtime->Transport().IsStreaming());
        EXPECT_EQ(renderWatch.Faults(), 0u) << renderWatch.FirstFault();
        EXPECT_GT(renderWatch.Frames(), 48u * 200);
    }
};

INSTANTIATE_TEST_SUITE_P(Modes, TransportModesTest,
                         testing::Values(ModeCase{2, false, false}, ModeCase{3, true, false},
                                         ModeCase{5, true, true}),
                         [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

TEST_P(TransportModesTest, EachModeProgramsTheRateItsWayAndStreamsWhole) {
    BootMode();
    const ULONG mode = GetParam().mode;
    const UCHAR playbackInterface = device->Layout().playbackInterface;
    if (mode == 5) {
        // Configured: the status reports asked for and the one that came answered; the streaming
        // interfaces stay at zero bandwidth until a stream starts.
        AdvanceMs(10);
        EXPECT_EQ(device_->options, std::vector<ULONG>{48000});
        EXPECT_EQ(device->ActiveSetting(playbackInterface), 0);
    }
    device->ClearRequests();
    PlayAndStop();

    std::vector<Seen> expected;
    if (mode == 2) {
        // The rate on the playback endpoint, forced once after Configure.
        expected.push_back({0x22, USB_AUDIO_SET_CUR, USB_AUDIO_SAMPLING_FREQ_CONTROL << 8,
                            device->Layout().playbackEndpoint, Le(48000, 3)});
    } else {
        // The clock source's rate, then the selector with the runtime's value 0.
        expected.push_back({0x21, USB_AUDIO2_CUR, kFrequency, kClockSource, Le(48000, 4)});
        expected.push_back(
            {0x21, USB_AUDIO2_CUR, USB_AUDIO2_CX_CLOCK_SELECTOR_CONTROL << 8, kClockSelector, {0}});
    }
    EXPECT_EQ(ClassRequests(), expected);
    if (mode == 5) {
        EXPECT_EQ(device->ActiveSetting(playbackInterface), 0) << "the empty record, re-applied";
    }

    // With an external clock the rate is read back from the device while streaming: mode 2 from
    // its status block, mode 3 from the selected clock source (valid, then its frequency: source
    // 1 is entity 42, not the internal clock's 41), mode 5 from the rate the status interrupt
    // reported (no request).
    device_->external = TRUE;
    device_->selected = 1;
    StartRender();
    AdvanceMs(50);
    ASSERT_TRUE(runtime->Transport().IsStreaming());
    device->ClearRequests();
    EXPECT_EQ(runtime->GetSampleRate(), 48000u);
    std::vector<Seen> reads;
    if (mode == 2) {
        reads.push_back({0xA1, 0x85, 0x0100, 0x0504, {}});
    } else if (mode == 3) {
        const USHORT source = (42 << 8) + 1;
        reads.push_back({0xA1, USB_AUDIO2_CUR, USB_AUDIO2_CS_CLOCK_VALID_CONTROL << 8, source, {}});
        reads.push_back({0xA1, USB_AUDIO2_CUR, kFrequency, source, {}});
    }
    EXPECT_EQ(ClassRequests(), reads);
    render->feeding = false;
    render.reset();
    AdvanceMs(300);
}

// Mode 5 programs only the rate the device reported: another one is refused, and no request
// goes out for it.
class ModeFiveTest : public StreamingRig {};

TEST_F(ModeFiveTest, ARateOtherThanTheReportedOneIsRefused) {
    TavrinConfig config = TavrinConfig::HighSpeed();
    config.rates = {48000, 96000};
    config.hidInterrupt = true;
    Boot(config, false, 2, 5);
    AdvanceMs(10);
    ASSERT_EQ(device_->options, std::vector<ULONG>{48000});
    device->ClearRequests();
    EXPECT_EQ(runtime->SetRateIndex(0, 1), STATUS_UNSUCCESSFUL) << "96000, reported 48000";
    EXPECT_EQ(runtime->SetRateIndex(0, 0), STATUS_SUCCESS);
    for (const TavrinSim::ControlRecord& r : device->Requests())
        EXPECT_NE(r.data, Le(96000, 4)) << "a request for the refused rate";
}

} // namespace
