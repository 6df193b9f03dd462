// The process entry: argv made into the Windows command line, read back by the Windows rules
// of splitting one; what wWinMain receives; an exception that escapes it.
#include "platform/base/Utf16.h"
#include "platform/win32/CommandLine.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/Modules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Splits a command line as Windows programs do: the program name runs to its closing quote;
// then 2n backslashes before a quote give n and the quote toggles quoting, 2n+1 give n and a
// literal quote; other backslashes are literal.
std::vector<std::u16string> Split(std::u16string_view line) {
    std::vector<std::u16string> words;
    size_t i = 0;
    std::u16string program;
    // Backslashes are plain characters inside the program name, so no escape is handled here. A
    // line that does not open with a quote yields an empty program name, and its first word is
    // then read as an argument.
    if (i < line.size() && line[i] == u'"') {
        for (++i; i < line.size() && line[i] != u'"'; ++i)
            program += line[i];
        ++i;
    }
    words.push_back(program);
    for (;;) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i >= line.size())
            return words;
        std::u16string word;
        bool quoted = false;
        // A blank ends the word only outside quotes. For a pair of quotes with nothing between
        // them the loop still runs, so an empty argument is pushed as an empty word.
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            size_t backslashes = 0;
            // The whole run is counted first, because its meaning depends on whether a quote comes
            // after it.
            while (i < line.size() && line[i] == u'\\')
                ++backslashes, ++i;
            if (i < line.size() && line[i] == u'"') {
                // Three backslashes and a quote give one backslash and a literal quote. Two and a
                // quote, as at the end of "C:\my dir\\", give one backslash and close the quoting.
                word.append(backslashes / 2, u'\\');
                if (backslashes % 2)
                    word += u'"';
                else
                    quoted = !quoted;
                ++i;
            } else {
                word.append(backslashes, u'\\');
                // The character after the run is taken here, unless it is an unquoted blank, which
                // is left for the loop condition to end the word on.
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')))
                    word += line[i++];
            }
        }
        words.push_back(word);
    }
}

// The defaults for previous, show and calls differ from what a correct run records, so an entry
// that was not called, or was given wrong values, cannot pass by chance.
struct Received {
    HINSTANCE instance = nullptr;
    HINSTANCE previous = reinterpret_cast<HINSTANCE>(1);
    std::u16string tail;
    int show = -1;
    int calls = 0;
};
// A global, because RunWinMain takes a plain function pointer and a capturing lambda cannot be
// converted to one.
Received received;

int RecordingEntry(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show) {
    ++received.calls;
    received.instance = instance;
    received.previous = previous;
    received.tail = commandLine;
    received.show = show;
    // An arbitrary code that the test expects back from RunWinMain unchanged.
    return 7;
}

// Takes the strings by value because argv needs writable characters. The pointers lead into these
// copies, which live until RunWinMain has returned.
int RunEntry(std::vector<std::string> args, int (*entry)(HINSTANCE, HINSTANCE, LPWSTR, int)) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null follows the convention of main and is not counted in the argument count
    // passed below.
    argv.push_back(nullptr);
    return RunWinMain(static_cast<int>(args.size()), argv.data(), entry);
}

TEST(EntryTest, ArgvBecomesTheCommandLineThatProgramsSplitBack) {
    struct Row {
        const char* what;
        std::vector<std::string> argv;
        std::u16string line;
        std::u16string tail;
    };
    const Row rows[] = {
        {"a program path with slashes",
         {"/opt/tavrin/bin/Tavrin"},
         u"\"\\opt\\tavrin\\bin\\Tavrin\"",
         u""},
        {"blanks in the path and an argument",
         {"/home/a b/Tavrin", "-DEBUG_CONSOLE:9999:host", "two words"},
         u"\"\\home\\a b\\Tavrin\" -DEBUG_CONSOLE:9999:host \"two words\"",
         u"-DEBUG_CONSOLE:9999:host \"two words\""},
        {"quotes", {"/p", "say \"hi\""}, u"\"\\p\" \"say \\\"hi\\\"\"", u"\"say \\\"hi\\\"\""},
        {"backslashes before a quote and at the end of a quoted argument",
         {"/p", "a\\\"b", "C:\\my dir\\", "C:\\plain\\"},
         u"\"\\p\" \"a\\\\\\\"b\" \"C:\\my dir\\\\\" C:\\plain\\",
         u"\"a\\\\\\\"b\" \"C:\\my dir\\\\\" C:\\plain\\"},
        {"an empty argument and a tab",
         {"/p", "", "a\tb"},
         u"\"\\p\" \"\" \"a\tb\"",
         u"\"\" \"a\tb\""},
        {"bytes that are not UTF-8",
         {"/p\xff", "ab\xc3", "\xe2\x82\xac"},
         u"\"\\p\uFFFD\" ab\uFFFD \u20AC",
         u"ab\uFFFD \u20AC"},
        {"a quote in the program path is dropped", {"/we\"ird/p"}, u"\"\\weird\\p\"", u""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Cleared for each row, so that a call count of 1 means this row's run.
        received = {};
        EXPECT_EQ(RunEntry(row.argv, RecordingEntry), 7);
        EXPECT_EQ(std::u16string(GetCommandLineW()), row.line);
        EXPECT_EQ(std::string(GetCommandLineA()), plat::Utf16ToUtf8(row.line));
        EXPECT_EQ(received.calls, 1);
        EXPECT_EQ(received.tail, row.tail);
        EXPECT_EQ(received.instance, GetModuleHandleW(nullptr));
        EXPECT_EQ(received.previous, nullptr);
        EXPECT_EQ(received.show, 10); // SW_SHOWDEFAULT
        std::vector<std::u16string> expected;
        for (const std::string& a : row.argv)
            expected.push_back(plat::Utf8ToUtf16(a));
        // Only the program name is rewritten: quotes are dropped and slashes turned, so /we"ird/p
        // becomes \weird\p. The other arguments must come back exactly as converted.
        std::u16string& program = expected[0];
        std::erase(program, u'"');
        std::replace(program.begin(), program.end(), u'/', u'\\');
        // Splits the expected line from the table, which the checks above have matched to the real
        // one, so the table is also held to the splitting rules.
        EXPECT_EQ(Split(row.line), expected);
    }
}

TEST(EntryTest, AnExceptionOutOfWinMainEndsWithMinusOneAndItsMessage) {
    // Discards debug output left by earlier tests; otherwise the check for exactly one message
    // below could fail.
    plat::TakeDebugOutput();
    testing::internal::CaptureStderr();
    const int code = RunEntry({"/p"}, [](HINSTANCE, HINSTANCE, LPWSTR, int) -> int {
        throw std::runtime_error("Runtime Error : Null Pointer : start-up");
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, -1);
    EXPECT_NE(err.find("Runtime Error : Null Pointer : start-up"), std::string::npos) << err;
    const std::vector<std::u16string> debug = plat::TakeDebugOutput();
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_NE(debug[0].find(u"Runtime Error : Null Pointer : start-up"), std::u16string::npos);

    testing::internal::CaptureStderr();
    // An int carries no message, so this run covers exceptions not derived from std::exception:
    // the same -1, with a general text on stderr.
    EXPECT_EQ(RunEntry({"/p"}, [](HINSTANCE, HINSTANCE, LPWSTR, int) -> int { throw 5; }), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown type"), std::string::npos);
}

} // namespace
