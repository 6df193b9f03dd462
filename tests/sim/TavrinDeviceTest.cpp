// The pieces of the simulated Tavrin driven directly, as the bus would drive them: clock and
// feedback, FIFO, sample coding, OUT log, control requests with their faults, capture packets
// and MIDI.
#include "sim/tavrin/TavrinDevice.h"
#include "platform/usb/UsbAudioDescriptors.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace TavrinSim;
using UsbSim::UsbAnswer;
using UsbSim::UsbBusTime;
using UsbSim::UsbSetup;

namespace {

// Turns a running interval number into bus time, counted in 100 ns units: 10000 for a frame, 1250
// for a microframe. High-speed interval 19 is frame 2, microframe 3, at time 23750.
UsbBusTime Frame(ULONG64 interval, bool highSpeed = false) {
    UsbBusTime at;
    at.interval = interval;
    at.frame = static_cast<ULONG>(highSpeed ? interval / 8 : interval);
    at.microframe = static_cast<UCHAR>(highSpeed ? interval % 8 : 0);
    at.time = static_cast<LONGLONG>(interval) * (highSpeed ? 1250 : 10000);
    return at;
}

TEST(TavrinDeviceTest, ClockTicksAndFeedbackFollowRateAndDrift) {
    // The expected figures are written out instead of computed, so the test does not repeat the
    // clock's own arithmetic.
    struct Case {
        ULONG rate;
        double ppm;
        bool highSpeed;
        ULONG64 ticksPerSecond; // over 1000 frames or 8000 microframes
        ULONG feedback;
    };
    // Feedback is in frames per bus interval: 14 fractional bits per frame at full speed, 16 per
    // microframe at high speed. Ticks are whole ones, so 47990.4 gives 47990, while feedback is
    // rounded to the nearest step: 47.9904 × 2^14 = 786274.7 gives 786275.
    const Case cases[] = {
        {48000, 0, false, 48000, 48u << 14},
        {48000, 200, false, 48009, 786589}, // 48.0096 × 2^14 = 786589.3
        {48000, -200, false, 47990, 786275},
        {44100, 0, false, 44100, 722534}, // 44.1 × 2^14 = 722534.4
        {48000, 0, true, 48000, 6u << 16},
        {96000, 100, true, 96009, 786511}, // 12.0012 × 2^16 = 786511.6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz " << c.ppm << " ppm" << (c.highSpeed ? " high speed" : ""));
        DeviceClock clock(c.rate, c.ppm, c.highSpeed);
        // One second in either case, so the sum can be compared with the rate directly.
        const ULONG64 intervals = c.highSpeed ? 8000 : 1000;
        ULONG64 sum = 0;
        for (ULONG64 i = 0; i < intervals; ++i) {
            sum += clock.TicksIn(i);
        }
        EXPECT_EQ(sum, c.ticksPerSecond);
        // The single intervals have to add up to the whole span. A clock that rounded each
        // interval on its own would lose or gain ticks here.
        EXPECT_EQ(clock.TicksBetween(0, intervals), sum);
        EXPECT_EQ(clock.FeedbackValue(), c.feedback);
    }
    // 44.1 kHz at full speed: 44 frames, with a 45 every tenth.
    DeviceClock clock(44100, 0, false);
    std::vector<ULONG> ticks;
    for (ULONG64 i = 0; i < 10; ++i) {
        ticks.push_back(clock.TicksIn(i));
    }
    // 10 × 44.1 = 441, that is nine frames of 44 and one of 45. The next check pins the single 45
    // without saying in which frame it falls.
    EXPECT_EQ(std::accumulate(ticks.begin(), ticks.end(), 0u), 441u);
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 45u), 1);
    // Far from the origin the arithmetic stays exact.
    EXPECT_EQ(clock.TicksBetween(1ull << 40, (1ull << 40) + 1000), 44100u);
}

TEST(TavrinDeviceTest, FifoPrimesDrainsAndCountsUnderAndOverruns) {
    // Room for 200 frames, and draining starts once 96 have been collected.
    DeviceFifo fifo(200, 96);
    fifo.Drain(48); // not primed: nothing happens
    EXPECT_EQ(fifo.Underruns(), 0u);
    fifo.Push(48);
    EXPECT_FALSE(fifo.Draining());
    fifo.Push(48);
    EXPECT_TRUE(fifo.Draining());
    fifo.Drain(40);
    EXPECT_EQ(fifo.Level(), 56u);
    // The level rises to 104 here and falls to 54 with the next drain. The 104 does not count
    // towards the maximum.
    fifo.Push(48);
    fifo.Drain(50);
    EXPECT_EQ(fifo.MinLevel(), 54u);
    EXPECT_EQ(fifo.MaxLevel(), 56u); // levels after the drains: 56 and 54
    fifo.Push(180);                  // 54 + 180 > 200
    EXPECT_EQ(fifo.Overruns(), 1u);
    EXPECT_EQ(fifo.Level(), 200u);
    // One frame more than the FIFO holds. It empties, counts one underrun and stops draining, so
    // it has to be primed again before it plays on.
    fifo.Drain(201);
    EXPECT_EQ(fifo.Underruns(), 1u);
    EXPECT_EQ(fifo.Level(), 0u);
    EXPECT_FALSE(fifo.Draining());
}

