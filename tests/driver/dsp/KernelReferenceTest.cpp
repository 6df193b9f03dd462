// Every kernel against the sample rules written plainly (tests/driver/ReferenceSamples.h), over
// random samples, several gains, strides at and above the sample width and odd frame counts. The
// destination lies between guard bytes, and with strides above the width the bytes between its
// samples must be left alone too: the whole buffer is compared.
#include "driver/dsp/KernelSelect.h"

#include "tests/driver/ReferenceSamples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;

constexpr size_t Guard = 16;
constexpr ULONG FrameCounts[] = {1, 3, 513};

struct StrideShape {
    ULONG sourceFactor, sourceExtra, destinationFactor, destinationExtra;
};
// stride = width × factor + extra: packed, interleaved source, odd interleaved destination, both.
constexpr StrideShape Shapes[] = {{1, 0, 1, 0}, {3, 0, 1, 0}, {1, 0, 2, 1}, {4, 1, 3, 0}};

struct KernelMember {
    const char* name;
    ConvertKernel convert;
    MixKernel mix;
    ULONG source;
    ULONG destination;
    bool add;
};

#define MEMBERS_FOR_PAIR(Src, Dst)                                                                 \
    {"Convert" #Src "To" #Dst "Set", &Convert##Src##To##Dst##Set, nullptr, Src, Dst, false},       \
        {"Convert" #Src "To" #Dst "Add", &Convert##Src##To##Dst##Add, nullptr, Src, Dst, true},    \
        {"MixGain" #Src "To" #Dst "Set", nullptr, &MixGain##Src##To##Dst##Set, Src, Dst, false},   \
        {"MixGain" #Src "To" #Dst "Add", nullptr, &MixGain##Src##To##Dst##Add, Src, Dst, true},
#define MEMBERS_FOR_SOURCE(Src)                                                                    \
    MEMBERS_FOR_PAIR(Src, S16LE)                                                                   \
    MEMBERS_FOR_PAIR(Src, S24LE)                                                                   \
    MEMBERS_FOR_PAIR(Src, S32LE)                                                                   \
    MEMBERS_FOR_PAIR(Src, S16BE) MEMBERS_FOR_PAIR(Src, S24BE) MEMBERS_FOR_PAIR(Src, L24BE)

const KernelMember Members[] = {MEMBERS_FOR_SOURCE(S16LE) MEMBERS_FOR_SOURCE(S24LE)
                                    MEMBERS_FOR_SOURCE(S32LE) MEMBERS_FOR_SOURCE(S16BE)
                                        MEMBERS_FOR_SOURCE(S24BE) MEMBERS_FOR_SOURCE(L24BE)};
static_assert(sizeof(Members) / sizeof(Members[0]) == 144);

class KernelReferenceTest : public testing::Test {
protected:
    Bytes Random(size_t n) { return Reference::RandomBytes(rng, n); }

    // Runs one member over random data and compares with the reference; false on a difference.
    bool Check(const KernelMember& m, const StrideShape& shape, ULONG frames, Gain gain) {
        const ULONG sourceStride =
            BytesPerSample(m.source) * shape.sourceFactor + shape.sourceExtra;
        const ULONG destinationStride =
            BytesPerSample(m.destination) * shape.destinationFactor + shape.destinationExtra;
        const Bytes source = Random(size_t{sourceStride} * frames);
        Bytes expected = Random(Guard + size_t{destinationStride} * frames + Guard);
        Bytes actual = expected;
        for (ULONG f = 0; f < frames; ++f) {
            const BYTE* s = source.data() + size_t{f} * sourceStride;
            BYTE* d = expected.data() + Guard + size_t{f} * destinationStride;
            if (m.convert != nullptr)
                Reference::Convert(m.source, s, m.destination, d, m.add);
            else
                Reference::Mix(m.source, s, m.destination, d, m.add, gain);
        }
        const LONG status = m.convert != nullptr
                                ? m.convert(source.data(), sourceStride, actual.data() + Guard,
                                            destinationStride, frames)
                                : m.mix(source.data(), sourceStride, actual.data() + Guard,
                                        destinationStride, frames, gain);
        const std::string difference = Reference::Difference(expected, actual);
        if (status == 0 && difference.empty())
            return true;
        ADD_FAILURE() << m.name << ", strides " << sourceStride << "/" << destinationStride << ", "
                      << frames << " frames, gain 0x" << std::hex << gain << std::dec << ", status "
                      << status << "\n"
                      << difference;
        return false;
    }

    std::mt19937_64 rng{0x5EED};
};

TEST_F(KernelReferenceTest, SelectorsReturnTheNamedMembers) {
    for (const KernelMember& m : Members) {
        SCOPED_TRACE(m.name);
        for (ULONG source : {m.source, m.source == L24BE ? ULONG{L24BELabelTable} : m.source})
            for (ULONG destination :
                 {m.destination, m.destination == L24BE ? ULONG{L24BELabelTable} : m.destination}) {
                if (m.convert != nullptr)
                    EXPECT_EQ(SelectConvertKernel(destination, source, m.add ? 7 : 0), m.convert);
                else
                    EXPECT_EQ(SelectMixKernel(destination, source, m.add ? 7 : 0), m.mix);
            }
    }
}

TEST_F(KernelReferenceTest, ConvertMembersMatchTheReference) {
    for (const KernelMember& m : Members) {
        if (m.convert == nullptr)
            continue;
        bool ok = true;
        for (const StrideShape& shape : Shapes)
            for (ULONG frames : FrameCounts)
                ok = ok && Check(m, shape, frames, 0);
    }
}

TEST_F(KernelReferenceTest, MixMembersMatchTheReferenceAtEveryGain) {
    const Gain gains[] = {0,           UnityGain,   0x00000000FFFFFFFF,      0x80000000,
                          -0x80000000, 0x280000000, static_cast<Gain>(rng())};
    for (const KernelMember& m : Members) {
        if (m.mix == nullptr)
            continue;
        bool ok = true;
        for (Gain gain : gains)
            for (const StrideShape& shape : Shapes)
                for (ULONG frames : FrameCounts)
                    ok = ok && Check(m, shape, frames, gain);
    }
}

TEST_F(KernelReferenceTest, PeakKernelsRaiseThePeakToTheLargestMagnitude) {
    struct PeakMember {
        const char* name;
        PeakKernel kernel;
        ULONG format;
    };
    const PeakMember peaks[] = {{"PeakS16LE", &PeakS16LE, S16LE}, {"PeakS24LE", &PeakS24LE, S24LE},
                                {"PeakS32LE", &PeakS32LE, S32LE}, {"PeakS16BE", &PeakS16BE, S16BE},
                                {"PeakS24BE", &PeakS24BE, S24BE}, {"PeakL24BE", &PeakL24BE, L24BE}};
    for (const PeakMember& p : peaks) {
        const ULONG width = BytesPerSample(p.format);
        for (ULONG stride : {width, 3 * width + 1})
            for (ULONG frames : FrameCounts)
                for (ULONG start : {ULONG{0}, ULONG{0x40000000}, ~ULONG{0}}) {
                    SCOPED_TRACE(testing::Message() << p.name << ", stride " << stride << ", "
                                                    << frames << " frames, start " << start);
                    const Bytes source = Random(size_t{stride} * frames);
                    ULONG expected = start;
                    for (ULONG f = 0; f < frames; ++f)
                        expected =
                            std::max(expected, Reference::Magnitude(p.format, &source[f * stride]));
                    ULONG peak = start;
                    EXPECT_EQ(p.kernel(source.data(), stride, &peak, frames), 0);
                    EXPECT_EQ(peak, expected);
                    EXPECT_EQ(SelectPeakKernel(p.format), p.kernel);
                }
    }
}

TEST_F(KernelReferenceTest, ClearsZeroOneSamplePerFrameAtAnyStride) {
    struct ClearMember {
        const char* name;
        LONG (*clear)(void*, ULONG, ULONG);
        ULONG width;
    };
    const ClearMember clears[] = {{"ClearSamples16", &ClearSamples16, 2},
                                  {"ClearSamples24", &ClearSamples24, 3},
                                  {"ClearSamples32", &ClearSamples32, 4}};
    for (const ClearMember& c : clears)
        for (ULONG stride : {c.width, c.width + 1, 4 * c.width})
            for (ULONG frames : FrameCounts) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", stride " << stride << ", " << frames << " frames");
                Bytes expected = Random(Guard + size_t{stride} * frames + Guard);
                Bytes actual = expected;
                for (ULONG f = 0; f < frames; ++f)
                    std::fill_n(expected.begin() + Guard + f * stride, c.width, 0);
                EXPECT_EQ(c.clear(actual.data() + Guard, stride, frames), 0);
                EXPECT_EQ(Reference::Difference(expected, actual), "");
            }
}

} // namespace
