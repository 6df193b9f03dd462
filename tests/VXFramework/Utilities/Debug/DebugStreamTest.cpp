/*
 * Checks where text written to the debug streams ends up: in the debugger output, in UDP datagrams
 * or, once a debug console exists, on the standard error streams. Text collects in a stream until
 * a flush, a large write or the stream's destruction delivers it, and the target in the shared
 * settings decides where it goes. The datagram tests set a target, write, and compare what Drain
 * reads from a local listener with the banner followed by the expected texts. The debugger tests
 * empty the recorded output first, so that earlier text cannot mix with theirs.
 */
#include "VXFramework/Utilities/Debug/DebugStream.h"

#include "platform/win32/Console.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/Winsock.h"
#include "tests/platform/win32/UdpListener.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

// Tests in this process never set a port: the datagram sender's state is process-wide and set up
// once, so every test that sends datagrams runs in a forked child of its own (InOwnProcess).

namespace {

using Entries = std::vector<std::u16string>;

// Runs a scenario in a forked child and fails when the child's checks failed; the child prints
// its failures on stderr, where the parent's report shows them.
void InOwnProcess(const std::function<void()>& scenario) {
    // In the "fast" style the child is forked here and goes straight on with the scenario. The
    // other style starts the test program anew and runs the test again up to this point.
    GTEST_FLAG_SET(death_test_style, "fast");
    // The empty pattern matches whatever is on stderr, so the exit code alone decides the outcome.
    EXPECT_EXIT(
        {
            scenario();
            const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
            for (int i = 0; i < result->total_part_count(); ++i) {
                // A failed EXPECT does not end the child, and its record exists only in the
                // child's memory. It has to be printed here and turned into exit code 1, or the
                // parent would see a success.
                const auto& part = result->GetTestPartResult(i);
                if (part.failed())
                    std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(),
                                 part.message());
            }
            std::exit(result->Failed() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// The datagrams up to a marker sent behind them: exactly what arrived, nothing more.
std::vector<std::string> Drain(UdpListener& listener) {
    // The marker goes to the same socket after the tested datagrams, so its arrival ends the
    // reading without a guess at how long to wait.
    listener.SendToSelf("<marker>");
    std::vector<std::string> received;
    while (auto datagram = listener.Receive()) {
        if (*datagram == "<marker>")
            return received;
        received.push_back(*datagram);
    }
    // Reached when Receive returns nothing before the marker was seen. The partial list is still
    // returned, so the caller's comparison shows what did arrive.
    ADD_FAILURE() << "the marker never arrived";
    return received;
}

// The banner takes three datagrams, and the address has one to itself. Drain returns one string
// for each datagram, so these must stay separate entries.
std::vector<std::string> Banner(const std::string& address) {
    return {"*** APPLICATION Launched on ", address, "***\n"};
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(DebugStreamTest, FlushedTextReachesTheDebuggerOutputUnchanged) {
    DebugOutputSettings& settings = GetDebugOutputSettings();
    // Port -1 means that no datagram target is set. The test stops here otherwise, since the texts
    // below are expected at the debugger.
    ASSERT_EQ(settings.port, -1);
    EXPECT_EQ(settings.currentStream, &settings.debugStream);
    EXPECT_EQ(settings.currentWideStream, &settings.wideDebugStream);
    plat::TakeDebugOutput();

    // Three insertions and the newline of std::endl make one entry, because only the flush
    // delivers.
    settings.debugStream << "narrow line " << 42 << std::endl;
    EXPECT_EQ(plat::TakeDebugOutput(), Entries{u"narrow line 42\n"});
    // Narrow text is read as UTF-8: the bytes C3 A9 arrive as the single character U+00E9.
    settings.debugStream << "h\xC3\xA9llo" << std::flush;
    settings.wideDebugStream << L"wide \u00E9\u20AC \U0001D11E" << L'!' << std::flush;
    EXPECT_EQ(plat::TakeDebugOutput(), (Entries{u"h\u00E9llo", u"wide \u00E9\u20AC \U0001D11E!"}));
    settings.debugStream << "held";
    EXPECT_TRUE(plat::TakeDebugOutput().empty()) << "nothing leaves before a flush";
    settings.debugStream << std::flush;
    EXPECT_EQ(plat::TakeDebugOutput(), Entries{u"held"});
}

TEST(DebugStreamTest, BulkWritesLeaveInPiecesOf1023Characters) {
    DebugOutputSettings& settings = GetDebugOutputSettings();
    plat::TakeDebugOutput();
    std::string narrow;
    std::wstring wide;
    std::u16string wideUtf16;
    for (int i = 0; i < 2500; ++i) {
        narrow.push_back(static_cast<char>('a' + i % 26));
        // Every seventh character lies outside ASCII, so the wide text also shows that pieces are
        // counted in characters, not in UTF-8 bytes. All of them fit one UTF-16 unit, which keeps
        // the expected pieces simple to cut.
        wchar_t w = i % 7 ? static_cast<wchar_t>(L'A' + i % 26) : L'\u00E9';
        wide.push_back(w);
        wideUtf16.push_back(static_cast<char16_t>(w));
    }
    settings.debugStream << narrow;
    settings.wideDebugStream << wide;
    // 2500 characters make 1023 + 1023 + 454. The two full pieces leave while the write is still
    // running, and the rest waits for the flush.
    EXPECT_EQ(plat::TakeDebugOutput(),
              (Entries{std::u16string(narrow.begin(), narrow.begin() + 1023),
                       std::u16string(narrow.begin() + 1023, narrow.begin() + 2046),
                       wideUtf16.substr(0, 1023), wideUtf16.substr(1023, 1023)}))
        << "two full pieces of each left during the write";
    settings.debugStream << std::flush;
    settings.wideDebugStream << std::flush;
    EXPECT_EQ(plat::TakeDebugOutput(), (Entries{std::u16string(narrow.begin() + 2046, narrow.end()),
                                                wideUtf16.substr(2046)}))
        << "the last 454 at the flush";

    // Single characters grow the buffer without a split; the next bulk write delivers them first.
    for (int i = 0; i < 1500; ++i)
        settings.debugStream.put('s');
    EXPECT_TRUE(plat::TakeDebugOutput().empty());
    settings.debugStream << "xy";
    // The 1500 pending characters leave as one entry, so 1023 is no upper limit for an entry. "xy"
    // stays behind until the flush.
    EXPECT_EQ(plat::TakeDebugOutput(), Entries{std::u16string(1500, u's')});
    settings.debugStream << std::flush;
    EXPECT_EQ(plat::TakeDebugOutput(), Entries{u"xy"});
}

TEST(DebugStreamTest, AStreamDeliversWhatIsPendingWhenDestroyed) {
    plat::TakeDebugOutput();
    {
        // Locals are destroyed in reverse order of declaration, so the wide stream delivers before
        // the narrow one. Reordering these lines changes the expected result below.
        basic_dostream<char> narrow;
        basic_dostream<wchar_t> wide;
        basic_dostream<char> unused;
        basic_dostream<char> flushed;
        narrow << "narrow pending";
        wide << L"wide pending";
        flushed << "once" << std::flush;
    }
    EXPECT_EQ(plat::TakeDebugOutput(), (Entries{u"once", u"wide pending", u"narrow pending"}))
        << "pending text once each; nothing from streams with nothing pending";
}

TEST(DebugDatagramTest, TheFirstFlushSendsTheBannerThenEveryFlushIsOneDatagram) {
    InOwnProcess([] {
        UdpListener listener;
        UdpListener other;
        plat::TakeDebugOutput();
        DebugOutputSettings& settings = GetDebugOutputSettings();
        // The target must be set before the first flush, which fixes the destination for the rest
        // of the process.
        SetDebugTarget("127.0.0.1", listener.Port());

        settings.debugStream << "first line" << std::endl;
        settings.wideDebugStream << L"wide \u00E9 \U0001D11E" << std::flush;
        settings.debugStream << std::flush; // empty: no datagram of its own
        SetDebugTarget("127.0.0.2", other.Port());
        EXPECT_EQ(settings.host, "127.0.0.2");
        // The settings already name the second address, yet this text still belongs to the first
        // listener.
        settings.debugStream << "still to the first" << std::flush;
        SetDebugTarget(nullptr, other.Port() + 1);
        EXPECT_EQ(settings.host, "127.0.0.2") << "a null host keeps the previous one";

        // Both streams share one sender: the banner comes once, ahead of the narrow line, and not
        // again for the wide text. Wide text is sent as UTF-8, so U+1D11E becomes four bytes.
        EXPECT_EQ(Drain(listener),
                  Concat(Banner("127.0.0.1"),
                         {"first line\n", "wide \xC3\xA9 \xF0\x9D\x84\x9E", "still to the first"}));
        EXPECT_TRUE(Drain(other).empty()) << "the destination is fixed by the first flush";
        EXPECT_TRUE(plat::TakeDebugOutput().empty()) << "nothing went to the debugger";
    });
}

TEST(DebugDatagramTest, WithoutAUsableHostTheBannerNamesTheLocalComputerOrLoopback) {
    const std::string tooLong(64, 'n'); // 64 characters leave no room for the terminator
    struct Case {
        const char* host;
        std::string localName;
        std::string localAddress; // empty: the local name does not resolve
        std::string destination;
    } cases[] = {
        {nullptr, "tavrin-pc", "127.0.0.3", "127.0.0.3"},
        {"no-such-host", "tavrin-pc", "127.0.0.3", "127.0.0.3"},
        {"no-such-host", "tavrin-pc", "", "127.0.0.1"},
        {nullptr, tooLong, "127.0.0.3", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(no host)");
        SCOPED_TRACE(c.localName);
        // Each case needs a child of its own, because the first flush would fix the destination
        // for the cases after it.
        InOwnProcess([&c] {
            plat::SetHostAddress("no-such-host", "");
            plat::SetLocalHostName(c.localName);
            plat::SetHostAddress(c.localName, c.localAddress);
            UdpListener listener("0.0.0.0");
            SetDebugTarget(c.host, listener.Port());
            GetDebugOutputSettings().debugStream << "line" << std::flush;
            EXPECT_EQ(Drain(listener), Concat(Banner(c.destination), {"line"}));
        });
    }
}

TEST(DebugDatagramTest, ASocketThatCannotBeMadeIsTriedAgainAtTheNextFlush) {
    InOwnProcess([] {
        UdpListener listener;
        plat::TakeDebugOutput();
        DebugOutputSettings& settings = GetDebugOutputSettings();
        SetDebugTarget("127.0.0.1", listener.Port());
        // With socket creation failing, the flush drops "lost" for good: it is neither kept for
        // the next flush nor passed to the debugger.
        plat::FailSocketCreation(WSAEMFILE);
        settings.debugStream << "lost" << std::flush;
        EXPECT_EQ(plat::OpenSocketCount(), 0u);
        EXPECT_TRUE(Drain(listener).empty());
        plat::FailSocketCreation(0);
        settings.debugStream << "sent" << std::flush;
        settings.debugStream << "again" << std::flush;
        // The failed attempt did not use up the banner, which precedes the first text that is
        // really sent.
        EXPECT_EQ(Drain(listener), Concat(Banner("127.0.0.1"), {"sent", "again"}));
        EXPECT_EQ(plat::OpenSocketCount(), 1u) << "one socket, kept";
        EXPECT_TRUE(plat::TakeDebugOutput().empty()) << "a failed send is silent";
    });
}

// InOwnProcess does not fit here: it checks before the child exits, while this text leaves only
// during the exit. The listener therefore belongs to the parent, where the datagrams wait until
// the child has ended.
TEST(DebugDatagramTest, PendingTextLeavesAtExitWhileTheSettingsStillExist) {
    UdpListener listener;
    const int port = listener.Port();
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            // A host name too long to live inside the string object: read after the settings
            // were destroyed, it would be freed memory.
            plat::SetHostAddress("debug-target-of-the-test.example", "127.0.0.1");
            SetDebugTarget("debug-target-of-the-test.example", port);
            GetDebugOutputSettings().debugStream << "narrow at exit";
            GetDebugOutputSettings().wideDebugStream << L"wide at exit";
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // Nothing was flushed in the child, so the banner too is sent only during the exit, followed
    // by the narrow and then the wide text.
    EXPECT_EQ(Drain(listener), Concat(Banner("127.0.0.1"), {"narrow at exit", "wide at exit"}));
}

// Creating the console replaces only the current stream pointers.
TEST(DebugConsoleTest, TheConsoleHas500LinesAndTheCurrentStreamsBecomeTheErrorStreams) {
    InOwnProcess([] {
        plat::ResetConsole();
        CreateDebugConsole();
        const DebugOutputSettings& settings = GetDebugOutputSettings();
        EXPECT_EQ(settings.currentStream, &std::cerr);
        EXPECT_EQ(settings.currentWideStream, &std::wcerr);
        plat::ConsoleRecord console = plat::GetConsoleRecord();
        EXPECT_TRUE(console.allocated);
        EXPECT_EQ(console.bufferSize.X, 80) << "the width is kept";
        EXPECT_EQ(console.bufferSize.Y, 500);
        EXPECT_EQ(settings.port, -1) << "the console sets no datagram target";
    });
}
