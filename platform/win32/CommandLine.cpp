/*
 * Builds the process's Windows command line from UTF-8 arguments and starts the program's entry
 * with it. MakeCommandLine produces the text and the offset of its tail; SetLocked stores it in
 * UTF-16 and UTF-8 in a shared list, whose last element is the current line. RunWinMain adds a
 * line and then calls the entry, while Current makes one from /proc/self/cmdline if the list is
 * still empty.
 */
#include "platform/win32/CommandLine.h"

#include "platform/base/Utf16.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/Modules.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <vector>

namespace {

constexpr int kShowDefault = 10; // SW_SHOWDEFAULT

bool NeedsQuotes(std::u16string_view argument) {
    return argument.empty() || argument.find_first_of(u" \t\"") != std::u16string_view::npos;
}

void AppendArgument(std::u16string& line, std::u16string_view argument) {
    if (!NeedsQuotes(argument)) {
        line += argument;
        return;
    }
    line += u'"';
    // Length of the backslash run not yet written. For a\"b the run is 1 when the quote arrives,
    // so 2 * 1 + 1 = 3 backslashes go out before it.
    size_t backslashes = 0;
    for (char16_t c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count literally unless a quote follows them.
        line.append(c == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, u'\\');
    line += u'"';
}

struct Line {
    std::u16string wide;
    std::string narrow;
    size_t tail = 0;
};

// Every line the process had, so that a pointer once returned stays valid.
struct Lines {
    std::mutex lock;
    std::list<Line> all;
};

Lines& TheLines() {
    static Lines& lines = *new Lines;
    return lines;
}

// The caller holds lines.lock. The narrow form is made first, because the next step moves the text
// away. The returned reference stays good as lines are added, since a std::list does not move its
// elements.
Line& SetLocked(Lines& lines, plat::CommandLine made) {
    Line line;
    line.narrow = plat::Utf16ToUtf8(made.text);
    line.wide = std::move(made.text);
    line.tail = made.tail;
    lines.all.push_back(std::move(line));
    return lines.all.back();
}

// The process's own arguments, for a program that did not come through RunWinMain.
plat::CommandLine FromOwnArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i] == '\0') {
            words.push_back(raw.substr(start, i - start));
            start = i + 1;
        }
    // The pointers are taken only once words is complete; growing that vector could move the
    // strings and leave them dangling.
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    return plat::MakeCommandLine(static_cast<int>(argv.size()), argv.data());
}

Line& Current() {
    Lines& lines = TheLines();
    // The emptiness check and the creation share one lock, so two threads asking first get the
    // same line.
    std::lock_guard guard(lines.lock);
    if (lines.all.empty())
        return SetLocked(lines, FromOwnArguments());
    return lines.all.back();
}

} // namespace

plat::CommandLine plat::MakeCommandLine(int argc, const char* const* argv) {
    CommandLine made;
    std::u16string program = argc > 0 && argv[0] ? Utf8ToUtf16(argv[0]) : std::u16string();
    made.text += u'"';
    for (char16_t c : program)
        if (c != u'"')
            made.text += c == u'/' ? u'\\' : c;
    made.text += u'"';
    const size_t programEnd = made.text.size();
    for (int i = 1; i < argc; ++i) {
        made.text += u' ';
        AppendArgument(made.text, Utf8ToUtf16(argv[i] ? argv[i] : ""));
    }
    // The search starts after the program's closing quote. For /opt/app with the argument x the
    // text is "\opt\app" x, programEnd is 10 and the tail is 11. Without arguments the tail is the
    // text's size, which RunWinMain passes on as an empty string.
    made.tail = made.text.find_first_not_of(u" \t", programEnd);
    if (made.tail == std::u16string::npos)
        made.tail = made.text.size();
    return made;
}

LPWSTR GetCommandLineW() {
    return Current().wide.data();
}

LPSTR GetCommandLineA() {
    return Current().narrow.data();
}

int RunWinMain(int argc, char** argv, WinMainEntry entry) {
    LPWSTR tail;
    {
        Lines& lines = TheLines();
        // The lock ends with this block, before the entry runs, because the entry may call
        // GetCommandLineW, which takes the same mutex.
        std::lock_guard guard(lines.lock);
        Line& line = SetLocked(lines, plat::MakeCommandLine(argc, argv));
        tail = line.wide.data() + line.tail;
    }
    std::u16string message;
    try {
        return entry(GetModuleHandleW(nullptr), nullptr, tail, kShowDefault);
    } catch (const std::exception& e) {
        message = plat::Utf8ToUtf16(e.what());
    } catch (...) {
        message = u"an exception of unknown type";
    }
    const std::u16string report = u"wWinMain ended by an exception: " + message + u"\n";
    std::fputs(plat::Utf16ToUtf8(report).c_str(), stderr);
    OutputDebugStringW(report.c_str());
    return -1;
}