TEST(TavrinDeviceTest, SamplesAreLeftJustifiedLittleEndian) {
    struct Case {
        SampleFormat format;
        LONG value;
        std::vector<UCHAR> bytes;
    };
    // The format reads channels, bytes per sample, valid bits. The valid bits sit at the top of
    // the bytes and the padding below them is zero: 24 bits in 4 bytes shift the value up by 8, so
    // 1 becomes 00 01 00 00, and 20 bits in 3 bytes shift it by 4, so 0x7FFFF becomes 0x7FFFF0.
    const Case cases[] = {
        {{1, 2, 16}, 0x1234, {0x34, 0x12}},
        {{1, 2, 16}, -2, {0xFE, 0xFF}},
        {{1, 3, 24}, 0x123456, {0x56, 0x34, 0x12}},
        {{1, 3, 24}, -0x800000, {0x00, 0x00, 0x80}},
        {{1, 4, 24}, 1, {0x00, 0x01, 0x00, 0x00}},
        {{1, 4, 24}, -1, {0x00, 0xFF, 0xFF, 0xFF}},
        {{1, 4, 32}, -0x12345678, {0x88, 0xA9, 0xCB, 0xED}},
        {{1, 3, 20}, 0x7FFFF, {0xF0, 0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::vector<UCHAR> bytes(c.format.subframe);
        EncodeSample(bytes.data(), c.value, c.format);
        EXPECT_EQ(bytes, c.bytes);
        // Decoding must undo the shift and bring the sign back, so the negative rows are the ones
        // that test it.
        EXPECT_EQ(DecodeSample(bytes.data(), c.format), c.value);
    }
    // Keeps the low bits and reads them as signed: 0x8000 is one above the 16-bit maximum and
    // wraps to the minimum. In 24 bits, 0x1000000 + 5 loses its top bit and leaves 5.
    EXPECT_EQ(WrapSample(0x8000, 16), -0x8000);
    EXPECT_EQ(WrapSample(0x1000000 + 5, 24), 5);
}

// Builds interleaved 16-bit samples by hand, low byte first and without EncodeSample, so the log
// is tested against independent bytes. The frame {1, -1} becomes 01 00 FF FF.
std::vector<UCHAR> Frames16(std::initializer_list<std::initializer_list<LONG>> frames) {
    std::vector<UCHAR> bytes;
    for (auto frame : frames) {
        for (LONG v : frame) {
            bytes.push_back(static_cast<UCHAR>(v));
            bytes.push_back(static_cast<UCHAR>(v >> 8));
        }
    }
    return bytes;
}

TEST(TavrinDeviceTest, OutLogDecodesFindsAndKeepsAWindowWithTotals) {
    const SampleFormat stereo{2, 2, 16};
    // Keeps the last two packets. Four are recorded below, so the first two drop out of the window
    // while the counters go on.
    OutLog log(2);
    std::vector<ULONG> observed;
    // The observer is called for every recorded packet, whether or not the window still holds it
    // later. It writes to the local list by reference, so the list must outlive the recording.
    log.SetObserver([&observed](const OutPacketView& p) { observed.push_back(p.frame); });
    const std::vector<UCHAR> packets[] = {
        Frames16({{1, -1}, {2, -2}}),
        Frames16({{3, -3}}),
        Frames16({{4, -4}, {5, -5}, {6, -6}}),
    };
    for (ULONG i = 0; i < 3; ++i) {
        log.Record(100 + i, 0, 0x01, 1, i, stereo, packets[i].data(),
                   static_cast<ULONG>(packets[i].size()));
    }
    // A packet of another endpoint and one with half a frame at its end.
    const std::vector<UCHAR> other = Frames16({{9, 9}});
    // Four bytes are one whole stereo frame. On another endpoint it still takes a place in the
    // shared window and pushes frame 101 out, which leaves 102 and 103.
    log.Record(103, 0, 0x02, 1, 3, stereo, other.data(), 4);
    EXPECT_EQ(observed, (std::vector<ULONG>{100, 101, 102, 103}));
    EXPECT_EQ(log.PacketCount(), 4u);

    const std::vector<OutPacket> kept = log.Packets();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].frame, 102u);
    EXPECT_EQ(kept[1].frame, 103u);
    // One list per channel, from the kept packets of this endpoint. Of the three packets on 0x01
    // just frame 102 is left, hence 4, 5, 6 and their negatives.
    EXPECT_EQ(log.Decode(0x01), (std::vector<std::vector<LONG>>{{4, 5, 6}, {-4, -5, -6}}));
    // The position is counted in samples of the channel: channel 1 holds -4, -5, -6, so -5 is
    // found at 1. The reversed order gives -1, and so does channel 2, which a stereo packet does
    // not have.
    EXPECT_EQ(log.FindSequence(0x01, 1, {-5, -6}), 1);
    EXPECT_EQ(log.FindSequence(0x01, 1, {-6, -5}), -1);
    EXPECT_EQ(log.FindSequence(0x01, 2, {0}), -1);

    // Totals cover the packets that left the window too: 1 + 2 + 3 + 4 + 5 + 6 = 21 over six
    // samples, although Decode sees just the last three.
    const std::vector<ChannelTotals> totals = log.Totals(0x01);
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_EQ(totals[0].samples, 6u);
    EXPECT_EQ(totals[0].sum, 21);
    EXPECT_EQ(totals[1].sum, -21);
    EXPECT_EQ(totals[1].last, -6);

    // Built without a window size, this log still holds all three packets, so Decode can join them
    // into one run without a seam.
    OutLog all;
    for (const std::vector<UCHAR>& p : packets) {
        all.Record(0, 0, 0x01, 1, 0, stereo, p.data(), static_cast<ULONG>(p.size()));
    }
    EXPECT_EQ(all.Decode(0x01)[0], (std::vector<LONG>{1, 2, 3, 4, 5, 6}));
    all.Clear();
    EXPECT_EQ(all.PacketCount(), 0u);
    EXPECT_TRUE(all.Totals(0x01).empty());
}

