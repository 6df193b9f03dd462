/*
 * Runs sample-format conversion, gain mixing and peak metering on tiny hand-written buffers and
 * compares the results byte for byte. A table drives the first test: each case carries its input,
 * the destination's earlier content, a call, and the status and bytes expected afterwards. The
 * second test covers format codes that must end in a bug check, which needs death assertions
 * because the call doesn't return.
 */
#include "driver/dsp/Dispatchers.h"
#include "driver/dsp/KernelSelect.h"
#include "platform/base/Status.h"

#include "tests/driver/ReferenceSamples.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

constexpr Gain Half = 0x80000000;

// Lays the peak out low byte first, as a little-endian ULONG sits in memory, so peak cases fit the
// same byte comparison: 0x7FFF0000 becomes 00 00 FF 7F.
Bytes PeakBytes(ULONG peak) {
    return {static_cast<BYTE>(peak), static_cast<BYTE>(peak >> 8), static_cast<BYTE>(peak >> 16),
            static_cast<BYTE>(peak >> 24)};
}

// The destination must hold at least four bytes; the peak cases ensure this by filling it from
// PeakBytes.
ULONG* AsPeak(BYTE* destination) {
    return reinterpret_cast<ULONG*>(destination);
}

struct SpecCase {
    const char* name;
    Bytes source;
    // Matters to the result: Add mixes into it, peak calls keep the larger value, and a filler
    // such as 0xAA shows that Set really overwrote it.
    Bytes destinationBefore;
    // A std::function rather than a plain function pointer, since the UpdatePeaks cases capture
    // their ChannelRun.
    std::function<LONG(const BYTE* source, BYTE* destination)> run;
    LONG status;
    Bytes destinationAfter;
};

