// The rewrite of the system's endpoint store when the device's rate changes: exactly this
// device's stored formats take the new rate; other devices' endpoints, look-alikes the old
// comparison took for this device's, values with rate 0 and truncated values stay byte-identical.
#include "driver/EndpointNames.h"
#include "sim/machine/AudioEndpointStore.h"
#include "tests/driver/audio/AudioFixture.h"

namespace {

using AudioTest::AudioFixture;
using MachineSim::AudioEndpointSeed;
using MachineSim::StoredFormat;

// Seeds an endpoint store with formats belonging to this device and to others, reports a rate of
// 48000 through the device context and compares the stored bytes with expectations worked out in
// the test. Each endpoint holds three format values, and the third follows a stricter rule than
// the other two. The report is made once at normal level, where the result is checked at once, and
// once at DISPATCH_LEVEL, where it shows only after the machine settles. A separate test calls
// RewriteStoredFormat directly on buffers.
constexpr char16_t kMine[] = u"{1}.USB\\VID_7A51&PID_103B\\5&2F1A&0&3";

// The wave format starts at byte 8 of a stored value, so the value needs at least 26 bytes. The
// byte rate must follow the sample rate: with a block of 4, 48000 gives 192000. Bytes outside the
// wave format are kept.
std::vector<BYTE> WithRate(std::vector<BYTE> value, DWORD rate) {
    WAVEFORMATEX wave;
    std::memcpy(&wave, value.data() + 8, sizeof wave);
    wave.nSamplesPerSec = rate;
    wave.nAvgBytesPerSec = wave.nBlockAlign * rate;
    std::memcpy(value.data() + 8, &wave, sizeof wave);
    return value;
}

class EndpointFormatsTest : public AudioFixture {
protected:
    struct Endpoint {
        AudioEndpointSeed seed;
        std::optional<std::vector<BYTE>> expected[3];
    };