// Requests on the default pipe.
class TavrinControlTest : public testing::Test {
protected:
    // The length in the setup packet is the size of the vector, so callers choose the room for an
    // answer by sizing it. The vector is taken by reference because a read request fills it.
    UsbSim::UsbControlResult Request(TavrinDevice& d, UCHAR type, UCHAR request, USHORT value,
                                     USHORT index, std::vector<UCHAR>& data) {
        UsbSetup setup{type, request, value, index, static_cast<USHORT>(data.size())};
        // Each request gets a later frame than the one before, so the times in the device's
        // request log rise strictly.
        return d.Control(setup, data.data(), Frame(++frame_));
    }
    // For requests without data, or whose answer bytes do not matter. Inside the body the named
    // parameter is an lvalue, so the call goes to the overload above and does not recurse.
    UsbSim::UsbControlResult Request(TavrinDevice& d, UCHAR type, UCHAR request, USHORT value,
                                     USHORT index, std::vector<UCHAR>&& data = {}) {
        return Request(d, type, request, value, index, data);
    }
    // Selects configuration 1 and then setting 1 of interface 1. The order is needed: the device
    // stalls a setting request while it is not configured. A failed assertion leaves this helper
    // but does not end the calling test.
    void Configure(TavrinDevice& d) {
        ASSERT_EQ(Request(d, 0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0).answer, UsbAnswer::Ack);
        ASSERT_EQ(Request(d, 0x01, USB_REQUEST_SET_INTERFACE, 1, 1).answer, UsbAnswer::Ack);
    }
    // Shared by all requests of one test and not reset between devices, so time keeps moving
    // forward.
    ULONG64 frame_ = 0;
};