TEST(KernelSpecCasesTest, EdgeCasesOfTheSampleRules) {
    // With 0 frames this code must be harmless and the peak stay 5; the death test passes an
    // unknown code with one frame instead.
    const ChannelRun unknownFormat{0x12345678, 1, 0, 1};
    // A known format, so E_INVALIDARG can only come from the null buffer.
    const ChannelRun mono16{S16LE, 1, 0, 1};
    // In the interleaved case the destination step is 8 bytes for 2 frames, so bytes 0-3 and 8-11
    // are cleared while the neighbouring channel's B and D bytes must survive.
    const SpecCase cases[] = {
        {"S16LE 0x7FFF plus 0x0001 wraps to 0x8000",
         {0x01, 0x00},
         {0xFF, 0x7F},
         [](const BYTE* s, BYTE* d) { return ConvertS16LEToS16LEAdd(s, 2, d, 2, 1); },
         0,
         {0x00, 0x80}},
        {"S24LE 0x123456 to L24BE gives 40 12 34 56",
         {0x56, 0x34, 0x12},
         {0xAA, 0xAA, 0xAA, 0xAA},
         [](const BYTE* s, BYTE* d) { return ConvertS24LEToL24BESet(s, 3, d, 4, 1); },
         0,
         {0x40, 0x12, 0x34, 0x56}},
        {"S24LE 0x123456 to S16BE drops the low byte",
         {0x56, 0x34, 0x12},
         {0xAA, 0xAA},
         [](const BYTE* s, BYTE* d) { return ConvertS24LEToS16BESet(s, 3, d, 2, 1); },
         0,
         {0x12, 0x34}},
        {"L24BE label 0x80 survives the Set copy",
         {0x80, 0x12, 0x34, 0x56},
         {0, 0, 0, 0},
         [](const BYTE* s, BYTE* d) { return ConvertL24BEToL24BESet(s, 4, d, 4, 1); },
         0,
         {0x80, 0x12, 0x34, 0x56}},
        {"L24BE label 0x80 becomes 0x40 through Add",
         {0x80, 0x12, 0x34, 0x56},
         {0, 0, 0, 0},
         [](const BYTE* s, BYTE* d) { return ConvertL24BEToL24BEAdd(s, 4, d, 4, 1); },
         0,
         {0x40, 0x12, 0x34, 0x56}},
        {"gain 0.5 on S16LE -1 gives -1",
         {0xFF, 0xFF},
         {0, 0},
         [](const BYTE* s, BYTE* d) { return MixGainS16LEToS16LESet(s, 2, d, 2, 1, Half); },
         0,
         {0xFF, 0xFF}},
        {"gain 0.5 on S16LE +1 gives 0",
         {0x01, 0x00},
         {0xAA, 0xAA},
         [](const BYTE* s, BYTE* d) { return MixGainS16LEToS16LESet(s, 2, d, 2, 1, Half); },
         0,
         {0x00, 0x00}},
        {"gain just below 1.0 rounds -2^31 up to -2^31 + 1",
         {0x00, 0x00, 0x00, 0x80},
         {0, 0, 0, 0},
         [](const BYTE* s, BYTE* d) {
             // The gain is (2^32 - 1) / 2^32, so -2^31 becomes -2^31 + 0.5 and the tie goes up to
             // 0x80000001, stored as 01 00 00 80.
             return MixGainS32LEToS32LESet(s, 4, d, 4, 1, 0x00000000FFFFFFFF);
         },
         0,
         {0x01, 0x00, 0x00, 0x80}},
        {"zero gain Add leaves the destination byte for byte",
         {0x11, 0x22, 0x33},
         {0x12, 0x34},
         [](const BYTE* s, BYTE* d) { return MixGainS24LEToS16BEAdd(s, 3, d, 2, 1, 0); },
         0,
         {0x12, 0x34}},
        {"zero gain Set leaves zeros in a one-channel S16LE destination",
         {0x11, 0x22},
         {0x12, 0x34},
         [](const BYTE* s, BYTE* d) { return MixGainS16LEToS16LESet(s, 2, d, 2, 1, 0); },
         0,
         {0x00, 0x00}},
        {"zero gain Set into an interleaved destination clears only its channel",
         {0x11, 0x22, 0x33, 0x44},
         {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4, 0xC1, 0xC2, 0xC3, 0xC4, 0xD1, 0xD2, 0xD3,
          0xD4},
         [](const BYTE* s, BYTE* d) { return MixGainS16LEToL24BESet(s, 2, d, 8, 2, 0); },
         0,
         {0x00, 0x00, 0x00, 0x00, 0xB1, 0xB2, 0xB3, 0xB4, 0x00, 0x00, 0x00, 0x00, 0xD1, 0xD2, 0xD3,
          0xD4}},
        {"peak of S16LE 0x8000 is 0x7FFFFFFF",
         {0x00, 0x80},
         PeakBytes(0),
         [](const BYTE* s, BYTE* d) { return PeakS16LE(s, 2, AsPeak(d), 1); },
         0,
         PeakBytes(0x7FFFFFFF)},
        {"peak of full positive 16-bit scale is 0x7FFF0000",
         {0xFF, 0x7F},
         PeakBytes(0),
         [](const BYTE* s, BYTE* d) { return PeakS16LE(s, 2, AsPeak(d), 1); },
         0,
         PeakBytes(0x7FFF0000)},
        {"a peak above every sample stays",
         {0xFF, 0x7F, 0x00, 0x80},
         PeakBytes(0x80000000),
         [](const BYTE* s, BYTE* d) { return PeakS16LE(s, 2, AsPeak(d), 2); },
         0,
         PeakBytes(0x80000000)},
        {"UpdatePeaks over 0 frames of an unknown format",
         {0x00, 0x80},
         PeakBytes(5),
         [&](const BYTE* s, BYTE* d) { return UpdatePeaks(0, &unknownFormat, s, AsPeak(d)); },
         0,
         PeakBytes(5)},
        {"UpdatePeaks without a buffer",
         {},
         PeakBytes(5),
         [&](const BYTE*, BYTE* d) { return UpdatePeaks(1, &mono16, nullptr, AsPeak(d)); },
         E_INVALIDARG,
         PeakBytes(5)},
    };
    for (const SpecCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, as the table is const and the call writes in place.
        Bytes destination = c.destinationBefore;
        EXPECT_EQ(c.run(c.source.data(), destination.data()), c.status);
        // Compares the whole buffer even when the call fails, so a rejected call that still
        // touched the destination is caught.
        EXPECT_EQ(Reference::Difference(c.destinationAfter, destination), "");
    }
}

TEST(KernelSpecCasesDeathTest, UnknownFormatCodesStopTheSystem) {
    const BYTE sample[4] = {};
    ULONG peak = 0;
    const ChannelRun unknown{0x80000004, 1, 0, 1};
    // The pattern is a regular expression, hence the escaped parentheses; this case also pins all
    // four bug check parameters to zero.
    EXPECT_DEATH(SelectConvertKernel(0x80000000, S16LE, 0),
                 "KeBugCheckEx 0xDEADDEAD \\(0x0, 0x0, 0x0, 0x0\\)");
    // Here the first code is known and the second is not, so both arguments are shown to be
    // checked.
    EXPECT_DEATH(SelectConvertKernel(S16LE, 0xC1000002, 1), "KeBugCheckEx 0xDEADDEAD");
    EXPECT_DEATH(SelectMixKernel(0, S16LE, 0), "KeBugCheckEx 0xDEADDEAD");
    EXPECT_DEATH(UpdatePeaks(1, &unknown, sample, &peak), "KeBugCheckEx 0xDEADDEAD");
}

} // namespace
