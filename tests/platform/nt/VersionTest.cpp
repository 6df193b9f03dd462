// The system version that drivers read, and routines looked up by name.
#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

namespace {

using NtTest::KernelTest;

// Checks that the simulated system version, once set, is what the version queries answer, and that
// routine lookup by name can be made to fail. The default is version 10.0. Each row of the version
// test sets a version and then reads it back in two ways, while the lookup test hides a routine
// and restores it with a reset.
class VersionTest : public KernelTest {};

TEST_F(VersionTest, TheVersionAnswersAsTheSystemATestSetsUp) {
    ULONG major = 0, minor = 0, build = 0;
    EXPECT_EQ(PsGetVersion(&major, &minor, &build, nullptr), 0);
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
    struct Case {
        NtSim::OsVersion os;
        ULONG asked;
        BOOLEAN available;
    };
    // Service packs count: 6.0 with service pack 1 satisfies NTDDI_VISTASP1, while plain 6.0 meets
    // NTDDI_VISTA alone.
    const Case cases[] = {
        {{10, 0, 19045, 0}, NTDDI_WIN8, 1},   {{6, 2, 9200, 0}, NTDDI_WIN8, 1},
        {{6, 2, 9200, 0}, NTDDI_WIN10, 0},    {{6, 0, 6001, 1}, NTDDI_VISTASP1, 1},
        {{6, 0, 6000, 0}, NTDDI_VISTASP1, 0}, {{6, 0, 6000, 0}, NTDDI_VISTA, 1},
        {{5, 1, 2600, 3}, NTDDI_VISTA, 0},    {{5, 1, 2600, 3}, NTDDI_WINXP, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.os.major << "." << c.os.minor << " SP"
                                        << c.os.servicePack << " asked 0x" << std::hex << c.asked);
        NtSim::SetOsVersion(c.os);
        EXPECT_EQ(RtlIsNtDdiVersionAvailable(c.asked), c.available);
        PsGetVersion(&major, &minor, &build, nullptr);
        EXPECT_EQ(major, c.os.major);
        EXPECT_EQ(build, c.os.build);
    }
}

TEST_F(VersionTest, ARoutineMadeAbsentIsNotFoundByName) {
    UNICODE_STRING name = RTL_CONSTANT_STRING(u"RtlIsNtDdiVersionAvailable");
    using Routine = BOOLEAN (*)(ULONG);
    auto routine = reinterpret_cast<Routine>(MmGetSystemRoutineAddress(&name));
    ASSERT_NE(routine, nullptr);
    EXPECT_EQ(routine(NTDDI_WIN7), 1);
    NtSim::SetSystemRoutineAbsent(u"RtlIsNtDdiVersionAvailable", true);
    EXPECT_EQ(MmGetSystemRoutineAddress(&name), nullptr);
    UNICODE_STRING unknown = RTL_CONSTANT_STRING(u"NoSuchRoutine");
    EXPECT_EQ(MmGetSystemRoutineAddress(&unknown), nullptr);
    // Resetting the version also lifts the absence set above, so the name is found again.
    NtSim::ResetOsVersion();
    EXPECT_NE(MmGetSystemRoutineAddress(&name), nullptr);
}

} // namespace