    // A missing key or value gives nullopt, which compares equal to the expectation of a value
    // that was never seeded.
    static std::optional<std::vector<BYTE>> Stored(const Endpoint& e, int v) {
        plat::RegKey key;
        if (plat::ProcessRegistry().OpenKey(
                nullptr, MachineSim::AudioEndpointProperties(e.seed.capture, e.seed.id),
                plat::RegistryView::Native, key) != plat::RegResult::Ok)
            return std::nullopt;
        plat::RegistryValue value;
        if (plat::ProcessRegistry().QueryValue(key, MachineSim::kEndpointFormatValues[v], value) !=
            plat::RegResult::Ok)
            return std::nullopt;
        EXPECT_EQ(value.type, REG_BINARY);
        return value.data;
    }
};

TEST_F(EndpointFormatsTest, OnlyThisDevicesFormatsTakeTheNewRate) {
    const std::vector<BYTE> f16 = StoredFormat(2, 16, 44100);
    const std::vector<BYTE> pcm = StoredFormat(2, 16, 44100, false);
    const std::vector<BYTE> f32 = StoredFormat(2, 32, 44100);
    // At the new rate already, but not 32-bit, and with a stale byte rate.
    std::vector<BYTE> staleAt48k = StoredFormat(2, 24, 48000);
    // Byte 8 of the wave format is the low byte of nAvgBytesPerSec, so this spoils the byte rate
    // and leaves the sample rate at 48000.
    staleAt48k[8 + 8] ^= 0x10;
    const std::vector<BYTE> at48k32 = StoredFormat(2, 32, 48000);
    const std::vector<BYTE> rateZero = StoredFormat(2, 16, 0);
    // Holds 25 bytes, one short of the 8-byte header plus the 18-byte WAVEFORMATEX.
    const std::vector<BYTE> truncated(f16.begin(), f16.begin() + 8 + 17);

    std::vector<Endpoint> endpoints;
    // Takes three values per endpoint. Expectations start as the seeded bytes, and only an
    // endpoint marked as this device's has them changed.
    auto add = [&](bool capture, std::u16string id, std::optional<std::u16string> instance,
                   std::vector<std::optional<std::vector<BYTE>>> values, bool mine) {
        Endpoint e;
        e.seed.capture = capture;
        e.seed.id = std::move(id);
        e.seed.instance = std::move(instance);
        for (int v = 0; v < 3; ++v) {
            e.seed.formats[v] = values[v];
            e.expected[v] = values[v];
        }
        if (mine) {
            for (int v = 0; v < 3; ++v) {
                const std::optional<std::vector<BYTE>>& in = values[v];
                if (!in || in->size() < 8 + sizeof(WAVEFORMATEX))
                    continue;
                WAVEFORMATEX wave;
                std::memcpy(&wave, in->data() + 8, sizeof wave);
                // Rate 0 is left alone. A value already at 48000 is rewritten only if it is the
                // third and not 32-bit: staleAt48k in third place gets its byte rate corrected,
                // while at48k32 there stays as it is.
                if (wave.nSamplesPerSec != 0 &&
                    (wave.nSamplesPerSec != 48000 || (v == 2 && wave.wBitsPerSample != 32)))
                    e.expected[v] = WithRate(*in, 48000);
            }
        }
        endpoints.push_back(std::move(e));
    };
    // The lower-case path with another prefix and tail must match as well, so neither letter case
    // nor the parts around the vendor and product IDs may decide.
    add(false, u"{0.0.0.00000000}.{render-mine}", kMine, {f16, pcm, f16}, true);
    add(true, u"{0.0.1.00000000}.{capture-mine}", u"{2}.usb\\vid_7a51&pid_103b\\6&1",
        {f16, f32, f32}, true);
    add(false, u"{render-third}", kMine, {at48k32, rateZero, staleAt48k}, true);
    add(false, u"{render-truncated}", kMine, {truncated, f16, at48k32}, true);
    add(false, u"{render-empty-instance}", u"", {f16, f16, f16}, false);
    // These near misses must not match: a path that stops after the vendor ID, a bar in place of
    // the backslash, product 1033 instead of 103B, and no instance value.
    add(false, u"{render-prefix}", u"{1}.USB\\VID_7A51", {f16, f16, f16}, false);
    add(false, u"{render-bar}", u"{1}.USB|VID_7A51&PID_103B\\5&2", {f16, f16, f16}, false);
    add(true, u"{capture-other}", u"{1}.USB\\VID_7A51&PID_1033\\7&1", {f16, f16, f16}, false);
    add(true, u"{capture-no-instance}", std::nullopt, {f16, f16, f16}, false);

    MachineSim::MachineOptions options;
    // Reads the list by reference when the machine calls it, so every add must come before Boot.
    options.seed = [&] {
        for (const Endpoint& e : endpoints)
            MachineSim::SeedAudioEndpoint(e.seed);
    };
    Boot(options);
    // The boot's own rate reports may have rewritten already: reseed, then report the change.
    for (const Endpoint& e : endpoints)
        MachineSim::SeedAudioEndpoint(e.seed);
    // No settling follows, so at this level the rewrite has to be finished when the call returns.
    Context()->OnClientsRestarted(0, 48000);

    for (const Endpoint& e : endpoints) {
        for (int v = 0; v < 3; ++v) {
            SCOPED_TRACE(std::string(e.seed.id.begin(), e.seed.id.end()) + " value " +
                         std::to_string(v));
            EXPECT_EQ(Stored(e, v), e.expected[v]);
        }
    }

    // Reported at DISPATCH_LEVEL, the rewrite waits for its work item.
    for (const Endpoint& e : endpoints)
        MachineSim::SeedAudioEndpoint(e.seed);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    Context()->OnClientsRestarted(0, 48000);
    KeLowerIrql(old);
    // Lowering the IRQL does not run the rewrite by itself: the seeded 44100 value is still there
    // until Settle lets the work item run.
    EXPECT_EQ(Stored(endpoints[0], 0), f16);
    machine->Settle();
    EXPECT_EQ(Stored(endpoints[0], 0), endpoints[0].expected[0]);
}

TEST(StoredFormatRewrite, ShortValuesAndRateZeroStayAsTheyAre) {
    std::vector<BYTE> value = StoredFormat(2, 16, 44100, false);
    std::vector<BYTE> copy = value;
    // The buffer is whole and only the length passed is short, so the refusal must come from the
    // length, with no byte touched.
    EXPECT_FALSE(RewriteStoredFormat(copy.data(), 8 + 17, 48000, true));
    EXPECT_EQ(copy, value);
    std::vector<BYTE> zero = StoredFormat(2, 16, 0);
    copy = zero;
    EXPECT_FALSE(RewriteStoredFormat(copy.data(), static_cast<ULONG>(copy.size()), 48000, true));
    EXPECT_EQ(copy, zero);
    copy = value;
    // The return value tells whether the buffer was rewritten; here 44100 becomes 96000 in place,
    // byte rate included.
    EXPECT_TRUE(RewriteStoredFormat(copy.data(), static_cast<ULONG>(copy.size()), 96000, false));
    EXPECT_EQ(copy, WithRate(value, 96000));
}

} // namespace
