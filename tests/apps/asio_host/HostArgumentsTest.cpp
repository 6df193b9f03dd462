// The host's command line read in the process: what each argument sets, the exact words of each
// refusal, the usage text, and the words for a module that cannot be found.
#include "apps/asio_host/HostArguments.h"
#include "apps/asio_host/HostModules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace AsioHost {
namespace {

// Puts a program name in front as argv[0], so a test lists just the arguments after it. The count
// passed on includes that name: Parse({}) passes 1 and Parse({"--seconds", "1"}) passes 3. The
// vector is taken by value, so the insert leaves the caller's list, such as a row of a case table,
// as it was.
Arguments Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "asio_host");
    return ParseArguments(static_cast<int>(args.size()), args.data());
}

TEST(HostArgumentsTest, EachOptionSetsItsValue) {
    // The defaults. A bufferSize of 0 can stand for "no size asked for" because the option itself
    // refuses 0.
    const Arguments none = Parse({});
    EXPECT_EQ(none.action, Arguments::Action::Run);
    EXPECT_EQ(none.options.seconds, 10.0);
    EXPECT_EQ(none.options.bufferSize, 0);
    EXPECT_FALSE(none.options.timeInfo);
    EXPECT_EQ(none.options.load, 0);
    EXPECT_FALSE(none.options.loopback);

    // Each option gets a value unlike its default, so one that was read but not stored would show.
    // 2.5 also shows that seconds may have a fraction, which a buffer size may not.
    const Arguments all = Parse(
        {"--seconds", "2.5", "--buffer-size", "96", "--load", "8", "--time-info", "--loopback"});
    EXPECT_EQ(all.action, Arguments::Action::Run);
    EXPECT_EQ(all.options.seconds, 2.5);
    EXPECT_EQ(all.options.bufferSize, 96);
    EXPECT_EQ(all.options.load, 8);
    EXPECT_TRUE(all.options.timeInfo);
    EXPECT_TRUE(all.options.loopback);

    // The largest value each option takes. The refusals below try the next whole number, 86401,
    // 65537 and 257, so each upper limit is held from both sides.
    const Arguments limits =
        Parse({"--seconds", "86400", "--buffer-size", "65536", "--load", "256"});
    EXPECT_EQ(limits.action, Arguments::Action::Run);
    EXPECT_EQ(limits.options.seconds, 86400.0);
    EXPECT_EQ(limits.options.bufferSize, 65536);
    EXPECT_EQ(limits.options.load, 256);

    // --help wins over everything after a valid start.
    EXPECT_EQ(Parse({"--help"}).action, Arguments::Action::Help);
    EXPECT_EQ(Parse({"--seconds", "1", "--help", "--bogus"}).action, Arguments::Action::Help);
}