TEST_F(TavrinControlTest, DescriptorReadsWithShortAndMistypedAnswers) {
    TavrinConfig config;
    // The faults are used up one after the other: reads 1 and 2 come one byte short, read 3 has
    // full length but type 0xFF, and read 4 is good.
    config.faults.shortDescriptorReads = 2;
    config.faults.mistypedDescriptorReads = 1;
    TavrinDevice device(config);
    std::vector<UCHAR> data(18);
    for (int read = 1; read <= 4; ++read) {
        SCOPED_TRACE(read);
        auto result = Request(device, 0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0100, 0, data);
        ASSERT_EQ(result.answer, UsbAnswer::Ack);
        EXPECT_EQ(result.length, read <= 2 ? 17u : 18u);
        EXPECT_EQ(data[1], read == 3 ? 0xFF : USB_DEVICE_DESCRIPTOR_TYPE);
    }
    std::vector<UCHAR> head(9);
    auto result = Request(device, 0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, head);
    EXPECT_EQ(result.length, 9u);
    // Asks for 10 bytes more than the header's total length, to show that the device answers with
    // what it has and not with what was asked for.
    std::vector<UCHAR> whole(UsbReadLe16(&head[2]) + 10);
    result = Request(device, 0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0200, 0, whole);
    EXPECT_EQ(result.length, device.Descriptors().configurations[0].size());
    // The high byte of the value is the descriptor type and the low byte its index: this is a
    // second configuration, the next request a string. The device has neither.
    EXPECT_EQ(Request(device, 0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0201, 0, head).answer,
              UsbAnswer::Stall);
    EXPECT_EQ(Request(device, 0x80, USB_REQUEST_GET_DESCRIPTOR, 0x0300, 0, head).answer,
              UsbAnswer::Stall);
    // Four device reads and two configuration reads. The two stalled requests are not counted.
    EXPECT_EQ(device.DescriptorReads(), 6u);
}

TEST_F(TavrinControlTest, ConfigurationAndSettingsWithARefusal) {
    TavrinConfig config;
    config.faults.refusedSettings = {{1, 1}};
    TavrinDevice device(config);
    // Sent before any configuration is selected, which is the reason for the stall.
    EXPECT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 0, 1).answer, UsbAnswer::Stall);
    EXPECT_EQ(Request(device, 0x00, USB_REQUEST_SET_CONFIGURATION, 2, 0).answer, UsbAnswer::Stall);
    EXPECT_EQ(Request(device, 0x00, USB_REQUEST_SET_CONFIGURATION, 1, 0).answer, UsbAnswer::Ack);
    EXPECT_EQ(device.ActiveConfiguration(), 1);
    // Refused by the fault. The next request stalls for another reason: interface 1 has no setting
    // 2.
    EXPECT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 1, 1).answer, UsbAnswer::Stall);
    EXPECT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 2, 1).answer, UsbAnswer::Stall);
    EXPECT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 0, 2).answer, UsbAnswer::Ack);
    EXPECT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 1, 2).answer, UsbAnswer::Stall);
    // None of the refused requests may have moved the setting.
    EXPECT_EQ(device.ActiveSetting(1), 0);
    // An empty set of faults lifts the refusal, and the device keeps its configuration, so the
    // same request now passes without configuring again.
    device.SetFaults({});
    EXPECT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 1, 1).answer, UsbAnswer::Ack);
    EXPECT_EQ(device.ActiveSetting(1), 1);
}

TEST_F(TavrinControlTest, EndpointSamplingFrequencyAcceptsOnlyListedRates) {
    TavrinConfig config;
    config.rates = {44100, 48000, 96000};
    TavrinDevice device(config);
    Configure(device);
    std::vector<UCHAR> rate{0x44, 0xAC, 0x00}; // 44100
    // A class request to an endpoint: the value's high byte selects the sampling frequency control
    // and the index is the endpoint address. The rate is three bytes, low byte first: 44 AC 00 is
    // 0xAC44 = 44100.
    EXPECT_EQ(Request(device, 0x22, USB_AUDIO_SET_CUR, 0x0100, 0x01, rate).answer, UsbAnswer::Ack);
    EXPECT_EQ(device.EndpointRate(0x01), 44100u);
    // The rate set on the endpoint becomes the rate of the device itself.
    EXPECT_EQ(device.SampleRate(), 44100u);
    std::vector<UCHAR> unlisted{0x22, 0x56, 0x00}; // 22050
    EXPECT_EQ(Request(device, 0x22, USB_AUDIO_SET_CUR, 0x0100, 0x01, unlisted).answer,
              UsbAnswer::Stall);
    EXPECT_EQ(device.SampleRate(), 44100u);
    // A listed rate, but endpoint 0x02 is the MIDI endpoint and has no sampling frequency.
    EXPECT_EQ(Request(device, 0x22, USB_AUDIO_SET_CUR, 0x0100, 0x02, rate).answer,
              UsbAnswer::Stall);
    std::vector<UCHAR> read(3);
    EXPECT_EQ(Request(device, 0xA2, USB_AUDIO_GET_CUR, 0x0100, 0x01, read).length, 3u);
    EXPECT_EQ(UsbReadLe24(read.data()), 44100u);

    const std::vector<ControlRecord> log = device.Requests();
    ASSERT_GE(log.size(), 4u);
    // The last four requests are the accepted set, the unlisted rate, the wrong endpoint and the
    // read, so the first of them is four from the end. Stalled requests are logged too; if they
    // were not, this index would miss.
    const ControlRecord& set = log[log.size() - 4];
    EXPECT_EQ(set.setup.bmRequestType, 0x22);
    EXPECT_EQ(set.setup.wIndex, 0x01);
    EXPECT_EQ(set.data, (std::vector<UCHAR>{0x44, 0xAC, 0x00}));
    // For a read request the log holds the bytes the device returned.
    EXPECT_EQ(log.back().data, (std::vector<UCHAR>{0x44, 0xAC, 0x00}));
    EXPECT_GT(log.back().time, set.time);
}

