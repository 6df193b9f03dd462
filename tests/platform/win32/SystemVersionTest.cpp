// GetVersionExW: both record sizes answered with the fixed version, other sizes refused, and the
// failure of each form injectable on its own.
#include "platform/win32/SystemVersion.h"

#include "platform/base/Status.h"
#include "platform/base/UserFaults.h"
#include "platform/win32/LastError.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(SystemVersionTest, BothRecordsGetTheFixedVersionAndOtherSizesAreRefused) {
    OSVERSIONINFOEXW extended;
    // The nonzero fill makes every field checked below prove that the call wrote it, including
    // those expected to be zero.
    std::memset(&extended, 0xCC, sizeof extended);
    extended.dwOSVersionInfoSize = sizeof extended;
    ASSERT_TRUE(GetVersionExW(&extended));
    // The extended record is the 276 bytes of the plain one plus three WORDs and two BYTEs, 276 +
    // 6 + 2 = 284. The size field must come back unchanged.
    EXPECT_EQ(extended.dwOSVersionInfoSize, 284u);
    EXPECT_EQ(extended.dwMajorVersion, 6u);
    EXPECT_EQ(extended.dwMinorVersion, 2u);
    EXPECT_EQ(extended.dwBuildNumber, 9200u);
    EXPECT_EQ(extended.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(extended.szCSDVersion[0], 0);
    EXPECT_EQ(extended.wServicePackMajor, 0);
    EXPECT_EQ(extended.wProductType, VER_NT_WORKSTATION);

    // The plain record: nothing is written past its 276 bytes.
    struct {
        OSVERSIONINFOW info;
        // Lies directly behind the record, so a call that took the plain record for the extended
        // one would overwrite these 8 bytes.
        BYTE guard[8];
    } plain;
    std::memset(&plain, 0xCC, sizeof plain);
    plain.info.dwOSVersionInfoSize = sizeof plain.info;
    ASSERT_TRUE(GetVersionExW(&plain.info));
    EXPECT_EQ(plain.info.dwMajorVersion, 6u);
    EXPECT_EQ(plain.info.dwBuildNumber, 9200u);
    for (BYTE b : plain.guard)
        EXPECT_EQ(b, 0xCC);

    // Zero and the direct neighbours of 276 and 284: the size must match exactly, so a larger
    // buffer is refused as well.
    for (DWORD size : {0u, 275u, 277u, 283u, 285u}) {
        plain.info.dwOSVersionInfoSize = size;
        EXPECT_FALSE(GetVersionExW(&plain.info)) << size;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
    }
    EXPECT_FALSE(GetVersionExW(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(SystemVersionTest, EachFormFailsOnItsOwnWhenArmed) {
    OSVERSIONINFOEXW extended{};
    OSVERSIONINFOW plain{};
    // Sets both sizes anew before each pair of calls, because the size tells the call which form
    // it was given. The result is extended first, plain second.
    auto ask = [&] {
        extended.dwOSVersionInfoSize = sizeof extended;
        plain.dwOSVersionInfoSize = sizeof plain;
        return std::make_pair(GetVersionExW(&extended) != 0, GetVersionExW(&plain) != 0);
    };
    {
        plat::ScopedUserFault fault("GetVersionExW", u"OSVERSIONINFOEXW",
                                    plat::FaultPlan::Always());
        EXPECT_EQ(ask(), std::make_pair(false, true));
    }
    {
        plat::ScopedUserFault fault("GetVersionExW", u"OSVERSIONINFOW", plat::FaultPlan::Always());
        EXPECT_EQ(ask(), std::make_pair(true, false));
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    }
    {
        // With no record named, the fault hits both forms.
        plat::ScopedUserFault fault("GetVersionExW", plat::FaultPlan::Always());
        EXPECT_EQ(ask(), std::make_pair(false, false));
    }
    // The faults ended with their scopes, so both forms work again.
    EXPECT_EQ(ask(), std::make_pair(true, true));
}