TEST(HostArgumentsTest, ARefusalNamesTheArgumentAndWhyItIsWrong) {
    // Each phrase ends two kinds of refusal, the one for a missing value and the one for a wrong
    // value, so a changed limit has to be changed here as well.
    const std::string seconds = "a number of seconds above 0 and at most 86400";
    const std::string frames = "a whole number of frames from 1 to 65536";
    const std::string threads = "a whole number of threads from 0 to 256";
    // Some rows catch a particular way of reading numbers. "2s" and "96.5" begin with a valid
    // number, so a reader that stops at the first odd character would take them. "nan" compares
    // false with both limits, so a check for "too small or too large" would let it through. The
    // twenty-digit size does not fit in 64 bits. "--time-info" after --buffer-size is taken as its
    // value, though it is an option itself.
    struct Case {
        std::vector<const char*> args;
        std::string error;
    } cases[] = {
        {{"--bogus"}, "unknown argument \"--bogus\""},
        {{"seconds"}, "unknown argument \"seconds\""},
        {{"--seconds=5"}, "unknown argument \"--seconds=5\""},
        {{"--seconds"}, "--seconds needs a value: " + seconds},
        {{"--buffer-size"}, "--buffer-size needs a value: " + frames},
        {{"--seconds", "abc"}, "--seconds \"abc\" is not " + seconds},
        {{"--seconds", ""}, "--seconds \"\" is not " + seconds},
        {{"--seconds", "0"}, "--seconds \"0\" is not " + seconds},
        {{"--seconds", "-1"}, "--seconds \"-1\" is not " + seconds},
        {{"--seconds", "86401"}, "--seconds \"86401\" is not " + seconds},
        {{"--seconds", "nan"}, "--seconds \"nan\" is not " + seconds},
        {{"--seconds", "2s"}, "--seconds \"2s\" is not " + seconds},
        {{"--buffer-size", "0"}, "--buffer-size \"0\" is not " + frames},
        {{"--buffer-size", "65537"}, "--buffer-size \"65537\" is not " + frames},
        {{"--buffer-size", "96.5"}, "--buffer-size \"96.5\" is not " + frames},
        {{"--buffer-size", "99999999999999999999"},
         "--buffer-size \"99999999999999999999\" is not " + frames},
        {{"--buffer-size", "--time-info"}, "--buffer-size \"--time-info\" is not " + frames},
        {{"--load"}, "--load needs a value: " + threads},
        {{"--load", "-1"}, "--load \"-1\" is not " + threads},
        {{"--load", "257"}, "--load \"257\" is not " + threads},
        // The first wrong argument is the one named.
        {{"--time-info", "--buffer-size", "x", "--bogus"}, "--buffer-size \"x\" is not " + frames},
    };
    // The expected error is added to the action's message because a failed EXPECT goes on to the
    // next row, and the action alone would not tell which row failed.
    for (const Case& c : cases) {
        const Arguments parsed = Parse(c.args);
        EXPECT_EQ(parsed.action, Arguments::Action::Refuse) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(HostArgumentsTest, TheUsageListsEveryOption) {
    // The text is compared whole, so a new option or another default must be entered here too. The
    // program's own tests compare with UsageText() and would not notice changed words.
    EXPECT_EQ(UsageText(),
              "usage: asio_host [--seconds S] [--buffer-size FRAMES] [--load N] [--time-info] "
              "[--loopback] [--help]\n"
              "  --seconds S           stream for S seconds (default 10)\n"
              "  --buffer-size FRAMES  frames per buffer half (default: the driver's preferred "
              "size)\n"
              "  --load N              spin N busy threads beside the stream (default 0)\n"
              "  --time-info           take the driver's time-info buffer switch\n"
              "  --loopback            inputs that return the outputs: measure the round trip\n"
              "  --help                print this text and exit\n");
}

// The environment belongs to the whole process, so the variable is put back after each test for
// those that run later in it.
class HostModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied because setenv may invalidate the pointer that getenv returned. The
        // null check is needed since a std::string must not be built from null.
        const char* path = std::getenv("VX_MODULE_PATH");
        saved_ = path ? path : "";
    }
    void TearDown() override { setenv("VX_MODULE_PATH", saved_.c_str(), 1); }
    std::string saved_;
};

TEST_F(HostModulesTest, AMissingModuleIsNamedWithTheFoldersSearched) {
    EXPECT_EQ(MissingModule(), ""); // the build's module folder has them all
    // The empty entry between the two colons is left out of the folders the message lists.
    setenv("VX_MODULE_PATH", "/nonexistent::/also/missing", 1);
    EXPECT_EQ(MissingModule(), "module Lumeno.dll not found: no Lumeno.so in /nonexistent, "
                               "/also/missing (VX_MODULE_PATH)");
    // With no folder to list, the message says so in words of its own instead of ending in an
    // empty list.
    setenv("VX_MODULE_PATH", "", 1);
    EXPECT_EQ(
        MissingModule(),
        "module Lumeno.dll not found: no Lumeno.so in any folder (VX_MODULE_PATH names none)");
    // MissingModule names Lumeno when neither module can be found, so the words for Pellicor are
    // asked for directly. The path is still empty here.
    EXPECT_EQ(ModuleNotFound("Pellicor.dll"),
              "module Pellicor.dll not found: no Pellicor.so in any folder (VX_MODULE_PATH "
              "names none)");
}

} // namespace
} // namespace AsioHost
