// Digital (S/PDIF) outputs end to end: the pass-through pin of a digital output endpoint streams
// its compressed bursts to the device's digital channels bit for bit; and a rebuild of the
// topology whose configuration names a digital-output sub-stream keeps the digital endpoint (its
// factory and its open pins, moved to the channels the new configuration gives it) while the
// other endpoints are retired and rebuilt, with pins still open on them, without a second factory
// for any endpoint.
#include "driver/AudioPinBase.h"
#include "driver/KsDeviceContext.h"
#include "driver/TestHooks.h"
#include "tests/driver/audio/PinFixture.h"

namespace {

using AudioTest::EndpointLayout;
using AudioTest::PinFixture;
using AudioTest::WaveFormat;
using AudioTest::WaveSpec;

constexpr UCHAR kOutEndpoint = 0x01;

// An AC-3 over S/PDIF format: 16-bit stereo words, block 4.
std::vector<BYTE> Ac3Format() {
    WaveSpec ac3;
    ac3.subFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    ac3.extensible = false;
    ac3.tag = 0x92;
    return WaveFormat(ac3);
}

// Word c of frame n of the bursts: any 16 bits but 0.
LONG Word(ULONG64 n, ULONG c) {
    const auto v = static_cast<SHORT>((n * 0x9E37 + c * 0x7F4A + 0x1234) & 0xFFFF);
    return v != 0 ? v : 1;
}

class DigitalOutputTest : public PinFixture {
protected:
    // The pin of `id` on the endpoint's first filter (null when there is none).
    AudioPinBase* PinOf(const std::u16string& name, ULONG id) const {
        AudioFilterFactory* factory = FactoryNamed(name);
        PKSFILTER filter =
            factory != nullptr ? KsFilterFactoryGetFirstChildFilter(factory->KsFactory()) : nullptr;
        PKSPIN pin = filter != nullptr ? KsFilterGetFirstChildPin(filter, id) : nullptr;
        return pin != nullptr ? static_cast<AudioPinBase*>(pin->Context) : nullptr;
    }
    // A pin opened on the endpoint and taken to ACQUIRE: it holds a stream client.
    void Acquire(KsStreamClient& client, const std::u16string& reference, ULONG pinId,
                 const std::vector<BYTE>& format) {
        OpenFilter(client, reference);
        ASSERT_EQ(Connect(client, pinId, format), ERROR_SUCCESS);
        ASSERT_EQ(client.SetState(KSSTATE_ACQUIRE), ERROR_SUCCESS);
    }
};

TEST_F(DigitalOutputTest, PassThroughBurstsReachTheDigitalChannelsBitExact) {
    EndpointLayout layout(9, 4);
    layout.SetOutputJacks({UaJackLine, UaJackLine, UaJackSpdif, UaJackSpdif});
    MachineSim::MachineOptions options;
    options.streamLayout = &layout.config;
    Boot(options);
    AudioFilterFactory* digital = FactoryNamed(u"Harlex Tavrin Audio Out 3-4");
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->Kind(), AudioFilterFactory::KindDigitalRender);

    KsStreamClient client;
    OpenFilter(client, u"HARLEXTAVRINAUDIOOUT34");
    ASSERT_EQ(Connect(client, AudioFilterFactory::PassThroughPinId, Ac3Format()), ERROR_SUCCESS);
    ASSERT_EQ(client.SetState(KSSTATE_RUN), ERROR_SUCCESS);
    // Ten bursts of 1536 frames.
    constexpr ULONG kBurst = 1536;
    std::vector<std::vector<BYTE>> bursts;
    ULONG64 n = 0;
    for (int b = 0; b < 10; ++b) {
        std::vector<BYTE>& burst = bursts.emplace_back();
        for (ULONG f = 0; f < kBurst; ++f, ++n)
            for (ULONG c = 0; c < 2; ++c) {
                const auto w = static_cast<USHORT>(Word(n, c));
                burst.push_back(static_cast<BYTE>(w));
                burst.push_back(static_cast<BYTE>(w >> 8));
            }
        ULONG tag = 0;
        ASSERT_EQ(client.Submit(burst.data(), static_cast<ULONG>(burst.size()),
                                static_cast<ULONG>(burst.size()), &tag),
                  ERROR_SUCCESS);
    }
    std::vector<KsStreamClient::Completion> done;
    ASSERT_TRUE(SettleUntilDone(client, &done));
    for (const KsStreamClient::Completion& c : done)
        EXPECT_EQ(c.status, STATUS_SUCCESS);
    machine->Settle(50);

    // The words on the digital channels, in a row; the line channels silent.
    const std::vector<std::vector<LONG>> played = machine->Tavrin().Log().Decode(kOutEndpoint);
    ASSERT_EQ(played.size(), 4u);
    std::vector<LONG> head;
    for (ULONG64 k = 0; k < 64; ++k)
        head.push_back(Word(k, 0));
    const LONG64 at = machine->Tavrin().Log().FindSequence(kOutEndpoint, 2, head);
    ASSERT_GE(at, 0) << "the bursts are not on channel 2";
    ASSERT_GE(played[2].size(), static_cast<size_t>(at + n));
    for (ULONG64 k = 0; k < n; ++k)
        for (ULONG c = 0; c < 2; ++c)
            ASSERT_EQ(played[2 + c][at + k], Word(k, c)) << "frame " << k << " word " << c;
    for (ULONG c = 0; c < 2; ++c)
        for (size_t i = 0; i < played[c].size(); ++i)
            ASSERT_EQ(played[c][i], 0) << "line channel " << c << " frame " << i;
    client.SetState(KSSTATE_STOP);
    client.Close();
}