// An Audio 2.0 device programs its rate on the clock source; the high-speed outputs variant also
// takes it on the streaming endpoint, as the product's driver sends it.
TEST_F(TavrinControlTest, AnAudio2EndpointTakesTheSamplingFrequencyOnlyWithEndpointRateControl) {
    for (const bool control : {false, true}) {
        SCOPED_TRACE(control ? "endpoint rate control" : "Audio 2.0 only");
        TavrinConfig config =
            control ? TavrinConfig::HighSpeedOutputs(20) : TavrinConfig::HighSpeed();
        config.rates = {48000, 44100}; // the clock starts at 48000
        TavrinDevice device(config);
        Configure(device);
        std::vector<UCHAR> rate{0x44, 0xAC, 0x00}; // 44100
        // The same request on two devices. Without endpoint rate control it must stall and leave
        // the clock at its first rate, 48000.
        EXPECT_EQ(Request(device, 0x22, USB_AUDIO_SET_CUR, 0x0100, 0x01, rate).answer,
                  control ? UsbAnswer::Ack : UsbAnswer::Stall);
        EXPECT_EQ(device.SampleRate(), control ? 44100u : 48000u);
        std::vector<UCHAR> unlisted{0x22, 0x56, 0x00}; // 22050
        // Stalls in both passes, once because the endpoint takes no rate at all and once because
        // 22050 is not in the list.
        EXPECT_EQ(Request(device, 0x22, USB_AUDIO_SET_CUR, 0x0100, 0x01, unlisted).answer,
                  UsbAnswer::Stall);
    }
}

TEST_F(TavrinControlTest, CannedAnswersOfTheQueryModes) {
    TavrinConfig config = TavrinConfig::HighSpeed();
    config.hidInterrupt = true;
    config.rates = {44100, 48000};
    TavrinDevice device(config);
    Configure(device);
    // Audio 2.0 clock source 41: rate, validity; selector 40.
    std::vector<UCHAR> rate{0x44, 0xAC, 0x00, 0x00};
    // A class request to an interface: the high byte of the index is the unit, here the clock
    // source, and the low byte the interface. An Audio 2.0 rate has four bytes, not three.
    EXPECT_EQ(Request(device, 0x21, 0x01, 0x0100, 41 << 8, rate).answer, UsbAnswer::Ack);
    std::vector<UCHAR> valid(1);
    EXPECT_EQ(Request(device, 0xA1, 0x01, 0x0200, (41 << 8) + 1, valid).length, 1u);
    EXPECT_EQ(valid[0], 1);
    std::vector<UCHAR> read(4);
    // Reads back the rate set above. The low byte of the index differs from the set request, and
    // the device answers for the same clock source.
    EXPECT_EQ(Request(device, 0xA1, 0x01, 0x0100, (41 << 8) + 1, read).length, 4u);
    EXPECT_EQ(UsbReadLe32(read.data()), 44100u);
    std::vector<UCHAR> selector{0};
    EXPECT_EQ(Request(device, 0x21, 0x01, 0x0100, 40 << 8, selector).answer, UsbAnswer::Ack);
    // The status block: rate code 0 (44100) at bits 8-9, bit 12 clear (locked).
    std::vector<UCHAR> block(54, 0xEE);
    // The block was filled with 0xEE beforehand, so the zeros found in its last two bytes must
    // have been written by the device.
    EXPECT_EQ(Request(device, 0xA1, 0x85, 0x0100, 0x0504, block).length, 54u);
    EXPECT_EQ(UsbReadLe16(&block[52]), 0x0000);
    // The status reports start on the HID endpoint.
    std::vector<UCHAR> start(32, 0);
    start[0] = 0xFF;
    start[1] = 0xF1;
    start[2] = 0x21;
    EXPECT_EQ(Request(device, 0x21, 0x09, 0x0200, 5, start).answer, UsbAnswer::Ack);
    std::vector<UCHAR> report(64);
    // 64 bytes of room, but a report has 32, and the length tells the caller so.
    const auto got = device.BulkIn(device.Layout().hidEndpoint, report.data(), 64, Frame(1));
    ASSERT_EQ(got.answer, UsbAnswer::Ack);
    EXPECT_EQ(got.length, 32u);
    EXPECT_EQ(report[8], 44);
    // One frame later there is no further report waiting, so the poll stays unanswered, which is
    // not a stall.
    EXPECT_EQ(device.BulkIn(device.Layout().hidEndpoint, report.data(), 64, Frame(2)).answer,
              UsbAnswer::NoAnswer);
    // Unknown, mis-sized, or for another variant: stalled.
    EXPECT_EQ(Request(device, 0xA1, 0x02, 0x0100, 41 << 8, read).answer, UsbAnswer::Stall);
    std::vector<UCHAR> shortRate(3);
    // The request itself is known; three bytes of room do not fit the four-byte rate, and the
    // device refuses instead of cutting the answer.
    EXPECT_EQ(Request(device, 0xA1, 0x01, 0x0100, 41 << 8, shortRate).answer, UsbAnswer::Stall);
    EXPECT_EQ(Request(device, 0x22, 0x01, 0x0100, 0x01, shortRate).answer, UsbAnswer::Stall);
}

