#include "platform/base/UserFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

plat::UserFaultSite openSite("TestOpen");

// Which of the calls, 1-based, failed.
std::vector<int> Failing(const std::vector<std::u16string>& arguments) {
    std::vector<int> failed;
    for (size_t i = 0; i < arguments.size(); ++i)
        if (openSite.Fails(arguments[i]))
            failed.push_back(int(i + 1));
    return failed;
}

class UserFaultsTest : public ::testing::Test {
protected:
    void TearDown() override { plat::ClearUserFaults(); }
};

} // namespace

TEST_F(UserFaultsTest, PlansCountTheCallsTheyMatch) {
    std::vector<std::u16string> calls = {u"a", u"B", u"b", u"c", u"b"};
    EXPECT_TRUE(Failing(calls).empty());

    plat::SetUserFault("TestOpen", plat::FaultPlan::Nth(2));
    EXPECT_EQ(Failing(calls), std::vector<int>{2});

    // By argument, without regard to case: the second call with "b" is call 3 of the site.
    plat::SetUserFault("TestOpen", plat::FaultPlan::Never());
    plat::SetUserFault("TestOpen", u"b", plat::FaultPlan::Nth(2));
    EXPECT_EQ(Failing(calls), std::vector<int>{3});

    // Two plans together: each counts its own calls, a call fails when either says so.
    plat::SetUserFault("TestOpen", u"b", plat::FaultPlan::Always());
    plat::SetUserFault("TestOpen", plat::FaultPlan::Nth(1));
    EXPECT_EQ(Failing(calls), (std::vector<int>{1, 2, 3, 5}));

    plat::ClearUserFaults();
    EXPECT_TRUE(Failing(calls).empty());
}

TEST_F(UserFaultsTest, SettingAPlanAgainCountsFromOne) {
    plat::SetUserFault("TestOpen", plat::FaultPlan::Nth(2));
    EXPECT_FALSE(openSite.Fails());
    plat::SetUserFault("TestOpen", plat::FaultPlan::Nth(2));
    EXPECT_FALSE(openSite.Fails());
    EXPECT_TRUE(openSite.Fails());
    EXPECT_FALSE(openSite.Fails());
}

TEST_F(UserFaultsTest, ScopedPlanEndsWithItsScope) {
    {
        plat::ScopedUserFault fault("TestOpen", u"x", plat::FaultPlan::Always());
        EXPECT_TRUE(openSite.Fails(u"X"));
        EXPECT_FALSE(openSite.Fails(u"y"));
    }
    EXPECT_FALSE(openSite.Fails(u"x"));
}

TEST_F(UserFaultsTest, UnknownSiteIsRefused) {
    EXPECT_THROW(plat::SetUserFault("TestOpn", plat::FaultPlan::Always()), std::invalid_argument);
    auto names = plat::UserFaultSiteNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "TestOpen"), names.end());
    {
        plat::UserFaultSite late("TestLate");
        plat::SetUserFault("TestLate", plat::FaultPlan::Always());
        EXPECT_TRUE(late.Fails());
    }
    // A site that went away takes its plans with it.
    EXPECT_THROW(plat::SetUserFault("TestLate", plat::FaultPlan::Always()), std::invalid_argument);
}