// Six outputs in three sub-streams (Main and Aux line pairs, a Digital pair, the third the
// digital-output one), then four in two (Aux gone, Digital the second), taken across a power
// cycle of the device with a pin open on every endpoint.
TEST_F(DigitalOutputTest, ARebuildKeepsTheDigitalEndpointAndItsPinsAndRetiresTheRest) {
    EndpointLayout before(9, 6);
    before.SetOutputJacks(
        {UaJackLine, UaJackLine, UaJackLine, UaJackLine, UaJackSpdif, UaJackSpdif});
    before.SetPlaybackSubStreams({2, 2, 2}, 2);
    before.SetOutputGroups({u"Main", u"Aux", u"Digital"}, {2, 2, 2}, SpdifCategory());
    EndpointLayout after(10, 4);
    after.SetOutputJacks({UaJackLine, UaJackLine, UaJackSpdif, UaJackSpdif});
    after.SetPlaybackSubStreams({2, 2}, 1);
    after.SetOutputGroups({u"Main", u"Digital"}, {2, 2}, SpdifCategory());
    MachineSim::MachineOptions options;
    options.streamLayout = &before.config;
    options.device.playbackChannels = 6;
    Boot(options);
    const std::u16string main = u"Harlex Tavrin Audio Main";
    const std::u16string aux = u"Harlex Tavrin Audio Aux";
    const std::u16string digitalName = u"Harlex Tavrin Audio Digital";
    const std::u16string multi = u"Harlex Tavrin Audio Multi Out";
    // The boot built the topology twice (at the start and once the configuration was applied),
    // the second time with the first's factories: one factory an endpoint all the same.
    ASSERT_EQ(AudioFactories().size(), 4u) << "a rebuild made a second factory of an endpoint";
    ASSERT_EQ(EnabledFactories().size(), 4u);
    AudioFilterFactory* digital = FactoryNamed(digitalName);
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->Description().firstChannel, 4u);

    // A pin on every endpoint: PCM pins on the line ones and on Multi, the pass-through pin
    // on Digital.
    KsStreamClient onMain;
    KsStreamClient onAux;
    KsStreamClient onDigital;
    KsStreamClient onMulti;
    Acquire(onMain, u"HARLEXTAVRINAUDIOMAIN", 0, WaveFormat({}));
    Acquire(onAux, u"HARLEXTAVRINAUDIOAUX", 0, WaveFormat({}));
    Acquire(onDigital, u"HARLEXTAVRINAUDIODIGITAL", AudioFilterFactory::PassThroughPinId,
            Ac3Format());
    Acquire(onMulti, u"HARLEXTAVRINAUDIOMULTIOUT", 0, WaveFormat({}));
    AudioPinBase* passThrough = PinOf(digitalName, AudioFilterFactory::PassThroughPinId);
    ASSERT_NE(passThrough, nullptr);
    EXPECT_EQ(passThrough->FirstChannel(), 4u);

    // The new configuration, taken at power-up: Digital keeps its factory and pins, on channels
    // 2-3 now; Aux is retired with its pin still open; Main and Multi are taken up again.
    ASSERT_EQ(machine->SetPower(PowerDeviceD3), STATUS_SUCCESS);
    SetTestStreamLayout(&after.config);
    ASSERT_EQ(machine->SetPower(PowerDeviceD0), STATUS_SUCCESS);
    machine->Settle();
    EXPECT_EQ(FactoryNamed(digitalName), digital);
    EXPECT_TRUE(digital->Enabled());
    EXPECT_EQ(digital->Description().firstChannel, 2u);
    EXPECT_EQ(PinOf(digitalName, AudioFilterFactory::PassThroughPinId), passThrough);
    EXPECT_EQ(passThrough->FirstChannel(), 2u);
    ASSERT_NE(FactoryNamed(aux), nullptr);
    EXPECT_FALSE(FactoryNamed(aux)->Enabled());
    EXPECT_TRUE(FactoryNamed(main)->Enabled());
    ASSERT_NE(FactoryNamed(multi), nullptr);
    EXPECT_TRUE(FactoryNamed(multi)->Enabled());
    EXPECT_EQ(FactoryNamed(multi)->Description().channelCount, 4u);
    EXPECT_EQ(AudioFactories().size(), 4u);
    EXPECT_TRUE(FilterPath(u"HARLEXTAVRINAUDIOAUX").empty());
    EXPECT_FALSE(FilterPath(u"HARLEXTAVRINAUDIODIGITAL").empty());

    // Every pin, on the retired endpoint too, closes and leaves nothing behind.
    for (KsStreamClient* c : {&onMain, &onAux, &onDigital, &onMulti}) {
        EXPECT_EQ(c->SetState(KSSTATE_STOP), ERROR_SUCCESS);
        c->Close();
    }
    machine->Settle();
    EXPECT_EQ(ShutDown(), "");
}

} // namespace