TEST_F(TavrinControlTest, ControlFaultsStallOrLeaveUnanswered) {
    TavrinConfig config;
    // An entry names request type, request, value and index, followed by the answer to give.
    config.faults.controlFaults = {
        {0x22, 0x01, 0x0100, 0x01, ControlFault::Answer::NoAnswer},
        {0xA1, 0x85, 0x0100, 0x0504, ControlFault::Answer::Stall},
    };
    TavrinDevice device(config);
    Configure(device);
    std::vector<UCHAR> rate{0x80, 0xBB, 0x00};
    EXPECT_EQ(Request(device, 0x22, 0x01, 0x0100, 0x01, rate).answer, UsbAnswer::NoAnswer);
    // 0 means that no rate has been set. A request left unanswered must not take effect behind the
    // host's back.
    EXPECT_EQ(device.EndpointRate(0x01), 0u);
    std::vector<UCHAR> block(54);
    EXPECT_EQ(Request(device, 0xA1, 0x85, 0x0100, 0x0504, block).answer, UsbAnswer::Stall);
    // Requests answered by a fault are logged as well, with the answer the host saw.
    EXPECT_EQ(device.Requests().back().answer, UsbAnswer::Stall);
}

// Streaming, one frame at a time.
class TavrinStreamTest : public TavrinControlTest {
protected:
    // Writes the running frame number into every channel, so the samples count on from one packet
    // to the next.
    void OutFrame(TavrinDevice& d, ULONG64 interval, ULONG frames) {
        const SampleFormat f = d.PlaybackFormat();
        std::vector<UCHAR> bytes(frames * f.FrameBytes());
        for (ULONG i = 0; i < frames; ++i) {
            for (UCHAR c = 0; c < f.channels; ++c) {
                // Samples are interleaved. With 4 channels of 2 bytes, frame 1 of channel 2 lies
                // at (1 × 4 + 2) × 2 = byte 12.
                EncodeSample(&bytes[(i * f.channels + c) * f.subframe],
                             static_cast<LONG>(written_ + i), f);
            }
        }
        written_ += frames;
        // The start of frame comes before the packet of the same interval, as on the bus.
        d.StartOfFrame(Frame(interval));
        d.IsoOut(d.Layout().playbackEndpoint, bytes.data(), static_cast<ULONG>(bytes.size()),
                 Frame(interval));
    }
    ULONG64 written_ = 0;
};

TEST_F(TavrinStreamTest, FifoBoundedWhenTheWriterFollowsTheClockAndDriftingOtherwise) {
    for (bool follow : {true, false}) {
        SCOPED_TRACE(follow ? "following" : "nominal");
        TavrinConfig config;
        config.driftPpm = 200;
        // The reserve has to exceed the 96 frames that the nominal writer falls behind, or the
        // second pass would run into an underrun.
        config.fifoStartFrames = 240;
        TavrinDevice device(config);
        Configure(device);
        // Same rate and drift as the device's clock, so a writer that follows it delivers what the
        // device consumes.
        DeviceClock writer(48000, 200, false);
        written_ = 0;
        for (ULONG64 i = 0; i < 10000; ++i) {
            OutFrame(device, i, follow ? writer.TicksIn(i) : 48);
        }
        // Taken once after the run, so all the checks below look at the same state.
        const DeviceFifo fifo = device.Fifo();
        EXPECT_EQ(fifo.Underruns(), 0u);
        EXPECT_EQ(fifo.Overruns(), 0u);
        if (follow) {
            // Packets hold 48 or 49 frames, so a small ripple remains even when writer and clock
            // agree.
            EXPECT_LE(fifo.MaxLevel() - fifo.MinLevel(), 2u);
        } else {
            // 10 s at +200 ppm: 96 frames more drained than written.
            EXPECT_GE(fifo.MaxLevel() - fifo.MinLevel(), 90u);
        }
        EXPECT_EQ(device.Log().PacketCount(), 10000u);
    }
}

