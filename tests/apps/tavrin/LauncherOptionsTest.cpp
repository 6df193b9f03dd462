// The launcher's options are taken out of the Tavrin command line; everything else reaches the
// program in its order.
#include "apps/tavrin/LauncherOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Puts the program's name in front, as argv[0], so the tests list only the words after it.
Tavrin::LauncherArguments Parse(std::vector<const char*> words) {
    words.insert(words.begin(), "Tavrin");
    return Tavrin::ParseLauncherArguments(static_cast<int>(words.size()), words.data());
}

TEST(LauncherOptionsTest, TheLaunchersOptionsLeaveTheProgramsArgumentsInTheirOrder) {
    const Tavrin::LauncherArguments plain = Parse({});
    EXPECT_EQ(plain.error, "");
    EXPECT_FALSE(plain.options.offscreen);
    EXPECT_EQ(plain.options.png, "tavrin.png");
    EXPECT_EQ(plain.options.seconds, 5);
    EXPECT_EQ(plain.program, std::vector<std::string>{"Tavrin"});

    // The launcher's words are mixed in between the program's. "--png" and "--seconds" take the
    // following word along, so "out dir/w.png" and "0.5" must not show up in the program's list.
    const Tavrin::LauncherArguments mixed = Parse(
        {"-renderer_gdi", "--offscreen", "/x", "--png", "out dir/w.png", "--seconds", "0.5", "-y"});
    EXPECT_EQ(mixed.error, "");
    EXPECT_TRUE(mixed.options.offscreen);
    EXPECT_EQ(mixed.options.png, "out dir/w.png");
    EXPECT_EQ(mixed.options.seconds, 0.5);
    EXPECT_EQ(mixed.program, (std::vector<std::string>{"Tavrin", "-renderer_gdi", "/x", "-y"}));

    // A value that looks like an option is still the option's value.
    EXPECT_EQ(Parse({"--png", "--offscreen"}).options.png, "--offscreen");
    // Both ends of the range are accepted; -1 and 86401 are refused in the next test.
    EXPECT_EQ(Parse({"--seconds", "0"}).options.seconds, 0);
    EXPECT_EQ(Parse({"--seconds", "86400"}).options.seconds, 86400);
}

TEST(LauncherOptionsTest, AnOptionWithoutItsValueOrWithABadOneIsRefused) {
    struct Case {
        std::vector<const char*> words;
        const char* error;
    };
    // An empty file name counts as a missing one, and "2s" shows that the whole word must be a
    // number. "nan" needs its own case: comparisons with it are false, so testing only for below 0
    // or above 86400 would let it pass.
    const Case cases[] = {
        {{"--png"}, "--png needs a file name"},
        {{"--png", ""}, "--png needs a file name"},
        {{"--seconds"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "x"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "2s"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "-1"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "86401"}, "--seconds needs a number of seconds from 0 to 86400"},
        {{"--seconds", "nan"}, "--seconds needs a number of seconds from 0 to 86400"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.words).error, c.error) << c.words.size() << " " << c.words.back();
}

TEST(LauncherOptionsTest, HelpAsksForTheUsageWhichListsEveryOption) {
    EXPECT_TRUE(Parse({"--help"}).help);
    // The bad "x" after "--help" is not reported: asking for help outweighs it.
    EXPECT_TRUE(Parse({"--offscreen", "--help", "--seconds", "x"}).help);
    EXPECT_EQ(Parse({"--offscreen", "--help", "--seconds", "x"}).error, "");
    // With a single dash the word is no launcher option, and after "--png" the word "--help" is
    // the file name.
    EXPECT_FALSE(Parse({"-help"}).help);
    EXPECT_FALSE(Parse({"--png", "--help"}).help);
    const std::string usage = Tavrin::LauncherUsage();
    // The pattern wants each option at the start of an indented line with a space after it, so a
    // mention inside another option's description does not count.
    for (const char* option : {"--help", "--offscreen", "--png FILE", "--seconds N"})
        EXPECT_NE(usage.find(std::string("\n  ") + option + " "), std::string::npos) << option;
}

} // namespace
