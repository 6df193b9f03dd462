// Named mutexes as the user's other processes see them. Another process's hold on a name is
// played here by a SystemName bound outside the process's namespace, which is what a name bound
// by another process looks like from this one.
#include "platform/base/Status.h"
#include "platform/win32/Handles.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Mutexes.h"
#include "platform/win32/SystemNames.h"
#include "platform/win32/Waits.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

// Names are seen machine-wide: each carries the process ID so that test runs side by side differ.
std::u16string Name(const char* base) {
    std::string name = std::string("VxMutexTest.") + std::to_string(getpid()) + "." + base;
    return std::u16string(name.begin(), name.end());
}

TEST(NamedMutexTest, ANameHeldElsewhereOpensAStandInThatOnlyTellsItExists) {
    const std::u16string name = Name("held");
    plat::SystemName other;
    ASSERT_EQ(other.Bind("mutex", name), plat::SystemName::Result::Bound);

    for (std::u16string asked : {name, u"Local\\" + name}) {
        SetLastError(0);
        HANDLE h = CreateMutexW(nullptr, TRUE, asked.c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
        EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        EXPECT_FALSE(ReleaseMutex(h));
        EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
        HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, asked.c_str());
        EXPECT_NE(opened, nullptr);
        CloseHandle(opened);
        CloseHandle(h);
    }

    // The holder goes: the next creator owns the name, and holds it against others until its
    // last handle closes.
    other.Close();
    SetLastError(ERROR_ALREADY_EXISTS);
    HANDLE first = CreateMutexW(nullptr, TRUE, name.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "owned here, and recursive";
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(ReleaseMutex(first));
    EXPECT_TRUE(plat::SystemNameHeldElsewhere("mutex", name));
    HANDLE again = CreateMutexW(nullptr, FALSE, (u"Local\\" + name).c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0) << "the same mutex of this process";
    EXPECT_TRUE(ReleaseMutex(again));
    CloseHandle(again);
    EXPECT_TRUE(plat::SystemNameHeldElsewhere("mutex", name)) << "one handle is still open";
    CloseHandle(first);
    EXPECT_FALSE(plat::SystemNameHeldElsewhere("mutex", name));
}

TEST(NamedMutexTest, NamesAreCaseSensitiveAndLongNamesAreHashed) {
    const std::u16string upper = Name("Case"), lower = Name("case");
    HANDLE a = CreateMutexW(nullptr, FALSE, upper.c_str());
    HANDLE b = CreateMutexW(nullptr, FALSE, lower.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    ASSERT_TRUE(a && b);

    const std::u16string longA = Name("long") + std::u16string(200, u'a') + u"1";
    const std::u16string longB = Name("long") + std::u16string(200, u'a') + u"2";
    const std::string addressA = plat::SystemNameAddress("mutex", longA);
    EXPECT_LE(addressA.size(), 107u);
    EXPECT_NE(addressA, plat::SystemNameAddress("mutex", longB));
    HANDLE c = CreateMutexW(nullptr, FALSE, longA.c_str());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(plat::SystemNameHeldElsewhere("mutex", longA));
    EXPECT_FALSE(plat::SystemNameHeldElsewhere("mutex", longB));

    for (HANDLE h : {a, b, c})
        CloseHandle(h);
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, upper.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