TEST_F(TavrinStreamTest, CapturePacketsCarryTheClockAndStayContinuousAroundFaults) {
    TavrinConfig config = TavrinConfig::WithCapture(3, 2);
    config.rates = {44100};
    config.capturePattern = CapturePattern::Counter;
    // One fault each for frames 5, 7 and 9, far enough apart for the stream to send good packets
    // between them.
    config.faults.packetFaults = {
        {0x83, 5, 5, PacketFault::Kind::Empty},
        {0x83, 7, 7, PacketFault::Kind::PartialFrame},
        {0x83, 9, 9, PacketFault::Kind::Failed},
    };
    TavrinDevice device(config);
    Configure(device);
    ASSERT_EQ(Request(device, 0x01, USB_REQUEST_SET_INTERFACE, 1, 3).answer, UsbAnswer::Ack);
    const SampleFormat f{2, 3, 24};
    std::vector<LONG> received;
    std::vector<ULONG> lengths;
    ULONG64 lost = 0;
    std::vector<UCHAR> packet(device.Layout().capturePacketSizes[0]);
    for (ULONG64 i = 0; i < 20; ++i) {
        device.StartOfFrame(Frame(i));
        // Taken before the read so that the difference for packet 9 gives the frames it consumed.
        // The host gets no data from that packet, yet the device counts them as sent.
        const ULONG64 sent = device.CaptureFramesSent(0);
        const auto result =
            device.IsoIn(0x83, packet.data(), static_cast<ULONG>(packet.size()), Frame(i));
        lengths.push_back(result.length);
        if (i == 9) {
            lost = device.CaptureFramesSent(0) - sent;
        }
        EXPECT_EQ(result.status, i == 9 ? USBD_STATUS_ISO_TD_ERROR : USBD_STATUS_SUCCESS);
        // Takes whole frames of 2 × 3 = 6 bytes. The 3 bytes left over at the end of packet 7 are
        // skipped.
        for (ULONG at = 0; at + f.FrameBytes() <= result.length; at += f.FrameBytes()) {
            received.push_back(DecodeSample(&packet[at], f));
            received.push_back(DecodeSample(&packet[at + 3], f));
        }
    }
    EXPECT_EQ(lengths[0], 44u * 6);
    EXPECT_EQ(lengths[5], 0u);
    EXPECT_EQ(lengths[6], 47u * 6); // the empty packet's frames follow, a full packet at a time
    EXPECT_EQ(lengths[7] % 6, 3u);  // whole frames and half of one
    EXPECT_EQ(lengths[9], 0u);
    // Everything received is the counter without a gap, except the failed packet's frames.
    EXPECT_GE(lost, 44u);
    // Second pass: walks the packets again with the device's own frame counter and compares each
    // received frame with the pattern at that position.
    ULONG64 expected = 0;
    size_t index = 0;
    for (ULONG64 i = 0; i < 20; ++i) {
        if (i == 9) {
            // The counter moves past the failed packet's frames; without this every later
            // comparison would be off by that number.
            expected += lost;
            continue;
        }
        // The division drops the half frame of packet 7, so the counter does not move for it, and
        // packet 8 must begin with the frame next after the last whole one. The index goes up by 2
        // because each frame left two samples in the list.
        for (ULONG n = 0; n < lengths[i] / 6; ++n, ++expected, index += 2) {
            ASSERT_EQ(received[index], device.ExpectedCapture(0, 0, expected)) << "packet " << i;
            ASSERT_EQ(received[index + 1], device.ExpectedCapture(0, 1, expected))
                << "packet " << i;
        }
    }
    // Makes sure that nothing received was left uncompared.
    EXPECT_EQ(index, received.size());
}

TEST_F(TavrinStreamTest, FeedbackFaultsBendValueLengthAndPackets) {
    TavrinDevice device;
    Configure(device);
    UCHAR packet[8] = {};
    // The buffer is larger than any of the answers, so the length shows what the device chose to
    // send.
    auto result = device.IsoIn(0x81, packet, sizeof packet, Frame(1));
    EXPECT_EQ(result.length, 3u);
    EXPECT_EQ(UsbReadLe24(packet), 48u << 14);

    TavrinFaults faults;
    // 51 frames against the nominal 48 are 106.25 %.
    faults.feedbackValue = 51u << 14; // out of the 96-105 % window
    faults.feedbackLength = 4;        // the high-speed length at full speed
    faults.packetFaults = {{0x81, 5, 5, PacketFault::Kind::Empty},
                           {0x81, 6, 6, PacketFault::Kind::Failed}};
    device.SetFaults(faults);
    result = device.IsoIn(0x81, packet, sizeof packet, Frame(2));
    EXPECT_EQ(result.length, 4u);
    EXPECT_EQ(UsbReadLe32(packet), 51u << 14);
    EXPECT_EQ(device.IsoIn(0x81, packet, 2, Frame(3)).length, 2u); // never past the room given
    // Packet faults take precedence over the forced value and length, which are still set at this
    // point.
    EXPECT_EQ(device.IsoIn(0x81, packet, sizeof packet, Frame(5)).length, 0u);
    EXPECT_EQ(device.IsoIn(0x81, packet, sizeof packet, Frame(6)).status, USBD_STATUS_ISO_TD_ERROR);
}

TEST_F(TavrinStreamTest, MidiOutIsLoggedAndTheLoopbackCableEchoed) {
    TavrinConfig config;
    config.midiLoopbackCable = 1;
    TavrinDevice device(config);
    // Two complete 4-byte event packets and a cut one. The high half of the first byte is the
    // cable and the low half the code: 0x09 is cable 0, 0x19 is cable 1.
    const UCHAR out[] = {0x09, 0x90, 0x3C, 0x40, 0x19, 0x90, 0x3E, 0x40, 0x0F, 0xF8};
    ASSERT_EQ(device.BulkOut(0x02, out, sizeof(out), Frame(3)).answer, UsbAnswer::Ack);
    const std::vector<MidiOutTransfer> log = device.Midi().OutTransfers();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].frame, 3u);
    EXPECT_EQ(log[0].length, 10u);
    // The cut packet is logged with its missing bytes as zeros, while the transfer's length stays
    // 10.
    EXPECT_EQ(log[0].packets,
              (std::vector<MidiPacket>{
                  {0, 9, {0x90, 0x3C, 0x40}}, {1, 9, {0x90, 0x3E, 0x40}}, {0, 15, {0xF8, 0, 0}}}));
    UCHAR in[64] = {};
    // Just the event of cable 1 comes back; the two on cable 0 are logged but not echoed.
    auto got = device.BulkIn(0x82, in, 64, Frame(4));
    ASSERT_EQ(got.answer, UsbAnswer::Ack);
    EXPECT_EQ(std::vector<UCHAR>(in, in + got.length),
              (std::vector<UCHAR>{0x19, 0x90, 0x3E, 0x40}));

    // Six bytes, so the 4-byte read below leaves two for the next one. The rest is delivered as it
    // is and not padded to a full packet.
    device.InjectMidiIn({0x08, 0x80, 0x3C, 0x00, 0x0B, 0xB0});
    // The error queues behind the bytes already injected: it appears on the third read, once, and
    // the read after it finds nothing.
    device.InjectMidiInError(USBD_STATUS_DEV_NOT_RESPONDING);
    got = device.BulkIn(0x82, in, 4, Frame(5));
    EXPECT_EQ(got.length, 4u);
    got = device.BulkIn(0x82, in, 64, Frame(6));
    EXPECT_EQ(std::vector<UCHAR>(in, in + got.length), (std::vector<UCHAR>{0x0B, 0xB0}));
    got = device.BulkIn(0x82, in, 64, Frame(7));
    EXPECT_EQ(got.status, USBD_STATUS_DEV_NOT_RESPONDING);
    EXPECT_EQ(device.BulkIn(0x82, in, 64, Frame(8)).answer, UsbAnswer::NoAnswer);

    TavrinConfig stuck;
    stuck.faults.bulkOutNeverCompletes = true;
    TavrinDevice never(stuck);
    EXPECT_EQ(never.BulkOut(0x02, out, 4, Frame(1)).answer, UsbAnswer::NoAnswer);
    // A transfer that does not complete leaves no trace in the log either.
    EXPECT_TRUE(never.Midi().OutTransfers().empty());
}

} // namespace
